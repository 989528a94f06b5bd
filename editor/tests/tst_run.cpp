// The Run command with stand-in runners: small shell scripts placed as
// "RUN.exe" in a temporary resource folder.

#include "mainwindow.h"
#include "runwindow.h"
#include "testsupport.h"
#include "text.h"

#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

class TestRun : public QObject {
    Q_OBJECT

    QString home = QDir::currentPath();
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakePlatform> platform;
    std::unique_ptr<MainWindow> win;

    QString path(const QString &name) const { return dir->filePath(name); }
    QString runner() const { return path(QStringLiteral("resources/RUN.exe")); }
    QString reportPath() const { return path(QStringLiteral("run_traceback.txt")); }
    QPlainTextEdit *textare() const { return win->findChild<QPlainTextEdit *>(); }

    void installRunner(const QByteArray &script)
    {
        QVERIFY(writeFile(runner(), "#!/bin/sh\n" + script + "\n"));
        QVERIFY(QFile::setPermissions(runner(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        QVERIFY(QDir::setCurrent(dir->path()));
        QVERIFY(makeResourceFolder(path(QStringLiteral("resources"))));
        platform = std::make_unique<FakePlatform>(path(QStringLiteral("resources")));
        win = std::make_unique<MainWindow>(*platform, QStringLiteral("brelk-editor"));
        win->show();
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win.get()));
        QVERIFY(writeFile(path(QStringLiteral("prog.Brelk")), "PRINT(1)\n"));
    }

    void cleanup()
    {
        qDeleteAll(runWindows());
        win.reset();
        platform.reset();
        QDir::setCurrent(home);
        dir.reset();
    }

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
        QTest::addColumn<QByteArray>("script"); // empty: no runner at all
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("echoed");
        QTest::addColumn<QString>("reportKind"); // empty: no report

        QTest::newRow("five characters show two") << QByteArray("printf 'hello'") << "he" << QByteArray("hello\n")
                                                  << QString();
        QTest::newRow("three characters show nothing")
            << QByteArray("printf 'abc'") << "" << QByteArray("abc\n") << QString();
        QTest::newRow("no output") << QByteArray("true") << "" << QByteArray("\n") << QString();
        QTest::newRow("characters, not bytes")
            << QByteArray("printf 'ok\\360\\237\\230\\200\\360\\237\\230\\200\\360\\237\\230\\200'") << "ok"
            << QByteArray("ok\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\n") << QString();
        // The text area turns each line ending into a line break of its own;
        // the carriage returns reach it and the standard output unchanged.
        QTest::newRow("carriage returns pass through")
            << QByteArray("printf 'a\\r\\nb\\rc!!!'") << "a\nb\nc" << QByteArray("a\r\nb\rc!!!\n") << QString();
        QTest::newRow("one argument: the stripped path")
            << QByteArray("printf '%s:%s...' \"$#\" \"$1\"") << "1:{dir}/prog" << QByteArray("1:{dir}/prog...\n")
            << QString();
        QTest::newRow("null device in, null device for errors, same folder")
            << QByteArray("printf '%s %s %s...' \"$(readlink /proc/self/fd/0)\" \"$(readlink /proc/self/fd/2)\" "
                          "\"$(pwd -P)\"; echo oops >&2")
            << "/dev/null /dev/null {dir}" << QByteArray("/dev/null /dev/null {dir}...\n") << QString();
        QTest::newRow("exit status 1") << QByteArray("printf 'hello'; exit 1") << "" << QByteArray()
                                       << "RunnerError";
        QTest::newRow("killed") << QByteArray("printf 'hello'; kill -KILL $$") << "" << QByteArray()
                                << "RunnerError";
        QTest::newRow("not UTF-8") << QByteArray("printf 'he\\377llo'") << "" << QByteArray() << "DecodeError";
        QTest::newRow("missing runner") << QByteArray() << "" << QByteArray() << "RunnerStartError";
    }

    void outcomes()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, shown);
        QFETCH(QByteArray, echoed);
        QFETCH(QString, reportKind);
        const QString realDir = QDir(dir->path()).canonicalPath();
        shown.replace(QStringLiteral("{dir}"), realDir);
        echoed.replace("{dir}", realDir.toUtf8());
        if (!script.isEmpty())
            installRunner(script);
        win->onOpen(QDir(realDir).filePath(QStringLiteral("prog.Brelk")));

        StdoutCapture capture;
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        const QByteArray out = capture.finish();

        const QList<RunWindow *> windows = runWindows();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(plain_text(windows.first()->textare2), shown);
        QCOMPARE(out, echoed);
        if (reportKind.isEmpty()) {
            QVERIFY(!QFile::exists(reportPath()));
        } else {
            const QString report = QString::fromUtf8(readFile(reportPath()));
            QVERIFY2(report.contains(reportKind + QLatin1Char(':')), qPrintable(report));
            QVERIFY2(report.contains(QLatin1String("Run_File")), qPrintable(report));
        }
    }

    void runWindow()
    {
        installRunner("printf 'END'");
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        win->onRun();

        const QList<RunWindow *> windows = runWindows();
        QCOMPARE(windows.size(), 1);
        RunWindow *run = windows.first();
        QCOMPARE(run->size(), QSize(650, 700));
        QCOMPARE(run->minimumSize(), QSize(650, 700));
        QCOMPARE(run->maximumSize(), QSize(650, 700));
        QCOMPARE(run->windowTitle(), QStringLiteral("Brelk_RUN.Brelk"));
        QVERIFY(!run->windowIcon().isNull());
        QVERIFY(!run->findChild<QMenuBar *>());
        QCOMPARE(run->findChildren<QPlainTextEdit *>().size(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(run));
        verifyTextAreaCapacity(run->textare2, 44, 81);

        // Closing it leaves the editor as it was.
        QPointer<RunWindow> closed(run);
        run->close();
        QVERIFY(QTest::qWaitFor([&] { return closed.isNull(); }));
        QVERIFY(win->isVisible());
        QCOMPARE(win->documentPath(), path(QStringLiteral("prog.Brelk")));
    }

    // Each Run saves first and opens a window of its own.
    void twoRunsTwoWindows()
    {
        installRunner("cat \"$1.Brelk\"; printf 'END'");
        win->onOpen(path(QStringLiteral("prog.Brelk")));
        textare()->setPlainText(QStringLiteral("first"));
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        const QList<RunWindow *> afterFirst = runWindows();
        QCOMPARE(afterFirst.size(), 1);

        textare()->setPlainText(QStringLiteral("second"));
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        QList<RunWindow *> afterSecond = runWindows();
        QCOMPARE(afterSecond.size(), 2);
        afterSecond.removeOne(afterFirst.first());

        QCOMPARE(plain_text(afterFirst.first()->textare2), QStringLiteral("first\n"));
        QCOMPARE(plain_text(afterSecond.first()->textare2), QStringLiteral("second\n"));
    }

    void runWithoutDocumentDoesNothing()
    {
        installRunner("touch ran; printf 'hello'");
        textare()->setPlainText(QStringLiteral("PRINT(1)"));
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier);
        QTest::keyClick(textare(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);

        QVERIFY(runWindows().isEmpty());
        QCOMPARE(platform->calls, QStringList());
        QVERIFY(!QFile::exists(path(QStringLiteral("ran"))));
        QVERIFY(!QFile::exists(reportPath()));
    }
};

QTEST_MAIN(TestRun)
#include "tst_run.moc"
