/*
 * Turns window, focus and screen lock events into two yes-or-no reports, away and locked.
 * `WindowSight` recomputes its answer from the current state on each event, so the order of events
 * matters little. `SessionLockWatch` keeps one flag for the screen saver and one for the login
 * session, and reports only when their combination changes.
 */
#include "shell/app_away.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>

namespace orlind::app {

// ---- WindowSight

WindowSight::WindowSight(QWindow* window, QObject* parent) : QObject(parent), _window(window) {
  if (window) {
    // Exposure has no signal of its own: the window's expose events tell it.
    window->installEventFilter(this);
    connect(window, &QWindow::visibilityChanged, this, &WindowSight::look);
    connect(window, &QWindow::activeChanged, this, &WindowSight::look);
  }
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &WindowSight::look);
  // A window already shown or focused counts from the start, without waiting for its next event.
  look();
}

bool WindowSight::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Expose) look();
  // The filter only listens; returning true would keep the expose event from the window and stop
  // it painting.
  return false;
}

void WindowSight::look() {
  const Qt::ApplicationState state = QGuiApplication::applicationState();
  const QWindow::Visibility visibility = _window ? _window->visibility() : QWindow::Hidden;
  const bool inSight = _window && _window->isExposed() && visibility != QWindow::Hidden &&
                       visibility != QWindow::Minimized && state != Qt::ApplicationHidden &&
                       state != Qt::ApplicationSuspended;
  const bool focused = state == Qt::ApplicationActive && _window && _window->isActive();
  _everInSight = _everInSight || inSight;
  _everFocused = _everFocused || focused;
  // While starting, a window shown but not yet focused is not away, as `_everFocused` is still
  // false. Once it has had the focus, losing it is enough, even with the window in full view.
  const bool away = _everInSight && (!inSight || (_everFocused && !focused));
  if (away == _away) return;
  _away = away;
  emit awayChanged(away);
}

// ---- SessionLockWatch

namespace {
const QString kSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kLoginService = QStringLiteral("org.freedesktop.login1");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
}  // namespace

SessionLockWatch::SessionLockWatch(QDBusConnection session, QDBusConnection system, QObject* parent)
    : QObject(parent), _system(std::move(system)) {
  // On any path: screen savers send it on /ScreenSaver, /org/freedesktop/ScreenSaver or both.
  if (session.isConnected()) {
    // The empty path matches every object path. A saver that sends on two paths calls the slot
    // twice, and `set` lets the second call pass without a signal.
    session.connect(kSaverService, QString(), kSaverService, QStringLiteral("ActiveChanged"), this,
                    SLOT(screenSaverActiveChanged(bool)));
  }
  if (!_system.isConnected()) return;
  // Only this session's lock counts, not that of another person logged in beside it.
  QDBusMessage ask = QDBusMessage::createMethodCall(kLoginService, QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("GetSessionByPID"));
  // The login manager's method takes an unsigned 32-bit process id, and D-Bus matches argument
  // types exactly.
  ask << quint32(QCoreApplication::applicationPid());
  // Asked without blocking, so a slow login manager does not hold up the start. As a child of this
  // object the watcher ends with it.
  auto* watcher = new QDBusPendingCallWatcher(_system.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QDBusObjectPath> reply = *w;
    // On an error the path stays empty and the screen saver remains the one source.
    if (reply.isValid() && !reply.value().path().isEmpty()) followSession(reply.value().path());
  });
}

void SessionLockWatch::followSession(const QString& path) {
  _sessionPath = path;
  _system.connect(kLoginService, path, kSessionInterface, QStringLiteral("Lock"), this, SLOT(sessionLock()));
  _system.connect(kLoginService, path, kSessionInterface, QStringLiteral("Unlock"), this, SLOT(sessionUnlock()));
  _system.connect(kLoginService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                  QStringLiteral("PropertiesChanged"), this,
                  SLOT(sessionPropertiesChanged(QString, QVariantMap, QStringList)));
}

void SessionLockWatch::set(bool& source, bool on) {
  // Taken before the flag is written, since `source` is one of the two that `locked()` reads. With
  // the saver active and the session locked, the saver ending changes nothing; the signal comes
  // with Unlock.
  const bool before = locked();
  source = on;
  if (locked() != before) emit lockedChanged(locked());
}

void SessionLockWatch::screenSaverActiveChanged(bool active) { set(_saverActive, active); }
void SessionLockWatch::sessionLock() { set(_sessionLocked, true); }
void SessionLockWatch::sessionUnlock() { set(_sessionLocked, false); }

// The screen locker's own word on the session: it ends a lock whose Unlock never came.
void SessionLockWatch::sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                const QStringList&) {
  const auto hint = changed.find(QStringLiteral("LockedHint"));
  // The signal carries changes of other interfaces and properties too, so the hint is read only
  // when it is present.
  if (interface != kSessionInterface || hint == changed.end()) return;
  set(_sessionLocked, hint->toBool());
}

}  // namespace orlind::app
