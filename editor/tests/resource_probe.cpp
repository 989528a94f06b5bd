// Prints whether the resource folder counts as an installed package's, then
// where each name given on the command line resolves, one a line. A copy of
// this program placed in a layout finds its files as the editor placed
// there would.

#include "resources.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << (resources_installed() ? "installed" : "not installed") << '\n';
    for (const QString &name : app.arguments().mid(1))
        out << resource_path(name) << '\n';
    return 0;
}
