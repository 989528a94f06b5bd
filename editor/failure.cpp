/*
 * Turns a failure into one traceback-shaped text, which standard error, the report file and the
 * what() of StartupError all share.
 */
#include "failure.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

Failure make_failure(const QString &kind, const QString &message, std::source_location location)
{
    const QString where = QStringLiteral("File %1, line %2, in %3")
                              .arg(QFileInfo(QString::fromUtf8(location.file_name())).fileName())
                              .arg(location.line())
                              .arg(QString::fromUtf8(location.function_name()));
    return Failure{kind, message, where};
}

QString failure_text(const Failure &failure)
{
    // One arg() call fills every marker in a single pass, so a message containing "%1" stays as it
    // is.
    return QStringLiteral("Traceback (most recent call last):\n  %1\n%2: %3\n")
        .arg(failure.where, failure.kind, failure.message);
}

void report_to_stderr(const Failure &failure)
{
    const QByteArray text = failure_text(failure).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

bool write_failure_report(const QString &file_name, const Failure &failure)
{
    QFile report(file_name);
    if (!report.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = failure_text(failure).toUtf8();
    // Writes are buffered, so a full disk may show only at the flush.
    return report.write(text) == text.size() && report.flush();
}

// The base is initialised before the member, so the text is made before `f` is moved from.
StartupError::StartupError(Failure f)
    : std::runtime_error(failure_text(f).toStdString()), failure(std::move(f))
{
}
