#include "platform.h"

#include "resources.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QProcess>

QString Platform::resourcePath(const QString &relative_path) const
{
    return resource_path(relative_path);
}

QString Platform::openFileName(QWidget *parent, const QString &filters)
{
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filters);
}

QString Platform::saveFileName(QWidget *parent, const QString &filters)
{
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters.split(QStringLiteral(";;")));
    // A name typed without an extension gets ".Brelk"; the editor itself never adds one.
    dialog.setDefaultSuffix(QStringLiteral("Brelk"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

bool Platform::startDetached(const QString &program)
{
    // Forks and execs directly, no shell, and returns once the child runs:
    // nothing here waits for the new editor.
    return QProcess::startDetached(program, QStringList());
}

RunOutcome Platform::runProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();

    RunOutcome outcome;
    if (!process.waitForStarted(-1)) {
        outcome.error = process.errorString();
        return outcome;
    }
    outcome.started = true;
    process.waitForFinished(-1);
    outcome.output = process.readAllStandardOutput();
    outcome.crashed = process.exitStatus() == QProcess::CrashExit;
    outcome.exitCode = process.exitCode();
    return outcome;
}

void Platform::exitProcess(int status)
{
    QCoreApplication::exit(status);
}
