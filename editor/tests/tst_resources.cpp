// Where the editor finds its files, from each layout it may run in: a copy
// of a program that resolves names as the editor does is run from a
// temporary folder laid out as a build folder, an installed prefix, both,
// or neither.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void layouts_data()
    {
        QTest::addColumn<QString>("bin");         // the program's folder, under the temporary one
        QTest::addColumn<QStringList>("folders"); // made beside it
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("data");        // where the icon and help pages are; {top}, {cwd}
        QTest::addColumn<QString>("runner");      // where RUN.exe is

        QTest::newRow("build folder: resources beside the program")
            << "bin" << QStringList{"bin/resources"} << "not installed" << "{top}/bin/resources"
            << "{top}/bin/resources";
        QTest::newRow("installed prefix: data in share/brelk, the runner in libexec/brelk")
            << "bin" << QStringList{"share/brelk", "libexec/brelk"} << "installed" << "{top}/share/brelk"
            << "{top}/libexec/brelk";
        QTest::newRow("a prefix elsewhere, deeper")
            << "opt/x/bin" << QStringList{"opt/x/share/brelk"} << "installed" << "{top}/opt/x/share/brelk"
            << "{top}/opt/x/libexec/brelk";
        QTest::newRow("resources beside the program win over an installed prefix")
            << "bin" << QStringList{"bin/resources", "share/brelk"} << "not installed" << "{top}/bin/resources"
            << "{top}/bin/resources";
        QTest::newRow("neither: the working directory")
            << "bin" << QStringList{"libexec/brelk"} << "not installed" << "{cwd}" << "{cwd}";
    }

    void layouts()
    {
        QFETCH(QString, bin);
        QFETCH(QStringList, folders);
        QFETCH(QString, installed);
        QFETCH(QString, data);
        QFETCH(QString, runner);

        QTemporaryDir top, cwd;
        QVERIFY(top.isValid() && cwd.isValid());
        QVERIFY(QDir(top.path()).mkpath(bin));
        for (const QString &folder : folders)
            QVERIFY(QDir(top.path()).mkpath(folder));
        const QString program = top.filePath(bin + QStringLiteral("/probe"));
        QVERIFY(QFile::copy(QStringLiteral(BRELK_RESOURCE_PROBE), program));

        const QStringList names{"Brelk.png", "About Brelk.txt", "Brelk.txt", "RUN.exe"};
        QProcess probe;
        probe.setWorkingDirectory(cwd.path());
        probe.start(program, names);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);

        const auto place = [&](QString where, const QString &name) {
            return where.replace(QStringLiteral("{top}"), top.path()).replace(QStringLiteral("{cwd}"), cwd.path()) +
                   QLatin1Char('/') + name;
        };
        QStringList expected{installed};
        for (const QString &name : names)
            expected << place(name == QLatin1String("RUN.exe") ? runner : data, name);
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    }
};

QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
