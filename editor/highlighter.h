#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

// Colours the language in a text area: keywords, strings, numbers and
// comments, read as the language's lexer reads them.
class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    enum class Kind { Keyword, String, Number, Comment };

    explicit Highlighter(QTextDocument *document);

    static QTextCharFormat format(Kind kind);

protected:
    void highlightBlock(const QString &text) override;
};
