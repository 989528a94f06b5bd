#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QWidget;

// What a finished (or unstartable) child process left behind.
struct RunOutcome {
    bool started = false;
    QString error;        // why it could not be started
    bool crashed = false; // ended by a signal rather than by exiting
    int exitCode = -1;
    QByteArray output;    // everything it wrote to standard output
};

// Everything the editor asks of the desktop beyond its own windows: the
// resource folder, the file dialogs, other processes and the end of this one.
// The editor goes through this object only, so that a replacement can answer
// instead of a user or the system.
class Platform {
public:
    virtual ~Platform() = default;

    virtual QString resourcePath(const QString &relative_path) const;

    // Both return an empty path when the dialog is cancelled.
    virtual QString openFileName(QWidget *parent, const QString &filters);
    virtual QString saveFileName(QWidget *parent, const QString &filters);

    // Starts the program with no arguments as an independent process.
    virtual bool startDetached(const QString &program);

    // Starts the program directly, with standard input and standard error on
    // the null device, and waits for it to end without a time limit.
    virtual RunOutcome runProcess(const QString &program, const QStringList &arguments);

    // Leaves the event loop so that the process ends with the given status.
    virtual void exitProcess(int status);
};
