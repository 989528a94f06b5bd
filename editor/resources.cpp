#include "resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString resource_path(const QString &relative_path)
{
    const QString packaged = QCoreApplication::applicationDirPath() + QStringLiteral("/resources");
    const QString folder = QFileInfo(packaged).isDir() ? packaged : QDir::currentPath();
    return folder + QLatin1Char('/') + relative_path;
}
