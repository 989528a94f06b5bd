// The editor window, its menus and keys, start-up with a document path, and
// the document commands with their help pages.

#include "highlighter.h"
#include "mainwindow.h"
#include "testsupport.h"
#include "text.h"

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolBar>
#include <QWidget>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Handed to MainWindow as its own program path and used as the first command line argument.
// FakePlatform::startDetached() only records what it is asked to start, so nothing has to exist at
// this path.
const QString ExePath = QStringLiteral("/opt/brelk/bin/brelk-editor");
// Open and Save As use different patterns and different capitals, and the tests compare both
// strings exactly with what reached the dialog.
const QString OpenFilters = QStringLiteral("Brelk Files (*.Brelk*);;all files (*.*)");
const QString SaveAsFilters = QStringLiteral("Brelk Files (*.Brelk);;All Files (*.*)");

// Finds run windows by their exact title among the top-level widgets. topLevelWidgets() returns a
// list of its own, so deleting a window does not disturb the loop.
void closeRunWindows()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->windowTitle() == QLatin1String("Brelk_RUN.Brelk"))
            delete w;
}

} // namespace

// Drives a real MainWindow through its menus, keys and slots, and checks the result in three
// places: the text area, the files on disk and the calls recorded by FakePlatform. Qt Test runs
// init() and cleanup() around each data row, so every row has its own folder, platform and window.
// A test usually sets the platform's answers first, then gives one command, then reads calls,
// failures or offers. The _data functions run outside that pair, when dir, platform and win are
// null.
class TestEditor : public QObject {
    Q_OBJECT

    QString home = QDir::currentPath();
    // These three depend on each other in this order: the platform is given a folder inside dir,
    // and the window is given the platform. Members are destroyed in reverse, so this order also
    // suits the destructor.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<MainWindow> win;

    QString path(const QString &name) const { return dir->filePath(name); }
    // The copy of the resource folder made for this test, so a test may edit, delete or lock a
    // page without touching the sources.
    QString resource(const QString &name) const { return dir->filePath(QStringLiteral("resources/") + name); }
    QPlainTextEdit *textare() const { return win->findChild<QPlainTextEdit *>(); }
    QString text() const { return plain_text(textare()); }
    // Replaces the text behind the editor's back: the document path stays, and the text counts as
    // changed when it differs from what was loaded or saved. setPlainText() also clears the undo
    // history.
    void setText(const QString &t) { textare()->setPlainText(t); }

    // Searches every menu for an entry whose label matches exactly, shortcut hint included, as in
    // "Open (ctr+O)". The result is null when no label matches.
    QAction *menuEntry(const QString &label) const
    {
        for (QAction *menu : win->menuBar()->actions())
            for (QAction *entry : menu->menu()->actions())
                if (entry->text() == label)
                    return entry;
        return nullptr;
    }

