#pragma once

#include <QString>

#include <source_location>
#include <stdexcept>

// A failure as the editor reports it: what kind of failure, what happened,
// and where in the editor it arose.
struct Failure {
    QString kind;
    QString message;
    QString where;
};

Failure make_failure(const QString &kind, const QString &message,
                     std::source_location location = std::source_location::current());

// The text of a failure report, in the shape of the language's own tracebacks.
QString failure_text(const Failure &failure);

// Writes the report to standard error.
void report_to_stderr(const Failure &failure);

// Creates or replaces `file_name` with the report; false if that fails too.
bool write_failure_report(const QString &file_name, const Failure &failure);

// Thrown when the editor cannot start; main turns it into "traceback.txt".
class StartupError : public std::runtime_error {
public:
    explicit StartupError(Failure failure);
    const Failure failure;
};
