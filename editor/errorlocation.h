#pragma once

#include <QString>

#include <optional>

// A place in a document, counted from 0 in lines and characters.
struct SourcePlace {
    int line = 0;
    int column = 0;
    bool operator==(const SourcePlace &) const = default;
};

// Where the last error report in a run's output points into the document
// at `path`, whose text was `text` when it ran: the innermost frame of a
// traceback that lies in the document, or the line of a lexical or syntax
// error in it. The column is that of the carets when the report underlines
// a span of that line, else the line's first character that is not blank.
// Nothing when the report names no line of the document.
std::optional<SourcePlace> locate_error(const QString &output, const QString &path, const QString &text);
