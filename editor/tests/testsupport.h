#pragma once

// Shared by the editor's Qt tests: a platform that answers the dialogs as the
// test says and records what the editor asked for, and small file helpers.

#include "platform.h"
#include "runwindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QAbstractTextDocumentLayout>
#include <QProcess>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

class FakePlatform : public Platform {
public:
    explicit FakePlatform(QString resources) : resourceDir(std::move(resources)) {}

    QString resourceDir;
    QString openAnswer; // what the dialogs return; empty means cancelled
    QString saveAnswer;
    SaveChoice saveChoice = SaveChoice::Discard; // the answer to "save the changes first?"
    qint64 memoryLimit = qint64(1) << 40;
    QString lastFilters;
    QStringList calls;
    QStringList failures; // the texts of the message boxes shown
    bool installed = false; // whether the resource folder counts as an installed package's
    bool offerAnswer = false; // the answer to "save it as a program of your own?"
    QStringList offers; // what each such offer said, reason and question

    QString resourcePath(const QString &relative_path) const override
    {
        return resourceDir + QLatin1Char('/') + relative_path;
    }
    bool resourcesInstalled() const override { return installed; }
    bool offerSaveAs(QWidget *, const QString &why, const QString &question) override
    {
        calls << QStringLiteral("offer save as");
        offers << why + QLatin1Char(' ') + question;
        return offerAnswer;
    }
    QString openFileName(QWidget *, const QString &filters) override
    {
        calls << QStringLiteral("open dialog");
        lastFilters = filters;
        return openAnswer;
    }
    QString saveFileName(QWidget *, const QString &filters) override
    {
        calls << QStringLiteral("save dialog");
        lastFilters = filters;
        return saveAnswer;
    }
    SaveChoice askToSave(QWidget *, const QString &) override
    {
        calls << QStringLiteral("ask");
        return saveChoice;
    }
    void showFailure(QWidget *, const QString &text, bool) override
    {
        calls << QStringLiteral("failure");
        failures << text;
    }
    bool startDetached(const QString &program) override
    {
        calls << QStringLiteral("new ") + program;
        return true;
    }
    // Real processes: the stand-in runners are small scripts.
    void startProcess(QProcess &process, const QString &program, const QStringList &arguments) override
    {
        calls << QStringLiteral("run ") + program;
        Platform::startProcess(process, program, arguments);
    }
    qint64 runMemoryLimit() const override { return memoryLimit; }
    void exitProcess(int status) override { calls << QStringLiteral("exit %1").arg(status); }
};

inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A resource folder with the icon and the two help pages from the sources.
inline bool makeResourceFolder(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (const char *name : {"Brelk.png", "About Brelk.txt", "Brelk.txt"}) {
        const QString source = QStringLiteral(BRELK_RESOURCE_SOURCES "/") + QLatin1String(name);
        if (!QFile::copy(source, folder + QLatin1Char('/') + QLatin1String(name)))
            return false;
    }
    return true;
}

// The text area shows `lines` lines of `columns` characters, even of the
// widest glyphs: each such line stays on one row and the last one is in
// view, while one character more wraps and one line more falls out of view.
// The area fills its window below the menu bar. The area must be shown.
inline void verifyTextAreaCapacity(QPlainTextEdit *area, int lines, int columns)
{
    const auto rowsOf = [](const QTextBlock &block) { return block.layout()->lineCount(); };
    const auto lastLineVisible = [area] {
        QTextCursor end(area->document());
        end.movePosition(QTextCursor::End);
        return area->cursorRect(end).bottom() < area->viewport()->height();
    };
    for (const QChar glyph : {QLatin1Char('W'), QLatin1Char('@'), QLatin1Char('m')}) {
        const QString line(columns, glyph);
        area->setPlainText(QStringList(lines, line).join(QLatin1Char('\n')));
        QCoreApplication::processEvents();
        for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next())
            QCOMPARE(rowsOf(b), 1);
        QVERIFY(lastLineVisible());

        area->setPlainText(QStringList(lines + 1, line).join(QLatin1Char('\n')));
        QCoreApplication::processEvents();
        QVERIFY(!lastLineVisible());

        area->setPlainText(line + glyph);
        QCoreApplication::processEvents();
        QCOMPARE(rowsOf(area->document()->begin()), 2);
    }

    // The whole area lies inside its window and fills it up to the bottom
    // and the right edge.
    QWidget *window = area->window();
    const QRect inWindow(area->mapTo(window, QPoint(0, 0)), area->size());
    QVERIFY(window->rect().contains(inWindow));
    QCOMPARE(inWindow.right(), window->rect().right());
    QCOMPARE(inWindow.bottom(), window->rect().bottom());
    area->clear();
}

