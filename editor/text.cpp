#include "text.h"

#include <QFont>
#include <QMouseEvent>
#include <QFontMetricsF>
#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QStringDecoder>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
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

namespace {

// Only a scroll area may set its own viewport margins. The border around
// the viewport belongs to the text: a click there acts as a click at the
// nearest point of the viewport, so one below the last line puts the cursor
// on the last line.
class TextArea : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::setViewportMargins;

protected:
    bool event(QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QRect inside = viewport()->rect();
            QPointF at = viewport()->mapFrom(this, mouse->position());
            at.setX(std::clamp(at.x(), qreal(inside.left()), qreal(inside.right())));
            at.setY(std::clamp(at.y(), qreal(inside.top()), qreal(inside.bottom())));
            QMouseEvent moved(mouse->type(), at, viewport()->mapToGlobal(at), mouse->button(), mouse->buttons(),
                              mouse->modifiers(), mouse->pointingDevice());
            if (event->type() == QEvent::MouseButtonPress)
                mousePressEvent(&moved);
            else if (event->type() == QEvent::MouseButtonRelease)
                mouseReleaseEvent(&moved);
            else if (event->type() == QEvent::MouseButtonDblClick)
                mouseDoubleClickEvent(&moved);
            else
                mouseMoveEvent(&moved);
            event->setAccepted(moved.isAccepted());
            return true;
        }
        default:
            return QPlainTextEdit::event(event);
        }
    }
};

// The height of one line as the text area lays it out, which rounds the
// font's line spacing up to whole pixels.
qreal line_height(QPlainTextEdit *area)
{
    area->setPlainText(QStringLiteral("\n"));
    const QTextBlock first = area->document()->firstBlock();
    const qreal height = area->document()->documentLayout()->blockBoundingRect(first).height();
    area->clear();
    return height;
}

} // namespace

QPlainTextEdit *make_text_area(int lines, int columns, QSize space, QWidget *parent)
{
    auto *area = new TextArea(parent);
    area->setFixedSize(space);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The space around the text is the viewport's border rather than the
    // document's margin: the document's margin is left out once the view
    // is scrolled, so a viewport made to hold whole lines would then show
    // part of one more.
    const int padding = static_cast<int>(area->document()->documentMargin());
    area->document()->setDocumentMargin(0);

    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    // Pixels, not points, so that the choice does not depend on the screen's
    // resolution. The widest glyph counts: a line of 81 "W" must not wrap,
    // and the text cursor takes a pixel at the end of a full line.
    const qreal inside = 2 * padding;
    const int frame = 2 * area->frameWidth();
    QSizeF text;
    for (int pixels = 32; pixels >= 6; --pixels) {
        font.setPixelSize(pixels);
        area->setFont(font);
        const QFontMetricsF metrics(font);
        const qreal widest = std::max(metrics.horizontalAdvance(QLatin1Char('W')),
                                      metrics.horizontalAdvance(QLatin1Char('@')));
        text = QSizeF(columns * widest + inside + area->cursorWidth(), lines * line_height(area) + inside);
        if (text.width() <= space.width() - frame && text.height() <= space.height() - frame)
            break;
    }
    area->setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));

    // The viewport holds exactly the lines and columns asked for; the pixels
    // the font leaves over take the text's background, so that the area
    // fills its window.
    area->setViewportMargins(padding, padding,
                             space.width() - frame - padding - static_cast<int>(std::ceil(text.width() - inside)),
                             space.height() - frame - padding - static_cast<int>(std::ceil(text.height() - inside)));
    QPalette palette = area->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    area->setPalette(palette);
    area->setAutoFillBackground(true);
    return area;
}
