#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <memory>
#include <source_location>

class Highlighter;
class Platform;
class QAction;
class QCloseEvent;
class QFile;
class QKeySequence;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class RunSession;
class RunWindow;

// The editor window with its one text area, its menus and keys, and the
// current document. A command that fails stops at the failing step, keeps
// what it did before, and tells the user why.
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

    // Whether the text differs from what was last loaded or saved.
    bool hasUnsavedChanges() const;

    void onNew();
    void onOpen(const QString &from_console = QString());
    void onSave();
    void onSaveAs();
    void onRun();
    void onExit();
    void onAboutQuib();
    void onAboutBrelk();

    // Starts the runner on the current document in the run window, which
    // shows its output as it arrives.
    void Run_File(RunWindow *runWindow);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createKeyBindings();
    template <typename Command> void bindKey(const QKeySequence &keys, Command command);

    bool save();
    bool saveAs();
    bool saveTo(const QString &path);
    bool maybeSave();
    bool openDocument(const QString &path, bool helpPage);
    void showHelpPage(const QString &name);
    bool isReadOnlyHelpPage() const;
    bool saveHelpPageAs(const QString &why, const QString &question);
    void closeDocument();
    void colourAsProgram(bool on);
    bool hasDocument() const;
    // Tells the user, and standard error with the place of the failing step.
    void fail(const QString &kind, const QString &message,
              std::source_location where = std::source_location::current());
    void markErrorLine(int line, int column);
    void takeKeyboardForInput(RunWindow *runWindow, RunSession *session);

    Platform &platform;

    QPixmap photo;
    QPlainTextEdit *textare = nullptr;
    Highlighter *highlighter = nullptr;
    // The current document: open while it is one, for appending and
    // reading, or only for reading when it cannot be written.
    std::unique_ptr<QFile> file;
    QString file_contents;
    QString exe_path;
    // The text as last loaded or saved, to tell whether it has changed.
    QString savedText;
    // Whether the current document is a help page from the resource folder.
    bool helpPageShown = false;
    bool exiting = false;
    bool startingUp = false;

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
