// The Run command with stand-in runners: small shell scripts placed as
// "RUN.exe" in a temporary resource folder.

#include "errorlocation.h"
#include "mainwindow.h"
#include "runsession.h"
#include "runwindow.h"
#include "testsupport.h"
#include "text.h"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

// Drives the editor's Run command end to end: a test writes a shell script as the runner, opens or
// types a document, starts Run by key or by call, and compares what the run window, the standard
// output and the report file hold afterwards. All tests share one folder, platform and editor
// window, which init() builds anew for each row and cleanup() takes down, so no row sees another's
// files or windows. The path, end mark and error place tests call plain functions directly and
// need no runner.
class TestRun : public QObject {
    Q_OBJECT

    QString home = QDir::currentPath();
    // The order of these three matters: the window is built on a reference to the platform, and
    // the platform is given a path inside the folder. Members are destroyed last to first, so even
    // without cleanup() the window would go before what it refers to.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<MainWindow> win;

    // This and the helpers built on it dereference dir, so they work only between init() and
    // cleanup().
    QString path(const QString &name) const { return dir->filePath(name); }
    QString runner() const { return path(QStringLiteral("resources/RUN.exe")); }
    QString reportPath() const { return path(QStringLiteral("run_traceback.txt")); }
    QPlainTextEdit *textare() const { return win->findChild<QPlainTextEdit *>(); }

