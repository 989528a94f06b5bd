#include "highlighter.h"

#include <QColor>
#include <QFont>
#include <QStringList>

namespace {

// A string may run over several lines; a block ending inside one says so.
constexpr int InsideString = 1;

const QStringList &keywords()
{
    static const QStringList words{
        QStringLiteral("VAR"),   QStringLiteral("AND"),   QStringLiteral("OR"),
        QStringLiteral("NOT"),   QStringLiteral("IF"),    QStringLiteral("ELIF"),
        QStringLiteral("ELSE"),  QStringLiteral("FOR"),   QStringLiteral("TO"),
        QStringLiteral("STEP"),  QStringLiteral("WHILE"), QStringLiteral("FUN"),
        QStringLiteral("THEN"),  QStringLiteral("END"),   QStringLiteral("RETURN"),
        QStringLiteral("CONTINUE"), QStringLiteral("BREAK")};
    return words;
}

bool is_digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Only ASCII letters start a name, as in the language.
bool is_letter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// From `from`, inside a string, to just past its closing quote, or to the end
// of the line when the string goes on. `closed` says which.
qsizetype string_end(const QString &text, qsizetype from, bool &closed)
{
    bool escaped = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (escaped)
            escaped = false;
        else if (text.at(i) == QLatin1Char('\\'))
            escaped = true;
        else if (text.at(i) == QLatin1Char('"')) {
            closed = true;
            return i + 1;
        }
    }
    // A backslash at the end of the line escapes the line feed, which the
    // string then holds; either way the next line starts inside the string.
    closed = false;
    return text.size();
}

} // namespace

Highlighter::Highlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

QTextCharFormat Highlighter::format(Kind kind)
{
    QTextCharFormat f;
    switch (kind) {
    case Kind::Keyword:
        f.setForeground(QColor(0x00, 0x33, 0xb3));
        f.setFontWeight(QFont::Bold);
        break;
    case Kind::String:
        f.setForeground(QColor(0x06, 0x7d, 0x17));
        break;
    case Kind::Number:
        f.setForeground(QColor(0xb0, 0x4a, 0x00));
        break;
    case Kind::Comment:
        f.setForeground(QColor(0x8c, 0x8c, 0x8c));
        f.setFontItalic(true);
        break;
    }
    return f;
}

void Highlighter::highlightBlock(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    setCurrentBlockState(0);

    if (previousBlockState() == InsideString) {
        bool closed = false;
        i = string_end(text, 0, closed);
        setFormat(0, static_cast<int>(i), format(Kind::String));
        if (!closed) {
            setCurrentBlockState(InsideString);
            return;
        }
    }

    while (i < n) {
        const QChar c = text.at(i);
        const qsizetype start = i;
        if (c == QLatin1Char('#')) {
            setFormat(static_cast<int>(i), static_cast<int>(n - i), format(Kind::Comment));
            return;
        }
        if (c == QLatin1Char('"')) {
            bool closed = false;
            i = string_end(text, i + 1, closed);
            setFormat(static_cast<int>(start), static_cast<int>(i - start), format(Kind::String));
            if (!closed) {
                setCurrentBlockState(InsideString);
                return;
            }
        } else if (is_digit(c)) {
            // Digits with at most one point; a second point starts something else.
            bool point = false;
            while (i < n && (is_digit(text.at(i)) || (text.at(i) == QLatin1Char('.') && !point))) {
                point = point || text.at(i) == QLatin1Char('.');
                ++i;
            }
            setFormat(static_cast<int>(start), static_cast<int>(i - start), format(Kind::Number));
        } else if (is_letter(c)) {
            while (i < n && (is_letter(text.at(i)) || is_digit(text.at(i)) || text.at(i) == QLatin1Char('_')))
                ++i;
            if (keywords().contains(text.mid(start, i - start)))
                setFormat(static_cast<int>(start), static_cast<int>(i - start), format(Kind::Keyword));
        } else {
            ++i;
        }
    }
}
