#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <memory>

class Platform;
class QAction;
class QFile;
class QKeySequence;
class QMenu;
class QMenuBar;
class QPlainTextEdit;

// The editor window with its one text area, its menus and keys, and the
// current document. Every command runs to its end, or stops at its first
// failing step, keeping what it did before.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Start-up up to the key bindings. Throws StartupError when the icon
    // cannot be loaded.
    MainWindow(Platform &platform, const QString &exe_path);
    ~MainWindow() override;

    // Opens the document named by the first command-line argument, if any;
    // an empty argument asks with the Open dialog.
    void openFromCommandLine(const QStringList &arguments);

    // The path of the current document, or an empty string when there is none.
    QString documentPath() const;

    void onNew();
    void onOpen(const QString &from_console = QString());
    void onSave();
    void onSaveAs();
    void onRun();
    void onExit();
    void onAboutQuib();
    void onAboutBrelk();

    // Runs the runner on the current document and appends its output to the
    // run window's text area.
    void Run_File(QPlainTextEdit *textare2);

private:
    void createActions();
    void createMenus();
    void createKeyBindings();
    template <typename Command> void bindKey(const QKeySequence &keys, Command command);

    bool save();
    void openDocument(const QString &path);
    void showHelpPage(const QString &name);
    void closeDocument();
    bool hasDocument() const;

    Platform &platform;

    QPixmap photo;
    QPlainTextEdit *textare = nullptr;
    // The current document: open in append-plus mode while it is one. After
    // a failed open it holds only the path, which counts as no document.
    std::unique_ptr<QFile> file;
    QString file_contents;
    QString exe_path;

    QMenuBar *menubar = nullptr;
    QMenu *first_Menu = nullptr;
    QMenu *second_Menu = nullptr;
    QMenu *third_Menu = nullptr;

    QAction *newAct = nullptr;
    QAction *openAct = nullptr;
    QAction *saveAct = nullptr;
    QAction *saveAsAct = nullptr;
    QAction *exitAct = nullptr;
    QAction *runAct = nullptr;
    QAction *aboutQuibAct = nullptr;
    QAction *aboutBrelkAct = nullptr;
};
