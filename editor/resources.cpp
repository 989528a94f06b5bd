/*
 * Turns a resource name into a path under the first folder that fits: "resources" beside the
 * executable, the installed folders, or else the current directory. Folders are looked up on disk
 * at each call. The file itself is not checked.
 */
#include "resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The installed folders, relative to the folder of the installed executable;
// set by the build from the install layout.
#ifndef BRELK_DATA_FROM_BIN
#define BRELK_DATA_FROM_BIN "../share/brelk"
#endif
#ifndef BRELK_RUNNER_FROM_BIN
#define BRELK_RUNNER_FROM_BIN "../libexec/brelk"
#endif

namespace {

const QString Runner = QStringLiteral("RUN.exe");

QString beside_executable()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
}

QString installed_folder(const char *from_bin)
{
    // From /usr/bin, "../share/brelk" becomes /usr/share/brelk.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(from_bin));
}

} // namespace

bool resources_installed()
{
    // A "resources" folder beside the executable takes precedence, even when the installed one
    // exists too.
    return !QFileInfo(beside_executable()).isDir() && QFileInfo(installed_folder(BRELK_DATA_FROM_BIN)).isDir();
}

QString resource_path(const QString &relative_path)
{
    QString folder;
    if (QFileInfo(beside_executable()).isDir())
        folder = beside_executable();
    else if (resources_installed())
        folder = installed_folder(relative_path == Runner ? BRELK_RUNNER_FROM_BIN : BRELK_DATA_FROM_BIN);
    else
        folder = QDir::currentPath();
    return folder + QLatin1Char('/') + relative_path;
}
