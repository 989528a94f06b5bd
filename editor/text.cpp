#include "text.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

std::optional<QString> decode_utf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString to_line_feeds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString drop_last_code_points(const QString &text, int count)
{
    qsizetype end = text.size();
    for (int i = 0; i < count && end > 0; ++i) {
        --end;
        if (end > 0 && text.at(end).isLowSurrogate() && text.at(end - 1).isHighSurrogate())
            --end;
    }
    return text.left(end);
}

QString stripped_path(const QString &path)
{
    for (const QLatin1StringView extension : {QLatin1StringView(".Brelk"), QLatin1StringView(".brelk")}) {
        if (path.endsWith(extension))
            return path.chopped(extension.size());
    }
    return path;
}

QString plain_text(const QPlainTextEdit *area)
{
    // toPlainText() would also turn no-break spaces into plain spaces and so
    // change files that merely pass through the editor; only the block and
    // line separators stand for line feeds.
    QString text = area->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

void append_text(QPlainTextEdit *area, const QString &text)
{
    QTextCursor cursor(area->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
}

QPlainTextEdit *make_text_area(int lines, int columns, QWidget *parent)
{
    auto *area = new QPlainTextEdit(parent);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Pixels, not points: 81 columns and 43 lines must fit the fixed
    // 650 x 700 window whatever the screen's resolution.
    font.setPixelSize(12);
    area->setFont(font);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    const QFontMetricsF metrics(font);
    area->setTabStopDistance(4 * metrics.horizontalAdvance(QLatin1Char(' ')));
    const qreal margins = 2 * area->document()->documentMargin() + 2 * area->frameWidth();
    area->setFixedSize(static_cast<int>(std::ceil(columns * metrics.horizontalAdvance(QLatin1Char('0')) + margins)),
                       static_cast<int>(std::ceil(lines * metrics.lineSpacing() + margins)));
    return area;
}
