#pragma once

#include <QString>

// The file `relative_path` in the resource folder: the "resources" folder
// beside the executable when there is one (the built layout); else, when
// the program runs from an installed prefix, the package's data folder
// (share/brelk), from which the runner "RUN.exe" is the exception: a
// program that only another program starts, it lives in libexec/brelk;
// otherwise the current working directory. Never checks that the
// file exists.
QString resource_path(const QString &relative_path);

// Whether resource_path resolves against an installed package's folders.
// Their help pages belong to the package and are never written.
bool resources_installed();
