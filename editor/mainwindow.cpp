#include "mainwindow.h"

#include "documentfile.h"
#include "errorlocation.h"
#include "failure.h"
#include "highlighter.h"
#include "platform.h"
#include "runsession.h"
#include "runwindow.h"
#include "text.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStringList>
#include <QTextBlock>

#include <functional>
#include <memory>
#include <optional>

namespace {

const QString OpenFilters = QStringLiteral("Brelk Files (*.Brelk*);;all files (*.*)");
const QString SaveAsFilters = QStringLiteral("Brelk Files (*.Brelk);;All Files (*.*)");

// A QIcon made from a missing file is not null, so the image is read first.
std::optional<QPixmap> load_photo(const QString &path, QString &why)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        why = QStringLiteral("cannot load the image \"%1\": %2").arg(path, reader.errorString());
        return std::nullopt;
    }
    return QPixmap::fromImage(image);
}

void run_failure(const Failure &failure)
{
    report_to_stderr(failure);
    write_failure_report(QStringLiteral("run_traceback.txt"), failure);
}

// The text as it is written to a document: a line feed is added only where
// one is missing, so that Open then Save leaves a file as it was.
QString document_text(const QString &text)
{
    return text.endsWith(QLatin1Char('\n')) ? text : text + QLatin1Char('\n');
}

// Opens the current document's file: for appending and reading, which
// creates a missing file and never shortens one, or else, for a file the
// user may read but not write, for reading only.
bool open_document_file(QFile &file)
{
    if (file.open(QIODevice::ReadWrite | QIODevice::Append))
        return true;
    return QFileInfo(file.fileName()).isFile() && file.open(QIODevice::ReadOnly);
}

const QColor ErrorLineColour(0xff, 0xd7, 0xd7);

// Calls `pressed` for every key pressed in the watched widget.
class KeyWatcher : public QObject {
public:
    KeyWatcher(QObject *watched, std::function<void()> pressed, QObject *parent)
        : QObject(parent), m_pressed(std::move(pressed))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress)
            m_pressed();
        return false;
    }

private:
    std::function<void()> m_pressed;
};

} // namespace

MainWindow::MainWindow(Platform &platform_, const QString &exe_path_)
    : platform(platform_)
{
    setFixedSize(650, 700);
    setWindowTitle(QStringLiteral("Brelk_quib.Brelk"));

    // The icon, for this window only.
    QString why;
    const auto image = load_photo(platform.resourcePath(QStringLiteral("Brelk.png")), why);
    if (!image)
        throw StartupError(make_failure(QStringLiteral("IconError"), why));
    photo = *image;
    setWindowIcon(QIcon(photo));

    exe_path = exe_path_;

    // The menus come first: the text area fills what they leave of the window.
    createActions();
    createMenus();

    textare = make_text_area(43, 81, QSize(650, 700 - menubar->sizeHint().height()), this);
    highlighter = new Highlighter(textare->document());
    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(textare, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    setCentralWidget(central);
    textare->setFocus();

    // An error line marked after a run stays marked until the next edit.
    connect(textare->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed != 0 || added != 0)
            textare->setExtraSelections({});
    });

    createKeyBindings();
}

MainWindow::~MainWindow()
{
    closeDocument();
}

void MainWindow::createActions()
{
    newAct = new QAction(QStringLiteral("New (ctr+N)"), this);
    connect(newAct, &QAction::triggered, this, &MainWindow::onNew);
    openAct = new QAction(QStringLiteral("Open (ctr+O)"), this);
    connect(openAct, &QAction::triggered, this, [this] { onOpen(); });
    saveAct = new QAction(QStringLiteral("Save (ctr+S)"), this);
    connect(saveAct, &QAction::triggered, this, &MainWindow::onSave);
    saveAsAct = new QAction(QStringLiteral("Save As(ctr+shift+S)"), this);
    connect(saveAsAct, &QAction::triggered, this, &MainWindow::onSaveAs);
    exitAct = new QAction(QStringLiteral("Exit (ctr+Q)"), this);
    connect(exitAct, &QAction::triggered, this, &MainWindow::onExit);

    // The label names F5, but the key is bound to nothing.
    runAct = new QAction(QStringLiteral("Run Module (F5)"), this);
    connect(runAct, &QAction::triggered, this, &MainWindow::onRun);

    aboutQuibAct = new QAction(QStringLiteral("About Quib"), this);
    connect(aboutQuibAct, &QAction::triggered, this, &MainWindow::onAboutQuib);
    aboutBrelkAct = new QAction(QStringLiteral("About Brelk"), this);
    connect(aboutBrelkAct, &QAction::triggered, this, &MainWindow::onAboutBrelk);
}

