#include "documentfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Writes over the old bytes and then cuts the file to the new length; if
// any step fails, the old bytes are put back.
bool rewrite_in_place(const QString &path, const QByteArray &bytes, QString &why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        why = file.errorString();
        return false;
    }
    const QByteArray old = file.readAll();
    const bool written = file.seek(0) && file.write(bytes) == bytes.size() && file.flush() &&
                         file.resize(bytes.size());
    if (written)
        return true;
    why = file.error() == QFileDevice::NoError ? QStringLiteral("the text was written only in part")
                                               : file.errorString();
    file.unsetError();
    file.seek(0);
    file.write(old);
    file.flush();
    file.resize(old.size());
    return false;
}

} // namespace

bool replace_file_content(const QString &path, const QByteArray &bytes, QString &why)
{
    QSaveFile out(path);
    bool besideFailed = false; // the temporary file could not be made or put in place
    if (!out.open(QIODevice::WriteOnly)) {
        why = out.errorString();
        besideFailed = true;
    } else if (out.write(bytes) != bytes.size()) {
        // commit() would keep whatever got through, so a short write fails too.
        why = out.error() == QFileDevice::NoError ? QStringLiteral("the text was written only in part")
                                                  : out.errorString();
        out.cancelWriting();
        return false;
    } else if (!out.commit()) {
        why = out.errorString();
        besideFailed = true;
    }
    if (!besideFailed)
        return true;

    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isWritable())
        return false;
    QString inPlace;
    if (rewrite_in_place(path, bytes, inPlace))
        return true;
    why = inPlace;
    return false;
}
