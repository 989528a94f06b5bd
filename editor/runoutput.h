#pragma once

#include <QByteArray>
#include <QString>

// The runner's standard output turned into text for the run window while it
// arrives. The last three characters are held back until the runner ends
// (they are its end mark), and so is an escape sequence cut off by the end
// of what has arrived. The clearing sequences that CLEAR writes empty the
// window; cursor-home is dropped. Only the latest `keep` characters are
// kept when the window cannot show them as fast as they come.
class RunOutput {
public:
    static constexpr int EndMarkLength = 3;

    explicit RunOutput(qsizetype keep);

    // What is ready for the window since the last take.
    struct Piece {
        bool clear = false;   // empty the window before adding `text`
        bool dropped = false; // output was dropped before `text` to keep memory bounded
        QString text;
    };

    // How much of what arrived may be shown.
    enum class Until {
        Running, // all but the held-back characters
        Ended,   // all but the end mark
        Stopped, // everything: a stopped runner wrote no end mark
    };

    void feed(const QByteArray &bytes);
    Piece take(Until until);

    // False once the bytes were not valid UTF-8, including a sequence cut
    // off at the end (known once take has been called with Ended).
    bool valid() const { return m_valid; }

private:
    qsizetype m_keep;
    QByteArray m_undecoded; // the start of a character whose other bytes have not arrived
    QString m_pending;      // decoded, not taken
    bool m_dropped = false;
    bool m_valid = true;
};

// Where the clearing sequences leave `text`: whether one occurred, and what
// follows the last of them with cursor-home sequences removed.
RunOutput::Piece apply_clearing(const QString &text);
