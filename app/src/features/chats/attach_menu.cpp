#include "features/chats/attach_menu.h"

#include <QCameraDevice>
#include <QMediaDevices>

namespace orlind::app {

QStringList attachSheetChoices(const AttachMenuContext& c) {
  QStringList out;
  if (c.clipboardMayHoldMedia) out << QStringLiteral("paste");
  out << QStringLiteral("gallery");
  if (c.hasCamera) out << QStringLiteral("cameraPhoto");
  if (c.hasCamera && !c.simple) out << QStringLiteral("cameraVideo");
  out << QStringLiteral("file") << QStringLiteral("music");
  if (c.canLocate) out << QStringLiteral("location");
  if (c.extrasAllowed) out << QStringLiteral("contact") << QStringLiteral("poll") << QStringLiteral("checklist");
  return out;
}

QStringList desktopAttachChoices() { return {QStringLiteral("paste"), QStringLiteral("file")}; }

QString attachChoiceAction(const QString& choice) {
  if (choice == u"paste") return QStringLiteral("paste");
  if (choice == u"gallery" || choice == u"file" || choice == u"music") return QStringLiteral("pick");
  if (choice == u"contact" || choice == u"poll" || choice == u"checklist") return QStringLiteral("sheet");
  if (choice == u"location") return QStringLiteral("location");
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
