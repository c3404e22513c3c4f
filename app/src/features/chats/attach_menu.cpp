/*
 * Decides what the attach sheet and the desktop menu offer and how a pick is answered. Choices
 * travel as plain strings, so a name added to a list also needs a branch in attachChoiceAction, or
 * picking it yields the empty string.
 */
#include "features/chats/attach_menu.h"

#include <QCameraDevice>
#include <QDir>
#include <QFileInfo>
#include <QMediaDevices>
#include <QStandardPaths>

namespace orlind::app {

QStringList attachSheetChoices(const AttachMenuContext& c) {
  QStringList out;
  if (c.clipboardMayHoldMedia) out << QStringLiteral("paste");
  out << QStringLiteral("gallery");
  if (c.hasCamera) out << QStringLiteral("cameraPhoto");
  // `simple` drops the video entry alone. With every flag false the sheet is gallery, file, music.
  if (c.hasCamera && !c.simple) out << QStringLiteral("cameraVideo");
  out << QStringLiteral("file") << QStringLiteral("music");
  if (c.canLocate) out << QStringLiteral("location");
  if (c.extrasAllowed) out << QStringLiteral("contact") << QStringLiteral("poll") << QStringLiteral("checklist");
  return out;
}

QStringList desktopAttachChoices() {
  return {QStringLiteral("paste"), QStringLiteral("gallery"), QStringLiteral("file")};
}

QUrl attachPickerFolder(const QString& kind) {
  const auto place = kind == u"gallery" ? QStandardPaths::PicturesLocation
                     : kind == u"music" ? QStandardPaths::MusicLocation
                                        : QStandardPaths::HomeLocation;
  // The system may list several folders for one place; the first that exists as a directory wins.
  // Any kind besides gallery and music looks up the home folder.
  for (const QString& folder : QStandardPaths::standardLocations(place)) {
    if (QFileInfo(folder).isDir()) return QUrl::fromLocalFile(folder);
  }
  return QUrl::fromLocalFile(QDir::homePath());
}

QString attachChoiceAction(const QString& choice) {
  if (choice == u"paste") return QStringLiteral("paste");
  if (choice == u"gallery" || choice == u"file" || choice == u"music") return QStringLiteral("pick");
  if (choice == u"contact" || choice == u"poll" || choice == u"checklist") return QStringLiteral("sheet");
  if (choice == u"location") return QStringLiteral("location");
  // Listed by name so that a known choice is told apart from an unknown string, which gives the
  // empty result.
  static const QStringList elsewhere{QStringLiteral("cameraPhoto"), QStringLiteral("cameraVideo")};
  return elsewhere.contains(choice) ? QStringLiteral("unavailable") : QString();
}

bool attachHasCamera() { return !QMediaDevices::videoInputs().isEmpty(); }

bool attachCanLocate() {
#ifdef Q_OS_MACOS
  return false;
#else
  return true;
#endif
}

}  // namespace orlind::app
