/*
 * Loads the settings from the preference store into one record and keeps the two in step. A setter
 * writes its key first, then passes a changed copy of the record through update to replace, which
 * compares old and new and emits the matching signals. The store is read once, at construction, so
 * later reads come from the record in memory. Pending flags follow the same path for a single key,
 * except that false is stored as an absent key.
 */
#include "shell/settings.h"

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"

namespace orlind::app {

QString themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::Light:
      return "light";
    case ThemeMode::Dark:
      return "dark";
    case ThemeMode::System:
      break;
  }
  // System leaves the switch to arrive here, so a value outside the enum also gives "system" and
  // the function always returns a name that themeModeFromName can read back.
  return "system";
}

ThemeMode themeModeFromName(const QString& name) {
  if (name == "light") return ThemeMode::Light;
  if (name == "dark") return ThemeMode::Dark;
  return ThemeMode::System;
}

// A getter gives nothing for a missing or unreadable entry, and value_or then supplies the
// default. Stored text "abc" under text_scale, for example, gives 1.0. These defaults repeat the
// member initializers of AppSettings, so change both together.
AppSettings AppSettings::read(const SharedPreferences& p) {
  AppSettings s;
  s.themeMode = themeModeFromName(p.getString("theme_mode").value_or(QString()));
  // Stays empty when no language was stored, which is distinct from any chosen code.
  s.languageCode = p.getString("language");
  s.simpleMode = p.getBool("simple_mode").value_or(false);
  s.textScale = p.getDouble("text_scale").value_or(1.0);
  s.onboarded = p.getBool("onboarded").value_or(false);
  s.readReceipts = p.getBool("read_receipts").value_or(true);
  s.desktopNotifications = p.getBool("desktop_notifications").value_or(true);
  s.notificationPreview = p.getBool("notification_preview").value_or(true);
  // No default is applied here: empty means the choice was never made, which differs from a stored
  // false.
  s.backgroundMode = p.getBool("background_mode");
  s.blockScreenshots = p.getBool("block_screenshots").value_or(false);
  s.defaultChatTimerS = static_cast<int>(p.getInt("default_chat_timer_s").value_or(0));
  s.viewOnceWindowS = static_cast<int>(p.getInt("view_once_window_s").value_or(10));
  s.voiceTextFallback = p.getBool("voice_text_fallback").value_or(true);
  s.voiceStallSeen = p.getBool("voice_stall_seen").value_or(false);
  s.speechModelOfferAnswered = p.getBool("speech_model_offer_answered").value_or(false);
  return s;
}

// _prefs is declared before _value in the class, so it is already set when the record is read
// through it. The store must not be null.
SettingsNotifier::SettingsNotifier(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)), _value(AppSettings::read(*_prefs)) {}

void SettingsNotifier::replace(const AppSettings& next) {
  // A copy, because _value is overwritten before the first signal. Slots that read the notifier
  // during any of these signals therefore see the whole new record.
  const AppSettings old = _value;
  _value = next;
  // Setting a value it already has ends here without a signal, though the setter has written the
  // preference by then.
  if (old == next) return;
  if (old.themeMode != next.themeMode) emit themeModeChanged();
  if (old.languageCode != next.languageCode) emit languageCodeChanged();
  if (old.simpleMode != next.simpleMode) emit simpleModeChanged();
  if (old.textScale != next.textScale) emit textScaleChanged();
  if (old.onboarded != next.onboarded) emit onboardedChanged();
  if (old.readReceipts != next.readReceipts) emit readReceiptsChanged();
  if (old.desktopNotifications != next.desktopNotifications) emit desktopNotificationsChanged();
  if (old.notificationPreview != next.notificationPreview) emit notificationPreviewChanged();
  if (old.backgroundMode != next.backgroundMode) emit backgroundModeChanged();
  if (old.blockScreenshots != next.blockScreenshots) emit blockScreenshotsChanged();
  if (old.defaultChatTimerS != next.defaultChatTimerS) emit defaultChatTimerSChanged();
  if (old.voiceStallSeen != next.voiceStallSeen) emit voiceStallSeenChanged();
  // Comes after the field signals, once for each replace that changed something.
  emit changed();
}

// Stores the mode as its name, not its enum number, so reordering the enum leaves saved
// preferences valid.
void SettingsNotifier::setThemeMode(ThemeMode mode) {
  _prefs->setString("theme_mode", themeModeName(mode));
  update([&](AppSettings& n) { n.themeMode = mode; });
}

