#pragma once

// What tells the app lock that the person has left the app: its window going out of
// sight or losing the focus to another application, and the desktop session's screen
// locking. Each source only reports; the lock decides what its delay makes of it.

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWindow>

namespace orlind::app {

// One window of the app and the application around it. Out of sight: the application
// hidden or suspended, or the window minimised, hidden or unmapped (a window the
// desktop unmapped keeps its visibility but is no longer exposed). Left: the focus went
// from the window (and the dialogs it owns) to another one; the app has no other window
// of its own. A window that was never in sight, or never had the focus, cannot leave it.
class WindowSight : public QObject {
  Q_OBJECT
 public:
  explicit WindowSight(QWindow* window, QObject* parent = nullptr);
  bool away() const { return _away; }

 signals:
  void awayChanged(bool away);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void look();

  QPointer<QWindow> _window;
  bool _everInSight = false;
  bool _everFocused = false;
  bool _away = false;
};

// The session's screen lock: the screen saver's ActiveChanged on the session bus and the
// login manager's Lock and Unlock (and LockedHint) of this process's own session on the
// system bus. A bus that is not there, or a service that does not answer, is no source.
class SessionLockWatch : public QObject {
  Q_OBJECT
 public:
  SessionLockWatch(QDBusConnection session, QDBusConnection system, QObject* parent = nullptr);
  bool locked() const { return _saverActive || _sessionLocked; }
  // The login manager's object of this session, once it answered; empty before or without.
  QString sessionPath() const { return _sessionPath; }

 signals:
  void lockedChanged(bool locked);

 private slots:
  void screenSaverActiveChanged(bool active);
  void sessionLock();
  void sessionUnlock();
  void sessionPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                const QStringList& invalidated);

 private:
  void followSession(const QString& path);
  void set(bool& source, bool on);

  QDBusConnection _system;
  QString _sessionPath;
  bool _saverActive = false;
  bool _sessionLocked = false;
};

}  // namespace orlind::app
