#pragma once

#include "runoutput.h"

#include <QWidget>

class Platform;
class QPlainTextEdit;
class RunSession;
struct RunEnd;

// The window that shows what one Run prints, as it prints it. It has no
// menu; while the program runs, Esc or Ctrl+C in it, or closing it, stops
// the program. It is otherwise independent of every other window.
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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showOutput(const RunOutput::Piece &piece);
    void onEnded(const RunEnd &end);
    void addLine(const QString &line);
    void trim();
    void scrollToEnd();

    RunSession *m_session = nullptr;
    qint64 m_memoryLimit = 0;
    bool m_droppedNotice = false;
};
