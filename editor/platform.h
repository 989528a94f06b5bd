#pragma once

#include <QString>
#include <QStringList>

class QProcess;
class QWidget;

// The answer to "save the changes first?".
enum class SaveChoice { Save, Discard, Cancel };

// Everything the editor asks of the desktop beyond its own windows: the
// resource folder, dialogs and message boxes, other processes and the end of
// this one. The editor goes through this object only, so that a replacement
// can answer instead of a user or the system.
class Platform {
public:
    virtual ~Platform() = default;

    virtual QString resourcePath(const QString &relative_path) const;
    // Whether the resource folder is an installed package's, whose help
    // pages are never written.
    virtual bool resourcesInstalled() const;

    // Both return an empty path when the dialog is cancelled.
    virtual QString openFileName(QWidget *parent, const QString &filters);
    virtual QString saveFileName(QWidget *parent, const QString &filters);

    // Asks whether to save changed text before it is replaced or the editor
    // ends; `document` names it for the user.
    virtual SaveChoice askToSave(QWidget *parent, const QString &document);

    // Tells the user why a help page cannot be saved where it is, and asks
    // whether to save the text under a new name instead: true for Save As.
    virtual bool offerSaveAs(QWidget *parent, const QString &why, const QString &question);

    // Tells the user that a command failed, and why. A message that must
    // not hold up the window (one from start-up) does not wait for an answer.
    virtual void showFailure(QWidget *parent, const QString &text, bool wait = true);

    // Starts the program with no arguments as an independent process.
    virtual bool startDetached(const QString &program);

    // Starts a run's process, already set up by the caller; the outcome
    // arrives through the process's own signals.
    virtual void startProcess(QProcess &process, const QString &program, const QStringList &arguments);

    // The most memory, in bytes, that a running program may hold before it
    // is stopped: half of the physical memory.
    virtual qint64 runMemoryLimit() const;

    // Leaves the event loop so that the process ends with the given status.
    virtual void exitProcess(int status);
};
