#pragma once

#include "runoutput.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

class Platform;
class QSocketNotifier;

// How a run ended.
struct RunEnd {
    enum class Kind {
        Finished,    // the runner ended with status 0 and valid UTF-8 output
        Failed,      // it could not start, crashed, ended with another status, or wrote bytes that are not UTF-8
        Stopped,     // the user stopped it
        OutOfMemory, // the editor stopped it for holding too much memory
    };
    Kind kind = Kind::Finished;
    QString failureKind; // for Failed: the kind of failure for the report
    QString failure;     // for Failed: what went wrong
    bool echoFailed = false;
};

// One run of the runner, from its start to its end, without blocking the
// event loop. The runner gets a process group of its own, so that stopping
// it ends every process it started, and it is killed when the editor dies.
// Its standard input is a pipe that takes what the user types. Its output is
// echoed to the editor's standard output (all at once at the end unless it
// is large) and handed on for the run window as it arrives, no faster than
// the window shows it.
class RunSession : public QObject {
    Q_OBJECT
public:
    RunSession(Platform &platform, QObject *parent = nullptr);
    ~RunSession() override;

    void start(const QString &program, const QString &argument);

    // Ends the runner and every process in its group at once.
    void stop();
    bool isRunning() const { return m_running; }

    // Stops every run of this process (the editor is ending).
    static void stopAll();

    // Sends typed text to the program's standard input; after endInput it
    // goes nowhere. The program meets the end of its input once it has read
    // what was sent before endInput.
    void sendInput(const QByteArray &bytes);
    void endInput();
    bool inputEnded() const { return m_inputEnded; }

    // The run window keeps this many characters of a run's output.
    static constexpr qsizetype KeptCharacters = 1 << 20;

signals:
    void output(const RunOutput::Piece &piece);
    void ended(const RunEnd &end);
    // The program waits for a line of input, for the first time in this run.
    void inputWanted();

private:
    void readOutput(qsizetype most);
    void closeOutput();
    void flushOutput();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void checkMemory();
    void checkWaiting();
    void killGroup();
    void echo(const QByteArray &bytes);
    void writeEcho(const QByteArray &bytes);
    void finish(RunEnd end, RunOutput::Until until);

    Platform &m_platform;
    QProcess m_process;
    int m_outputFd = -1; // the reading end of the runner's standard output
    QSocketNotifier *m_outputNotifier = nullptr;
    bool m_outputEnded = false;
    QString m_program;
    RunOutput m_output{KeptCharacters};
    QTimer m_flushTimer;
    QTimer m_memoryTimer;
    qint64 m_memoryLimit = 0;
    qint64 m_pid = 0;
    bool m_running = false;
    bool m_stopRequested = false;
    bool m_outOfMemory = false;
    bool m_inputEnded = false;
    bool m_inputWanted = false;

    // The echo waits for the end, so that a failed run echoes nothing,
    // until it grows too large to hold.
    QByteArray m_echoHeld;
    bool m_echoStreaming = false;
    bool m_echoFailed = false;
};
