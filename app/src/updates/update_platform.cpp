/*
 * Launches a setup process and names the cache folder its file belongs in.
 */
#include "updates/update_platform.h"

#include <QProcess>
#include <QStandardPaths>

namespace orlind::app {

std::expected<void, QString> runDetachedSetup(const QString& path) {
  // True means only that the process started; the setup's own exit code is never seen.
  if (!QProcess::startDetached(path, {QStringLiteral("/S"), QStringLiteral("/restart")}))
    return std::unexpected(QStringLiteral("the setup could not be started"));
  return {};
}

QString windowsUpdateFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/orlind-update");
}

}  // namespace orlind::app
