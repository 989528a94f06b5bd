// Positions in a program text, the language's four error kinds and their
// reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/ref.h"

namespace brelk {

// A point in a program text: index, line and column, all from 0 and all
// counted in characters. The text itself travels beside positions (see
// Span and Error), which keeps them small enough to copy freely.
struct Position {
    int32_t idx = 0;
    int32_t ln = 0;
    int32_t col = 0;

    // Moves one character on; stepping over a line feed lands on column 0 of
    // the next line. Without a character (0) it moves one column right.
    Position& advance(char32_t current_char = 0) {
        ++idx;
        ++col;
        if (current_char == U'\n') {
            ++ln;
            col = 0;
        }
        return *this;
    }
    Position copy() const { return *this; }
    bool operator==(const Position&) const = default;
};

// A program text with the file name it was given under. Every position of
// one text refers to the same Source; it is never copied per position.
//
// The text is kept as the UTF-8 it arrived in, one byte for most
// characters, while positions count characters: the lines' starts are
// noted once, and for a text that is not all ASCII so is where every
// 64th character starts, so that a character's bytes are found after at
// most 63 steps.
struct Source : RefCounted {
    // `text` must be valid UTF-8.
    Source(std::string fn, std::string text);
    // The same from characters, for those that hold them so.
    Source(std::string fn, std::u32string_view text);

    std::string fn;
    const std::string text;  // UTF-8

    // How many characters the text has.
    int32_t length() const { return length_; }
    // Where the character at `idx` starts in `text`; the text's size for an
    // index at or past its end.
    size_t byte_of(int32_t idx) const;
    // The position of the character at `idx`; `idx` may lie past the end,
    // on the last line.
    Position position_of(int32_t idx) const;
    // The line the character at `idx` stands on.
    int32_t line_of(int32_t idx) const;
    // Whether a line starts at character `idx` (past a line feed).
    bool starts_line(int32_t ln, int32_t idx) const {
        return static_cast<size_t>(ln) + 1 < line_starts_.size() && line_starts_[ln + 1] == idx;
    }

private:
    int32_t length_ = 0;
    std::vector<int32_t> line_starts_;  // index of each line's first character
    std::vector<uint32_t> blocks_;      // byte of every 64th character; empty for ASCII
};

class Context;

// The base of the four error kinds. Errors are values handed back to the
// caller, never thrown.
class Error : public RefCounted {
public:
    Error(std::string error_name, Ref<Source> source, Position pos_start, Position pos_end,
          std::string details);
    virtual ~Error();

    // The error report shown to the user.
    virtual std::string as_string() const;

    std::string error_name;
    Ref<Source> source;  // the text pos_start and pos_end point into
    Position pos_start;
    Position pos_end;
    std::string details;
};

class IllegalCharError : public Error {
public:
    IllegalCharError(Ref<Source> source, Position pos_start, Position pos_end, std::string details)
        : Error("Illegal Character", std::move(source), pos_start, pos_end, std::move(details)) {}
};

class ExpectedCharError : public Error {
public:
    ExpectedCharError(Ref<Source> source, Position pos_start, Position pos_end, std::string details)
        : Error("Expected Character", std::move(source), pos_start, pos_end, std::move(details)) {}
};

class InvalidSyntaxError : public Error {
public:
    InvalidSyntaxError(Ref<Source> source, Position pos_start, Position pos_end,
                       std::string details = "")
        : Error("Invalid Syntax", std::move(source), pos_start, pos_end, std::move(details)) {}
};

// A run-time error, with the frame it arose in for the traceback. A null
// source means the error has no span to show (its operand had none).
class RTError : public Error {
public:
    RTError(Ref<Source> source, Position pos_start, Position pos_end, std::string details,
            Ref<Context> context);
    ~RTError() override;

    std::string as_string() const override;
    std::string generate_traceback() const;

    Ref<Context> context;
    // The report of a script this error's RUN started, shown between the
    // details and the excerpt; null for every other error.
    Ref<Error> inner;

private:
    // This error's own part of the report before the inner one, and after.
    std::string head() const;
    std::string tail() const;
};

}  // namespace brelk