void MainWindow::createMenus()
{
    menubar = menuBar();

    first_Menu = new QMenu(QStringLiteral("File"), menubar);
    first_Menu->addAction(newAct);
    first_Menu->addAction(openAct);
    first_Menu->addAction(saveAct);
    first_Menu->addAction(saveAsAct);
    first_Menu->addAction(exitAct);
    menubar->addMenu(first_Menu);

    second_Menu = new QMenu(QStringLiteral("Run"), menubar);
    second_Menu->addAction(runAct);
    menubar->addMenu(second_Menu);

    third_Menu = new QMenu(QStringLiteral("Help"), menubar);
    third_Menu->addAction(aboutQuibAct);
    third_Menu->addAction(aboutBrelkAct);
    menubar->addMenu(third_Menu);
}

template <typename Command> void MainWindow::bindKey(const QKeySequence &keys, Command command)
{
    auto *shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, command);
}

void MainWindow::createKeyBindings()
{
    // Qt reports a letter key by its upper-case key code whatever Caps Lock
    // says, so binding Ctrl and Ctrl+Shift covers both letter cases.
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    for (const Qt::KeyboardModifiers modifiers : {ctrl, ctrlShift}) {
        bindKey(QKeySequence(modifiers | Qt::Key_N), &MainWindow::onNew);
        bindKey(QKeySequence(modifiers | Qt::Key_O), [this] { onOpen(); });
        bindKey(QKeySequence(modifiers | Qt::Key_Q), &MainWindow::onExit);
        bindKey(QKeySequence(modifiers | Qt::Key_R), &MainWindow::onRun);
    }
    bindKey(QKeySequence(ctrl | Qt::Key_S), &MainWindow::onSave);
    bindKey(QKeySequence(ctrlShift | Qt::Key_S), &MainWindow::onSaveAs);
    // After Ctrl+R the keys stay here; this one stops the program from here.
    bindKey(QKeySequence(ctrl | Qt::Key_F2), [] { RunSession::stopAll(); });
}

void MainWindow::openFromCommandLine(const QStringList &arguments)
{
    // A document that cannot be opened leaves the editor empty and usable.
    startingUp = true;
    if (arguments.size() > 1)
        onOpen(arguments.at(1));
    startingUp = false;
}

QString MainWindow::documentPath() const
{
    return hasDocument() ? file->fileName() : QString();
}

bool MainWindow::hasDocument() const
{
    return file && file->isOpen();
}

bool MainWindow::hasUnsavedChanges() const
{
    return plain_text(textare) != savedText;
}

void MainWindow::closeDocument()
{
    if (file)
        file->close();
}

void MainWindow::fail(const QString &kind, const QString &message, std::source_location where)
{
    report_to_stderr(make_failure(kind, message, where));
    platform.showFailure(this, message, !startingUp);
}

// Before text is replaced or the editor ends: true when the command may go
// on, because nothing would be lost or the user chose to save or discard.
bool MainWindow::maybeSave()
{
    if (!hasUnsavedChanges())
        return true;
    switch (platform.askToSave(this, QFileInfo(documentPath()).fileName())) {
    case SaveChoice::Save:
        return save();
    case SaveChoice::Discard:
        return true;
    case SaveChoice::Cancel:
        break;
    }
    return false;
}

void MainWindow::onNew()
{
    // Does not wait for the new editor, and touches neither text nor document.
    platform.startDetached(exe_path);
}

void MainWindow::onOpen(const QString &from_console)
{
    if (!maybeSave())
        return;
    // A cancelled dialog leaves text and document alone.
    const QString path = from_console.isEmpty() ? platform.openFileName(this, OpenFilters) : from_console;
    if (path.isEmpty())
        return;
    openDocument(path, false);
}

