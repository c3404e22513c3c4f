/*
 * Raises the desktop alert for an incoming call, turns cellular states into hold changes, and
 * stores debug switches as preference keys. These three parts share no state.
 */
#include "calls/call_platform.h"

#include "shell/desktop_notifications.h"
#include "shell/shared_preferences.h"

namespace orlind::app::calls {

DesktopCallPlatform::DesktopCallPlatform(DesktopNotifier* notifier, std::function<void()> raiseWindow,
                                         QObject* parent)
    : CallPlatform(parent), _notifier(notifier), _raise(std::move(raiseWindow)) {}

void DesktopCallPlatform::showIncoming(const IncomingTexts& texts) {
  const bool was = _showing;
  // Set before the notifier check, so showing() reports the ring even without a notifier. Until
  // cancelIncoming() clears it, further alerts show without the signal.
  _showing = true;
  if (!_notifier) return;
  _notifier->show(texts.body, _raise, texts.title, std::nullopt);
  // The first alert of a ring also gets the notifier's attention signal; a re-shown one does not.
  if (!was) _notifier->signal();
}

std::optional<bool> CallHold::onCellular(CellularState s) {
  const bool next = s == CellularState::idle ? false : s == CellularState::offhook ? true : held;
  // Only a change is reported: offhook followed by ringing keeps held true and answers nullopt, as
  // does a repeated offhook.
  if (next == held) return std::nullopt;
  held = next;
  return next;
}

CallDebugFlag::CallDebugFlag(std::shared_ptr<SharedPreferences> prefs, QString key)
    : _prefs(std::move(prefs)), _key(std::move(key)) {}

bool CallDebugFlag::value() const { return _prefs && _prefs->getBool(_key).value_or(false); }

void CallDebugFlag::set(bool on) {
  if (!_prefs) return;
  if (on)
    _prefs->setBool(_key, true);
  else
    _prefs->remove(_key);
}

}  // namespace orlind::app::calls
