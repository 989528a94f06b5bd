#include "runsession.h"

#include "platform.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Output arrives in bursts; the window is brought up to date at this pace.
constexpr int FlushIntervalMs = 40;
// The most characters shown in one turn of the event loop, so that keys and
// Stop never wait long behind a program that floods its output.
constexpr qsizetype FlushMostCharacters = 16 * 1024;
// Output is read from the runner in pieces of this size, one per turn, and
// no more while this much waits to be shown: a program that prints faster
// than the window shows waits in its writes instead of taking the processor
// from the editor.
constexpr qsizetype ReadBytes = 64 * 1024;
constexpr qsizetype WaitingLimit = 4 * FlushMostCharacters;
constexpr int MemoryCheckIntervalMs = 100;
constexpr qsizetype EchoHeldLimit = 1 << 20;

QSet<RunSession *> &sessions()
{
    static QSet<RunSession *> all;
    return all;
}

// Resident and swapped memory of a process, in bytes, or -1.
qint64 memory_of(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    qint64 kilobytes = 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:") || line.startsWith("VmSwap:"))
            kilobytes += line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return kilobytes * 1024;
}

// Whether a thread of the process is blocked reading its standard input,
// as the kernel tells for each thread: the number of the system call it is
// in and that call's first argument, the file descriptor.
bool reads_standard_input(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QString reading = QStringLiteral("%1 0x0 ").arg(SYS_read);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile call(tasks + QLatin1Char('/') + task + QStringLiteral("/syscall"));
        if (call.open(QIODevice::ReadOnly) && QString::fromLatin1(call.readAll()).startsWith(reading))
            return true;
    }
    return false;
}

} // namespace

RunSession::RunSession(Platform &platform, QObject *parent) : QObject(parent), m_platform(platform)
{
    sessions().insert(this);
    m_flushTimer.setInterval(FlushIntervalMs);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &RunSession::flushOutput);
    m_memoryTimer.setInterval(MemoryCheckIntervalMs);
    connect(&m_memoryTimer, &QTimer::timeout, this, &RunSession::checkMemory);
    connect(&m_memoryTimer, &QTimer::timeout, this, &RunSession::checkWaiting);
    connect(&m_process, &QProcess::finished, this, &RunSession::onFinished);
    connect(&m_process, &QProcess::errorOccurred, this, &RunSession::onError);
}

RunSession::~RunSession()
{
    sessions().remove(this);
    if (m_running) {
        disconnect(&m_process, nullptr, this, nullptr);
        killGroup();
        m_process.waitForFinished(1000);
    }
    closeOutput();
}

void RunSession::closeOutput()
{
    delete m_outputNotifier;
    m_outputNotifier = nullptr;
    if (m_outputFd >= 0)
        ::close(m_outputFd);
    m_outputFd = -1;
}

void RunSession::stopAll()
{
    for (RunSession *session : sessions())
        session->stop();
}

void RunSession::start(const QString &program, const QString &argument)
{
    m_program = program;
    m_memoryLimit = m_platform.runMemoryLimit();
    m_process.setStandardErrorFile(QProcess::nullDevice());
    // The output comes through a pipe of our own, read at the window's pace.
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        RunEnd end;
        end.kind = RunEnd::Kind::Failed;
        end.failureKind = QStringLiteral("RunnerStartError");
        end.failure = QStringLiteral("cannot start the runner \"%1\": %2")
                          .arg(program, QString::fromLocal8Bit(std::strerror(errno)));
        m_running = true;
        finish(end, RunOutput::Until::Stopped);
        return;
    }
    m_process.setStandardOutputFile(QProcess::nullDevice());
    const int outputWriter = pipeFds[1];
    const pid_t editor = getpid();
    m_process.setChildProcessModifier([editor, outputWriter] {
        if (::dup2(outputWriter, STDOUT_FILENO) < 0)
            _exit(127);
        // A group of its own: stopping the run ends whatever it started.
        setpgid(0, 0);
        // Never outlive the editor, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != editor)
            _exit(127);
    });
    m_running = true;
    m_outputFd = pipeFds[0];
    ::fcntl(m_outputFd, F_SETFL, ::fcntl(m_outputFd, F_GETFL) | O_NONBLOCK);
    m_outputNotifier = new QSocketNotifier(m_outputFd, QSocketNotifier::Read, this);
    connect(m_outputNotifier, &QSocketNotifier::activated, this, [this] { readOutput(ReadBytes); });
    m_platform.startProcess(m_process, program, QStringList{argument});
    // The runner has its copy of the writing end now (or never will).
    ::close(outputWriter);
    if (m_running && m_process.state() != QProcess::NotRunning) {
        m_pid = m_process.processId();
        m_memoryTimer.start();
    }
}

void RunSession::stop()
{
    if (!m_running)
        return;
    m_stopRequested = true;
    killGroup();
}

void RunSession::sendInput(const QByteArray &bytes)
{
    // Written while the runner starts too: the process keeps it until then.
    if (m_running && !m_inputEnded && m_process.state() != QProcess::NotRunning)
        m_process.write(bytes);
}

void RunSession::endInput()
{
    if (m_inputEnded)
        return;
    m_inputEnded = true;
    // What was written before still reaches the program; then its input ends.
    m_process.closeWriteChannel();
}

