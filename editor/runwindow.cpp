#include "runwindow.h"

#include "platform.h"
#include "runsession.h"
#include "text.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>

namespace {

// The window drops its oldest output this many characters beyond what it
// must: often enough that no single trim holds up the keys for long.
constexpr int TrimStep = 16 * 1024;

QTextCharFormat typed_format()
{
    QTextCharFormat format;
    format.setForeground(RunWindow::typedColour());
    return format;
}

// The modifiers that make a key a command rather than a character.
bool is_command(const QKeyEvent *key)
{
    return key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
}

bool is_typed_text(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!c.isPrint() && c != QLatin1Char('\t'))
            return false;
    return true;
}

} // namespace

RunWindow::RunWindow()
    : QWidget(nullptr), textare2(make_text_area(44, 81, QSize(650, 700), this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The keyboard stays where the user was typing; a click brings the
    // window the keys that stop the program.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(650, 700);
    setWindowTitle(runningTitle());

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

QString RunWindow::runningTitle()
{
    return QStringLiteral("Brelk_RUN.Brelk");
}

QString RunWindow::finishedTitle()
{
    return QStringLiteral("Brelk_RUN.Brelk (finished)");
}

QColor RunWindow::typedColour()
{
    return QColor(0x00, 0x5f, 0xd7);
}

RunSession *RunWindow::newRun(Platform &platform)
{
    delete m_session;
    m_session = new RunSession(platform);
    m_memoryLimit = platform.runMemoryLimit();
    // Output coming in is not an edit to undo; keeping it as one would hold
    // every character a long run ever printed.
    textare2->document()->setUndoRedoEnabled(false);
    // Nothing changes the text but the output and the line being typed,
    // which the key handling below inserts; moving and selecting still work.
    textare2->setReadOnly(true);
    textare2->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_inputStart = QTextCursor(textare2->document());
    m_inputStart.movePosition(QTextCursor::End);
    m_outputTail.clear();
    setWindowTitle(runningTitle());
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
        auto *key = static_cast<QKeyEvent *>(event);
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
        if (event->type() == QEvent::KeyPress && handleRunningKey(key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The keys that type the program's input, as a terminal takes them: true
// when the key was used. Keys that move or select go to the text area.
bool RunWindow::handleRunningKey(QKeyEvent *key)
{
    const Qt::KeyboardModifiers modifiers =
        key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->matches(QKeySequence::Paste)) {
        typeText(QApplication::clipboard()->text());
        return true;
    }
    if (key->key() == Qt::Key_D && modifiers == Qt::ControlModifier) {
        if (unsentLine().isEmpty())
            m_session->endInput();
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !is_command(key)) {
        typeText(QStringLiteral("\n"));
        return true;
    }
    if (key->key() == Qt::Key_Backspace && !is_command(key)) {
        eraseLastTyped();
        return true;
    }
    if (!is_command(key) && is_typed_text(key->text())) {
        typeText(key->text());
        return true;
    }
    return false;
}

QString RunWindow::unsentLine() const
{
    if (m_inputStart.isNull())
        return QString();
    QTextCursor line(m_inputStart);
    line.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    return line.selectedText();
}

void RunWindow::typeText(const QString &text)
{
    if (!isRunning() || m_session->inputEnded())
        return;
    // Pasted text may come with any line endings; each line is sent.
    const QString lines = to_line_feeds(text);
    QTextCursor end(textare2->document());
    end.movePosition(QTextCursor::End);
    qsizetype from = 0;
    while (from < lines.size()) {
        const qsizetype feed = lines.indexOf(QLatin1Char('\n'), from);
        const QString part = lines.mid(from, feed < 0 ? -1 : feed - from);
        // Typing at the end leaves the line's start where it was.
        const int lineStart = m_inputStart.position();
        end.insertText(part, typed_format());
        m_inputStart.setPosition(lineStart);
        if (feed < 0)
            break;
        sendLine();
        end.movePosition(QTextCursor::End);
        from = feed + 1;
    }
    textare2->setTextCursor(end);
    scrollToEnd();
}

// Sends the line not yet sent, with its line feed, which stays in the
// window after it.
void RunWindow::sendLine()
{
    const QString line = unsentLine();
    QTextCursor end(textare2->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("\n"), typed_format());
    m_inputStart.movePosition(QTextCursor::End);
    m_session->sendInput((line + QLatin1Char('\n')).toUtf8());
}

void RunWindow::eraseLastTyped()
{
    if (unsentLine().isEmpty())
        return;
    QTextCursor end(textare2->document());
    end.movePosition(QTextCursor::End);
    end.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
    end.removeSelectedText();
    textare2->setTextCursor(end);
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
        // Everything above the line being typed goes.
        QTextCursor above(m_inputStart);
        above.movePosition(QTextCursor::Start, QTextCursor::KeepAnchor);
        above.removeSelectedText();
        m_droppedNotice = false;
    }
    retractOutput(piece.retract);
    if (piece.dropped && !m_droppedNotice) {
        QTextCursor start(textare2->document());
        start.insertText(droppedLine() + QLatin1Char('\n'), QTextCharFormat());
        m_droppedNotice = true;
    }
    // Output goes before the line being typed, which stays the last line.
    const int from = m_inputStart.position();
    m_inputStart.insertText(piece.text, QTextCharFormat());
    rememberOutputTail(from);
    trim();
    if (following)
        scrollToEnd();
}

// One selection for each of the last characters of output just shown.
void RunWindow::rememberOutputTail(int from)
{
    const qsizetype most = 2 * RunOutput::EndMarkLength;
    QList<QTextCursor> newest;
    for (int end = m_inputStart.position(); end > from && newest.size() < most;) {
        QTextCursor character(textare2->document());
        character.setPosition(end);
        character.movePosition(QTextCursor::PreviousCharacter);
        const int start = character.position();
        if (start == end)
            break;
        // Anchored at its start, and kept at its end when text is typed
        // right after it, so that the selection never grows.
        character.setPosition(end, QTextCursor::KeepAnchor);
        character.setKeepPositionOnInsert(true);
        newest.prepend(character);
        end = start;
    }
    m_outputTail += newest;
    if (m_outputTail.size() > most)
        m_outputTail.remove(0, m_outputTail.size() - most);
}

// Takes back the last `count` characters of output shown, leaving what
// the user typed in between.
void RunWindow::retractOutput(qsizetype count)
{
    while (count > 0 && !m_outputTail.isEmpty()) {
        QTextCursor character = m_outputTail.takeLast();
        count -= character.selectionEnd() - character.selectionStart();
        character.removeSelectedText();
    }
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
    const int excess = document->characterCount() - static_cast<int>(RunSession::KeptCharacters) + TrimStep;
    QTextBlock last = document->findBlock(from + excess);
    int to = last.next().isValid() ? last.next().position() : from + excess;
    // The line being typed is not output.
    if (!m_inputStart.isNull())
        to = std::min(to, m_inputStart.position());
    // As one edit, so that the cursor does not lay out the first line at
    // once: laying out the line that was the widest, now narrower, makes the
    // text area measure every line it holds, which held up keys and Stop
    // for a second or more.
    cursor.beginEditBlock();
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    if (!m_droppedNotice) {
        cursor.setPosition(0);
        cursor.insertText(droppedLine() + QLatin1Char('\n'), QTextCharFormat());
        m_droppedNotice = true;
    }
    cursor.endEditBlock();
}

void RunWindow::onEnded(const RunEnd &end)
{
    switch (end.kind) {
    case RunEnd::Kind::Finished:
        setWindowTitle(finishedTitle());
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
    m_outputTail.clear();
    textare2->setReadOnly(false);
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
