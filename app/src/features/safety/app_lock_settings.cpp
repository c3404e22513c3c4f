/*
 * Leads the user through turning the app lock on or off and changing its passcode, as a small
 * state machine named by _stage. Enabling runs "first" then "repeat"; disabling runs "confirm";
 * changing runs "confirm", then "first" and "repeat". _purpose tells confirmed() and chosen()
 * which request is under way. _busy is set while the lock controller works, and submit(), leave()
 * and the starting methods ignore calls until its answer comes.
 */
#include "features/safety/app_lock_settings.h"

#include <QQmlEngine>

#include "shell/app_lock.h"

namespace orlind::app {

namespace {
// One table serves both ways, for autoLock() and setAutoLock(), so the names cannot drift apart.
struct AutoLockName {
  AutoLock value;
  const char* name;
};
constexpr AutoLockName kAutoLockNames[] = {{AutoLock::immediately, "immediately"},
                                           {AutoLock::minute, "minute"},
                                           {AutoLock::fiveMinutes, "fiveMinutes"},
                                           {AutoLock::hour, "hour"}};
}  // namespace

AppLockSettingsFlow::AppLockSettingsFlow(QObject* parent) : QObject(parent) {
  _watch.look();
}

QObject* AppLockSettingsFlow::lockObject() const { return _lock.data(); }

void AppLockSettingsFlow::setLock(QObject* lock) {
  // An object of another type gives null here and counts as no lock.
  auto* l = qobject_cast<AppLockController*>(lock);
  if (l == _lock) return;
  if (_lock) disconnect(_lock, nullptr, this, nullptr);
  _lock = l;
  if (_lock) connect(_lock, &AppLockController::changed, this, [this] { _watch.signalChanges(); });
  _watch.signalChanges();
}

// The length of the entry awaited, 0 where none is fixed. After a first entry of "4821" the repeat
// stage gives 4.
int AppLockSettingsFlow::length() const {
  if (_stage == u"repeat") return int(_first.size());
  if (_stage == u"confirm") return _lock ? _lock->passcodeLength() : 0;
  return 0;
}

QString AppLockSettingsFlow::autoLock() const {
  const AutoLock a = _lock ? _lock->state().autoLock : AutoLock::minute;
  for (const auto& n : kAutoLockNames) {
    if (n.value == a) return QString::fromLatin1(n.name);
  }
  return QStringLiteral("minute");
}

void AppLockSettingsFlow::show(const QString& stage) {
  _stage = stage;
  _watch.signalChanges();
}

void AppLockSettingsFlow::switchLock(bool on) {
  if (!_lock || _busy || on == _lock->enabled()) return;
  // Set before show(), and read once the passcode has been confirmed or chosen.
  _purpose = on ? Purpose::enable : Purpose::disable;
  _first.clear();
  _mismatch = _wrong = false;
  _waitSeconds = 0;
  show(on ? QStringLiteral("first") : QStringLiteral("confirm"));
}

void AppLockSettingsFlow::changePasscode() {
  if (!_lock || _busy || !_lock->enabled()) return;
  _purpose = Purpose::change;
  _wrong = false;
  _waitSeconds = 0;
  show(QStringLiteral("confirm"));
}

void AppLockSettingsFlow::leave() {
  // Leaving now would clear the purpose and stage under a running request; finish() resets _busy
  // first for this reason.
  if (_busy) return;
  _purpose = Purpose::none;
  _first.clear();
  _mismatch = _wrong = false;
  _waitSeconds = 0;
  show({});
}

void AppLockSettingsFlow::setAutoLock(const QString& name) {
  if (!_lock) return;
  for (const auto& n : kAutoLockNames) {
    if (name == QLatin1String(n.name)) return _lock->setAutoLock(n.value);
  }
}

void AppLockSettingsFlow::submit(const QString& digits) {
  if (!_lock || _busy || _stage.isEmpty()) return;
  if (_stage == u"first") {
    _first = digits;
    _mismatch = false;
    return show(QStringLiteral("repeat"));
  }
  if (_stage == u"repeat") {
    if (digits == _first) return chosen(digits);
    // Back to the first stage, saying why.
    _first.clear();
    _mismatch = true;
    return show(QStringLiteral("first"));
  }
  // What remains is "confirm". Set before check(), as the answer may come at once.
  _busy = true;
  _watch.signalChanges();
  QPointer<AppLockSettingsFlow> self(this);
  _lock->check(digits, [self](UnlockResult r) {
    if (!self) return;
    self->_busy = false;
    if (r == UnlockResult::ok) return self->confirmed();
    self->_wrong = r == UnlockResult::wrong;
    // The seconds left at this attempt; the text is not counted down.
    const qint64 left = self->_lock ? self->_lock->waitLeftMs() : 0;
    // Rounds up, so 1 ms still shows as 1 second and 1500 ms as 2, while 0 stays 0.
    self->_waitSeconds = int((left + 999) / 1000);
    self->_watch.signalChanges();
  });
}

// Runs with _busy already cleared, without which leave() below would do nothing. A change goes on
// to a new passcode, and disabling makes a second request.
void AppLockSettingsFlow::confirmed() {
  _wrong = false;
  _waitSeconds = 0;
  if (_purpose == Purpose::change) {
    _first.clear();
    _mismatch = false;
    return show(QStringLiteral("first"));
  }
  if (_purpose != Purpose::disable || !_lock) return leave();
  _busy = true;
  _watch.signalChanges();
  QPointer<AppLockSettingsFlow> self(this);
  _lock->disable([self](QString error) {
    if (self) self->finish(error);
  });
}

// Both entries matched. The stage stays "repeat" until finish() closes the flow.
void AppLockSettingsFlow::chosen(const QString& passcode) {
  if (!_lock) return leave();
  _busy = true;
  _watch.signalChanges();
  QPointer<AppLockSettingsFlow> self(this);
  auto done = [self](QString error) {
    if (self) self->finish(error);
  };
  if (_purpose == Purpose::change) _lock->changePasscode(passcode, done);
  else _lock->enable(passcode, done);
}

void AppLockSettingsFlow::finish(const QString& error) {
  _busy = false;
  leave();
  // Emitted last, so a handler finds the flow closed and can start a new one.
  if (!error.isEmpty()) emit failed(error);
}

}  // namespace orlind::app
