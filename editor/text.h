#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

class QPlainTextEdit;
class QWidget;

// The bytes as text if they are valid UTF-8, else nothing. A leading byte
// order mark is kept as a character, so that saving writes it back.
std::optional<QString> decode_utf8(const QByteArray &bytes);

// Every line ending ("\r\n", or a lone "\r") becomes a line feed, as text
// files are read on this platform.
QString to_line_feeds(QString text);

// The text without its last `count` characters, counting code points, so a
// character outside the Basic Multilingual Plane is never cut in half.
QString drop_last_code_points(const QString &text, int count);

// The document path with one extension removed from the end of the file
// name: ".Brelk", or else ".brelk". Any other name is returned unchanged.
QString stripped_path(const QString &path);

// The whole text of a text area, exactly as typed.
QString plain_text(const QPlainTextEdit *area);

// Appends the text at the end of the text area.
void append_text(QPlainTextEdit *area, const QString &text);

// A text area that fills `space` and shows exactly `lines` lines of `columns`
// characters, without scroll bars: its font is the largest size at which
// they fit, and what the font leaves over is a border in the text's own
// background colour.
QPlainTextEdit *make_text_area(int lines, int columns, QSize space, QWidget *parent);
