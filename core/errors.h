// Positions in a program text, the language's four error kinds and their
// reports.
#pragma once

#include <cstdint>
#include <string>

#include "core/ref.h"

namespace brelk {

// A program text with the file name it was given under. Every position of
// one text refers to the same Source; it is never copied per position.
struct Source : RefCounted {
    Source(std::string fn, std::u32string text) : fn(std::move(fn)), text(std::move(text)) {}
    std::string fn;
    std::u32string text;  // decoded, so indices and columns count characters
};

// A point in a program text: index, line and column, all from 0. The text
// itself travels beside positions (see Span and Error), which keeps them
// small enough to copy freely.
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
