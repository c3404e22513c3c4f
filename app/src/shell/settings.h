#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "shell/state/provider.h"

namespace orlind::app {

class SharedPreferences;

enum class ThemeMode { System, Light, Dark };
QString themeModeName(ThemeMode mode);
ThemeMode themeModeFromName(const QString& name);  // unknown text: System

// The user-visible settings, immutable; every change makes a new record.
struct AppSettings {
  ThemeMode themeMode = ThemeMode::System;
  std::optional<QString> languageCode;
  bool simpleMode = false;
  double textScale = 1.0;
  bool onboarded = false;
  bool readReceipts = true;
  bool desktopNotifications = true;
  bool notificationPreview = true;
  std::optional<bool> backgroundMode;
  bool blockScreenshots = false;
  int defaultChatTimerS = 0;
  int viewOnceWindowS = 10;
  bool voiceTextFallback = true;
  bool voiceStallSeen = false;
  bool speechModelOfferAnswered = false;

  static AppSettings read(const SharedPreferences& prefs);
  bool operator==(const AppSettings&) const = default;
};

// Holds `AppSettings`; each setter writes its preference and replaces the
// record, and only the signals of fields whose value changed fire.
class SettingsNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString themeMode READ themeModeText NOTIFY themeModeChanged)
  Q_PROPERTY(QString languageCode READ languageCodeText NOTIFY languageCodeChanged)
  Q_PROPERTY(bool simpleMode READ simpleMode NOTIFY simpleModeChanged)
  Q_PROPERTY(double textScale READ textScale NOTIFY textScaleChanged)
  Q_PROPERTY(bool onboarded READ onboarded NOTIFY onboardedChanged)
  Q_PROPERTY(bool readReceipts READ readReceipts NOTIFY readReceiptsChanged)
  Q_PROPERTY(bool desktopNotifications READ desktopNotifications NOTIFY desktopNotificationsChanged)
  Q_PROPERTY(bool notificationPreview READ notificationPreview NOTIFY notificationPreviewChanged)
  Q_PROPERTY(bool blockScreenshots READ blockScreenshots NOTIFY blockScreenshotsChanged)
  Q_PROPERTY(int defaultChatTimerS READ defaultChatTimerS NOTIFY defaultChatTimerSChanged)

 public:
  SettingsNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);

  const AppSettings& value() const { return _value; }

  QString themeModeText() const { return themeModeName(_value.themeMode); }
  QString languageCodeText() const { return _value.languageCode.value_or(QString()); }
  bool simpleMode() const { return _value.simpleMode; }
  double textScale() const { return _value.textScale; }
  bool onboarded() const { return _value.onboarded; }
  bool readReceipts() const { return _value.readReceipts; }
  bool desktopNotifications() const { return _value.desktopNotifications; }
  bool notificationPreview() const { return _value.notificationPreview; }
  bool blockScreenshots() const { return _value.blockScreenshots; }
  int defaultChatTimerS() const { return _value.defaultChatTimerS; }

  void setThemeMode(ThemeMode mode);
  Q_INVOKABLE void setThemeModeByName(const QString& name) { setThemeMode(themeModeFromName(name)); }
  void setLanguage(std::optional<QString> code);
  Q_INVOKABLE void setSimpleMode(bool on);
  Q_INVOKABLE void setTextScale(double scale);
  Q_INVOKABLE void completeOnboarding();
  // The welcome step again, from the first page after it: the redirect shows the welcome page.
  Q_INVOKABLE void reopenOnboarding();
  Q_INVOKABLE void setReadReceipts(bool on);
  Q_INVOKABLE void setDesktopNotifications(bool on);
  Q_INVOKABLE void setNotificationPreview(bool on);
  Q_INVOKABLE void setBackgroundMode(bool on);
  Q_INVOKABLE void setBlockScreenshots(bool on);
  Q_INVOKABLE void setDefaultChatTimer(int seconds);
  Q_INVOKABLE void setVoiceStallSeen();

 signals:
  void changed();  // any field
  void themeModeChanged();
  void languageCodeChanged();
  void simpleModeChanged();
  void textScaleChanged();
  void onboardedChanged();
  void readReceiptsChanged();
  void desktopNotificationsChanged();
  void notificationPreviewChanged();
  void backgroundModeChanged();
  void blockScreenshotsChanged();
  void defaultChatTimerSChanged();
  void voiceStallSeenChanged();

 private:
  void replace(const AppSettings& next);
  template <class F>
  void update(F&& change) {
    AppSettings next = _value;
    change(next);
    replace(next);
  }
  std::shared_ptr<SharedPreferences> _prefs;
  AppSettings _value;
};

// A boolean flag kept as "true or absent": true is written as true,
// false removes the key.
class PendingFlagNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool value READ value NOTIFY valueChanged)
 public:
  PendingFlagNotifier(std::shared_ptr<SharedPreferences> prefs, QString key,
                      QObject* parent = nullptr);
  bool value() const { return _value; }
  Q_INVOKABLE void set(bool pending);
 signals:
  void valueChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  QString _key;
  bool _value = false;
};

extern const Provider<SettingsNotifier> settingsProvider;
// "profile_setup_pending": the profile set-up after registration is still to do.
extern const Provider<PendingFlagNotifier> profileSetupPendingProvider;

// "restore_pending:<user>:<device>": a restore from a peer starts when the
// messenger of that account next opens.
QString restorePendingKey(const QString& userId, qint64 deviceId);

}  // namespace orlind::app
