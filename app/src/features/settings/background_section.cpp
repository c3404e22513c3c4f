/*
 * Joins the platform's background information with the stored setting to answer what the section
 * shows, and leads the person through the permissions when the mode is turned on. The answers are
 * computed on demand from _info and the settings, so changed() is the one signal behind them.
 * Turning the mode on runs a chain of steps: store, ask for notifications if that was never asked,
 * then ask about the battery.
 */
#include "features/settings/background_section.h"

#include <QGuiApplication>
#include <QPointer>
#include <exception>

#include "shell/message_notifier.h"
#include "shell/preferences_provider.h"
#include "shell/settings.h"
#include "shell/startup_log.h"
#include "shell/state/scope_of.h"
#include "data/background_service.h"
#include "data/notifications/phone_notifications.h"
#include "data/notifications/phone_rules.h"
#include "pushes/push_registration.h"

namespace orlind::app {

BackgroundSectionController::BackgroundSectionController(QObject* parent) : QObject(parent) {}

BackgroundSectionController::BackgroundSectionController(ProviderScope& scope, QObject* parent)
    : QObject(parent) {
  attach(scope);
}

void BackgroundSectionController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void BackgroundSectionController::attach(ProviderScope& scope) {
  _scope = &scope;
  _platform = &scope.read(backgroundPlatformProvider);
  _settings = &scope.read(settingsProvider);
  _notifier = &scope.read(messageNotifierProvider);
  _prefs = preferencesOf(scope);
  connect(_settings, &SettingsNotifier::backgroundModeChanged, this, &BackgroundSectionController::changed);
  // Permissions can be changed in the system settings while the app is away, so coming to the
  // front reads the information again.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) reloadInfo();
  });
  // Also emits changed(), which makes QML evaluate again what it read as false before the services
  // were attached.
  reloadInfo();
}

BackgroundPlatform* BackgroundSectionController::platform() const {
  return _platform ? &_platform->platform() : nullptr;
}

bool BackgroundSectionController::offered() const {
  return platform() && platform()->supported() && keepAliveAvailable(_distribution);
}

bool BackgroundSectionController::modeOn() const {
  if (!platform() || !_settings) return false;
  // Not known yet counts as off.
  return backgroundModeEnabled(platform()->supported(), _settings->value().backgroundMode, _info).value_or(false);
}

void BackgroundSectionController::reloadInfo() {
  BackgroundPlatform* p = platform();
  if (!p) return;
  if (!p->supported()) {
    // The inner type is spelled out on purpose: this sets the outer optional to hold an empty
    // answer. Assigning std::nullopt would mean "not read yet" instead.
    _info = std::optional<BackgroundInfo>{};
  } else {
    try {
      _info = std::optional<BackgroundInfo>{p->info()};
    } catch (const std::exception& e) {
      // A platform that throws is treated like one without an answer: the battery row stays away,
      // and the log keeps the reason.
      startupLog(QStringLiteral("background: info failed (%1)").arg(QString::fromUtf8(e.what())));
      _info = std::optional<BackgroundInfo>{};
    }
  }
  emit changed();
}

void BackgroundSectionController::askBattery() {
  BackgroundPlatform* p = platform();
  if (!p) return;
  askBatteryExemption(*p, [](const QString& line) { startupLog(line); });
  reloadInfo();
}

void BackgroundSectionController::toggle(bool on) {
  if (!_settings || !platform()) return;
  // Stored before any question is asked, so a refused permission does not undo the switch.
  _settings->setBackgroundMode(on);
  if (!on) return;
  QPointer<BackgroundSectionController> self(this);
  auto battery = [self] {
    // Only while the section is still on screen.
    if (!self) return;
    self->reloadInfo();
    // Asks only when the platform answered and said the exemption is missing; an unread or empty
    // answer asks nothing.
    if (self->_info && *self->_info && !(**self->_info).batteryExempt) self->askBattery();
  };
  if (_prefs && _notifier && !notificationPermissionAsked(*_prefs)) {
    // The push service of this build asks nothing and grants nothing.
    requestNotificationPermission(*_prefs, *_notifier, [](std::function<void(bool)> done) { done(false); },
                                  [self, battery](bool granted) {
                                    // A grant registers push again, as after the app's own prompt.
                                    if (granted && self && self->_scope)
                                      self->_scope->read(pushRegistrationProvider).permissionGranted();
                                    // Runs after a grant and after a refusal alike, so the battery
                                    // question follows the notification answer instead of
                                    // competing with it.
                                    battery();
                                  });
    return;
  }
  battery();
}

}  // namespace orlind::app
