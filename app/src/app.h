#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include "shell/property_watch.h"
#include "shell/state/provider.h"

namespace orlind::app {

class AppRouter;
class SettingsNotifier;
class L10nQml;
class OrlindTheme;
class ShellRules;

// A push notification was opened: the app shows the chat list. Each opening
// is numbered 1, 2, 3, ...
class PushOpenedNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  int count() const { return _count; }
  void note() { emit opened(++_count); }
 signals:
  void opened(int number);

 private:
  int _count = 0;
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
  QML_ANONYMOUS
  Q_PROPERTY(double textScaleFactor READ textScaleFactor NOTIFY textScaleFactorChanged)
  Q_PROPERTY(QString localeName READ localeName NOTIFY localeNameChanged)
  Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY rightToLeftChanged)
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  Q_PROPERTY(bool simpleMode READ simpleMode NOTIFY simpleModeChanged)
  Q_PROPERTY(QStringList supportedLocales READ supportedLocales CONSTANT)
  Q_PROPERTY(QString title READ title CONSTANT)

 public:
  static const QStringList& kSupportedLocales();

  explicit OrlindApp(ProviderScope& scope, QObject* parent = nullptr);

  // The first build: keeps the app-wide services alive, in their fixed order.
  void build();
  // The catalogue for QML (the L10n singleton) and the design theme follow the settings.
  void attach(QQmlEngine& engine);
  // Hangs the localisation scope on the root item once it exists.
  Q_INVOKABLE void installScope(QObject* root);
  L10nQml* l10n() const { return _l10n; }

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
  void setDevicePreferred(const QStringList& tags);

 signals:
  void textScaleFactorChanged();
  void localeNameChanged();
  void rightToLeftChanged();
  void darkChanged();
  void simpleModeChanged();

 private:
  ProviderScope& _scope;
  SettingsNotifier* _settings = nullptr;
  double _platformTextScale = 1.0;
  bool _systemDark = false;
  QStringList _devicePreferred;
  bool _built = false;
  L10nQml* _l10n = nullptr;
  OrlindTheme* _theme = nullptr;
  QObject* _scopeRoot = nullptr;
  AppRouter* _router = nullptr;
  void applyFrame();
  // The theme's text scale for the screen on top.
  void applyTextScale();
  // The layout direction of the application and the mirroring of the whole window.
  void applyDirection();
  PropertyWatch _watch{this};
};

// The root view's frame (QML sees it as AppState.app).
extern const Provider<OrlindApp> orlindAppProvider;
// The shell's layout rules (AppState.shellRules).
extern const Provider<ShellRules> shellRulesProvider;

// platform text scale x settings' text scale x 1.3 in simple mode.
double frameTextScale(double platformFactor, double textScale, bool simpleMode);
// The scale the theme's fonts take while `screen` is on top: the screens of signing in and
// setting up hold it at most at 1.2, so their fixed layouts keep their texts whole.
double screenTextScale(double frameScale, const QString& screen);

// Installs in `scope` the ports through which a floor below the features reaches one of them:
// the chat list's conference badges, made by the meetings feature.
void installFeaturePorts(ProviderScope& scope);

// Registers the root view's C++ types and holders with `engine` and builds it over the ports
// `scope` has: a program that leaves a feature out installs none of its ports.
void buildRootView(QQmlEngine& engine, ProviderScope& scope);

// The app's root view: the features' ports (installFeaturePorts), then buildRootView.
void installRootView(QQmlEngine& engine, ProviderScope& scope);

}  // namespace orlind::app
