#include "mainwindow.h"

#include "failure.h"
#include "highlighter.h"
#include "platform.h"
#include "runwindow.h"
#include "text.h"

#include <QAction>
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QImageReader>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QShortcut>
#include <QStringList>

#include <cstdio>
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

// Writes the runner's output and a line end to the editor's standard output.
bool echo(const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    const size_t written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    return std::fflush(stdout) == 0 && written == static_cast<size_t>(bytes.size());
}

void run_failure(const Failure &failure)
{
    report_to_stderr(failure);
    write_failure_report(QStringLiteral("run_traceback.txt"), failure);
}

} // namespace

MainWindow::MainWindow(Platform &platform_, const QString &exe_path_)
    : platform(platform_)
{
    // 1. The window.
    setFixedSize(650, 700);
    setWindowTitle(QStringLiteral("Brelk_quib.Brelk"));

    // 2. Its icon, for this window only.
    QString why;
    const auto image = load_photo(platform.resourcePath(QStringLiteral("Brelk.png")), why);
    if (!image)
        throw StartupError(make_failure(QStringLiteral("IconError"), why));
    photo = *image;
    setWindowIcon(QIcon(photo));

    // 3. The text area in column 0, row 0.
    textare = make_text_area(43, 81, this);
    new Highlighter(textare->document());
    auto *central = new QWidget(this);
    auto *grid = new QGridLayout(central);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(textare, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    setCentralWidget(central);
    textare->setFocus();

    // 4. No document yet.
    exe_path = exe_path_;

    // 5.-6. The menus.
    createActions();
    createMenus();

    // 7. The keys.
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
}

void MainWindow::openFromCommandLine(const QStringList &arguments)
{
    if (arguments.size() > 1)
        onOpen(arguments.at(1));
}

QString MainWindow::documentPath() const
{
    return hasDocument() ? file->fileName() : QString();
}

bool MainWindow::hasDocument() const
{
    return file && file->isOpen();
}

void MainWindow::closeDocument()
{
    if (file)
        file->close();
}

void MainWindow::onNew()
{
    // Does not wait for the new editor, and touches neither text nor document.
    platform.startDetached(exe_path);
}

void MainWindow::onOpen(const QString &from_console)
{
    // 2. The path comes first: a cancelled dialog leaves text and document alone.
    const QString path = from_console.isEmpty() ? platform.openFileName(this, OpenFilters) : from_console;
    if (path.isEmpty())
        return;
    openDocument(path);
}

void MainWindow::openDocument(const QString &path)
{
    auto candidate = std::make_unique<QFile>(path);

    // 4. Append-plus: a missing file is created empty, an existing one is
    // never shortened.
    if (!candidate->open(QIODevice::ReadWrite | QIODevice::Append)) {
        const Failure failure = make_failure(QStringLiteral("OpenError"),
            QStringLiteral("cannot open \"%1\": %2").arg(path, candidate->errorString()));
        // 1., 3. The old document is gone and no new one takes its place.
        textare->clear();
        closeDocument();
        file = std::move(candidate);
        report_to_stderr(failure);
        return;
    }

    // 5. Read before anything is replaced: a file that is not text must not
    // become the current document behind an empty text area.
    candidate->seek(0);
    const auto text = decode_utf8(candidate->readAll());
    if (!text) {
        report_to_stderr(make_failure(QStringLiteral("DecodeError"),
            QStringLiteral("\"%1\" is not UTF-8 text; it was not opened").arg(path)));
        return;
    }

    // 1., 3. The text area and the old document give way.
    textare->clear();
    closeDocument();
    file = std::move(candidate);
    file_contents = to_line_feeds(*text);

    // 6.
    append_text(textare, file_contents);
}

void MainWindow::onSave()
{
    save();
}

bool MainWindow::save()
{
    // 1. Without a current document there is nothing to save.
    if (!hasDocument())
        return false;
    const QString path = file->fileName();

    // 2. A line feed only where one is missing, so that Open then Save
    // leaves the file as it was.
    file_contents = plain_text(textare);
    if (!file_contents.endsWith(QLatin1Char('\n')))
        file_contents += QLatin1Char('\n');

    // 3.-4. Through a temporary file renamed over the document: if writing
    // fails, the file on disk keeps its old content.
    const QByteArray bytes = file_contents.toUtf8();
    QSaveFile out(path);
    QString why;
    if (!out.open(QIODevice::WriteOnly)) {
        why = out.errorString();
    } else if (out.write(bytes) != bytes.size()) {
        // commit() would keep whatever got through, so a short write fails too.
        why = out.error() == QFileDevice::NoError ? QStringLiteral("the text was written only in part")
                                                  : out.errorString();
        out.cancelWriting();
    } else if (!out.commit()) {
        why = out.errorString();
    }
    if (!why.isEmpty()) {
        report_to_stderr(make_failure(QStringLiteral("SaveError"), QStringLiteral("cannot save \"%1\": %2").arg(path, why)));
        return false;
    }

    // 5.
    file->close();

    // 6. The new file on disk becomes the current document; if it cannot be
    // reopened there is no current document any more.
    if (!file->open(QIODevice::ReadWrite | QIODevice::Append)) {
        report_to_stderr(make_failure(QStringLiteral("OpenError"),
            QStringLiteral("cannot reopen \"%1\": %2").arg(path, file->errorString())));
        return false;
    }

    // 7.
    file->seek(0);
    file_contents = QString::fromUtf8(file->readAll());
    return true;
}

void MainWindow::onSaveAs()
{
    // 1.
    const QString path = platform.saveFileName(this, SaveAsFilters);

    // 2. A cancelled dialog leaves the current document as it is.
    if (path.isEmpty())
        return;
    closeDocument();
    file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        report_to_stderr(make_failure(QStringLiteral("OpenError"),
            QStringLiteral("cannot open \"%1\" for writing: %2").arg(path, file->errorString())));
        return;
    }

    // 3.-4.
    save();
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
    openDocument(platform.resourcePath(name));
}

