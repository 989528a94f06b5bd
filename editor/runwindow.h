#pragma once

#include "runoutput.h"

#include <QColor>
#include <QList>
#include <QTextCursor>
#include <QWidget>

class Platform;
class QKeyEvent;
class QPlainTextEdit;
class RunSession;
struct RunEnd;

// The window that shows what one Run prints, as it prints it. It has no
// menu; while the program runs, Esc or Ctrl+C in it, or closing it, stops
// the program. It is otherwise independent of every other window.
//
// While the program runs the window is its console: a line typed at the end
// of the output goes to the program's standard input when Enter is pressed
// and stays where it was typed, in a colour of its own. What the program
// printed and the lines already sent cannot be changed; Backspace edits the
// line not yet sent, and Ctrl+D on an empty line ends the program's input.
// Once the program has ended the window is a plain text area again.
class RunWindow : public QWidget {
    Q_OBJECT
public:
    RunWindow();
    ~RunWindow() override;

    QPlainTextEdit *const textare2;

    // The run whose output this window shows, ready to be started.
    RunSession *newRun(Platform &platform);
    RunSession *session() const { return m_session; }
    bool isRunning() const;
    void stop();

    // The line added when the user stops a run.
    static QString stoppedLine();
    // The line added when a run is stopped for its memory.
    static QString outOfMemoryLine(qint64 limit);
    // The first line of a window that shows only the latest output.
    static QString droppedLine();
    // The title while the program runs, and once it has ended on its own.
    static QString runningTitle();
    static QString finishedTitle();
    // The colour of the text the user typed for the program.
    static QColor typedColour();

    // The line typed but not yet sent.
    QString unsentLine() const;
    // Types the text as if from the keyboard: each line feed sends a line.
    void typeText(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool handleRunningKey(QKeyEvent *key);
    void sendLine();
    void eraseLastTyped();
    void retractOutput(qsizetype count);
    void rememberOutputTail(int from);
    void showOutput(const RunOutput::Piece &piece);
    void onEnded(const RunEnd &end);
    void addLine(const QString &line);
    void trim();
    void scrollToEnd();

    RunSession *m_session = nullptr;
    // Where the line not yet sent begins; output is shown before it.
    QTextCursor m_inputStart;
    // The last characters of output shown, one selection each, which the
    // end of the run may take back.
    QList<QTextCursor> m_outputTail;
    qint64 m_memoryLimit = 0;
    bool m_droppedNotice = false;
};
