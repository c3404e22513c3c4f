/*
 * Creates the folder with any missing parents if need be, then narrows its mode to the owner,
 * turning down an empty path or a link first.
 */
#include "data/secretary/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace orlind::app::secretary {

bool makePrivateFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QFileInfo info(folder);
  if (info.isSymLink()) return false;
  if (!info.exists() && !QDir().mkpath(folder)) return false;
  return QFile::setPermissions(
      folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace orlind::app::secretary
