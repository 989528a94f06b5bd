// The Run command with the real runner, copied as "RUN.exe" into a temporary
// resource folder: what the user sees in the run window and what the editor
// echoes to its standard output.

#include "mainwindow.h"
#include "runwindow.h"
#include "testsupport.h"
#include "text.h"

#include <QClipboard>
#include <QTemporaryDir>

#include <memory>

namespace {

// The runner ends its output with three zero-width spaces; the editor drops
// them from the window but echoes them.
const QString endMark = QString(3, QChar(0x200B));

const QString divisionProgram = QStringLiteral("PRINT(\"before\")\nVAR x = 1 / 0\nPRINT(\"after\")");
const QString divisionReport = QStringLiteral(
    "before\n"
    "Traceback (most recent call last):\n"
    "  File {doc}, line 2, in <program>\n"
    "Runtime Error: Division by zero\n"
    "\n"
    "\n"
    "VAR x = 1 / 0\n"
    "            ^\n");

} // namespace

class TestRealRun : public QObject {
    Q_OBJECT

    QString home = QDir::currentPath();
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<MainWindow> win;

    QString path(const QString &name) const { return dir->filePath(name); }
    QPlainTextEdit *textare() const { return win->findChild<QPlainTextEdit *>(); }

    // Opens `document`, puts `program` into the editor, presses Ctrl+R, and
    // returns what the one new run window shows; `echoed` gets the editor's
    // standard output meanwhile.
    QString run(const QString &document, const QString &program, QByteArray &echoed)
    {
        win->onOpen(document);
        if (win->documentPath() != document)
            return QStringLiteral("<document not opened>");
        textare()->setPlainText(program);

        StdoutCapture capture;
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        const bool ended = waitForRuns();
        echoed = capture.finish();
        if (!ended)
            return QStringLiteral("<still running>");

        const QList<RunWindow *> windows = runWindows();
        if (windows.size() != 1)
            return QStringLiteral("<%1 run windows>").arg(windows.size());
        return plain_text(windows.first()->textare2);
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir::setCurrent(dir->path()));
        const QString resources = path(QStringLiteral("resources"));
        QVERIFY(makeResourceFolder(resources));
        const QString runner = resources + QStringLiteral("/RUN.exe");
        QVERIFY(QFile::copy(QStringLiteral(BRELK_RUNNER_EXE), runner));
        QVERIFY(QFile::setPermissions(runner, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        platform = std::make_unique<FakePlatform>(resources);
        win = std::make_unique<MainWindow>(*platform, QStringLiteral("brelk-editor"));
        win->show();
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win.get()));
    }

    void cleanup()
    {
        qDeleteAll(runWindows());
        win.reset();
        platform.reset();
        QDir::setCurrent(home);
        dir.reset();
    }

    // Each document runs, and error reports name it as it was opened.
    void runsDocument_data()
    {
        QTest::addColumn<QString>("document"); // inside the temporary folder
        QTest::addColumn<bool>("relative");    // opened by a relative path
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("shown"); // {doc}: the document's path

        QTest::newRow("prints lines")
            << "doc.Brelk" << false << QStringLiteral("PRINT(\"one\")\nPRINT(2)\nPRINT(\"grüße ✓\")\nPRINT(1.5)")
            << QStringLiteral("one\n2\ngrüße ✓\n1.5\n");
        QTest::newRow("prints nothing") << "doc.Brelk" << false << QStringLiteral("VAR x = 1") << QString();
        QTest::newRow("run-time error") << "doc.Brelk" << false << divisionProgram << divisionReport;
        QTest::newRow("lower-case extension") << "doc.brelk" << false << divisionProgram << divisionReport;
        QTest::newRow("two extensions") << "a.Brelk.brelk" << false << divisionProgram << divisionReport;
        QTest::newRow("folder named like a document")
            << "lessons.Brelk/doc.Brelk" << false << divisionProgram << divisionReport;
        QTest::newRow("blanks and letters beyond ASCII")
            << "Lektion ä/erste Übung.Brelk" << false << divisionProgram << divisionReport;
        QTest::newRow("no extension") << "notes" << false << divisionProgram << divisionReport;
        QTest::newRow("extension in other capitals") << "doc.BRELK" << false << divisionProgram << divisionReport;
        QTest::newRow("relative path") << "lessons/doc.Brelk" << true << divisionProgram << divisionReport;
    }

    void runsDocument()
    {
        QFETCH(QString, document);
        QFETCH(bool, relative);
        QFETCH(QString, program);
        QFETCH(QString, shown);
        const QString realDir = QDir(dir->path()).canonicalPath();
        const QString documentPath = relative ? document : QDir(realDir).filePath(document);
        QVERIFY(QDir(realDir).mkpath(QFileInfo(document).path()));
        shown.replace(QStringLiteral("{doc}"), documentPath);

        QByteArray echoed;
        QCOMPARE(run(documentPath, program, echoed), shown);
        QCOMPARE(QString::fromUtf8(echoed), shown + endMark + QLatin1Char('\n'));
        QVERIFY(!QFile::exists(path(QStringLiteral("run_traceback.txt"))));
    }

    // Starts `program` in the document `name` without waiting for it; the
    // run window, or null.
    RunWindow *start(const QString &name, const QString &program)
    {
        win->onOpen(QDir(dir->path()).canonicalPath() + QLatin1Char('/') + name);
        textare()->setPlainText(program);
        win->onRun();
        return runWindows().value(0);
    }

    // The program's questions answered in the run window, line by line as
    // a user types them: each step waits until the window ends with `after`
    // (empty: types at once), then types `keys` ("\n" is Enter, "^D" is
    // Ctrl+D, "^V" pastes `paste`, "\b" is Backspace).
    void conversation_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("steps"); // after, keys, after, keys, ...
        QTest::addColumn<QString>("paste");
        QTest::addColumn<QString>("shown");

        const QString hello = QStringLiteral("PRINT(\"What is your name?\")\nVAR n = INPUT()\nPRINT(\"Hello, \" + n)");
        QTest::newRow("a question answered")
            << hello << QStringList{"What is your name?\n", "Ada\n"} << QString()
            << "What is your name?\nAda\nHello, Ada\n";
        QTest::newRow("Backspace edits the line not yet sent")
            << hello << QStringList{"What is your name?\n", "Adx\b\ba\n"} << QString()
            << "What is your name?\nAa\nHello, Aa\n";
        QTest::newRow("two answers typed before the first question")
            << QStringLiteral("FOR i = 0 TO 20000 THEN 0\nPRINT(\"First?\")\nVAR a = INPUT()\n"
                              "PRINT(\"Second?\")\nVAR b = INPUT()\nPRINT(a + \" and \" + b)")
            << QStringList{"", "one\ntwo\n"} << QString() << "one\ntwo\nFirst?\nSecond?\none and two\n";
        QTest::newRow("INPUT_INT: a wrong answer, then a right one")
            << QStringLiteral("PRINT(\"Number?\")\nVAR n = INPUT_INT()\nPRINT(n * 2)")
            << QStringList{"Number?\n", "abc\n", "'abc' must be an integer. Try again!\n", "12\n"} << QString()
            << "Number?\nabc\n'abc' must be an integer. Try again!\n12\n24\n";
        QTest::newRow("pasted lines are sent as lines")
            << QStringLiteral("VAR a = INPUT()\nVAR b = INPUT()\nPRINT(b + a)")
            << QStringList{"", "^V", "", "\n"} << QStringLiteral("x\r\ny") << "x\ny\nyx\n";
        QTest::newRow("Ctrl+D ends the input")
            << QStringLiteral("PRINT(\"name?\")\nVAR s = INPUT()\nPRINT(\"never\")")
            << QStringList{"name?\n", "^D"} << QString() << "name?\n{report}";
        QTest::newRow("Ctrl+D after the lines typed ahead")
            << QStringLiteral("VAR a = INPUT_INT()\nPRINT(a)\nVAR s = INPUT_INT()\nPRINT(\"never\")")
            << QStringList{"", "5\n^D"} << QString() << "5\n5\n{report}";
    }

    void conversation()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, steps);
        QFETCH(QString, paste);
        QFETCH(QString, shown);
        const StdoutDiscarded quiet;
        QApplication::clipboard()->setText(paste);
        RunWindow *run = start(QStringLiteral("ask.Brelk"), program);
        QVERIFY(run);
        QPlainTextEdit *area = run->textare2;
        for (qsizetype i = 0; i + 1 < steps.size(); i += 2) {
            const QString after = steps.at(i);
            if (!after.isEmpty())
                QTRY_VERIFY2(plain_text(area).endsWith(after), qPrintable(plain_text(area)));
            QVERIFY(run->isRunning());
            QString keys = steps.at(i + 1);
            while (!keys.isEmpty()) {
                if (keys.startsWith(QLatin1String("^D"))) {
                    QTest::keyClick(area, Qt::Key_D, Qt::ControlModifier);
                    keys.remove(0, 2);
                } else if (keys.startsWith(QLatin1String("^V"))) {
                    QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
                    keys.remove(0, 2);
                } else if (keys.startsWith(QLatin1Char('\n'))) {
                    QTest::keyClick(area, Qt::Key_Return);
                    keys.remove(0, 1);
                } else if (keys.startsWith(QLatin1Char('\b'))) {
                    QTest::keyClick(area, Qt::Key_Backspace);
                    keys.remove(0, 1);
                } else {
                    QTest::keyClicks(area, keys.left(1));
                    keys.remove(0, 1);
                }
            }
        }
        QVERIFY(waitForRuns());
        QCOMPARE(run->windowTitle(), RunWindow::finishedTitle());
        const QString text = plain_text(area);
        if (shown.endsWith(QLatin1String("{report}"))) {
            shown.chop(8);
            QVERIFY2(text.startsWith(shown + QStringLiteral("Traceback (most recent call last):\n")), qPrintable(text));
            QVERIFY2(text.contains(QLatin1String("\nRuntime Error: No more input: standard input has ended\n")),
                     qPrintable(text));
            QVERIFY2(!text.contains(QLatin1String("never")), qPrintable(text));
        } else {
            QCOMPARE(text, shown);
        }
        // The window is a plain text area again.
        QVERIFY(!area->isReadOnly());
    }

    // What the user typed has a colour of its own; the printed text keeps
    // the text area's.
    void typedTextHasItsOwnColour()
    {
        const StdoutDiscarded quiet;
        RunWindow *run = start(QStringLiteral("ask.Brelk"), QStringLiteral("PRINT(\"Q\")\nPRINT(INPUT() + \"!\")"));
        QVERIFY(run);
        QTRY_COMPARE(plain_text(run->textare2), QStringLiteral("Q\n"));
        QTest::keyClicks(run->textare2, QStringLiteral("ab"));
        QTest::keyClick(run->textare2, Qt::Key_Return);
        QVERIFY(waitForRuns());
        QCOMPARE(plain_text(run->textare2), QStringLiteral("Q\nab\nab!\n"));
        const auto colourAt = [run](int position) {
            QTextCursor cursor(run->textare2->document());
            cursor.setPosition(position + 1);
            return cursor.charFormat().foreground().color();
        };
        QCOMPARE(colourAt(2), RunWindow::typedColour());
        QCOMPARE(colourAt(3), RunWindow::typedColour());
        QVERIFY(colourAt(0) != RunWindow::typedColour());
        QVERIFY(colourAt(5) != RunWindow::typedColour());
    }

    // While the program runs, its printed text and the lines already sent
    // stay as they are whatever the keys do; typing goes to the end.
    void printedTextCannotBeChanged()
    {
        const StdoutDiscarded quiet;
        RunWindow *run = start(QStringLiteral("ask.Brelk"),
                               QStringLiteral("PRINT(\"Q1\")\nVAR a = INPUT()\nPRINT(\"Q2\")\nVAR b = INPUT()\nPRINT(a + b)"));
        QVERIFY(run);
        QPlainTextEdit *area = run->textare2;
        QTRY_COMPARE(plain_text(area), QStringLiteral("Q1\n"));
        QTest::keyClicks(area, QStringLiteral("x"));
        QTest::keyClick(area, Qt::Key_Return);
        QTRY_COMPARE(plain_text(area), QStringLiteral("Q1\nx\nQ2\n"));

        QTextCursor start(area->document());
        area->setTextCursor(start);
        QTest::keyClick(area, Qt::Key_Delete);
        QTest::keyClick(area, Qt::Key_Backspace);
        area->selectAll();
        QTest::keyClick(area, Qt::Key_X, Qt::ControlModifier);
        QTest::keyClick(area, Qt::Key_Delete);
        QTest::keyClick(area, Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(area, Qt::Key_Backspace);
        QCOMPARE(plain_text(area), QStringLiteral("Q1\nx\nQ2\n"));
        area->setTextCursor(start);
        QTest::keyClicks(area, QStringLiteral("y"));
        QCOMPARE(plain_text(area), QStringLiteral("Q1\nx\nQ2\ny"));
        QTest::keyClick(area, Qt::Key_Return);
        QVERIFY(waitForRuns());
        QCOMPARE(plain_text(area), QStringLiteral("Q1\nx\nQ2\ny\nxy\n"));
        // Afterwards it is an ordinary text area.
        area->moveCursor(QTextCursor::Start);
        QTest::keyClick(area, Qt::Key_Delete);
        QCOMPARE(plain_text(area), QStringLiteral("1\nx\nQ2\ny\nxy\n"));
    }

    // Stop works while the program waits for input.
    void stopWhileWaiting()
    {
        const StdoutDiscarded quiet;
        RunWindow *run = start(QStringLiteral("ask.Brelk"), QStringLiteral("PRINT(\"Q\")\nVAR a = INPUT()"));
        QVERIFY(run);
        QTRY_COMPARE(plain_text(run->textare2), QStringLiteral("Q\n"));
        QTest::keyClicks(run->textare2, QStringLiteral("half"));
        QTest::keyClick(run->textare2, Qt::Key_Escape);
        QVERIFY(waitForRuns(5000));
        QCOMPARE(plain_text(run->textare2), "Q\nhalf\n" + RunWindow::stoppedLine() + "\n");
        QCOMPARE(run->windowTitle(), RunWindow::runningTitle());
    }

    // After a run whose error report names a line of the document, the
    // cursor stands at the error and its line is marked until the next edit.
    void cursorGoesToTheError_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<int>("line"); // -1: no error in the document
        QTest::addColumn<int>("column");

        QTest::newRow("run-time error") << divisionProgram << 1 << 12;
        QTest::newRow("on the first line") << QStringLiteral("VAR x = \"a\" - 1") << 0 << 8;
        QTest::newRow("tabs before it count as characters") << QStringLiteral("PRINT(1)\n\t\tVAR x = 1 / 0") << 1 << 14;
        QTest::newRow("inside a function: where it arose")
            << QStringLiteral("FUN f(a) -> a / 0\n\nPRINT(f(1))") << 0 << 16;
        QTest::newRow("syntax error") << QStringLiteral("PRINT(1)\nVAR x = 1 2") << 1 << 10;
        QTest::newRow("illegal character") << QStringLiteral("VAR a = 1\nVAR b = $") << 1 << 8;
        QTest::newRow("expected character") << QStringLiteral("IF 1 ! 2 THEN 3") << 0 << 5;
        QTest::newRow("in a script it runs: the line that ran it")
            << QStringLiteral("PRINT(1)\n   RUN(\"other.brelk\")") << 1 << 3;
        QTest::newRow("syntax error in a script it runs")
            << QStringLiteral("PRINT(1)\n\nRUN(\"broken.brelk\")") << 2 << 0;
        QTest::newRow("no error") << QStringLiteral("PRINT(1)") << -1 << -1;
        QTest::newRow("the program prints a report of its own")
            << QStringLiteral("PRINT(\"File elsewhere.brelk, line 1\")") << -1 << -1;
    }

    void cursorGoesToTheError()
    {
        QFETCH(QString, program);
        QFETCH(int, line);
        QFETCH(int, column);
        const QString folder = QDir(dir->path()).canonicalPath();
        QVERIFY(writeFile(folder + QStringLiteral("/other.brelk"), "VAR y = 1 / 0\n"));
        QVERIFY(writeFile(folder + QStringLiteral("/broken.brelk"), "VAR y = \n"));
        QVERIFY(QDir::setCurrent(folder)); // RUN finds the script here
        QByteArray echoed;
        run(folder + QStringLiteral("/prog.Brelk"), program, echoed);

        const QTextCursor cursor = textare()->textCursor();
        if (line < 0) {
            QVERIFY(textare()->extraSelections().isEmpty());
            return;
        }
        QCOMPARE(cursor.blockNumber(), line);
        QCOMPARE(cursor.positionInBlock(), column);
        QCOMPARE(textare()->extraSelections().size(), 1);
        QCOMPARE(textare()->extraSelections().first().cursor.blockNumber(), line);

        QTest::keyClicks(textare(), QStringLiteral(" "));
        QVERIFY(textare()->extraSelections().isEmpty());
    }

    // What a program prints shows while it goes on computing.
    void outputShowsWhileTheProgramRuns()
    {
        win->onOpen(QDir(dir->path()).canonicalPath() + QStringLiteral("/slow.Brelk"));
        textare()->setPlainText(QStringLiteral("PRINT(\"first line\")\nWHILE 1 THEN 0"));
        const StdoutDiscarded quiet;
        win->onRun();
        RunWindow *window = runWindows().value(0);
        QVERIFY(window);
        // All of it: the question a program asks is seen before it waits.
        QTRY_COMPARE(plain_text(window->textare2), QStringLiteral("first line\n"));
        QVERIFY(window->isRunning());
        window->stop();
        QVERIFY(waitForRuns());
        QCOMPARE(plain_text(window->textare2), "first line\n" + RunWindow::stoppedLine() + "\n");
    }

    // A long output that ends in an error report ends in view: the report,
    // not the first lines, is what the window shows.
    void theEndOfTheOutputIsInView()
    {
        QByteArray echoed;
        const QString shown = run(QDir(dir->path()).canonicalPath() + QStringLiteral("/long.Brelk"),
                                  QStringLiteral("FOR i = 0 TO 60 THEN PRINT(i)\nVAR x = 1 / 0"), echoed);
        QVERIFY(shown.endsWith(QLatin1String("^\n")));
        QPlainTextEdit *area = runWindows().value(0)->textare2;
        QVERIFY(QTest::qWaitForWindowExposed(area->window()));
        const auto inView = [area](QTextCursor::MoveOperation where) {
            QTextCursor cursor(area->document());
            cursor.movePosition(where);
            const QRect rect = area->cursorRect(cursor);
            return rect.top() >= 0 && rect.bottom() < area->viewport()->height();
        };
        QTRY_VERIFY(inView(QTextCursor::End));
        QVERIFY(!inView(QTextCursor::Start));
    }

    // CLEAR empties the run window: what follows it is all that shows.
    void clearEmptiesTheWindow()
    {
        QByteArray echoed;
        const QString shown = run(QDir(dir->path()).canonicalPath() + QStringLiteral("/clear.Brelk"),
                                  QStringLiteral("PRINT(\"old\")\nCLEAR()\nPRINT(\"new\")"), echoed);
        QCOMPARE(shown, QStringLiteral("new\n"));
    }

    // A program whose memory passes the limit is stopped with a line that
    // says so, after the output it printed.
    void memoryLimitStopsTheProgram()
    {
        platform->memoryLimit = 200 << 20;
        QByteArray echoed;
        const QString shown = run(QDir(dir->path()).canonicalPath() + QStringLiteral("/grow.Brelk"),
                                  QStringLiteral("PRINT(\"growing\")\nVAR l = []\nWHILE 1 THEN APPEND(l, 1)"), echoed);
        QCOMPARE(shown, "growing\n" + RunWindow::outOfMemoryLine(200 << 20) + "\n");
        QVERIFY(!QFile::exists(path(QStringLiteral("run_traceback.txt"))));
    }
};

QTEST_MAIN(TestRealRun)
#include "tst_realrun.moc"