// Makes the file the current document and shows its text. A file that
// cannot be opened, or is not text, changes nothing.
bool MainWindow::openDocument(const QString &path, bool helpPage)
{
    auto candidate = std::make_unique<QFile>(path);
    const QString what = helpPage ? QStringLiteral("Cannot show the help page \"%1\": %2.")
                                  : QStringLiteral("Cannot open \"%1\": %2.");
    // Reading a pipe or a device could wait for ever.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile()) {
        fail(QStringLiteral("OpenError"),
             what.arg(path, info.isDir() ? QStringLiteral("it is a folder") : QStringLiteral("it is not a regular file")));
        return false;
    }
    // An installed help page belongs to the package: it is only ever read.
    const bool opened = helpPage && platform.resourcesInstalled() ? candidate->open(QIODevice::ReadOnly)
                                                                  : open_document_file(*candidate);
    if (!opened) {
        fail(QStringLiteral("OpenError"), what.arg(path, candidate->errorString()));
        return false;
    }

    // Read before anything is replaced: a file that is not text must not
    // become the current document behind an empty text area.
    candidate->seek(0);
    const auto text = decode_utf8(candidate->readAll());
    if (!text) {
        fail(QStringLiteral("DecodeError"), what.arg(path, QStringLiteral("it is not UTF-8 text")));
        return false;
    }

    closeDocument();
    file = std::move(candidate);
    helpPageShown = helpPage;
    file_contents = to_line_feeds(*text);

    // Help pages are prose, not programs.
    colourAsProgram(!helpPage);
    // Loading is not a step that undo could take back.
    textare->setPlainText(file_contents);
    savedText = plain_text(textare);
    return true;
}

void MainWindow::colourAsProgram(bool on)
{
    QTextDocument *wanted = on ? textare->document() : nullptr;
    if (highlighter->document() != wanted)
        highlighter->setDocument(wanted);
}

void MainWindow::onSave()
{
    save();
}

// Saves into the current document, or asks for one with the Save As dialog
// when there is none. True when the text was saved.
bool MainWindow::save()
{
    if (!hasDocument())
        return saveAs();
    if (isReadOnlyHelpPage())
        return saveHelpPageAs(QStringLiteral("The help page \"%1\" is part of Brelk's guide and cannot be changed.")
                                  .arg(QFileInfo(file->fileName()).fileName()),
                              QStringLiteral("Save your edited copy as a program of your own?"));
    return saveTo(file->fileName());
}

// A help page that was opened only for reading: an installed one, or one
// in a folder the user cannot write.
bool MainWindow::isReadOnlyHelpPage() const
{
    return hasDocument() && helpPageShown && !file->isWritable();
}

// The guide is never overwritten: the user learns why, and may keep the
// text as a program of their own, which then becomes the current document.
bool MainWindow::saveHelpPageAs(const QString &why, const QString &question)
{
    return platform.offerSaveAs(this, why, question) && saveAs();
}

void MainWindow::onSaveAs()
{
    saveAs();
}

// Saves the text into a file chosen in the dialog, which then becomes the
// current document. A cancelled dialog or a failed save changes nothing.
bool MainWindow::saveAs()
{
    const QString path = platform.saveFileName(this, SaveAsFilters);
    if (path.isEmpty() || !saveTo(path))
        return false;
    // Whatever it was before, it is a program file now.
    colourAsProgram(true);
    return true;
}

// Writes the text into the file at `path`, which then becomes the current
// document, opened afresh. A failed write changes nothing.
bool MainWindow::saveTo(const QString &path)
{
    const QString text = plain_text(textare);
    file_contents = document_text(text);
    QString why;
    if (!replace_file_content(path, file_contents.toUtf8(), why)) {
        fail(QStringLiteral("SaveError"), QStringLiteral("Cannot save \"%1\": %2.").arg(path, why));
        return false;
    }
    savedText = text;
    if (documentPath() != path)
        helpPageShown = false;

    auto saved = std::make_unique<QFile>(path);
    if (!open_document_file(*saved)) {
        // The old handle no longer names what is on disk under that path.
        if (documentPath() == path)
            closeDocument();
        fail(QStringLiteral("OpenError"),
             QStringLiteral("The text was saved, but \"%1\" cannot be opened again: %2.").arg(path, saved->errorString()));
        return false;
    }
    closeDocument();
    file = std::move(saved);
    file->seek(0);
    file_contents = QString::fromUtf8(file->readAll());
    return true;
}

void MainWindow::onAboutQuib()
{
    showHelpPage(QStringLiteral("About Brelk.txt"));
}

void MainWindow::onAboutBrelk()
{
    showHelpPage(QStringLiteral("Brelk.txt"));
}