    // A document on disk with the given bytes, opened in the editor.
    void openDocument(const QString &name, const QByteArray &bytes)
    {
        QVERIFY(writeFile(path(name), bytes));
        // Opening by path needs no dialog answer. The path is absolute, and the editor must keep
        // it exactly as given.
        win->onOpen(path(name));
        QCOMPARE(win->documentPath(), path(name));
    }

private slots:
    // When a check here fails, Qt Test does not run the test function for that row.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Relative names, such as those in commandLine(), resolve against the current folder, so
        // they end up in the test's own folder too.
        QVERIFY(QDir::setCurrent(dir->path())); // failure reports land here
        // The resources must be in place before the window is made, because window() compares the
        // window's icon with the file in this folder.
        QVERIFY(makeResourceFolder(path(QStringLiteral("resources"))));
        platform = std::make_unique<FakePlatform>(path(QStringLiteral("resources")));
        win = std::make_unique<MainWindow>(*platform, ExePath);
        win->show();
        win->activateWindow();
        // The tests send keys and clicks to the text area, so each one starts only when its window
        // is the active one.
        QVERIFY(QTest::qWaitForWindowActive(win.get()));
    }

    void cleanup()
    {
        // Run windows are top-level widgets and may outlive a test, so they go first. The window
        // then goes before the platform it was given, and the process leaves the temporary folder
        // before dir removes it.
        closeRunWindows();
        win.reset();
        platform.reset();
        QDir::setCurrent(home);
        dir.reset();
    }

    void window()
    {
        QCOMPARE(win->size(), QSize(650, 700));
        // Equal minimum and maximum sizes mean the user cannot resize the window, which is what
        // lets the two capacity tests below expect fixed numbers.
        QCOMPARE(win->minimumSize(), QSize(650, 700));
        QCOMPARE(win->maximumSize(), QSize(650, 700));
        QCOMPARE(win->windowTitle(), QStringLiteral("Brelk_quib.Brelk"));
        // QImage equality covers the size as well as the pixels, so the pixmap must come back at
        // the size of the file. Both sides are converted to one format, so a difference in storage
        // alone does not count.
        QCOMPARE(win->windowIcon().pixmap(128).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 QImage(resource(QStringLiteral("Brelk.png"))).convertToFormat(QImage::Format_ARGB32_Premultiplied));

        // One text area and nothing else: no scroll bars, tool bar or status line.
        QCOMPARE(win->findChildren<QPlainTextEdit *>().size(), 1);
        QCOMPARE(textare()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(textare()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(win->findChildren<QToolBar *>().isEmpty());
        // Looked up as a child, because QMainWindow::statusBar() creates the bar when there is
        // none.
        QVERIFY(!win->findChild<QStatusBar *>());
        // QFontInfo reports the font really in use, not the one asked for, so this needs DejaVu
        // Sans Mono on the machine that runs the test.
        QCOMPARE(QFontInfo(textare()->font()).family(), QStringLiteral("DejaVu Sans Mono"));
        QVERIFY(textare()->document()->findChild<Highlighter *>());
    }

    void textAreaHolds43LinesOf81Characters() { verifyTextAreaCapacity(textare(), 43, 81); }
    // With 43 lines the helper loads 53. A click in the border must land on block 42, and on block
    // 47 once the view is scrolled down by 5.
    void textAreaBorderBelowTheLastLine() { verifyTextAreaBorder(textare(), 43); }

    void menus()
    {
        // Labels are collected in the order shown, so a moved entry fails as surely as a renamed
        // one.
        QStringList titles;
        QList<QStringList> entries;
        for (QAction *menu : win->menuBar()->actions()) {
            titles << menu->text();
            QStringList labels;
            for (QAction *entry : menu->menu()->actions())
                labels << entry->text();
            entries << labels;
        }
        QCOMPARE(titles, (QStringList{"File", "Run", "Help"}));
        // value() gives an empty list for an index out of range, so a missing menu shows up as a
        // failed comparison.
        QCOMPARE(entries.value(0), (QStringList{"New (ctr+N)", "Open (ctr+O)", "Save (ctr+S)",
                                                "Save As(ctr+shift+S)", "Exit (ctr+Q)"}));
        QCOMPARE(entries.value(1), QStringList{"Run Module (F5)"});
        QCOMPARE(entries.value(2), (QStringList{"About Quib", "About Brelk"}));
    }

    // Each key and menu entry runs its command: what the command asked of the
    // platform, and "saved" when the document on disk took the edited text.
    void commands_data()
    {
        QTest::addColumn<QString>("entry"); // a menu entry, or empty for a key
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("expected");

        const int ctrl = Qt::ControlModifier;
        const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        // The folder is not known yet, because dir is null while a _data function runs. commands()
        // puts the real path in place of %1.
        const QString run = QStringLiteral("run %1/RUN.exe");
        // What each letter does with Ctrl, and with Ctrl and Shift. Only S differs between the
        // two. N has no "ask", since a new editor leaves this one's text alone.
        const struct {
            char lower;
            QStringList plain, shifted;
        } letters[] = {
            {'n', {"new " + ExePath}, {"new " + ExePath}},
            {'o', {"ask", "open dialog"}, {"ask", "open dialog"}},
            {'s', {"saved"}, {"save dialog"}},
            {'q', {"ask", "exit 0"}, {"ask", "exit 0"}},
            {'r', {"saved", run}, {"saved", run}},
        };
        for (const auto &l : letters) {
            // Qt's letter keys run in alphabetical order: for 'n' the offset is 13, and Key_A + 13
            // is Key_N.
            const int key = Qt::Key_A + (l.lower - 'a');
            const QString lower(QLatin1Char(l.lower));
            const QString upper = lower.toUpper();
            // Upper case with Ctrl alone is what Caps Lock gives.
            QTest::addRow("Ctrl+%s", qPrintable(lower)) << QString() << key << lower << ctrl << l.plain;
            QTest::addRow("Ctrl+%s (Caps Lock)", qPrintable(upper)) << QString() << key << upper << ctrl << l.plain;
            // The key code stays the same in the four rows of a letter; only the text and the
            // modifiers vary. A command that looked at the text to tell Save from Save As would
            // fail the Caps Lock rows.
            QTest::addRow("Ctrl+Shift+%s", qPrintable(upper)) << QString() << key << upper << ctrlShift << l.shifted;
            QTest::addRow("Ctrl+Shift+%s (Caps Lock)", qPrintable(lower))
                << QString() << key << lower << ctrlShift << l.shifted;
        }
        // The menu label mentions F5, yet the key alone must neither save the document nor ask the
        // platform for anything.
        QTest::newRow("F5 is bound to nothing") << QString() << int(Qt::Key_F5) << QString() << 0 << QStringList();

        // In the menu rows the key columns are fillers: commands() ignores them once the entry is
        // not empty.
        QTest::newRow("menu New") << "New (ctr+N)" << 0 << QString() << 0 << QStringList{"new " + ExePath};
        QTest::newRow("menu Open") << "Open (ctr+O)" << 0 << QString() << 0 << QStringList{"ask", "open dialog"};
        QTest::newRow("menu Save") << "Save (ctr+S)" << 0 << QString() << 0 << QStringList{"saved"};
        QTest::newRow("menu Save As") << "Save As(ctr+shift+S)" << 0 << QString() << 0 << QStringList{"save dialog"};
        QTest::newRow("menu Exit") << "Exit (ctr+Q)" << 0 << QString() << 0 << QStringList{"ask", "exit 0"};
        QTest::newRow("menu Run Module") << "Run Module (F5)" << 0 << QString() << 0 << QStringList{"saved", run};
    }

    void commands()
    {
        QFETCH(QString, entry);
        QFETCH(int, key);
        QFETCH(QString, keyText);
        QFETCH(int, modifiers);
        QFETCH(QStringList, expected);
        expected.replaceInStrings(QStringLiteral("%1"), path(QStringLiteral("resources")));

        // The file holds "before" and the text area "after", so "after\n" on disk can only come
        // from a save. Clearing the calls then drops whatever opening the document recorded.
        openDocument(QStringLiteral("doc.Brelk"), "before\n");
        setText(QStringLiteral("after"));
        platform->calls.clear();

        if (entry.isEmpty()) {
            // sendKeyEvent() takes the text apart from the key, which is how a row can pair Key_S
            // and Ctrl with an upper case "S".
            QTest::sendKeyEvent(QTest::Click, textare(), Qt::Key(key), keyText,
                                Qt::KeyboardModifiers(modifiers));
        } else {
            QAction *action = menuEntry(entry);
            QVERIFY(action);
            action->trigger();
        }

        // Returns at once when no run window is busy. After Run it keeps the event loop going
        // until the run has ended, so the list below is read when things have settled.
        QVERIFY(waitForRuns());
        QStringList seen = platform->calls;
        // A save is not a platform call, so it is read off the disk and put in front. Its place in
        // the list therefore says nothing about whether it came before the run.
        if (readFile(path(QStringLiteral("doc.Brelk"))) == "after\n")
            seen.prepend(QStringLiteral("saved"));
        QCOMPARE(seen, expected);
        // Open reaches its dialog with the default empty answer, which means cancelled, and
        // exitProcess() only records the status. That is why the text survives these commands as
        // well.
        QCOMPARE(text(), QStringLiteral("after")); // no command here touches the text
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("dialogShown");
        QTest::addColumn<QString>("document"); // relative to the folder, empty for none

        QTest::newRow("no argument") << QStringList{ExePath} << false << QString();
        QTest::newRow("a missing file is created") << QStringList{ExePath, "new.Brelk"} << false << "new.Brelk";
        QTest::newRow("a folder") << QStringList{ExePath, "folder"} << false << QString();
        // The dialog appears and is cancelled, since openAnswer is empty by default, so no
        // document results.
        QTest::newRow("an empty argument asks") << QStringList{ExePath, ""} << true << QString();
        QTest::newRow("further arguments are ignored")
            << QStringList{ExePath, "a.Brelk", "b.Brelk"} << false << "a.Brelk";
    }

    void commandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, dialogShown);
        QFETCH(QString, document);
        // Made for every row, though only the row "a folder" names it: a folder gives neither a
        // document nor a dialog.
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));

        win->openFromCommandLine(arguments);

        QCOMPARE(platform->calls.contains(QStringLiteral("open dialog")), dialogShown);
        QCOMPARE(win->documentPath(), document); // as given on the command line
        QCOMPARE(text(), QString());
        // readFile() returns "<unreadable>" for a file it cannot open, so an empty result proves
        // that the file was created.
        if (!document.isEmpty())
            QCOMPARE(readFile(path(document)), QByteArray());
        QVERIFY(!QFile::exists(path(QStringLiteral("b.Brelk"))));
    }

    // Open reads the file as text with line feeds, replacing the text area.
    void openReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("line feeds") << QByteArray("a\nb\n") << "a\nb\n";
        QTest::newRow("no final line feed") << QByteArray("abc") << "abc";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << "a\nb\n";
        QTest::newRow("lone CR") << QByteArray("a\rb") << "a\nb";
        // Characters of two, three and four bytes. The last one lies beyond U+FFFF and takes two
        // QChars in the text.
        QTest::newRow("UTF-8") << QByteArray("\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80\n")
                               << QString::fromUtf8("\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80\n");
    }

    void openReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QVERIFY(writeFile(path(QStringLiteral("in.Brelk")), bytes));
        // This leaves unsaved text, so onOpen() asks about it first. FakePlatform answers Discard
        // by default, and the opening goes on.
        setText(QStringLiteral("earlier text"));
        platform->openAnswer = path(QStringLiteral("in.Brelk"));

        win->onOpen();

        QCOMPARE(platform->lastFilters, OpenFilters);
        QCOMPARE(text(), expected);
        QCOMPARE(win->documentPath(), path(QStringLiteral("in.Brelk")));
        // Opening only reads: the CR LF and lone CR rows must still have their old line ends on
        // disk.
        QCOMPARE(readFile(path(QStringLiteral("in.Brelk"))), bytes);
    }

    // A cancelled dialog and a file that is not UTF-8 change nothing: the
    // text stays, and Save still writes to the earlier document.
    void openThatFailsChangesNothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled dialog") << QString();
        QTest::newRow("not UTF-8") << QStringLiteral("latin1.Brelk");
    }

    void openThatFailsChangesNothing()
    {
        QFETCH(QString, answer);
        // 0xE9 is the first byte of a three-byte sequence in UTF-8, and the line feed after it
        // cannot continue one, so decoding must fail.
        const QByteArray latin1("caf\xe9\n");
        QVERIFY(writeFile(path(QStringLiteral("latin1.Brelk")), latin1));
        openDocument(QStringLiteral("a.Brelk"), "one\n");
        setText(QStringLiteral("unsaved"));
        // A cancelled dialog is an empty string. Passing it through path() would give the folder's
        // path instead, which is a different case.
        platform->openAnswer = answer.isEmpty() ? QString() : path(answer);

        win->onOpen();

        QCOMPARE(text(), QStringLiteral("unsaved"));
        QCOMPARE(win->documentPath(), path(QStringLiteral("a.Brelk")));
        // Saving shows which document the editor really considers current: the text must land in
        // a.Brelk and leave the rejected file alone.
        win->onSave();
        QCOMPARE(readFile(path(QStringLiteral("a.Brelk"))), QByteArray("unsaved\n"));
        QCOMPARE(readFile(path(QStringLiteral("latin1.Brelk"))), latin1);
    }

    // Open then Save, twice, leaves a file that ends in a line feed as it was.
    void saveWithoutEdits_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("one line") << QByteArray("abc\n") << QByteArray("abc\n");
        QTest::newRow("blank lines at the end") << QByteArray("a\n\n\n") << QByteArray("a\n\n\n");
        // Save makes sure the file ends in a line feed, so even an empty text is written as one.
        QTest::newRow("empty file") << QByteArray() << QByteArray("\n");
        QTest::newRow("no final line feed") << QByteArray("abc") << QByteArray("abc\n");
        QTest::newRow("tabs and UTF-8") << QByteArray("\ta\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\n")
                                        << QByteArray("\ta\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80\n");
        // QPlainTextEdit::toPlainText() turns no-break spaces into ordinary ones. This row fails
        // if the saved text comes from there.
        QTest::newRow("no-break space") << QByteArray("a\xc2\xa0z\n") << QByteArray("a\xc2\xa0z\n");
        // The mark has to survive both the decoding and the text area, and come out once, not
        // dropped or doubled.
        QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbfx\n") << QByteArray("\xef\xbb\xbfx\n");
    }

    void saveWithoutEdits()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        openDocument(QStringLiteral("doc.Brelk"), before);
        win->onSave();
        QCOMPARE(readFile(path(QStringLiteral("doc.Brelk"))), after);
        // The first Save may have added a final line feed. Loading that result and saving it twice
        // must add no more: "abc" becomes "abc\n" and stays so.
        win->onOpen(path(QStringLiteral("doc.Brelk")));
        win->onSave();
        win->onSave();
        QCOMPARE(readFile(path(QStringLiteral("doc.Brelk"))), after);
    }

    void saveWritesTheText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("without a final line feed") << "PRINT(1)" << QByteArray("PRINT(1)\n");
        QTest::newRow("with a final line feed") << "PRINT(1)\n" << QByteArray("PRINT(1)\n");
        // One character replaces a line of thirty bytes, so any tail of the old content left in
        // the file would show.
        QTest::newRow("shorter than before") << "x" << QByteArray("x\n");
        QTest::newRow("nothing") << "" << QByteArray("\n");
    }

    void saveWritesTheText()
    {
        QFETCH(QString, typed);
        QFETCH(QByteArray, written);
        openDocument(QStringLiteral("doc.Brelk"), "a much longer earlier content\n");
        setText(typed);
        win->onSave();
        QCOMPARE(readFile(path(QStringLiteral("doc.Brelk"))), written);
        // The final line feed goes to the file only; the text area keeps what was typed.
        QCOMPARE(text(), typed);
        // Still the current document: a later Save writes there again.
        setText(QStringLiteral("again"));
        win->onSave();
        QCOMPARE(readFile(path(QStringLiteral("doc.Brelk"))), QByteArray("again\n"));
    }

    // Save without a document asks for one; a cancelled dialog changes nothing.
    void saveWithoutDocumentAsksForOne()
    {
        setText(QStringLiteral("typed"));
        win->onSave();
        // Only plain files are listed, so the resources folder does not count. Nothing may be
        // created when the dialog is cancelled.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
        QCOMPARE(platform->calls, QStringList{"save dialog"});
        QCOMPARE(win->documentPath(), QString());
        QVERIFY(win->hasUnsavedChanges());

        // The same command succeeds once the dialog has an answer, this time through the key, and
        // the answer becomes the current document.
        platform->saveAnswer = path(QStringLiteral("new.Brelk"));
        QTest::keyClick(textare(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(readFile(path(QStringLiteral("new.Brelk"))), QByteArray("typed\n"));
        QCOMPARE(win->documentPath(), path(QStringLiteral("new.Brelk")));
        QVERIFY(!win->hasUnsavedChanges());
    }

    // A Save whose writing fails leaves the old file whole. The process may
    // write only a few kilobytes to any file while it saves a longer text.
    void saveThatFailsKeepsTheFile()
    {
        openDocument(QStringLiteral("doc.Brelk"), "keep me\n");
        // 65536 characters, far more than the 4096 bytes allowed below, so the write is bound to
        // fail partway.
        setText(QString(64 * 1024, QLatin1Char('x')));

        struct rlimit old {};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Going over the file size limit raises SIGXFSZ, whose default action ends the process.
        // With the signal ignored, the write fails with an error that Save can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
        // without privileges.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        win->onSave();
        // Restored before any check, because a failed check leaves the function at once, and the
        // limit would then apply to everything the process writes later.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(readFile(path(QStringLiteral("doc.Brelk"))), QByteArray("keep me\n"));
        // Also shows that the failed Save left no temporary file beside the document.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList{"doc.Brelk"});
        QCOMPARE(win->documentPath(), path(QStringLiteral("doc.Brelk")));
    }

    void saveAsCancelledKeepsTheDocument()
    {
        openDocument(QStringLiteral("a.Brelk"), "old\n");
        setText(QStringLiteral("new"));

        // saveAnswer is still empty, so the dialog counts as cancelled. The Save that follows must
        // go to a.Brelk as if Save As had never been chosen.
        win->onSaveAs();
        QCOMPARE(platform->lastFilters, SaveAsFilters);
        QCOMPARE(readFile(path(QStringLiteral("a.Brelk"))), QByteArray("old\n"));
        QCOMPARE(win->documentPath(), path(QStringLiteral("a.Brelk")));
        win->onSave();
        QCOMPARE(readFile(path(QStringLiteral("a.Brelk"))), QByteArray("new\n"));

        // A later Save As works.
        platform->saveAnswer = path(QStringLiteral("b.Brelk"));
        win->onSaveAs();
        QCOMPARE(readFile(path(QStringLiteral("b.Brelk"))), QByteArray("new\n"));
        QCOMPARE(win->documentPath(), path(QStringLiteral("b.Brelk")));
    }

    void saveAsReplacesAnExistingFile()
    {
        openDocument(QStringLiteral("a.Brelk"), "old a\n");
        QVERIFY(writeFile(path(QStringLiteral("b.Brelk")), "a much longer old content of b\n"));
        setText(QStringLiteral("text"));
        platform->saveAnswer = path(QStringLiteral("b.Brelk"));

        win->onSaveAs();
        QCOMPARE(readFile(path(QStringLiteral("b.Brelk"))), QByteArray("text\n"));
        QCOMPARE(win->documentPath(), path(QStringLiteral("b.Brelk")));

        // After a successful Save As the new file is the current document: a plain Save goes
        // there, and the first file keeps its old content.
        setText(QStringLiteral("more"));
        win->onSave();
        QCOMPARE(readFile(path(QStringLiteral("b.Brelk"))), QByteArray("more\n"));
        QCOMPARE(readFile(path(QStringLiteral("a.Brelk"))), QByteArray("old a\n"));
    }

    void helpPages_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("page");
        // The labels and file names do not pair up as one might expect: "About Quib" shows "About
        // Brelk.txt", while "About Brelk" shows "Brelk.txt".
        QTest::newRow("About Quib") << "About Quib" << "About Brelk.txt";
        QTest::newRow("About Brelk") << "About Brelk" << "Brelk.txt";
    }

    // A help page is shown as an ordinary document in the resource folder.
    void helpPages()
    {
        QFETCH(QString, entry);
        QFETCH(QString, page);
        openDocument(QStringLiteral("a.Brelk"), "mine\n");

        menuEntry(entry)->trigger();
        const auto shipped = decode_utf8(readFile(resource(page)));
        // The size check makes the comparison mean something: an empty page or the "<unreadable>"
        // of a failed read is valid UTF-8 too, but far shorter than 1000 characters.
        QVERIFY(shipped && shipped->size() > 1000);
        QCOMPARE(text(), *shipped);
        QCOMPARE(win->documentPath(), resource(page));

        // The resource folder does not count as installed here, so the page can be edited and
        // saved like any other document.
        setText(QStringLiteral("edited help"));
        win->onSave();
        QCOMPARE(readFile(resource(page)), QByteArray("edited help\n"));
        QCOMPARE(readFile(path(QStringLiteral("a.Brelk"))), QByteArray("mine\n"));
    }

    void missingHelpPageIsCreatedEmpty()
    {
        // Applies to a resource folder that is writable and not installed;
        // missingInstalledHelpPage() covers the opposite case.
        QVERIFY(QFile::remove(resource(QStringLiteral("Brelk.txt"))));
        setText(QStringLiteral("scratch"));
        menuEntry(QStringLiteral("About Brelk"))->trigger();
        QCOMPARE(text(), QString());
        QCOMPARE(readFile(resource(QStringLiteral("Brelk.txt"))), QByteArray());
        QCOMPARE(win->documentPath(), resource(QStringLiteral("Brelk.txt")));
    }

    // Open, the help pages, Exit and the close button ask before they
    // discard changed text: Save saves first, Discard goes on, Cancel
    // changes nothing.
    void unsavedChanges_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("choice");
        const struct {
            const char *name;
            SaveChoice choice;
        } choices[] = {{"Save", SaveChoice::Save}, {"Discard", SaveChoice::Discard}, {"Cancel", SaveChoice::Cancel}};
        // Six commands with three answers each give 18 rows. The two help entries use their menu
        // label as the command name.
        for (const char *command : {"Open", "About Quib", "About Brelk", "Exit", "Ctrl+Q", "close button"})
            for (const auto &c : choices)
                QTest::addRow("%s, %s", command, c.name) << QString::fromLatin1(command) << int(c.choice);
    }

    void unsavedChanges()
    {
        QFETCH(QString, command);
        QFETCH(int, choice);
        const auto answer = SaveChoice(choice);
        QVERIFY(writeFile(path(QStringLiteral("b.Brelk")), "other\n"));
        openDocument(QStringLiteral("a.Brelk"), "old\n");
        setText(QStringLiteral("changed"));
        platform->openAnswer = path(QStringLiteral("b.Brelk"));
        platform->saveChoice = answer;
        // Cleared after the setup, so the first call seen below belongs to the command under test.
        platform->calls.clear();

        if (command == QLatin1String("Ctrl+Q"))
            QTest::keyClick(textare(), Qt::Key_Q, Qt::ControlModifier);
        else if (command == QLatin1String("close button"))
            win->close();
        else
            menuEntry(command == QLatin1String("Exit") ? QStringLiteral("Exit (ctr+Q)")
                      : command == QLatin1String("Open") ? QStringLiteral("Open (ctr+O)")
                                                         : command)
                ->trigger();

        // The question must come before anything else, such as the open dialog. value(0) gives an
        // empty string when nothing was called, which fails the comparison.
        QCOMPARE(platform->calls.value(0), QStringLiteral("ask"));
        // Only Save writes the changed text. Discard and Cancel both leave the file as it was, and
        // differ in whether the command goes on.
        QCOMPARE(readFile(path(QStringLiteral("a.Brelk"))),
                 answer == SaveChoice::Save ? QByteArray("changed\n") : QByteArray("old\n"));
        const bool wentOn = answer != SaveChoice::Cancel;
        if (command == QLatin1String("Open")) {
            QCOMPARE(text(), wentOn ? QStringLiteral("other\n") : QStringLiteral("changed"));
        } else if (command.startsWith(QLatin1String("About"))) {
            QCOMPARE(win->documentPath().startsWith(path(QStringLiteral("resources/"))), wentOn);
        } else if (command == QLatin1String("close button")) {
            // The close button shows its result through the window, which hides when closed, while
            // the two forms of Exit show it through the recorded exit status.
            QCOMPARE(win->isVisible(), !wentOn);
        } else {
            QCOMPARE(platform->calls.contains(QStringLiteral("exit 0")), wentOn);
        }
        if (!wentOn) {
            QCOMPARE(text(), QStringLiteral("changed"));
            QCOMPARE(win->documentPath(), path(QStringLiteral("a.Brelk")));
        }
    }

    // Unchanged text is discarded without a question, and New never asks.
    void noQuestionWithoutChanges()
    {
        openDocument(QStringLiteral("a.Brelk"), "same\n");
        setText(QStringLiteral("edited"));
        // The text differs from the file at this point, so this proves that New does not ask, even
        // with unsaved changes.
        win->onNew();
        // Whether text is changed depends on its content, not on whether it was ever edited, so
        // restoring the loaded text is enough to avoid the question.
        setText(QStringLiteral("same\n")); // edited back: nothing differs
        platform->openAnswer = path(QStringLiteral("a.Brelk"));
        win->onOpen();
        win->onAboutBrelk();
        win->onExit();
        // The calls were never cleared, so this covers New, Open, the help page and Exit together.
        QVERIFY(!platform->calls.contains(QStringLiteral("ask")));
        QVERIFY(platform->calls.contains(QStringLiteral("exit 0")));
    }

    // Undo never takes the text area back past what was loaded, so a later
    // Save cannot empty the file.
    void undoStopsAtWhatWasLoaded()
    {
        openDocument(QStringLiteral("a.Brelk"), "abc\n");
        textare()->moveCursor(QTextCursor::End);
        QTest::keyClicks(textare(), QStringLiteral("x"));
        // Three undos for a single typed character: the extra ones would take the load itself back
        // if it were on the undo stack.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(textare(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(text(), QStringLiteral("abc\n"));
        QTest::keyClick(textare(), Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(readFile(path(QStringLiteral("a.Brelk"))), QByteArray("abc\n"));

        win->onAboutQuib();
        QTest::keyClick(textare(), Qt::Key_Z, Qt::ControlModifier);
        // A help page is loaded by another route and must be just as safe from undo. An undone
        // load would leave a much shorter text.
        QVERIFY(text().size() > 1000);
    }

    // A failed Open, Save As or help page says what failed and why, and
    // leaves the text and the current document as they were.
    void failuresAreShown_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message"); // {dir}: the test folder
        QTest::newRow("Open a folder") << "open folder" << "Cannot open \"{dir}/folder\": it is a folder.";
        QTest::newRow("Open a pipe") << "open fifo" << "Cannot open \"{dir}/fifo\": it is not a regular file.";
        QTest::newRow("Open a file that is not UTF-8")
            << "open latin1.Brelk" << "Cannot open \"{dir}/latin1.Brelk\": it is not UTF-8 text.";
        // Messages that end in a colon and a space are only the beginning: the reason after it
        // depends on the system, so the test compares the start of the message.
        QTest::newRow("Save As into a missing folder")
            << "save as missing/x.Brelk" << "Cannot save \"{dir}/missing/x.Brelk\": ";
        QTest::newRow("Save As into a folder that cannot be written")
            << "save as locked/x.Brelk" << "Cannot save \"{dir}/locked/x.Brelk\": ";
        QTest::newRow("Save into a file that cannot be written") << "save locked file" << "Cannot save \"{dir}/a.Brelk\": ";
        QTest::newRow("help page missing from a folder that cannot be written")
            << "help" << "Cannot show the help page \"{dir}/resources/Brelk.txt\": ";
    }

    void failuresAreShown()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        message.replace(QStringLiteral("{dir}"), dir->path());
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("folder")));
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("locked")));
        // Opening a pipe for reading normally waits for a writer, and there is none here, so the
        // editor has to recognise the pipe without waiting on it.
        QCOMPARE(mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
        QVERIFY(writeFile(path(QStringLiteral("latin1.Brelk")), "caf\xe9\n"));
        openDocument(QStringLiteral("a.Brelk"), "kept\n");
        setText(QStringLiteral("typed"));
        // Open and the help page ask about the typed text first. Discard lets them go on to the
        // failure that the test is about.
        platform->saveChoice = SaveChoice::Discard;
        QString locked; // made immutable for the action, and released after it

        if (action.startsWith(QLatin1String("open "))) {
            // Drops the five characters of "open ", so "open fifo" gives the path of "fifo". Save
            // As below drops the eight of "save as " in the same way.
            platform->openAnswer = path(action.mid(5));
            win->onOpen();
        } else if (action.startsWith(QLatin1String("save as "))) {
            locked = action.contains(QLatin1String("locked")) ? path(QStringLiteral("locked")) : QString();
            if (!locked.isEmpty() && !setImmutable(locked, true))
                QSKIP("this file system cannot make a folder read-only for root");
            platform->saveAnswer = path(action.mid(8));
            win->onSaveAs();
        } else if (action == QLatin1String("save locked file")) {
            locked = path(QStringLiteral("a.Brelk"));
            if (!setImmutable(locked, true))
                QSKIP("this file system cannot make a file read-only for root");
            win->onSave();
        } else {
            // The page is removed before the folder is locked, because an immutable folder does
            // not let its entries be deleted either.
            QVERIFY(QFile::remove(resource(QStringLiteral("Brelk.txt"))));
            locked = path(QStringLiteral("resources"));
            if (!setImmutable(locked, true))
                QSKIP("this file system cannot make a folder read-only for root");
            win->onAboutBrelk();
        }
        // Released before the checks, because a failed check returns at once, and the temporary
        // folder cannot be removed while something in it is immutable.
        if (!locked.isEmpty())
            QVERIFY(setImmutable(locked, false));

        // Exactly one message box: a failure may be neither silent nor reported twice.
        QCOMPARE(platform->failures.size(), 1);
        QVERIFY2(platform->failures.first().startsWith(message), qPrintable(platform->failures.first()));
        QCOMPARE(text(), QStringLiteral("typed"));
        QCOMPARE(win->documentPath(), path(QStringLiteral("a.Brelk")));
        QCOMPARE(readFile(path(QStringLiteral("a.Brelk"))), QByteArray("kept\n"));
        QVERIFY(!QFile::exists(path(QStringLiteral("locked/x.Brelk"))));
    }

    // Where no temporary file can be made beside the document, Save still
    // saves, by rewriting the file in place.
    void saveWithoutTemporaryFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("lockFolder");
        // A suffix would make the name longer than a file name may be.
        QTest::newRow("longest name") << QString(245, QLatin1Char('n')) + QStringLiteral(".Brelk") << false;
        // An immutable folder accepts no new files, but a file already in it can still be written,
        // which leaves rewriting in place as the way to save.
        QTest::newRow("folder that cannot be written") << QStringLiteral("locked/doc.Brelk") << true;
    }

    void saveWithoutTemporaryFile()
    {
        QFETCH(QString, name);
        QFETCH(bool, lockFolder);
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("locked")));
        // Has to come before the lock, since it creates the document in that folder.
        openDocument(name, "a longer old text than the new one\n");
        const QString folder = QFileInfo(path(name)).path();
        if (lockFolder && !setImmutable(folder, true))
            QSKIP("this file system cannot make a folder read-only for root");

        // The first text is shorter than the old content and the second longer, so rewriting in
        // place has to cut the file as well as extend it.
        for (const QString &typed : {QStringLiteral("short"), QStringLiteral("a text longer than both of the others")}) {
            setText(typed);
            win->onSave();
            QCOMPARE(readFile(path(name)), (typed + QLatin1Char('\n')).toUtf8());
        }
        if (lockFolder)
            QVERIFY(setImmutable(folder, false));
        QCOMPARE(platform->failures, QStringList());
        // The document must be alone in its folder: no temporary file may remain from an attempt
        // that did not work out.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(name).fileName()});
        QVERIFY(!win->hasUnsavedChanges());
    }

    // A help page the user cannot change: one of an installed package,
    // which is never written even where the file system would let it, or
    // one in a resource folder the user cannot write. It still shows; Save
    // and Run say why they cannot save it and offer Save As, which keeps
    // the text as a program of the user's own. The page stays as it was.
    void readOnlyHelpPages_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("acceptOffer");
        // Two kinds of page, three commands and two answers to the offer make 12 rows.
        for (const bool installed : {true, false})
            for (const char *command : {"save", "run", "exit"})
                for (const bool accept : {false, true})
                    QTest::addRow("%s, %s, %s", installed ? "installed" : "page not writable", command,
                                  accept ? "Save As" : "cancelled")
                        << installed << QString::fromLatin1(command) << accept;
    }

    void readOnlyHelpPages()
    {
        QFETCH(bool, installed);
        QFETCH(QString, command);
        QFETCH(bool, acceptOffer);
        const QString page = resource(QStringLiteral("Brelk.txt"));
        const QByteArray shipped = readFile(page);
        platform->installed = installed;
        // For an installed page the file is left writable on purpose, so only the editor's own
        // rule can keep it unchanged. Otherwise the page itself is made immutable, and the file
        // system refuses the write.
        if (!installed && !setImmutable(page, true))
            QSKIP("this file system cannot make a file read-only for root");
        win->onAboutBrelk();
        QCOMPARE(win->documentPath(), page);
        QCOMPARE(text().toUtf8(), shipped);
        setText(QStringLiteral("PRINT(\"mine\")"));

        platform->offerAnswer = acceptOffer;
        platform->saveAnswer = path(QStringLiteral("mine.Brelk"));
        // Exit asks about the changes first. Answering Save leads it to the page that cannot be
        // saved, and from there to the offer.
        platform->saveChoice = SaveChoice::Save; // Exit's question about the changes
        if (command == QLatin1String("save"))
            win->onSave();
        else if (command == QLatin1String("run"))
            win->onRun();
        else
            win->onExit();
        if (!installed)
            QVERIFY(setImmutable(page, false));

        QCOMPARE(readFile(page), shipped);
        // The offer takes the place of the failure box, and it is made once for each command.
        QCOMPARE(platform->failures, QStringList());
        QCOMPARE(platform->offers.size(), 1);
        const QString offer = platform->offers.first();
        QVERIFY2(offer.contains(QLatin1String("\"Brelk.txt\" is part of Brelk's guide and cannot be changed")),
                 qPrintable(offer));
        // FakePlatform joins the reason and the question into one string. Only the offer made for
        // Run may mention it.
        QCOMPARE(offer.contains(QLatin1String("Run")), command == QLatin1String("run"));

        const bool ran = platform->calls.contains(QStringLiteral("run ") + resource(QStringLiteral("RUN.exe")));
        const bool exited = platform->calls.contains(QStringLiteral("exit 0"));
        // Declining stops the whole command: no dialog, no run and no exit, and the changed text
        // stays in the window unsaved.
        if (!acceptOffer) {
            QVERIFY(!platform->calls.contains(QStringLiteral("save dialog")));
            QVERIFY(!ran);
            QVERIFY(!exited);
            QVERIFY(!QFile::exists(path(QStringLiteral("mine.Brelk"))));
            QCOMPARE(win->documentPath(), page);
            QVERIFY(win->hasUnsavedChanges());
            return;
        }
        QCOMPARE(readFile(path(QStringLiteral("mine.Brelk"))), QByteArray("PRINT(\"mine\")\n"));
        // Once the copy is saved, the command that led to the offer carries on: Run starts the
        // program and Exit ends the editor, while Save has nothing more to do.
        QCOMPARE(ran, command == QLatin1String("run"));
        QCOMPARE(exited, command == QLatin1String("exit"));
        if (exited)
            return;
        // The copy is an ordinary document now: saved without a question.
        QCOMPARE(win->documentPath(), path(QStringLiteral("mine.Brelk")));
        setText(QStringLiteral("PRINT(2)"));
        win->onSave();
        QCOMPARE(readFile(path(QStringLiteral("mine.Brelk"))), QByteArray("PRINT(2)\n"));
        // Still the single offer from before, so the second Save went straight to the copy.
        QCOMPARE(platform->offers.size(), 1);
        QCOMPARE(readFile(page), shipped);
    }

    // An installed help page that is missing is not made: the package's
    // folder is only ever read.
    void missingInstalledHelpPage()
    {
        platform->installed = true;
        QVERIFY(QFile::remove(resource(QStringLiteral("Brelk.txt"))));
        openDocument(QStringLiteral("a.Brelk"), "kept\n");
        win->onAboutBrelk();
        QVERIFY(!QFile::exists(resource(QStringLiteral("Brelk.txt"))));
        QCOMPARE(platform->failures.size(), 1);
        // Only the start is compared, up to the file name; the reason that follows is left open.
        QVERIFY2(platform->failures.first().startsWith("Cannot show the help page \"" +
                                                        resource(QStringLiteral("Brelk.txt")) + "\": "),
                 qPrintable(platform->failures.first()));
        QCOMPARE(win->documentPath(), path(QStringLiteral("a.Brelk")));
        QCOMPARE(text(), QStringLiteral("kept\n"));
    }

    // Help pages are prose: they are not coloured as program text.
    void helpPagesAreNotColoured()
    {
        // A syntax highlighter keeps its colours in the layout of each block and not in the
        // document's own character formats, so this is where to look for them. One coloured range
        // anywhere is enough.
        const auto coloured = [this] {
            for (QTextBlock b = textare()->document()->begin(); b.isValid(); b = b.next())
                if (!b.layout()->formats().isEmpty())
                    return true;
            return false;
        };
        openDocument(QStringLiteral("a.Brelk"), "VAR x = \"text\" # note\n");
        QVERIFY(coloured());
        win->onAboutBrelk();
        QVERIFY(!coloured());
        win->onOpen(path(QStringLiteral("a.Brelk")));
        // After a highlighter is attached to a document again, the colouring may wait for the
        // event loop. QTRY_VERIFY keeps that loop running and checks repeatedly.
        QTRY_VERIFY(coloured());
    }

    void decodeUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ASCII") << QByteArray("abc") << true;
        QTest::newRow("two, three and four bytes") << QByteArray("\xc3\xbc\xe2\x82\xac\xf0\x9f\x98\x80") << true;
        // The length is given because QByteArray would otherwise stop at the NUL and hold only
        // "a".
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << true;
        QTest::newRow("Latin-1") << QByteArray("caf\xe9") << false;
        // 0xE2 starts a sequence of three bytes and only two are there.
        QTest::newRow("cut short at the end") << QByteArray("ab\xe2\x82") << false;
        // Two bytes that spell U+0000, which has a one-byte form; UTF-8 allows only the shortest.
        QTest::newRow("overlong") << QByteArray("\xc0\x80") << false;
        // These bytes would give U+D800, half of a UTF-16 pair and not a character by itself.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        // Works out to U+110000, one past the last code point.
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    }

    void decodeUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        const auto text = decode_utf8(bytes);
        QCOMPARE(text.has_value(), valid);
        // Encoding the text again must give the same bytes, so nothing was replaced or dropped on
        // the way.
        if (valid)
            QCOMPARE(text->toUtf8(), bytes);
    }

    // One letter per character: k keyword, s string, n number, c comment,
    // '.' plain; line feeds stay.
    void highlighting_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("mask");

        const QStringList words{"VAR", "AND", "OR", "NOT", "IF", "ELIF", "ELSE", "FOR", "TO",
                                "STEP", "WHILE", "FUN", "THEN", "END", "RETURN", "CONTINUE", "BREAK"};
        QString allMask;
        // Adds one k for each letter and a dot for the space after the word, so "VAR AND" gives
        // "kkk.kkk". The dot after the last word is cut off below, as no space follows it.
        for (const QString &w : words)
            allMask += QString(w.size(), QLatin1Char('k')) + QLatin1Char('.');
        allMask.chop(1);
        QTest::newRow("every keyword") << words.join(QLatin1Char(' ')) << allMask;
        // Only the first word counts. A letter or underscore right after a keyword makes it part
        // of a longer name.
        QTest::newRow("upper case only, whole names") << "VAR var Var VARx END_" << "kkk..................";
        // "1.2.3" splits into the number 1.2, a plain dot and the number 3. The digit in "a1"
        // belongs to the name, while the one in "_1" is a number, because an underscore does not
        // start a name.
        QTest::newRow("numbers") << "1 2.5 1.2.3 a1 _1" << "n.nnn.nnn.n.....n";
        // The escaped quote does not end the string, so the first # is still inside it and only
        // the second one starts a comment.
        QTest::newRow("escapes and # in a string") << "\"a\\\"#b\" # c" << "sssssss.ccc";
        QTest::newRow("comment after code") << "VAR a = 1 # one" << "kkk.....n.ccccc";
        QTest::newRow("keyword in a comment") << "# IF THEN" << "ccccccccc";
        QTest::newRow("string over two lines") << "\"ab\ncd\" END" << "sss\nsss.kkk";
        // The backslash is the last character of its line, so what it escapes is the line end. The
        // string goes on in the next block and closes at the quote there.
        QTest::newRow("backslash before a line end") << "\"a\\\nb\" 1" << "sss\nss.n";
        // Without a closing quote the string runs to the end of the text, and neither VAR nor #
        // means anything within it.
        QTest::newRow("unterminated string") << "\"ab\nVAR # x" << "sss\nsssssss";
        // A comment ends with its line, unlike a string, so the next line starts as plain code.
        QTest::newRow("code after a comment line") << "# x\nFUN" << "ccc\nkkk";
    }

    void highlighting()
    {
        QFETCH(QString, source);
        QFETCH(QString, mask);
        QTextDocument document;
        Highlighter highlighter(&document);
        document.setPlainText(source);
        // Colours the whole document at once, so the layouts can be read below without running the
        // event loop.
        highlighter.rehighlight();

        // Ranges are turned back into letters by comparing formats, so the four kinds must look
        // different from one another for the mask to tell them apart.
        const QList<std::pair<QChar, QTextCharFormat>> kinds{
            {QLatin1Char('k'), Highlighter::format(Highlighter::Kind::Keyword)},
            {QLatin1Char('s'), Highlighter::format(Highlighter::Kind::String)},
            {QLatin1Char('n'), Highlighter::format(Highlighter::Kind::Number)},
            {QLatin1Char('c'), Highlighter::format(Highlighter::Kind::Comment)}};
        QStringList rows;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            // A block's length counts its line end as well: a line "ab" has length 3 and gets two
            // dots. Positions that no range covers stay dots.
            QString row(block.length() - 1, QLatin1Char('.'));
            for (const QTextLayout::FormatRange &range : block.layout()->formats())
                for (const auto &[letter, format] : kinds)
                    if (range.format == format)
                        for (int i = range.start; i < range.start + range.length; ++i)
                            row[i] = letter;
            rows << row;
        }
        QCOMPARE(rows.join(QLatin1Char('\n')), mask);
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots. The
// generated file included after it is needed because a class with Q_OBJECT is defined in this
// source file.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
