/*
 * Holds at most one banner and the timer that hides it. show replaces the banner and restarts the
 * timer; the timer and open both end in dismiss, which clears the value and reports the change
 * through _watch.
 */
#include "shell/in_app_banner.h"

#include "shell/desktop_notifications.h"
#include "shell/settings.h"

namespace orlind::app {

bool inAppBannersSupported() { return false; }

InAppBannerNotifier::InAppBannerNotifier(std::shared_ptr<SimulationClock> clock,
                                         std::function<bool()> simpleMode, QObject* parent)
    : QObject(parent), _clock(std::move(clock)), _simpleMode(std::move(simpleMode)) {
  _watch.look();
}

// The scheduled callback holds a plain pointer to this object, so it must not fire after
// destruction.
InAppBannerNotifier::~InAppBannerNotifier() { cancelTimer(); }

void InAppBannerNotifier::cancelTimer() {
  if (_timer) _clock->cancel(*_timer);
  _timer.reset();
}

void InAppBannerNotifier::show(const QString& body, const QString& chatId, const QString& title) {
  cancelTimer();
  // The count is not reset by dismiss, so the same text shown twice gets a new serial and compares
  // unequal.
  ++_count;
  _value = InAppBannerData{chatId, title, body, _count};
  const int delay = _simpleMode && _simpleMode() ? kSimpleHideMs : kHideMs;
  _timer = _clock->schedule(delay, [this] {
    _timer.reset();  // it has fired; nothing left to cancel
    dismiss();
  });
  _watch.signalChanges();
}

void InAppBannerNotifier::dismiss() {
  cancelTimer();
  if (!_value) return;
  _value.reset();
  _watch.signalChanges();
}

QString InAppBannerNotifier::open() {
  if (!_value) return {};
  // Built before dismiss, which clears the value the chat id is read from.
  const QString route = chatRoute(_value->chatId);
  dismiss();
  return route;
}

const Provider<InAppBannerNotifier> inAppBannerProvider{
    "inAppBannerProvider", [](ProviderScope& scope) {
      // The callback keeps this pointer, so the settings have to outlive the notifier.
      auto* settings = &scope.read(settingsProvider);
      return std::make_unique<InAppBannerNotifier>(
          std::make_shared<SystemSimulationClock>(),
          [settings] { return settings->simpleMode(); });
    }};

}  // namespace orlind::app
