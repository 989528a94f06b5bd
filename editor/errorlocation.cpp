#include "errorlocation.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QRegularExpression &frame_line()
{
    static const QRegularExpression re(QStringLiteral("^  File (.+), line (\\d+), in .*$"));
    return re;
}

const QRegularExpression &file_line()
{
    static const QRegularExpression re(QStringLiteral("^File (.+), line (\\d+)$"));
    return re;
}

// The report names files as the runner was given them, relative to the
// editor's working directory or absolute.
bool same_file(const QString &named, const QString &path)
{
    if (named == path)
        return true;
    const QString a = QFileInfo(named).canonicalFilePath();
    return !a.isEmpty() && a == QFileInfo(path).canonicalFilePath();
}

const QLatin1StringView TracebackHeading("Traceback (most recent call last):");

// The first row of the report whose location line is `at`: a traceback
// starts with its heading, a lexical or syntax error with its name.
qsizetype report_top(const QStringList &rows, qsizetype at)
{
    if (rows.at(at) == TracebackHeading)
        return at;
    for (qsizetype i = at - 1; i >= 0 && at - i <= 8; --i)
        for (const char *name : {"Illegal Character: ", "Expected Character: ", "Invalid Syntax: "})
            if (rows.at(i).startsWith(QLatin1String(name)))
                return i;
    return at;
}

// The traceback whose error details begin with the report at `top`, or -1:
// its heading, frames and error line stand right above `top`.
qsizetype enclosing_report(const QStringList &rows, qsizetype top)
{
    if (top < 2 || !rows.at(top - 1).startsWith(QLatin1String("Runtime Error: ")))
        return -1;
    for (qsizetype i = top - 2; i >= 0; --i) {
        if (rows.at(i) == TracebackHeading)
            return i;
        if (!rows.at(i).startsWith(QLatin1String("  ")))
            return -1;
    }
    return -1;
}

int first_non_blank(const QString &line)
{
    int i = 0;
    while (i < line.size() && (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('\t')))
        ++i;
    return i;
}

// The caret row under the source line that the excerpt repeats, searched
// from `from`: the excerpt shows the line without its tabs, and the carets
// start after as many blanks as the span's column.
std::optional<int> caret_column(const QStringList &rows, qsizetype from, const QString &source)
{
    QString shown = source;
    shown.remove(QLatin1Char('\t'));
    for (qsizetype i = from; i + 1 < rows.size(); ++i) {
        if (rows.at(i) != shown)
            continue;
        const QString &carets = rows.at(i + 1);
        int blanks = 0;
        while (blanks < carets.size() && carets.at(blanks) == QLatin1Char(' '))
            ++blanks;
        const bool caretRow = QStringView(carets).mid(blanks).count(QLatin1Char('^')) == carets.size() - blanks;
        if (!caretRow)
            return std::nullopt;
        return blanks;
    }
    return std::nullopt;
}

} // namespace

std::optional<SourcePlace> locate_error(const QString &output, const QString &path, const QString &text)
{
    const QStringList rows = output.split(QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));

    // The report is the last thing a failed program prints: find its start.
    qsizetype start = -1;
    for (qsizetype i = rows.size() - 1; i >= 0 && start < 0; --i) {
        if (rows.at(i) == TracebackHeading || file_line().match(rows.at(i)).hasMatch())
            start = i;
    }
    if (start < 0)
        return std::nullopt;
    // A script started by RUN that fails has its report inside the details
    // of the report about RUN: the outer report is the one that counts.
    for (qsizetype outer; (outer = enclosing_report(rows, report_top(rows, start))) >= 0;)
        start = outer;
    const bool traceback = rows.at(start) == TracebackHeading;

    // The candidate lines of the document, innermost last; the last one is
    // where the error itself arose when it is the report's innermost.
    qsizetype after = start + 1;
    std::optional<int> line;
    bool innermost = false;
    if (traceback) {
        for (; after < rows.size() && rows.at(after).startsWith(QLatin1String("  ")); ++after) {
            const auto m = frame_line().match(rows.at(after));
            if (!m.hasMatch())
                continue; // a note between frames, such as a run of repeated ones
            innermost = same_file(m.captured(1), path);
            if (innermost)
                line = m.captured(2).toInt() - 1;
        }
    } else {
        const auto m = file_line().match(rows.at(start));
        innermost = same_file(m.captured(1), path);
        if (innermost)
            line = m.captured(2).toInt() - 1;
    }
    if (!line || *line < 0 || *line >= lines.size())
        return std::nullopt;

    const QString &source = lines.at(*line);
    std::optional<int> column;
    if (innermost)
        column = caret_column(rows, after, source);
    return SourcePlace{*line, std::min(column.value_or(first_non_blank(source)), static_cast<int>(source.size()))};
}
