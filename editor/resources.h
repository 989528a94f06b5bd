#pragma once

#include <QString>

// The file `relative_path` in the resource folder: the "resources" folder
// beside the executable when there is one (the built and the installed
// layout), otherwise the current working directory. Never checks that the
// file exists.
QString resource_path(const QString &relative_path);
