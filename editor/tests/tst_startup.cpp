// Start-up failures of the real program: a copy of brelk-editor is run in a
// temporary folder, with or without a resource folder beside it.

#include "testsupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

// Qt Test calls the test once for each data row, which gives the state of the resource folder,
// whether a display is reachable and a fragment the report must contain. The test builds that
// state in fresh temporary folders, runs the editor as a child process, and judges it by its exit
// code, its traceback.txt and the document it must not have created.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void failedStartup_data()
    {
        QTest::addColumn<QString>("resources"); // "none", "empty", "not an image" or "complete"
        QTest::addColumn<bool>("display");
        QTest::addColumn<QString>("expected"); // in the report; {app} and {cwd} are replaced

        QTest::newRow("icon missing from the resource folder")
            << "empty" << true << "IconError: cannot load the image \"{app}/resources/Brelk.png\"";
        QTest::newRow("icon that is not an image")
            << "not an image" << true << "IconError: cannot load the image \"{app}/resources/Brelk.png\"";
        QTest::newRow("no resource folder: the working directory is used")
            << "none" << true << "IconError: cannot load the image \"{cwd}/Brelk.png\"";
        QTest::newRow("no display") << "complete" << false << "QtFatalError: ";
    }

    void failedStartup()
    {
        QFETCH(QString, resources);
        QFETCH(bool, display);
        QFETCH(QString, expected);

        // Two separate folders let the expected path show which one was searched, the program's
        // own or the working directory.
        QTemporaryDir app, cwd;
        QVERIFY(app.isValid() && cwd.isValid());
        const QString program = app.filePath(QStringLiteral("brelk-editor"));
        QVERIFY(QFile::copy(QStringLiteral(BRELK_EDITOR_EXE), program));
        const QString folder = app.filePath(QStringLiteral("resources"));
        // "none" matches no branch, so no folder is made and the editor has to fall back.
        if (resources == QLatin1String("empty"))
            QVERIFY(QDir().mkdir(folder));
        else if (resources == QLatin1String("not an image"))
            QVERIFY(QDir().mkdir(folder) && writeFile(folder + QStringLiteral("/Brelk.png"), "not an image\n"));
        else if (resources == QLatin1String("complete"))
            QVERIFY(makeResourceFolder(folder));
        // An old report is replaced.
        QVERIFY(writeFile(cwd.filePath(QStringLiteral("traceback.txt")), "stale\n"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (display) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        } else {
            // With xcb chosen and both display variables removed, the child cannot inherit a
            // usable display from the session running the tests.
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.remove(QStringLiteral("DISPLAY"));
            env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        }
        QProcess editor;
        editor.setProcessEnvironment(env);
        editor.setWorkingDirectory(cwd.path());
        editor.start(program, {QStringLiteral("doc.Brelk")});
        // A generous bound only so that a start-up that never fails cannot hang the test.
        const bool ended = editor.waitForFinished(60000);
        // QVERIFY returns from the function on failure, so a hung child is killed before the
        // check.
        if (!ended)
            editor.kill();
        QVERIFY(ended);

        // The exit code means something only after a normal exit; a crash fails here first.
        QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
        QCOMPARE(editor.exitCode(), 1);
        const QString report = QString::fromUtf8(readFile(cwd.filePath(QStringLiteral("traceback.txt"))));
        // The rows are built before the folders exist, so the paths go in now: with app at /tmp/a,
        // "{app}/resources/Brelk.png" becomes "/tmp/a/resources/Brelk.png".
        expected.replace(QStringLiteral("{app}"), app.path()).replace(QStringLiteral("{cwd}"), cwd.path());
        // Checking the very beginning also catches a report appended after "stale".
        QVERIFY2(report.startsWith(QLatin1String("Traceback (most recent call last):\n  ")), qPrintable(report));
        QVERIFY2(report.contains(expected), qPrintable(report));
        QVERIFY(!QFile::exists(cwd.filePath(QStringLiteral("doc.Brelk"))));
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