// A key that types one character, also one that QTest has no key for.
inline void typeCharacter(QWidget *widget, QChar c)
{
    QKeyEvent press(QEvent::KeyPress, c.isLetterOrNumber() && c.unicode() < 0x80 ? int(c.toUpper().unicode()) : 0,
                    Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, press.key(), Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
}

// The border of a text area below its last line: no part of a further line
// shows there, at the top of the text or scrolled down, and a click in it
// puts the cursor on the last line in view.
inline void verifyTextAreaBorder(QPlainTextEdit *area, int lines)
{
    const auto lineHeight = [area] {
        const QTextBlock first = area->document()->firstBlock();
        return area->document()->documentLayout()->blockBoundingRect(first).height();
    };
    QStringList numbered;
    for (int i = 0; i < lines + 10; ++i)
        numbered << QString::number(i);
    area->setPlainText(numbered.join(QLatin1Char('\n')));
    QCoreApplication::processEvents();
    QCOMPARE(area->viewport()->height(), qRound(lines * lineHeight()));
    const QPoint belowTheText(area->width() / 2, area->height() - 3);
    QVERIFY(belowTheText.y() > area->viewport()->geometry().bottom());

    QTest::mouseClick(area, Qt::LeftButton, {}, belowTheText);
    QCOMPARE(area->textCursor().blockNumber(), lines - 1);

    // Scrolled down by a few lines, the view still ends with a whole line.
    area->verticalScrollBar()->setValue(5);
    QCoreApplication::processEvents();
    QTest::mouseClick(area, Qt::LeftButton, {}, belowTheText);
    QCOMPARE(area->textCursor().blockNumber(), lines - 1 + 5);
    const QTextBlock last = area->document()->findBlockByNumber(lines - 1 + 5);
    QCOMPARE(qRound(area->cursorRect(QTextCursor(last)).top() + lineHeight()), area->viewport()->height());

    // With fewer lines than the area holds, the last line of the text.
    area->setPlainText(QStringLiteral("one\ntwo\nthree"));
    QCoreApplication::processEvents();
    QTest::mouseClick(area, Qt::LeftButton, {}, belowTheText);
    QCOMPARE(area->textCursor().blockNumber(), 2);
    area->clear();
}

inline QList<RunWindow *> runWindows()
{
    QList<RunWindow *> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *run = qobject_cast<RunWindow *>(w))
            windows << run;
    return windows;
}

// Waits until no run is going on any more; false after `ms` milliseconds.
inline bool waitForRuns(int ms = 30000)
{
    return QTest::qWaitFor(
        [] {
            for (RunWindow *w : runWindows())
                if (w->isRunning())
                    return false;
            return true;
        },
        ms);
}

// Whether a process is alive: it exists and is not a zombie waiting for a
// parent to collect it.
inline bool alive(int pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) != "Z";
}

// Immutable files and folders: even root cannot write them, nor create
// files in them. False where the file system does not support it.
inline bool setImmutable(const QString &path, bool on)
{
    return QProcess::execute(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}

// Everything this process writes to its standard output meanwhile.
class StdoutCapture {
public:
    StdoutCapture()
    {
        file.open();
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        dup2(file.handle(), STDOUT_FILENO);
    }
    QByteArray finish()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        file.seek(0);
        return file.readAll();
    }

private:
    QTemporaryFile file;
    int saved = -1;
};

// Sends this process's standard output to the null device meanwhile.
class StdoutDiscarded {
public:
    StdoutDiscarded()
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~StdoutDiscarded()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    StdoutDiscarded(const StdoutDiscarded &) = delete;
    StdoutDiscarded &operator=(const StdoutDiscarded &) = delete;

private:
    int saved = -1;
};