void MainWindow::showHelpPage(const QString &name)
{
    // A help page is an ordinary document kept in the resource folder.
    if (!maybeSave())
        return;
    openDocument(platform.resourcePath(name), true);
}

void MainWindow::onExit()
{
    if (!maybeSave())
        return;
    exiting = true;
    close();
    closeDocument();
    // Runs end now; their windows close with the process.
    RunSession::stopAll();
    platform.exitProcess(0);
}

// The close button ends the editor window only: run windows stay open, but
// their programs stop, since the editor that started them is gone.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!exiting && !maybeSave()) {
        event->ignore();
        return;
    }
    RunSession::stopAll();
    event->accept();
}

void MainWindow::onRun()
{
    // Without a current document Save asks for one; without one the Run ends.
    // A help page that cannot be saved runs only as the user's own copy.
    const bool saved = isReadOnlyHelpPage()
        ? saveHelpPageAs(QStringLiteral("The help page \"%1\" is part of Brelk's guide and cannot be changed, "
                                        "and Run saves the program before it runs it.")
                             .arg(QFileInfo(file->fileName()).fileName()),
                         QStringLiteral("Save it as a program of your own and run that?"))
        : save();
    if (!saved)
        return;

    // A new run window with the icon loaded afresh.
    auto *runWindow = new RunWindow;
    runWindow->show();
    QString why;
    const auto image = load_photo(platform.resourcePath(QStringLiteral("Brelk.png")), why);
    if (!image) {
        report_to_stderr(make_failure(QStringLiteral("IconError"), why));
        return;
    }
    photo = *image;
    runWindow->setWindowIcon(QIcon(photo));

    Run_File(runWindow);
}

void MainWindow::Run_File(RunWindow *runWindow)
{
    if (!file)
        return;

    // Only the path of the document is used, but it must be readable.
    QFile document(file->fileName());
    if (!document.open(QIODevice::ReadOnly)) {
        report_to_stderr(make_failure(QStringLiteral("OpenError"),
            QStringLiteral("cannot open \"%1\": %2").arg(document.fileName(), document.errorString())));
        return;
    }

    const QString path = document.fileName();
    const QString text = plain_text(textare);
    const QString runner = platform.resourcePath(QStringLiteral("RUN.exe"));
    RunSession *session = runWindow->newRun(platform);
    connect(session, &RunSession::ended, this, [this, path, text, runWindow](const RunEnd &end) {
        // A failed run leaves its report; one that ended with an error
        // report about the current document takes the cursor to the error.
        if (end.kind == RunEnd::Kind::Failed) {
            run_failure(make_failure(end.failureKind, end.failure));
            return;
        }
        if (end.echoFailed)
            run_failure(make_failure(QStringLiteral("OutputError"),
                                     QStringLiteral("cannot write the runner's output to standard output")));
        if (end.kind != RunEnd::Kind::Finished || documentPath() != path)
            return;
        if (const auto place = locate_error(plain_text(runWindow->textare2), path, text))
            markErrorLine(place->line, place->column);
    });
    takeKeyboardForInput(runWindow, session);
    session->start(runner, stripped_path(path));
}

// A program that waits for input gets the keyboard when the user has not
// typed into the editor since Run and is still working in this editor or
// its run window; otherwise one click into the run window gives it.
void MainWindow::takeKeyboardForInput(RunWindow *runWindow, RunSession *session)
{
    auto typed = std::make_shared<bool>(false);
    new KeyWatcher(textare, [typed] { *typed = true; }, session);
    connect(session, &RunSession::inputWanted, runWindow, [this, runWindow, typed] {
        // Not while a menu or a dialog is open, nor once the user is
        // elsewhere: no key may land where it was not aimed.
        const QWidget *active = QApplication::activeWindow();
        if (*typed || (active != this && active != runWindow) || QApplication::activePopupWidget() ||
            QApplication::activeModalWidget())
            return;
        runWindow->activateWindow();
        runWindow->raise();
        runWindow->textare2->setFocus();
    });
}

void MainWindow::markErrorLine(int line, int column)
{
    const QTextBlock block = textare->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + std::min(column, block.length() - 1));
    textare->setTextCursor(cursor);
    textare->ensureCursorVisible();

    QTextEdit::ExtraSelection mark;
    mark.format.setBackground(ErrorLineColour);
    mark.format.setProperty(QTextFormat::FullWidthSelection, true);
    mark.cursor = QTextCursor(block);
    textare->setExtraSelections({mark});
}
