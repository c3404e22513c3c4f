#pragma once

#include <QDateTime>
#include <QString>

namespace orlind::app {

// The application's diagnostic channel: one plain UTF-8 file that only grows.
// Each entry is "<local ISO time> <text>\n"; texts start with an area word and
// ": " ("backup: ", "calls: "...). Writing never fails and never throws.
void startupLog(const QString& text);

// Folder that holds "startup.log": $LOCALAPPDATA/orlind when that is set, else
// the user's own data folder ($XDG_DATA_HOME or ~/.local/share) + "/orlind";
// with an app profile, its "profile-<name>" folder inside, so two installations
// on one computer keep apart logs. Never a shared temporary folder, where
// another user could plant a link.
QString startupLogFolder();
// The same for a given profile (empty: none); `profile` is a cleaned profile name.
QString startupLogFolderFor(const QString& profile);
QString startupLogPath();

// "2026-12-21T08:30:01.123" with ".123456" when the microseconds are not zero.
QString startupLogTimestamp(const QDateTime& local, int microsecondsOfSecond);

}  // namespace orlind::app