// An empty optional removes the key, so the next read finds no language again instead of an empty
// string.
void SettingsNotifier::setLanguage(std::optional<QString> code) {
  if (code) {
    _prefs->setString("language", *code);
  } else {
    _prefs->remove("language");
  }
  // The code is moved into the record here, so the write to the store has to come before this
  // line.
  update([&](AppSettings& n) { n.languageCode = std::move(code); });
}

void SettingsNotifier::setSimpleMode(bool on) {
  _prefs->setBool("simple_mode", on);
  update([&](AppSettings& n) { n.simpleMode = on; });
}

void SettingsNotifier::setTextScale(double scale) {
  _prefs->setDouble("text_scale", scale);
  update([&](AppSettings& n) { n.textScale = scale; });
}

void SettingsNotifier::completeOnboarding() {
  _prefs->setBool("onboarded", true);
  update([&](AppSettings& n) { n.onboarded = true; });
}

// Stores false instead of removing the key; read treats both alike. The other settings keep their
// values.
void SettingsNotifier::reopenOnboarding() {
  _prefs->setBool("onboarded", false);
  update([&](AppSettings& n) { n.onboarded = false; });
}

void SettingsNotifier::setReadReceipts(bool on) {
  _prefs->setBool("read_receipts", on);
  update([&](AppSettings& n) { n.readReceipts = on; });
}

void SettingsNotifier::setDesktopNotifications(bool on) {
  _prefs->setBool("desktop_notifications", on);
  update([&](AppSettings& n) { n.desktopNotifications = on; });
}

void SettingsNotifier::setNotificationPreview(bool on) {
  _prefs->setBool("notification_preview", on);
  update([&](AppSettings& n) { n.notificationPreview = on; });
}

// After the first call the record holds true or false, and no setter brings back the unset state.
void SettingsNotifier::setBackgroundMode(bool on) {
  _prefs->setBool("background_mode", on);
  update([&](AppSettings& n) { n.backgroundMode = on; });
}

void SettingsNotifier::setBlockScreenshots(bool on) {
  _prefs->setBool("block_screenshots", on);
  update([&](AppSettings& n) { n.blockScreenshots = on; });
}

void SettingsNotifier::setDefaultChatTimer(int seconds) {
  // Seconds are stored as given, with no range check; 0 is also what read yields when the key is
  // absent.
  _prefs->setInt("default_chat_timer_s", seconds);
  update([&](AppSettings& n) { n.defaultChatTimerS = seconds; });
}

void SettingsNotifier::setVoiceStallSeen() {
  // This flag goes one way, from false to true, so later calls skip even the write.
  if (_value.voiceStallSeen) return;
  _prefs->setBool("voice_stall_seen", true);
  update([&](AppSettings& n) { n.voiceStallSeen = true; });
}

// The key is moved into _key first and the initial value is then read through _key, which relies
// on the member order in the class.
PendingFlagNotifier::PendingFlagNotifier(std::shared_ptr<SharedPreferences> prefs, QString key,
                                         QObject* parent)
    : QObject(parent),
      _prefs(std::move(prefs)),
      _key(std::move(key)),
      _value(_prefs->getBool(_key).value_or(false)) {}

void PendingFlagNotifier::set(bool pending) {
  // The store is updated even when the value in memory already matches, so set(false) also clears
  // a stored false or unreadable entry.
  if (pending) {
    _prefs->setBool(_key, true);
  } else {
    _prefs->remove(_key);
  }
  // The signal marks a real change of value, not each call.
  if (_value == pending) return;
  _value = pending;
  emit valueChanged();
}

const Provider<SettingsNotifier> settingsProvider{
    "settingsProvider", [](ProviderScope& s) {
      return std::make_unique<SettingsNotifier>(preferencesOf(s));
    }};

const Provider<PendingFlagNotifier> profileSetupPendingProvider{
    "profileSetupPendingProvider", [](ProviderScope& s) {
      return std::make_unique<PendingFlagNotifier>(preferencesOf(s),
                                                   "profile_setup_pending");
    }};

// User "u1" with device 7 gives "restore_pending:u1:7", so each account and device pair has its
// own flag.
QString restorePendingKey(const QString& userId, qint64 deviceId) {
  return "restore_pending:" + userId + ":" + QString::number(deviceId);
}

}  // namespace orlind::app
