#include "runwindow.h"

#include "platform.h"
#include "runsession.h"
#include "text.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

RunWindow::RunWindow()
    : QWidget(nullptr), textare2(make_text_area(44, 81, QSize(650, 700), this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The keyboard stays where the user was typing; a click brings the
    // window the keys that stop the program.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(650, 700);
    setWindowTitle(QStringLiteral("Brelk_RUN.Brelk"));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(textare2, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    textare2->installEventFilter(this);
}

RunWindow::~RunWindow()
{
    // The session goes with the window and ends its runner.
    delete m_session;
}

QString RunWindow::stoppedLine()
{
    return QStringLiteral("[The program was stopped.]");
}

QString RunWindow::outOfMemoryLine(qint64 limit)
{
    return QStringLiteral("[Out of memory: the program used more than %1 MB and was stopped.]").arg(limit >> 20);
}

QString RunWindow::droppedLine()
{
    return QStringLiteral("[Earlier output is not shown: this window keeps only the latest output.]");
}

RunSession *RunWindow::newRun(Platform &platform)
{
    delete m_session;
    m_session = new RunSession(platform);
    m_memoryLimit = platform.runMemoryLimit();
    // Output coming in is not an edit to undo; keeping it as one would hold
    // every character a long run ever printed.
    textare2->document()->setUndoRedoEnabled(false);
    connect(m_session, &RunSession::output, this, &RunWindow::showOutput);
    connect(m_session, &RunSession::ended, this, &RunWindow::onEnded);
    return m_session;
}

bool RunWindow::isRunning() const
{
    return m_session && m_session->isRunning();
}

void RunWindow::stop()
{
    if (m_session)
        m_session->stop();
}

// Esc and Ctrl+C stop a running program; once it has ended they do what
// they do in any text area (Ctrl+C copies).
bool RunWindow::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && isRunning()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers modifiers =
            key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
        const bool escape = key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
        const bool interrupt = key->key() == Qt::Key_C && modifiers == Qt::ControlModifier;
        if (escape || interrupt) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                stop();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RunWindow::closeEvent(QCloseEvent *event)
{
    stop();
    event->accept();
}

void RunWindow::showOutput(const RunOutput::Piece &piece)
{
    const QScrollBar *bar = textare2->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    if (piece.clear) {
        textare2->clear();
        m_droppedNotice = false;
    }
    if (piece.dropped && !m_droppedNotice) {
        QTextCursor start(textare2->document());
        start.insertText(droppedLine() + QLatin1Char('\n'));
        m_droppedNotice = true;
    }
    append_text(textare2, piece.text);
    trim();
    if (following)
        scrollToEnd();
}

// Keeps the window's text within bounds by dropping its oldest lines.
void RunWindow::trim()
{
    QTextDocument *document = textare2->document();
    if (document->characterCount() <= RunSession::KeptCharacters)
        return;
    QTextCursor cursor(document);
    if (m_droppedNotice)
        cursor.movePosition(QTextCursor::NextBlock);
    const int from = cursor.position();
    const int excess = document->characterCount() - static_cast<int>(RunSession::KeptCharacters) / 2;
    QTextBlock last = document->findBlock(from + excess);
    const int to = last.next().isValid() ? last.next().position() : from + excess;
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!m_droppedNotice) {
        QTextCursor(document).insertText(droppedLine() + QLatin1Char('\n'));
        m_droppedNotice = true;
    }
}

void RunWindow::onEnded(const RunEnd &end)
{
    switch (end.kind) {
    case RunEnd::Kind::Finished:
        break;
    case RunEnd::Kind::Failed:
        // A failed run shows nothing; the failure report tells what happened.
        textare2->clear();
        break;
    case RunEnd::Kind::Stopped:
        addLine(stoppedLine());
        break;
    case RunEnd::Kind::OutOfMemory:
        addLine(outOfMemoryLine(m_memoryLimit));
        break;
    }
    // The end of the output is where an error report stands.
    scrollToEnd();
    textare2->document()->setUndoRedoEnabled(true);
}

void RunWindow::addLine(const QString &line)
{
    // On a line of its own: the output may end without a line end.
    const bool atLineStart = textare2->document()->lastBlock().text().isEmpty();
    append_text(textare2, (atLineStart ? QString() : QStringLiteral("\n")) + line + QLatin1Char('\n'));
}

void RunWindow::scrollToEnd()
{
    QScrollBar *bar = textare2->verticalScrollBar();
    bar->setValue(bar->maximum());
}
