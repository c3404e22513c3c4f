#pragma once

// Hands a received file to the desktop's default application, unless the
// file is of a type that runs code when it is opened (programs, scripts,
// launchers, installers). The type is judged by the file's name on disk, by
// the name it was sent under, and by its first bytes, so a renamed program
// or one without an extension is refused too.

#include <QString>
#include <QUrl>
#include <functional>

namespace orlind::app {

enum class OpenOutcome { opened, refused, failed };

// The extension that decides how a desktop treats `name`, lower-cased, with
// what file systems drop (trailing dots, spaces and invisible marks,
// anything after a NUL) removed first; empty when there is none.
QString effectiveExtension(const QString& name);
// Whether a file named `name` is of an executable type by its name alone
// (a Windows stream suffix after a colon is looked through).
bool executableName(const QString& name);
// Whether the file at `path` starts like a program, a script or a launcher.
bool executableContent(const QString& path);

// Refuses an executable file; otherwise opens it through `opener` (the
// desktop's default application when empty).
OpenOutcome openWithSystem(const QString& path, const QString& sentName,
                           const std::function<bool(const QUrl&)>& opener = {});

}  // namespace orlind::app
