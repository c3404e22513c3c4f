/*
 * Keeps a link code on screen and turns the phone's approval into a sign-in. Attaching starts a
 * session and a one-second tick; start replaces the session, waitFor listens for its approval, and
 * the tick refreshes the countdown and renews an expired code. Since answers can arrive after a
 * session was replaced or the page closed, each is checked against the current session before it
 * changes the page.
 */
#include "features/devices/link_page_controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>

#include "features/devices/device_services.h"

namespace orlind::app {

QString linkCountdownText(qint64 msLeft) {
  // Rounds up, so 0:00 appears only when no time is left: 1 ms gives 0:01, and 61001 ms gives 62
  // s, shown as 1:02.
  qint64 s = msLeft <= 0 ? 0 : (msLeft + 999) / 1000;
  // 5999 s is 99:59, the longest time shown.
  s = std::clamp<qint64>(s, 0, 5999);
  return QString::number(s / 60) + ":" + QString::number(s % 60).rightJustified(2, '0');
}

LinkPageController::LinkPageController(QObject* parent) : QObject(parent) {
  _watch.look();
}
LinkPageController::LinkPageController(DeviceServices& services, QObject* parent)
    : QObject(parent) {
  _watch.look();
  attach(services);
}

LinkPageController::~LinkPageController() { close(); }

void LinkPageController::componentComplete() {
  if (auto* s = DeviceServices::of(this)) attach(*s);
}

void LinkPageController::attach(DeviceServices& s) {
  _s = &s;
  start();
  scheduleTick();
}

QString LinkPageController::panel() const {
  if (_failed) return "failed";
  if (_done) return "done";
  if (!_session) return "starting";
  return "session";
}

QString LinkPageController::qrText() const { return _session ? _session->qrText() : QString(); }

QString LinkPageController::countdown() const {
  if (!_session || !_s) return linkCountdownText(0);
  return linkCountdownText(_s->clock().now().msecsTo(_session->expiresAt()));
}

void LinkPageController::start() {
  // One start at a time: the flag stays set until the answer comes, so a tick or a press in
  // between does nothing.
  if (!_s || _closed || _starting) return;
  // The old session stops being current before it is cancelled, so that its
  // waiting call's "expired" is taken for what it is: a replaced session.
  const auto old = std::exchange(_session, nullptr);
  _starting = true;
  _failed = false;
  if (old) old->cancel();
  _watch.signalChanges();
  std::weak_ptr<bool> alive = _alive;
  _s->link().start([this, alive](auto r) {
    // The page went away while the session was being made. Nobody will show it, so it is cancelled
    // here.
    if (alive.expired() || _closed) {
      if (r) (*r)->cancel();
      return;
    }
    if (r) {
      _session = *r;
      waitFor(_session);
    } else {
      if (_s->log) _s->log("link: start failed (" + r.error().text() + ")");
      _failed = true;
    }
    _starting = false;
    _watch.signalChanges();
  });
}

void LinkPageController::waitFor(std::shared_ptr<LinkSession> session) {
  std::weak_ptr<bool> alive = _alive;
  // A weak reference, so that the waiting callback does not itself keep the session alive.
  std::weak_ptr<LinkSession> weak = session;
  session->waitForApproval([this, alive, weak](DeviceResult<LinkedCredentials> r) {
    auto current = [&] {
      // The expiry test is needed besides the comparison: a dead session locks to null, which
      // would equal an empty _session.
      return !alive.expired() && !_closed && !weak.expired() && weak.lock() == _session;
    };
    if (!r) {
      if (_s && !alive.expired() && _s->log) {
        _s->log("link: wait failed (" + deviceApiErrorKindName(r.error().kind) + ")");
      }
      if (!current()) return;
      // An expired code is renewed without a word to the user; any other error shows the failed
      // panel.
      if (r.error().kind == DeviceApiErrorKind::expired) {
        start();
      } else {
        _failed = true;
        _watch.signalChanges();
      }
      return;
    }
    if (!current()) return;
    // Set before the sign-in answers: from here cancel does nothing, the tick no longer renews,
    // and close leaves the approved session alone.
    _done = true;
    _watch.signalChanges();
    const LinkedCredentials c = *r;
    _s->signIn()(Account{c.userId, c.deviceId, c.phone}, c.deviceToken,
                 [this, alive, weak](std::optional<QString> error) {
                   if (!error) return;
                   if (_s && !alive.expired() && _s->log) {
                     _s->log("link: sign-in after approval failed (" + *error + ")");
                   }
                   if (alive.expired() || _closed || weak.lock() != _session) return;
                   // Taken back so that cancel works again after a failed sign-in.
                   _done = false;
                   _failed = true;
                   _watch.signalChanges();
                 });
  });
}

void LinkPageController::scheduleTick() {
  if (!_s || _closed) return;
  // The timer fires once, so each tick arms the next. Its id goes back to 0 first, which keeps
  // close from cancelling a timer that has already fired.
  _timer = _s->clock().schedule(1000, [this] {
    _timer = 0;
    tick();
    scheduleTick();
  });
}

void LinkPageController::tick() {
  if (_closed) return;
  // Renews by the local clock, without waiting for the session's own expired answer.
  if (_session && !_done && !_starting && _session->expiresAt() <= _s->clock().now()) {
    start();
    return;
  }
  // The countdown changes through time alone, so only this makes QML read it again.
  _watch.signalChanges();
}

void LinkPageController::cancel() {
  if (_done) return;  // the back arrow is off once linked
  // Emptied before the cancel, so the waiting call's answer no longer counts as current.
  if (_session) std::exchange(_session, nullptr)->cancel();
  if (_s) _s->go("/register");
}

QString LinkPageController::copyCode() {
  const QString text = _session ? visibleLinkCode(_session->qrText()) : QString();
  // With no code to copy, the clipboard keeps what it had.
  if (text.isEmpty()) return text;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    app->clipboard()->setText(text);
  }
  return text;
}

void LinkPageController::close() {
  if (_closed) return;
  // Set before the session is cancelled, so an answer caused by the cancel is ignored.
  _closed = true;
  if (_s && _timer) _s->clock().cancel(_timer);
  _timer = 0;
  if (!_done && _session) std::exchange(_session, nullptr)->cancel();
}

}  // namespace orlind::app