void RunSession::checkWaiting()
{
    if (!m_running || m_pid <= 0 || m_inputWanted)
        return;
    if (reads_standard_input(m_pid)) {
        m_inputWanted = true;
        emit inputWanted();
    }
}

void RunSession::killGroup()
{
    if (m_pid > 0) {
        ::kill(-static_cast<pid_t>(m_pid), SIGKILL);
        ::kill(static_cast<pid_t>(m_pid), SIGKILL);
    }
}

void RunSession::checkMemory()
{
    if (!m_running || m_pid <= 0 || m_outOfMemory)
        return;
    if (memory_of(m_pid) > m_memoryLimit) {
        m_outOfMemory = true;
        killGroup();
    }
}

// Reads at most `most` bytes of output, or all there is for a negative
// `most`, without waiting.
void RunSession::readOutput(qsizetype most)
{
    if (m_outputFd < 0)
        return;
    QByteArray bytes;
    char buffer[ReadBytes];
    while (most < 0 || bytes.size() < most) {
        const ssize_t n = ::read(m_outputFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // At its end (no writer is left) the pipe stays readable for ever.
            if (n == 0) {
                m_outputEnded = true;
                if (m_outputNotifier)
                    m_outputNotifier->setEnabled(false);
            }
            break;
        }
        bytes.append(buffer, n);
        if (most >= 0)
            break;
    }
    if (bytes.isEmpty())
        return;
    m_output.feed(bytes);
    echo(bytes);
    if (m_output.waiting() >= WaitingLimit && m_outputNotifier)
        m_outputNotifier->setEnabled(false);
    if (!m_flushTimer.isActive())
        m_flushTimer.start(FlushIntervalMs);
}

void RunSession::flushOutput()
{
    const RunOutput::Piece piece = m_output.take(RunOutput::Until::Running, FlushMostCharacters);
    if (piece.clear || piece.dropped || !piece.text.isEmpty())
        emit output(piece);
    // The rest in the next turn, after the events waiting meanwhile.
    if (m_output.more())
        m_flushTimer.start(0);
    if (m_running && m_outputNotifier && m_output.waiting() < WaitingLimit && !m_outputEnded)
        m_outputNotifier->setEnabled(true);
}

void RunSession::echo(const QByteArray &bytes)
{
    if (m_echoStreaming) {
        writeEcho(bytes);
        return;
    }
    m_echoHeld += bytes;
    if (m_echoHeld.size() > EchoHeldLimit) {
        m_echoStreaming = true;
        writeEcho(m_echoHeld);
        m_echoHeld.clear();
    }
}

void RunSession::writeEcho(const QByteArray &bytes)
{
    const size_t written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    if (written != static_cast<size_t>(bytes.size()) || std::fflush(stdout) != 0)
        m_echoFailed = true;
}

void RunSession::onError(QProcess::ProcessError error)
{
    if (error != QProcess::FailedToStart || !m_running)
        return;
    RunEnd end;
    end.kind = RunEnd::Kind::Failed;
    end.failureKind = QStringLiteral("RunnerStartError");
    end.failure = QStringLiteral("cannot start the runner \"%1\": %2").arg(m_program, m_process.errorString());
    finish(end, RunOutput::Until::Stopped);
}

void RunSession::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // What the runner wrote before it ended; a process it started and left
    // behind may hold the pipe open, so this reads only what is there.
    readOutput(-1);
    RunEnd end;
    RunOutput::Until until = RunOutput::Until::Stopped;
    if (m_outOfMemory) {
        end.kind = RunEnd::Kind::OutOfMemory;
    } else if (m_stopRequested) {
        end.kind = RunEnd::Kind::Stopped;
    } else if (status == QProcess::CrashExit || exitCode != 0) {
        end.kind = RunEnd::Kind::Failed;
        end.failureKind = QStringLiteral("RunnerError");
        end.failure = status == QProcess::CrashExit
            ? QStringLiteral("the runner \"%1\" crashed").arg(m_program)
            : QStringLiteral("the runner \"%1\" ended with exit status %2").arg(m_program).arg(exitCode);
    } else {
        until = RunOutput::Until::Ended;
    }
    finish(end, until);
}

void RunSession::finish(RunEnd end, RunOutput::Until until)
{
    if (!m_running)
        return;
    m_running = false;
    m_flushTimer.stop();
    m_memoryTimer.stop();
    closeOutput();

    RunOutput::Piece last = m_output.take(until);
    if (until == RunOutput::Until::Ended && !m_output.valid()) {
        end.kind = RunEnd::Kind::Failed;
        end.failureKind = QStringLiteral("DecodeError");
        end.failure = QStringLiteral("the output of the runner \"%1\" is not valid UTF-8").arg(m_program);
    }

    // A failed run echoes nothing more; any other ends its echo with a line end.
    if (end.kind != RunEnd::Kind::Failed) {
        writeEcho(m_echoHeld + '\n');
        m_echoHeld.clear();
    }
    end.echoFailed = m_echoFailed;

    if (end.kind != RunEnd::Kind::Failed && (last.clear || last.dropped || last.retract || !last.text.isEmpty()))
        emit output(last);
    emit ended(end);
}