    // Replaces whatever runner is there, so a test must call it before it starts Run. The
    // interpreter line is added here, and scripts hold only their body. A script's last three
    // characters of output count as its end mark, which is why most of them print three extra ones
    // such as "..." or "END".
    void installRunner(const QByteArray &script)
    {
        QVERIFY(writeFile(runner(), "#!/bin/sh\n" + script + "\n"));
        // A newly written file is not executable, and without this the system would refuse to
        // start the script.
        QVERIFY(QFile::setPermissions(runner(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

private slots:
    // Qt Test calls this before each data row, not just once per test function. The steps build on
    // each other: the folder, then the resources in it, then the platform that points at them,
    // then the window.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Files named by a relative path now land in the temporary folder and disappear with it.
        // The home member took the old working directory when the test object was made, before
        // this first ran.
        QVERIFY(QDir::setCurrent(dir->path()));
        QVERIFY(makeResourceFolder(path(QStringLiteral("resources"))));
        platform = std::make_unique<FakePlatform>(path(QStringLiteral("resources")));
        win = std::make_unique<MainWindow>(*platform, QStringLiteral("brelk-editor"));
        win->show();
        win->activateWindow();
        // Key shortcuts reach a window only while it is active, so a Ctrl+R sent before this point
        // could be lost.
        QVERIFY(QTest::qWaitForWindowActive(win.get()));
        QVERIFY(writeFile(path(QStringLiteral("prog.Brelk")), "PRINT(1)\n"));
    }

    // Runs after each row, also after a failed one. The window goes before the platform it refers
    // to, and the working directory is moved back before the folder it pointed into is removed.
    void cleanup()
    {
        // Run windows are not removed along with the editor window's pointer, and one left over
        // would upset the next row's check that exactly one window exists.
        qDeleteAll(runWindows());
        win.reset();
        platform.reset();
        QDir::setCurrent(home);
        dir.reset();
    }

    // Just one final ".Brelk" or ".brelk" is cut, in these two spellings alone. The result is what
    // the runner gets as its argument, and the script in twoRunsTwoWindows() adds ".Brelk" to it
    // again to find the saved file.
    void strippedPath_data()
    {
        QTest::addColumn<QString>("documentPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow(".Brelk") << "dir/demo.Brelk" << "dir/demo";
        QTest::newRow(".brelk") << "dir/demo.brelk" << "dir/demo";
        QTest::newRow("only the last extension") << "dir/demo.Brelk.brelk" << "dir/demo.Brelk";
        QTest::newRow("folder named like a document") << "dir.Brelk/demo.Brelk" << "dir.Brelk/demo";
        QTest::newRow("extension inside the name") << "/a/demo.Brelk.txt" << "/a/demo.Brelk.txt";
        QTest::newRow("no extension") << "dir/demo" << "dir/demo";
        QTest::newRow("other capitals") << "dir/demo.BRELK" << "dir/demo.BRELK";
    }

    void strippedPath()
    {
        QFETCH(QString, documentPath);
        QFETCH(QString, expected);
        QCOMPARE(stripped_path(documentPath), expected);
    }

    // Each row drops three characters, and a text of three or fewer becomes empty. Code points
    // count, not UTF-16 units: "ok" with three smiles is 8 units, of which 6 must go. Dropping 3
    // units would leave "ok", one smile and half of another.
    void dropLastCodePoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString smile = QString::fromUtf8("\xf0\x9f\x98\x80"); // two UTF-16 units
        QTest::newRow("five") << "hello" << "he";
        QTest::newRow("three") << "abc" << "";
        QTest::newRow("two") << "ab" << "";
        QTest::newRow("none") << "" << "";
        QTest::newRow("end mark outside the BMP") << "ok" + smile + smile + smile << "ok";
        QTest::newRow("kept text outside the BMP") << smile + "abc" << smile;
        QTest::newRow("line endings are characters") << "a\r\n\n" << "a";
    }

    void dropLastCodePoints()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(drop_last_code_points(text, 3), expected);
    }

    // What one Run shows, echoes and reports for each kind of runner.
    void outcomes_data()
    {
        // The text shown and the bytes echoed are separate columns because they differ: the window
        // loses the end mark, while the standard output keeps it and gains a line feed.
        QTest::addColumn<QByteArray>("script"); // empty: no runner at all
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("echoed");
        QTest::addColumn<QString>("reportKind"); // empty: no report

        QTest::newRow("five characters show two") << QByteArray("printf 'hello'") << "he" << QByteArray("hello\n")
                                                  << QString();
        QTest::newRow("three characters show nothing")
            << QByteArray("printf 'abc'") << "" << QByteArray("abc\n") << QString();
        // Even a run without output echoes the closing line feed, so the echo is one byte and not
        // empty.
        QTest::newRow("no output") << QByteArray("true") << "" << QByteArray("\n") << QString();
        // The doubled backslashes leave the octal escapes for the shell's printf to decode. The
        // three smiles are 12 bytes but three characters, so all of them are dropped and "ok"
        // stays.
        QTest::newRow("characters, not bytes")
            << QByteArray("printf 'ok\\360\\237\\230\\200\\360\\237\\230\\200\\360\\237\\230\\200'") << "ok"
            << QByteArray("ok\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\n") << QString();
        // The text area turns each line ending into a line break of its own;
        // the carriage returns reach it and the standard output unchanged.
        QTest::newRow("carriage returns pass through")
            << QByteArray("printf 'a\\r\\nb\\rc!!!'") << "a\nb\nc" << QByteArray("a\r\nb\rc!!!\n") << QString();
        // The script prints its argument count and the first argument, so a second argument would
        // show as "2:". outcomes() puts the real folder in place of {dir}.
        QTest::newRow("one argument: the stripped path")
            << QByteArray("printf '%s:%s...' \"$#\" \"$1\"") << "1:{dir}/prog" << QByteArray("1:{dir}/prog...\n")
            << QString();
        // The link of a pipe reads like "pipe:[123]" with a number that differs each time, so only
        // its first five characters are kept. The "oops" written to the error stream must turn up
        // neither in the window nor in the echo.
        QTest::newRow("a pipe in, null device for errors, same folder")
            << QByteArray("printf '%s %s %s...' \"$(readlink /proc/self/fd/0 | cut -c1-5)\" \"$(readlink /proc/self/fd/2)\" "
                          "\"$(pwd -P)\"; echo oops >&2")
            << "pipe: /dev/null {dir}" << QByteArray("pipe: /dev/null {dir}...\n") << QString();
        // The runner printed "hello" before it failed, yet nothing stays in the window and nothing
        // is echoed: output reaches the standard output only from a run that succeeded.
        QTest::newRow("exit status 1") << QByteArray("printf 'hello'; exit 1") << "" << QByteArray()
                                       << "RunnerError";
        QTest::newRow("killed") << QByteArray("printf 'hello'; kill -KILL $$") << "" << QByteArray()
                                << "RunnerError";
        // The byte 377 octal can occur nowhere in UTF-8, so the whole output is refused although
        // the runner exits with 0.
        QTest::newRow("not UTF-8") << QByteArray("printf 'he\\377llo'") << "" << QByteArray() << "DecodeError";
        QTest::newRow("missing runner") << QByteArray() << "" << QByteArray() << "RunnerStartError";
    }

    void outcomes()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, shown);
        QFETCH(QByteArray, echoed);
        QFETCH(QString, reportKind);
        // The script's "pwd -P" prints a path with symbolic links resolved. The temporary folder
        // may lie behind such a link, so the expected texts and the opened document both use the
        // resolved path.
        const QString realDir = QDir(dir->path()).canonicalPath();
        shown.replace(QStringLiteral("{dir}"), realDir);
        echoed.replace("{dir}", realDir.toUtf8());
        if (!script.isEmpty())
            installRunner(script);
        win->onOpen(QDir(realDir).filePath(QStringLiteral("prog.Brelk")));

        // Capturing starts right before Run and ends after the last run is over, so the whole echo
        // falls inside it.
        StdoutCapture capture;
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(waitForRuns());
        const QByteArray out = capture.finish();

        const QList<RunWindow *> windows = runWindows();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(plain_text(windows.first()->textare2), shown);
        QCOMPARE(out, echoed);
        if (reportKind.isEmpty()) {
            QVERIFY(!QFile::exists(reportPath()));
        } else {
            const QString report = QString::fromUtf8(readFile(reportPath()));
            // The colon pins the kind as a full name at its end, so a longer name that merely
            // starts the same way does not pass.
            QVERIFY2(report.contains(reportKind + QLatin1Char(':')), qPrintable(report));
            QVERIFY2(report.contains(QLatin1String("Run_File")), qPrintable(report));
        }
    }

