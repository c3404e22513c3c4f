#pragma once

// The appearance page's one action that leaves the preferences: picking an own
// photo as the wallpaper of all chats, or of one chat in its wallpaper sheet. The
// picture is copied into the app's wallpaper folder first, so the picked file may
// go away afterwards.

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>

#include "shell/state/provider.h"

namespace orlind::app {

class AppearanceNotifier;
class ImagePicker;

class AppearancePageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)

 public:
  explicit AppearancePageController(QObject* parent = nullptr);
  AppearancePageController(ProviderScope& scope, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  bool picking() const { return _picking; }
  // Where the copies go; the application-support folder unless set.
  void setSupportFolder(const QString& folder) { _support = folder; }

  // One picture from the library for all chats, or for `chatId` alone when given; a
  // cancel changes nothing, a failure keeps the old wallpaper and reports pickFailed.
  // An own photo starts darkened by 0.1.
  Q_INVOKABLE void pickPhoto(const QString& chatId = QString());

 signals:
  void pickingChanged();
  void pickFailed();

 private:
  void attach(ProviderScope& scope);
  void finish(bool failed);

  AppearanceNotifier* _appearance = nullptr;
  ImagePicker* _picker = nullptr;
  QString _support;
  bool _picking = false;
};

}  // namespace orlind::app
