/*
 * Answers the editor's requests with Qt dialogs, processes and system figures. The class keeps no
 * state, so its methods can be called in any order. File choosers and questions block in a nested
 * event loop and hand back a plain value, which the caller acts on. Starting a process and asking
 * for the exit return at once, with their effect still to come.
 */
#include "platform.h"

#include "resources.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <unistd.h>

QString Platform::resourcePath(const QString &relative_path) const
{
    return resource_path(relative_path);
}

bool Platform::resourcesInstalled() const
{
    return resources_installed();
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
    // The filters arrive as one string joined by ";;", but this setter takes a list.
    dialog.setNameFilters(filters.split(QStringLiteral(";;")));
    // A name typed without an extension gets ".Brelk"; the editor itself never adds one.
    dialog.setDefaultSuffix(QStringLiteral("Brelk"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

SaveChoice Platform::askToSave(QWidget *parent, const QString &document)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Unsaved changes"),
                    document.isEmpty() ? QStringLiteral("The text has not been saved.")
                                       : QStringLiteral("\"%1\" has changes that are not saved.").arg(document),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setInformativeText(QStringLiteral("Save them first?"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveChoice::Save;
    case QMessageBox::Discard:
        return SaveChoice::Discard;
    // Escape and closing the box also land here, so nothing is discarded without an explicit
    // choice.
    default:
        return SaveChoice::Cancel;
    }
}

bool Platform::offerSaveAs(QWidget *parent, const QString &why, const QString &question)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Read-only help page"), why, QMessageBox::Cancel, parent);
    box.setInformativeText(question);
    QPushButton *saveAs = box.addButton(QStringLiteral("Save As..."), QMessageBox::AcceptRole);
    box.setDefaultButton(saveAs);
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    // The button itself is compared because exec() gives no standard button value for a custom
    // one.
    return box.clickedButton() == saveAs;
}

void Platform::showFailure(QWidget *parent, const QString &text, bool wait)
{
    if (wait) {
        QMessageBox::critical(parent, QStringLiteral("Brelk"), text);
        return;
    }
    // On the heap because the box outlives this call; closing it deletes it.
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Brelk"), text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

bool Platform::startDetached(const QString &program)
{
    // Forks and execs directly, no shell, and returns once the child runs:
    // nothing here waits for the new editor.
    return QProcess::startDetached(program, QStringList());
}

void Platform::startProcess(QProcess &process, const QString &program, const QStringList &arguments)
{
    process.start(program, arguments);
}

qint64 Platform::runMemoryLimit() const
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for a figure it cannot tell; the limit is then 4 GiB. The cast comes before
    // the shift, which would overflow an int.
    if (pages <= 0 || pageSize <= 0)
        return qint64(4) << 30;
    // With 4194304 pages of 4096 bytes, 16 GiB, the limit is 8 GiB.
    return qint64(pages) * pageSize / 2;
}

void Platform::exitProcess(int status)
{
    // Only asks the event loop to end: control returns to the caller, whose remaining statements
    // still run.
    QCoreApplication::exit(status);
}