    void runWindow()
    {
        // The three characters are taken as the end mark, which leaves the text area empty for the
        // checks on its size and border.
        installRunner("printf 'END'");
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();
        QVERIFY(waitForRuns());

        const QList<RunWindow *> windows = runWindows();
        QCOMPARE(windows.size(), 1);
        RunWindow *run = windows.first();
        // Equal size, minimum and maximum mean that the user cannot resize the window.
        QCOMPARE(run->size(), QSize(650, 700));
        QCOMPARE(run->minimumSize(), QSize(650, 700));
        QCOMPARE(run->maximumSize(), QSize(650, 700));
        // A run that ended on its own says so in the title.
        QCOMPARE(run->windowTitle(), QStringLiteral("Brelk_RUN.Brelk (finished)"));
        QVERIFY(!run->windowIcon().isNull());
        QVERIFY(!run->findChild<QMenuBar *>());
        QCOMPARE(run->findChildren<QPlainTextEdit *>().size(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(run));
        verifyTextAreaCapacity(run->textare2, 44, 81);
        verifyTextAreaBorder(run->textare2, 44);

        // Closing it leaves the editor as it was.
        QPointer<RunWindow> closed(run);
        // Closing a finished run window also deletes it. Deletion may wait for the event loop,
        // hence the guarded pointer and the wait; run must not be used after this.
        run->close();
        QVERIFY(QTest::qWaitFor([&] { return closed.isNull(); }));
        QVERIFY(win->isVisible());
        QCOMPARE(win->documentPath(), path(QStringLiteral("prog.Brelk")));
    }

    // Each Run saves first and opens a window of its own.
    void twoRunsTwoWindows()
    {
        // The runner prints the document from disk, so the window shows "first" or "second" only
        // if Run saved the text before it started the runner. The line feed at the end of the
        // expected texts comes from saving.
        installRunner("cat \"$1.Brelk\"; printf 'END'");
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        textare()->setPlainText(QStringLiteral("first"));
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(waitForRuns());
        const QList<RunWindow *> afterFirst = runWindows();
        QCOMPARE(afterFirst.size(), 1);

        // The test platform gives every new window the keyboard; the keys
        // belong to the editor window.
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win.get()));
        textare()->setPlainText(QStringLiteral("second"));
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(waitForRuns());
        QList<RunWindow *> afterSecond = runWindows();
        QCOMPARE(afterSecond.size(), 2);
        // The window of the first run is still open, so both are in the list. Removing the known
        // one leaves the new one, whatever the order of the list.
        afterSecond.removeOne(afterFirst.first());

