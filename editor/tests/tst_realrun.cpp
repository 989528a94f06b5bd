// The Run command with the real runner, copied as "RUN.exe" into a temporary
// resource folder: what the user sees in the run window and what the editor
// echoes to its standard output.

#include "mainwindow.h"
#include "runwindow.h"
#include "testsupport.h"
#include "text.h"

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

    // The runner reads from the null device: reading ends in the language's
    // end-of-input error, never in a wait.
    void inputEndsInError_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("INPUT") << "INPUT()";
        QTest::newRow("INPUT_INT") << "INPUT_INT()";
    }

    void inputEndsInError()
    {
        QFETCH(QString, call);
        const QString document = QDir(dir->path()).canonicalPath() + QStringLiteral("/ask.Brelk");
        const QString program = QStringLiteral("PRINT(\"name?\")\nVAR s = %1\nPRINT(\"never\")").arg(call);

        QByteArray echoed;
        const QString shown = run(document, program, echoed);
        const QString head = QStringLiteral("name?\nTraceback (most recent call last):\n  File %1, line 2, in <program>\n")
                                 .arg(document);
        QVERIFY2(shown.startsWith(head), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("\nRuntime Error: No more input")), qPrintable(shown));
        QVERIFY2(shown.contains(QLatin1String("\nVAR s = ") + call + QLatin1Char('\n')), qPrintable(shown));
        QVERIFY2(!shown.contains(QLatin1String("never")), qPrintable(shown));
        QVERIFY(shown.endsWith(QLatin1Char('\n')));
        QCOMPARE(QString::fromUtf8(echoed), shown + endMark + QLatin1Char('\n'));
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
        // All but the last three characters, until the runner ends.
        QTRY_COMPARE(plain_text(window->textare2), QStringLiteral("first li"));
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