void MainWindow::onExit()
{
    // 1.
    close();
    // 2.
    closeDocument();
    // 3. Run windows close with the process.
    platform.exitProcess(0);
}

void MainWindow::onRun()
{
    // 1. Without a current document Save fails, and the Run with it.
    if (!save())
        return;

    // 2. A new run window with the icon loaded afresh.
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

    // 3.
    Run_File(runWindow->textare2);
}

void MainWindow::Run_File(QPlainTextEdit *textare2)
{
    if (!file)
        return;

    // 1. The null device for the runner's standard input and standard error
    // is arranged by runProcess.

    // 2. Only the path of the document is used.
    QFile document(file->fileName());
    if (!document.open(QIODevice::ReadOnly)) {
        report_to_stderr(make_failure(QStringLiteral("OpenError"),
            QStringLiteral("cannot open \"%1\": %2").arg(document.fileName(), document.errorString())));
        return;
    }

    // 3.
    const QString stripped = stripped_path(document.fileName());

    // 4. The runner, started directly; this thread waits for it.
    const QString runner = platform.resourcePath(QStringLiteral("RUN.exe"));
    const RunOutcome outcome = platform.runProcess(runner, QStringList{stripped});
    if (!outcome.started) {
        run_failure(make_failure(QStringLiteral("RunnerStartError"),
            QStringLiteral("cannot start the runner \"%1\": %2").arg(runner, outcome.error)));
        return;
    }

    // 5.
    if (outcome.crashed) {
        run_failure(make_failure(QStringLiteral("RunnerError"),
            QStringLiteral("the runner \"%1\" crashed").arg(runner)));
        return;
    }
    if (outcome.exitCode != 0) {
        run_failure(make_failure(QStringLiteral("RunnerError"),
            QStringLiteral("the runner \"%1\" ended with exit status %2").arg(runner).arg(outcome.exitCode)));
        return;
    }
    const auto text = decode_utf8(outcome.output);
    if (!text) {
        run_failure(make_failure(QStringLiteral("DecodeError"),
            QStringLiteral("the output of the runner \"%1\" is not valid UTF-8").arg(runner)));
        return;
    }

    // 6. A failed echo is reported, and the output is still shown.
    if (!echo(*text))
        run_failure(make_failure(QStringLiteral("OutputError"),
            QStringLiteral("cannot write the runner's output to standard output")));

    // 7. The runner's last three characters are its end mark.
    append_text(textare2, drop_last_code_points(*text, 3));

    // 8. The document closes as it goes out of scope.
}
