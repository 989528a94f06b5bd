#include "runoutput.h"

#include "text.h"

#include <array>

namespace {

const QLatin1StringView Home("\x1b[H");
const std::array<QLatin1StringView, 2> Clears{QLatin1StringView("\x1b[2J"), QLatin1StringView("\x1b[3J")};
const QChar Escape(0x1b);

// Bytes at the end of `bytes` that begin a character not yet complete.
qsizetype unfinished_tail(const QByteArray &bytes)
{
    const qsizetype n = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
        const auto byte = static_cast<unsigned char>(bytes.at(n - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// Where an escape sequence that may still become a known one starts at the
// end of `text`, or the size of `text` when there is none.
qsizetype unfinished_escape(const QString &text)
{
    const qsizetype escape = text.lastIndexOf(Escape);
    if (escape < 0 || text.size() - escape >= 4)
        return text.size();
    const QStringView tail = QStringView(text).mid(escape);
    if (Home.startsWith(tail) && tail.size() < Home.size())
        return escape;
    for (const QLatin1StringView clear : Clears)
        if (clear.startsWith(tail))
            return escape;
    return text.size();
}

int code_points(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    return count;
}

} // namespace

RunOutput::Piece apply_clearing(const QString &text)
{
    RunOutput::Piece piece;
    qsizetype from = 0;
    for (const QLatin1StringView clear : Clears) {
        const qsizetype at = text.lastIndexOf(clear);
        if (at >= 0 && at + clear.size() > from) {
            piece.clear = true;
            from = at + clear.size();
        }
    }
    piece.text = text.mid(from);
    piece.text.remove(Home);
    return piece;
}

RunOutput::RunOutput(qsizetype keep) : m_keep(keep) {}

void RunOutput::feed(const QByteArray &bytes)
{
    m_undecoded += bytes;
    const qsizetype complete = m_undecoded.size() - unfinished_tail(m_undecoded);
    const QByteArray whole = m_undecoded.left(complete);
    m_undecoded.remove(0, complete);

    if (const auto text = decode_utf8(whole)) {
        m_pending += *text;
    } else {
        // Shown as best it can be while the runner works; the run fails at its end.
        m_valid = false;
        m_pending += QString::fromUtf8(whole);
    }
    if (m_pending.size() > m_keep) {
        m_pending.remove(0, m_pending.size() - m_keep);
        m_dropped = true;
    }
}

// The characters at the end of `text` that could still become the runner's
// end mark once more arrives: its own zero-width spaces, up to three.
qsizetype RunOutput::heldBack(const QString &text)
{
    qsizetype held = 0;
    while (held < EndMarkLength && held < text.size() &&
           text.at(text.size() - 1 - held) == QChar(EndMarkCharacter))
        ++held;
    return held;
}

bool RunOutput::more() const
{
    return unfinished_escape(m_pending.left(m_pending.size() - heldBack(m_pending))) > 0;
}

RunOutput::Piece RunOutput::take(Until until, qsizetype most)
{
    qsizetype end = m_pending.size();
    qsizetype retract = 0;
    if (until == Until::Running) {
        end -= heldBack(m_pending);
        if (most >= 0 && end > most) {
            end = most;
            if (end > 0 && m_pending.at(end - 1).isHighSurrogate())
                --end;
        }
        end = unfinished_escape(m_pending.left(end));
    } else {
        if (!m_undecoded.isEmpty())
            m_valid = false; // a character cut off by the end of the output
        if (until == Until::Ended) {
            // The end mark is the last three characters of the whole output,
            // some of which may have been shown already.
            end = drop_last_code_points(m_pending, EndMarkLength).size();
            if (end == 0) {
                const int left = EndMarkLength - code_points(m_pending);
                retract = m_shownTail.size() - drop_last_code_points(m_shownTail, left).size();
            }
        }
    }

    Piece piece = apply_clearing(m_pending.left(end));
    piece.dropped = m_dropped && !piece.clear;
    m_dropped = false;
    m_pending.remove(0, until == Until::Running ? end : m_pending.size());
    if (piece.clear) {
        retract = 0;
        m_shownTail.clear();
    }
    // The window makes one line break of a carriage return and line feed.
    const QString retracted = m_shownTail.right(retract);
    piece.retract = retracted.size() - retracted.count(QLatin1String("\r\n"));
    m_shownTail.chop(retract);

    // Enough characters to take back a whole end mark of four-byte characters.
    m_shownTail = (m_shownTail + piece.text).right(2 * EndMarkLength);
    return piece;
}