        QCOMPARE(plain_text(afterFirst.first()->textare2), QStringLiteral("first\n"));
        QCOMPARE(plain_text(afterSecond.first()->textare2), QStringLiteral("second\n"));
    }

    // Without a document Run asks for one with Save As; a cancelled dialog
    // starts nothing, a chosen file is saved and run.
    void runWithoutDocumentAsksForOne()
    {
        // The file "ran" is the proof that the runner was started, independent of what any window
        // shows.
        installRunner("touch ran; printf 'hello'");
        textare()->setPlainText(QStringLiteral("PRINT(1)"));
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);

        QVERIFY(runWindows().isEmpty());
        // No answer has been set yet, so both dialogs count as cancelled. The two entries show
        // that either shortcut asks.
        QCOMPARE(platform->calls, (QStringList{"save dialog", "save dialog"}));
        QVERIFY(!QFile::exists(path(QStringLiteral("ran"))));
        QVERIFY(!QFile::exists(reportPath()));

        platform->saveAnswer = path(QStringLiteral("new.Brelk"));
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(waitForRuns());
        QCOMPARE(readFile(path(QStringLiteral("new.Brelk"))), QByteArray("PRINT(1)\n"));
        QCOMPARE(runWindows().size(), 1);
        QCOMPARE(plain_text(runWindows().first()->textare2), QStringLiteral("he"));
    }

    // Output shows while the runner works, all but what could still be the
    // runner's end mark; the editor answers meanwhile.
    void outputShowsWhileRunning()
    {
        // The pause of one second lets the first line be seen on its own, and the long sleep keeps
        // the runner alive for the checks that follow.
        installRunner("printf 'first line\\n'; sleep 1; printf 'second line\\n'; sleep 30");
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();
        // value(0) gives a null pointer for an empty list, so a missing window fails the next
        // check instead of crashing. The window must exist as soon as onRun() returns.
        RunWindow *run = runWindows().value(0);
        QVERIFY(run);
        QTRY_COMPARE(plain_text(run->textare2), QStringLiteral("first line\n"));
        QVERIFY(run->isRunning());
        QCOMPARE(run->windowTitle(), QStringLiteral("Brelk_RUN.Brelk"));
        QTRY_COMPARE(plain_text(run->textare2), QStringLiteral("first line\nsecond line\n"));
        // Editing goes on in the editor while the program runs.
        QTest::keyClicks(textare(), QStringLiteral("more"));
        QVERIFY(plain_text(textare()).contains(QLatin1String("more")));
        QVERIFY(win->hasUnsavedChanges());
        QVERIFY(run->isRunning());
        // Without this the wait below would have to sit out the runner's long sleep.
        run->stop();
        QVERIFY(waitForRuns());
    }

    // Esc, Ctrl+C and closing the run window each end the runner and every
    // process it started; what arrived stays, and a line says it stopped.
    void stop_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("Ctrl+C") << "Ctrl+C";
        QTest::newRow("close the run window") << "close";
        QTest::newRow("close the editor window") << "close editor";
        QTest::newRow("Exit") << "exit";
    }

    void stop()
    {
        QFETCH(QString, how);
        // The order in the script matters: both process numbers are written before the text is
        // printed, so once the window shows the text the two files can be read. The final wait
        // keeps the shell alive beside its background child.
        installRunner("sleep 60 & echo $! > child; echo $$ > runner; printf 'partial output'; wait");
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();
        // Closing the run window deletes it while the test still needs to ask about it, so a plain
        // pointer would dangle.
        QPointer<RunWindow> run = runWindows().value(0);
        QVERIFY(run);
        QTRY_VERIFY(QFile::exists(path(QStringLiteral("child"))) && plain_text(run->textare2) == QLatin1String("partial output"));
        const auto pidIn = [this](const char *name) { return readFile(path(QLatin1String(name))).trimmed().toInt(); };
        const int runner = pidIn("runner");
        const int child = pidIn("child");
        // A missing or unreadable number becomes 0, which names no process of this test and would
        // make the checks below meaningless.
        QVERIFY(runner > 0 && child > 0);

        if (how == QLatin1String("Esc"))
            QTest::keyClick(run->textare2, Qt::Key_Escape);
        else if (how == QLatin1String("Ctrl+C"))
            QTest::keyClick(run->textare2, Qt::Key_C, Qt::ControlModifier);
        else if (how == QLatin1String("close"))
            run->close();
        else if (how == QLatin1String("close editor"))
            win->close();
        else
            win->onExit();

        // Both processes are gone (the runner is reaped; the child, whose
        // parent is gone, is killed with its group).
        QTRY_VERIFY(!alive(child));
        QTRY_VERIFY(!alive(runner));
        if (how == QLatin1String("close")) {
            QTRY_VERIFY(run.isNull());
        } else {
            QVERIFY(waitForRuns());
            // The text is kept whole, without the loss of three characters that a finished run
            // has. Since it does not end in a line break, one is added before the line that says
            // the run stopped.
            QCOMPARE(plain_text(run->textare2), "partial output\n" + RunWindow::stoppedLine() + "\n");
        }
        // Only Exit ends the application; closing the editor window stops the runner but leaves
        // the run window and its text.
        QCOMPARE(platform->calls.contains(QStringLiteral("exit 0")), how == QLatin1String("exit"));
        QVERIFY(!QFile::exists(reportPath()));
    }

    // A program that prints without end keeps the editor answering and the
    // run window within bounds, and stops at once.
    void flood()
    {
        installRunner("exec yes 'a line of output'");
        const StdoutDiscarded quiet; // the editor echoes everything
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();
        RunWindow *run = runWindows().value(0);
        QVERIFY(run);
        QTRY_VERIFY(plain_text(run->textare2).startsWith(RunWindow::droppedLine()));
        // Looks 20 times, 50 ms apart, so the bound is checked over about a second while output
        // keeps arriving. The 100 extra characters leave room for the window's own line about
        // dropped output.
        for (int i = 0; i < 20; ++i) {
            QTest::qWait(50);
            QVERIFY(run->textare2->document()->characterCount() <= RunSession::KeptCharacters + 100);
        }
        QTest::keyClick(run->textare2, Qt::Key_Escape);
        QVERIFY(waitForRuns(5000));
        const QString shown = plain_text(run->textare2);
        QVERIFY(shown.endsWith("a line of output\n" + RunWindow::stoppedLine() + "\n"));
        // The output was never an edit: none of it is held for undo.
        QTest::keyClick(run->textare2, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(plain_text(run->textare2), shown);
    }

    // A program that holds more memory than the limit is stopped with a
    // line that says so.
    void memoryLimit()
    {
        // The script takes 300 MiB and writes one byte in every 4096, because memory that is
        // reserved but untouched need not count as held. The sleep keeps it held until the limit
        // is noticed, and exec puts Python in the shell's own process.
        installRunner("printf 'start\\n'; exec python3 -c 'import time; b = bytearray(300 << 20); b[::4096] = "
                      "b\"x\" * len(b[::4096]); time.sleep(60)'");
        // Must be set before onRun(). 100 << 20 is 104857600 bytes, a third of what the script
        // takes, and the same number is expected in the closing line.
        platform->memoryLimit = 100 << 20;
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();
        QVERIFY(waitForRuns());
        RunWindow *run = runWindows().value(0);
        QCOMPARE(plain_text(run->textare2), "start\n" + RunWindow::outOfMemoryLine(100 << 20) + "\n");
        QVERIFY(!QFile::exists(reportPath()));
    }

    // What the window shows at the end, for output that arrives in pieces:
    // the clearing sequences that CLEAR writes empty the window, characters
    // cut between pieces are whole again, and a failure empties the window.
    void arrivesInPieces_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("report");
        QTest::newRow("clear") << QByteArray("printf 'old\\n\\033[H\\033[2J\\033[3Jnew\\n...'") << "new\n" << false;
        // The first piece ends inside the escape sequence. It has to be kept until the rest
        // arrives, or "old" would stay and the halves would appear as text.
        QTest::newRow("clear cut in two")
            << QByteArray("printf 'old\\033['; sleep 0.3; printf '2Jnew...'") << "new" << false;
        QTest::newRow("escape that clears nothing") << QByteArray("printf 'a\\033[1mb...'") << "a\x1b[1mb" << false;
        // The byte 303 octal is the first half of "ü" and its second half comes 0.3 seconds later,
        // so the decoder must carry the unfinished byte over.
        QTest::newRow("character cut in two")
            << QByteArray("printf 'gr\\303'; sleep 0.3; printf '\\274\\303\\237e...'") << "grüße" << false;
        QTest::newRow("failure after output")
            << QByteArray("printf 'shown for a while\\n'; sleep 0.3; exit 3") << "" << true;
        // Here the missing half never comes. What may wait in the middle of a run is an error at
        // its end, so the window is emptied and a report written despite exit status 0.
        QTest::newRow("cut off at the end") << QByteArray("printf 'abcdef\\303'") << "" << true;
        // Shown while the runner works, then taken back: the line ending is
        // one of the three characters, one line break in the window.
        QTest::newRow("taken back at the end, a line ending among them")
            << QByteArray("printf 'ab\\r\\n!'; sleep 0.3") << "ab" << false;
        // The last three characters are two smiles and "!", which is five UTF-16 units to remove
        // from the window.
        QTest::newRow("taken back at the end, characters outside the BMP")
            << QByteArray("printf 'ok\\360\\237\\230\\200\\360\\237\\230\\200!'; sleep 0.3") << "ok" << false;
    }

    void arrivesInPieces()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, shown);
        QFETCH(bool, report);
        installRunner(script);
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();
        QVERIFY(waitForRuns());
        QCOMPARE(plain_text(runWindows().value(0)->textare2), shown);
        QCOMPARE(QFile::exists(reportPath()), report);
    }

    // The stand-in runner as the program's console: what it reads is what
    // was typed, line by line with the line feed; a runner whose output does
    // not end in the real end mark still loses its last three characters at
    // the end, also when they were shown while it ran.
    void console_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("question"); // shown before the keys are typed
        // "\n" is Enter, "\b" Backspace, "^D" Ctrl+D, "^V" pastes `paste`, "^[" Esc
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("paste");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a line read")
            << QByteArray("printf 'Name?\\n'; read a; printf '[%s]...' \"$a\"") << "Name?\n" << "Bo\n" << QString()
            << "Name?\nBo\n[Bo]";
        // The typed word is 7 bytes in UTF-8 and the line feed makes 8, just what head waits for.
        // If Enter sent no line feed, the runner would hang.
        QTest::newRow("bytes as typed, line feed included")
            << QByteArray("printf 'Go\\n'; head -c 8 | od -An -c | tr -s ' '; printf '...'") << "Go\n"
            << "gr\u00fc\u00dfe\n" << QString()
            << "Go\ngr\u00fc\u00dfe\n g r 303 274 303 237 e \\n\n";
        // The output is "Q?!!" and then "ab", so its last three characters are "!ab". They go from
        // both sides of the typed line, which is no output and stays: "Q?!" and "ab" with its line
        // break.
        QTest::newRow("end mark shown while running, taken back at the end")
            << QByteArray("printf 'Q?!!'; read a; printf '%s' \"$a\"") << "Q?!!" << "ab\n" << QString() << "Q?!ab\n";
        QTest::newRow("the last characters taken back around the typed line")
            << QByteArray("printf 'Q?x'; read a") << "Q?x" << "ab\n" << QString() << "ab\n";
        QTest::newRow("Ctrl+D: the end of input, and nothing typed after it is sent")
            << QByteArray("printf 'Q\\n'; cat; printf 'end...'") << "Q\n" << "one\n^Dtwo\n" << QString()
            << "Q\none\none\nend";
        // The three bytes make one zero-width space. Two of them arrive before the question is
        // answered and must not show; the third completes the mark, and all three are dropped.
        QTest::newRow("the runner's own end mark is held back while it runs")
            << QByteArray("printf 'Q\\n\\342\\200\\213\\342\\200\\213'; read a; printf '\\342\\200\\213'")
            << "Q\n" << "\n" << QString() << "Q\n\n";
        QTest::newRow("two lines typed before the first question, read in order")
            << QByteArray("printf 'Ready\\n'; sleep 0.5; read a; printf 'First?\\n'; read b; printf '%s+%s...' \"$a\" \"$b\"")
            << "Ready\n" << "one\ntwo\n" << QString() << "Ready\none\ntwo\nFirst?\none+two";
        // The paste holds two complete lines, which are sent at once, and "z", which stays open
        // for editing. The typed "!" joins it, and Enter sends "z!".
        QTest::newRow("pasted lines, any line endings, sent as lines; the last waits for Enter")
            << QByteArray("printf 'Q\\n'; read a; read b; read c; printf '[%s|%s|%s]...' \"$a\" \"$b\" \"$c\"")
            << "Q\n" << "^V!\n" << "x\r\ny\rz" << "Q\nx\ny\nz!\n[x|y|z!]";
        // Two Backspaces find nothing typed, and later three follow two letters. The surplus ones
        // must leave the printed line break alone, so only "c" is sent.
        QTest::newRow("Backspace stops at the printed text")
            << QByteArray("printf 'Q\\n'; read a; printf '[%s]...' \"$a\"") << "Q\n" << "\b\bab\b\b\bc\n" << QString()
            << "Q\nc\n[c]";
        QTest::newRow("Esc stops the runner while it waits for a line")
            << QByteArray("printf 'Q\\n'; read a; printf 'never'") << "Q\n" << "half^[" << QString()
            << "Q\nhalf\n" + RunWindow::stoppedLine() + "\n";
    }

    void console()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, question);
        QFETCH(QString, keys);
        QFETCH(QString, paste);
        QFETCH(QString, shown);
        installRunner(script);
        const StdoutDiscarded quiet;
        QApplication::clipboard()->setText(paste);
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();
        RunWindow *run = runWindows().value(0);
        QVERIFY(run);
        // Typing starts only once the question is visible, so the place of the typed text among
        // the output is the same in each run.
        QTRY_COMPARE(plain_text(run->textare2), question);
        while (!keys.isEmpty()) {
            if (keys.startsWith(QLatin1String("^D")))
                QTest::keyClick(run->textare2, Qt::Key_D, Qt::ControlModifier);
            else if (keys.startsWith(QLatin1String("^V")))
                QTest::keyClick(run->textare2, Qt::Key_V, Qt::ControlModifier);
            else if (keys.startsWith(QLatin1String("^[")))
                QTest::keyClick(run->textare2, Qt::Key_Escape);
            else if (keys.startsWith(QLatin1Char('\n')))
                QTest::keyClick(run->textare2, Qt::Key_Return);
            else if (keys.startsWith(QLatin1Char('\b')))
                QTest::keyClick(run->textare2, Qt::Key_Backspace);
            else
                typeCharacter(run->textare2, keys.at(0));
            // Marks that begin with "^" take two characters and all other keys one, so a row
            // cannot type a plain "^".
            keys.remove(0, keys.startsWith(QLatin1Char('^')) ? 2 : 1);
        }
        QVERIFY(waitForRuns());
        QCOMPARE(plain_text(run->textare2), shown);
    }

    // A program that waits for input gets the keyboard, unless the user has
    // typed into the editor since Run.
    void keyboardForInput_data()
    {
        QTest::addColumn<bool>("typedIntoEditor");
        QTest::newRow("nothing typed: the run window takes it") << false;
        QTest::newRow("typed into the editor: it stays there") << true;
    }

    void keyboardForInput()
    {
        QFETCH(bool, typedIntoEditor);
        // The pause before the read gives the test time to hand the keyboard back to the editor
        // before the program starts to wait for input.
        installRunner("printf 'Q\\n'; sleep 0.5; read a; printf '%s...' \"$a\"");
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();
        RunWindow *run = runWindows().value(0);
        QVERIFY(run);
        // The test platform gives every new window the keyboard; a user's
        // stays with the editor.
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win.get()));
        // The End key changes no text, so a mere key press in the editor is enough to keep the
        // keyboard there.
        if (typedIntoEditor)
            QTest::keyClick(textare(), Qt::Key_End);
        QTRY_COMPARE(plain_text(run->textare2), QStringLiteral("Q\n"));
        // Twice the script's pause, so the runner is surely waiting by now and a wrong move of the
        // keyboard would have had time to happen.
        QTest::qWait(1000);
        QVERIFY(run->isRunning());
        if (typedIntoEditor) {
            QCOMPARE(QApplication::activeWindow(), win.get());
            QVERIFY(textare()->hasFocus());
        } else {
            QTRY_COMPARE(QApplication::activeWindow(), run);
            QVERIFY(run->textare2->hasFocus());
        }
        run->stop();
        QVERIFY(waitForRuns());
    }

    // Ctrl+F2 in the editor window stops the program; the keys stay there.
    void stopFromTheEditor()
    {
        installRunner("printf 'waiting\\n'; exec sleep 60");
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        RunWindow *run = runWindows().value(0);
        QVERIFY(run);
        QTRY_COMPARE(plain_text(run->textare2), QStringLiteral("waiting\n"));
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win.get()));
        QTest::keyClick(textare(), Qt::Key_F2, Qt::ControlModifier);
        QVERIFY(waitForRuns(5000));
        QCOMPARE(plain_text(run->textare2), "waiting\n" + RunWindow::stoppedLine() + "\n");
        QCOMPARE(plain_text(textare()), QStringLiteral("PRINT(1)\n"));
    }

    // Which line and column of the document a run's output points at.
    void locateError_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<int>("line"); // -1: none
        QTest::addColumn<int>("column");
        const QString head = QStringLiteral("Traceback (most recent call last):\n");
        const QString doc = QStringLiteral("  File /d/prog.Brelk, line %1, in %2\n");
        QTest::newRow("innermost frame, under the carets")
            << "out\n" + head + doc.arg(3).arg("<program>") + "Runtime Error: boom\n\n\nC  x\n   ^" << 2 << 3;
        QTest::newRow("a note between repeated frames")
            << head + doc.arg(2).arg("<program>") + doc.arg(3).arg("f") + "  [the frame above, 5 more times]\n" +
                   doc.arg(3).arg("f") + "Runtime Error: deep\n\n\nC  x\n^"
            << 2 << 0;
        QTest::newRow("innermost frame in another file: the last in the document")
            << head + doc.arg(2).arg("<program>") + "  File /d/lib.brelk, line 1, in g\nRuntime Error: e\n\nC  x\n   ^"
            << 1 << 2;
        QTest::newRow("details over several lines")
            << "Invalid Syntax: first\nsecond\nFile /d/prog.Brelk, line 1\n\nA\n^" << 0 << 0;
        // The older report names the document, but the newest one does not, so there is no place
        // at all rather than an outdated one.
        QTest::newRow("only the last report counts")
            << head + doc.arg(1).arg("<program>") + "Runtime Error: old\n\nA\n^\n" + head +
                   "  File /d/lib.brelk, line 1, in <program>\nRuntime Error: new\n\nz\n^"
            << -1 << -1;
        QTest::newRow("no report") << QStringLiteral("hello\n") << -1 << -1;
        QTest::newRow("a line the document does not have")
            << head + doc.arg(9).arg("<program>") + "Runtime Error: e\n\nx\n^" << -1 << -1;
    }

    void locateError()
    {
        QFETCH(QString, output);
        QFETCH(int, line);
        QFETCH(int, column);
        const auto place = locate_error(output, QStringLiteral("/d/prog.Brelk"), QStringLiteral("A\n  B\nC  x\n"));
        // A row with line -1 expects no place, and the check below then has nothing to compare.
        QCOMPARE(place.has_value(), line >= 0);
        if (place)
            QCOMPARE(*place, (SourcePlace{line, column}));
    }
};

// The windows and the clipboard need a full QApplication, which this macro creates before it runs
// the tests.
QTEST_MAIN(TestRun)
#include "tst_run.moc"
