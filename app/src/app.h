#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include "core/state/provider.h"

namespace orlind::app {

class SettingsNotifier;

// A notification was opened: the app shows the chat list.
class PushOpenedNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void opened(const QString& payload);
};

// An incoming share; this build never receives one, the holder only exists.
class PendingShareNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void changed();
};

extern const Provider<PushOpenedNotifier> pushOpenedProvider;
extern const Provider<PendingShareNotifier> pendingShareProvider;

// The root view's frame: text scale, locale, direction and theme choice, read
// from the settings and rebuilt when they change.
class OrlindApp : public QObject {
  Q_OBJECT
  Q_PROPERTY(double textScaleFactor READ textScaleFactor NOTIFY frameChanged)
  Q_PROPERTY(QString localeName READ localeName NOTIFY frameChanged)
  Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY frameChanged)
  Q_PROPERTY(bool dark READ dark NOTIFY frameChanged)
  Q_PROPERTY(bool simpleMode READ simpleMode NOTIFY frameChanged)
  Q_PROPERTY(QStringList supportedLocales READ supportedLocales CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)

 public:
  static const QStringList& kSupportedLocales();

  explicit OrlindApp(ProviderScope& scope, QObject* parent = nullptr);

  // The first build: keeps the app-wide services alive, in their fixed order.
  void build();

  double textScaleFactor() const;
  QString localeName() const;
  bool rightToLeft() const;
  bool dark() const;
  bool simpleMode() const;
  QStringList supportedLocales() const { return kSupportedLocales(); }
  QString title() const { return "Orlind"; }

  // The platform's text scale (1.0 on the desktop), for tests.
  void setPlatformTextScale(double factor);
  void setSystemDark(bool dark);
  void setSystemLocale(const QString& name);

 signals:
  void frameChanged();

 private:
  ProviderScope& _scope;
  SettingsNotifier* _settings = nullptr;
  double _platformTextScale = 1.0;
  bool _systemDark = false;
  QString _systemLocale;
  bool _built = false;
};

// platform text scale x settings' text scale x 1.3 in simple mode.
double frameTextScale(double platformFactor, double textScale, bool simpleMode);

// The language the interface uses: the chosen code when supported, else the
// system's language when supported, else English.
QString resolveLanguage(const QString& chosen, const QString& systemLocale);

// Registers the root view's C++ types and holders with `engine` and builds it.
void installRootView(QQmlEngine& engine, ProviderScope& scope);

}  // namespace orlind::app
