#pragma once

#include <QByteArray>
#include <QString>

// The runner's standard output turned into text for the run window while it
// arrives. The last three characters of the output are its end mark: while
// the runner works only a tail that could still be the runner's own end mark
// is held back, so that a question is seen before the program waits for its
// answer, and at the end the characters shown too early are taken back.
// An escape sequence cut off by the end of what has arrived is held back
// too. The clearing sequences that CLEAR writes empty the window;
// cursor-home is dropped. Only the latest `keep` characters are kept when
// the window cannot show them as fast as they come.
class RunOutput {
public:
    static constexpr int EndMarkLength = 3;
    // The end mark the runner writes: three zero-width spaces.
    static constexpr char16_t EndMarkCharacter = 0x200B;

    explicit RunOutput(qsizetype keep);

    // What is ready for the window since the last take.
    struct Piece {
        bool clear = false;   // empty the window before adding `text`
        bool dropped = false; // output was dropped before `text` to keep memory bounded
        // Remove this many characters of output shown before `text`, as the
        // window counts them (a carriage return and line feed are one).
        qsizetype retract = 0;
        QString text;
    };

    // How much of what arrived may be shown.
    enum class Until {
        Running, // all but the held-back characters
        Ended,   // all but the end mark
        Stopped, // everything: a stopped runner wrote no end mark
    };

    void feed(const QByteArray &bytes);
    // At most `most` characters while running, so that one piece is never
    // too large to show at once; more() tells whether some are left.
    Piece take(Until until, qsizetype most = -1);
    bool more() const;
    // How many characters wait to be taken.
    qsizetype waiting() const { return m_pending.size(); }

    // False once the bytes were not valid UTF-8, including a sequence cut
    // off at the end (known once take has been called with Ended).
    bool valid() const { return m_valid; }

private:
    static qsizetype heldBack(const QString &text);

    qsizetype m_keep;
    QByteArray m_undecoded; // the start of a character whose other bytes have not arrived
    QString m_pending;      // decoded, not taken
    QString m_shownTail;    // the last characters taken, which the end mark may take back
    bool m_dropped = false;
    bool m_valid = true;
};

// Where the clearing sequences leave `text`: whether one occurred, and what
// follows the last of them with cursor-home sequences removed.
RunOutput::Piece apply_clearing(const QString &text);
