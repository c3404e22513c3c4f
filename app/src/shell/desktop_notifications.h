#pragma once

// Desktop notifications: the notifier interface, its implementation over the
// desktop's notification service on the session bus, and whether the window
// has the focus (the rules only post while it has not).

#include <QDBusConnection>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "shell/state/provider.h"

class QWindow;

namespace orlind::app {

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual void show(const QString& body, std::function<void()> onClick, const QString& title,
                    std::optional<QString> messageId = std::nullopt) = 0;
  virtual void remove(const QString& messageId) = 0;
  // Whether a notification shown now can reach the person: false where the desktop has no
  // notification service, so that callers can say it in the app instead.
  virtual bool canShow() const { return true; }
  virtual void signal() {}
  virtual void setUnreadCount(int) {}

 signals:
  // `canShow` changed: a notification service came or went.
  void canShowChanged();
};

class NoDesktopNotifier final : public DesktopNotifier {
 public:
  using DesktopNotifier::DesktopNotifier;
  void show(const QString&, std::function<void()>, const QString&, std::optional<QString>) override {}
  void remove(const QString&) override {}
  bool canShow() const override { return false; }
};

// org.freedesktop.Notifications on the given bus. A click ("default" action)
// runs the notification's action; a close by the server forgets it. Failures
// are written to the start-up log and otherwise ignored.
class FreedesktopNotifier final : public DesktopNotifier {
  Q_OBJECT
 public:
  explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  void show(const QString& body, std::function<void()> onClick, const QString& title,
            std::optional<QString> messageId = std::nullopt) override;
  void remove(const QString& messageId) override;
  bool canShow() const override { return _ready && !_missing; }
  int posted() const { return int(_posted.size()); }

 private slots:
  void onAction(uint id, const QString& action);
  void onClosed(uint id, uint reason);
  void serviceCame();
  void serviceWent();

 private:
  struct Posted {
    std::function<void()> onClick;
    std::optional<QString> messageId;
  };
  void forget(uint id);
  void close(uint id);
  void setMissing(bool missing);
  // Logs a failure once: the same failure again (the service still missing) is not logged.
  void failed(const QString& what);
  QDBusConnection _bus;
  bool _ready = false;
  bool _missing = false;  // no notification service answers on the bus
  QString _lastFailure;
  QHash<uint, Posted> _posted;          // server id -> what it was posted for
  QHash<QString, uint> _byMessage;      // message id -> server id
  // Posts the server has not answered yet: message id -> the posts' numbers. A message removed
  // meanwhile has its posts' numbers in `_withdrawn`, and each answer closes its post at once.
  QHash<QString, QList<quint64>> _pending;
  QSet<quint64> _withdrawn;
  quint64 _shows = 0;
};

// The bus notifications are posted on: the one ORLIND_NOTIFICATIONS_BUS names (a launcher's
// pick when the windows' session bus is a private one without a notification service), else
// the session bus.
QDBusConnection notificationBus();

// Whether the application's window is active. Tests set it directly.
class WindowFocusNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool focused READ focused NOTIFY changed)
 public:
  explicit WindowFocusNotifier(QObject* parent = nullptr);
  bool focused() const { return _focused; }
  void setFocused(bool f);
 signals:
  void changed();

 private:
  bool _focused = true;
};

// A chat's route: "/chats/" and the id in URL component encoding.
QString chatRoute(const QString& chatId);

extern const Provider<DesktopNotifier> desktopNotifierProvider;
extern const Provider<WindowFocusNotifier> windowFocusProvider;

}  // namespace orlind::app
