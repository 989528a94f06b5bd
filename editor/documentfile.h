#pragma once

#include <QByteArray>
#include <QString>

// Replaces the content of the file at `path` with `bytes`, creating it if
// need be. The new content goes into a temporary file that is then renamed
// over the old one; where no temporary file can be made beside it (a folder
// the user may not write, a name too long for a suffix), an existing file
// is rewritten in place instead. Either way the file ends up holding its
// old content or the new one, never less. On failure `why` holds the
// system's reason.
bool replace_file_content(const QString &path, const QByteArray &bytes, QString &why);
