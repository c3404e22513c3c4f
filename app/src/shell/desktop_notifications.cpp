/*
 * Posts notifications over D-Bus, takes them back per message, and reports whether the application
 * has the focus. A post returns at once, but the server's id comes only with the reply, so a post
 * in flight is tracked by a local number in _pending and an answered one by its id in _posted,
 * with _byMessage leading from the message to that id. Removal has to cover both stages. Signals
 * from the server end in forget, which keeps the last two maps in step, while replies and the
 * watched service name drive _missing.
 */
#include "shell/desktop_notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QUrl>
#include <QVariantMap>
#include <utility>

#include "shell/startup_log.h"

namespace orlind::app {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage call(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}
}  // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, QObject* parent)
    : DesktopNotifier(parent), _bus(std::move(bus)) {
  if (!_bus.isConnected()) {
    startupLog(QStringLiteral("notifications: setup failed (no session bus)"));
    return;
  }
  // SLOT matches by text at run time, so renaming a handler or changing its parameters still
  // compiles but makes this connect return false, which leaves _ready unset and show doing
  // nothing.
  const bool a = _bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(onAction(uint, QString)));
  const bool c = _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                              SLOT(onClosed(uint, uint)));
  if (!a || !c) {
    startupLog(QStringLiteral("notifications: setup failed (%1)").arg(_bus.lastError().message()));
    return;
  }
  // Set before the service is looked for, and not cleared when it is missing: show still sends its
  // call then, and a reply that succeeds ends the missing state.
  _ready = true;
  // A service that starts or stops later changes what the settings say at once, not only
  // at the next post.
  auto* watcher = new QDBusServiceWatcher(
      kService, _bus,
      QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
      this);
  connect(watcher, &QDBusServiceWatcher::serviceRegistered, this,
          &FreedesktopNotifier::serviceCame);
  connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
          &FreedesktopNotifier::serviceWent);
  // Neither running nor startable: nothing posted would be seen.
  if (QDBusConnectionInterface* bus = _bus.interface();
      bus && !bus->isServiceRegistered(kService).value() &&
      !bus->activatableServiceNames().value().contains(kService)) {
    // Assigned directly because nobody can be connected to canShowChanged while the constructor
    // runs.
    _missing = true;
    failed(QStringLiteral("no %1 on the session bus: reminders show in the app").arg(kService));
  }
}

void FreedesktopNotifier::setMissing(bool missing) {
  if (_missing == missing) return;
  _missing = missing;
  emit canShowChanged();
}

void FreedesktopNotifier::serviceCame() {
  // Forgetting the last failure lets the same text be logged again if the service fails anew.
  _lastFailure.clear();
  setMissing(false);
}

void FreedesktopNotifier::serviceWent() {
  // A service the bus can start again is not gone for good.
  QDBusConnectionInterface* bus = _bus.interface();
  if (bus && bus->activatableServiceNames().value().contains(kService)) return;
  // Has to come before setMissing, which would make the test false and lose the log line.
  if (!_missing) failed(QStringLiteral("%1 left the session bus").arg(kService));
  setMissing(true);
}

void FreedesktopNotifier::failed(const QString& what) {
  // Only repeats in a row are dropped: failures A, A, B, A are logged as A, B, A.
  if (what == _lastFailure) return;
  _lastFailure = what;
  startupLog(QStringLiteral("notifications: show failed (%1)").arg(what));
}

void FreedesktopNotifier::show(const QString& body, std::function<void()> onClick, const QString& title,
                               std::optional<QString> messageId) {
  if (!_ready) return;
  // The argument types form the call's D-Bus signature, hence the explicit uint and int. The 0
  // asks for a new notification instead of replacing one, -1 leaves the timeout to the server, and
  // the action list is a key followed by its label; onAction compares against that key, "default".
  QDBusMessage m = call(QStringLiteral("Notify"));
  // Bodies are sent as plain text; servers that read markup get it escaped.
  m << QStringLiteral("Orlind") << uint(0) << QStringLiteral("orlind") << title.toHtmlEscaped()
    << body.toHtmlEscaped() << QStringList{QStringLiteral("default"), QStringLiteral("Open")}
    << QVariantMap{{QStringLiteral("category"), QStringLiteral("im.received")}} << int(-1);
  // Names this call until the reply brings an id; two posts for one message get different numbers,
  // so each can be withdrawn by itself.
  const quint64 show = ++_shows;
  if (messageId) _pending[*messageId].append(show);
  auto* w = new QDBusPendingCallWatcher(_bus.asyncCall(m), this);
  connect(w, &QDBusPendingCallWatcher::finished, this,
          [this, onClick = std::move(onClick), messageId, show](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<uint> r = *w;
            // Taken out before the error check, so a failed post leaves no number behind in
            // _withdrawn.
            const bool withdrawn = _withdrawn.remove(show);
            if (messageId) {
              // After a remove the list is gone, or is a newer one without this number; removeOne
              // is then false and the newer list stays.
              if (auto p = _pending.find(*messageId); p != _pending.end() && p->removeOne(show) && p->isEmpty())
                _pending.erase(p);
            }
            if (r.isError()) {
              // A missing service is said once, until a notification gets through again.
              if (r.error().type() != QDBusError::ServiceUnknown) return failed(r.error().message());
              if (!_missing) failed(r.error().message());
              setMissing(true);
              return;
            }
            setMissing(false);
            _lastFailure.clear();
            const uint id = r.value();
            // Its message went (deleted, or a view-once opened) before the server answered.
            if (withdrawn) {
              // The id was never entered in _posted or _byMessage, so closing it on the server is
              // all that is left to do.
              close(id);
              return;
            }
            if (messageId) {
              // A newer notification for the same message replaces the entry.
              if (auto old = _byMessage.find(*messageId); old != _byMessage.end()) _posted.remove(*old);
              // The old id had to leave _posted first: if it stayed, its later close signal would
              // make forget erase this new entry of the same message.
              _byMessage.insert(*messageId, id);
            }
            _posted.insert(id, Posted{onClick, messageId});
          });
}

// Both stages can apply at once. With id 7 shown and post 3 in flight for the same message, 3 goes
// into _withdrawn and 7 is closed here; when the reply to 3 brings id 8, the reply handler closes
// that one too.
void FreedesktopNotifier::remove(const QString& messageId) {
  if (auto pending = _pending.find(messageId); pending != _pending.end()) {
    for (quint64 show : *pending) _withdrawn.insert(show);
    _pending.erase(pending);
  }
  const auto it = _byMessage.find(messageId);
  if (it == _byMessage.end()) return;
  const uint id = *it;
  _byMessage.erase(it);
  // Dropped before the call, so the close signal that follows finds nothing in forget.
  _posted.remove(id);
  close(id);
}

void FreedesktopNotifier::close(uint id) {
  QDBusMessage m = call(QStringLiteral("CloseNotification"));
  m << id;
  auto* w = new QDBusPendingCallWatcher(_bus.asyncCall(m), this);
  connect(w, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    if (w->isError()) startupLog(QStringLiteral("notifications: close failed (%1)").arg(w->error().message()));
  });
}

// Does nothing for an unknown id, which is normal: it may belong to another application or have
// been removed here already.
void FreedesktopNotifier::forget(uint id) {
  const auto it = _posted.find(id);
  if (it == _posted.end()) return;
  if (it->messageId) _byMessage.remove(*it->messageId);
  _posted.erase(it);
}

void FreedesktopNotifier::onAction(uint id, const QString& action) {
  // Signals of other applications' notifications arrive too: only ours count.
  const auto it = _posted.find(id);
  if (it == _posted.end() || action != QLatin1String("default")) return;
  // Copied out because forget destroys the entry holding it. The callback runs last, when the maps
  // are already consistent, so it may call show or remove itself.
  auto onClick = it->onClick;
  forget(id);
  if (onClick) onClick();
}

void FreedesktopNotifier::onClosed(uint id, uint) { forget(id); }

WindowFocusNotifier::WindowFocusNotifier(QObject* parent) : QObject(parent) {
  // Without a GUI application there is no state to follow, and _focused keeps its initial value.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    _focused = app->applicationState() == Qt::ApplicationActive;
    connect(app, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState s) { setFocused(s == Qt::ApplicationActive); });
  }
}

void WindowFocusNotifier::setFocused(bool f) {
  if (f == _focused) return;
  _focused = f;
  emit changed();
}

QDBusConnection notificationBus() {
  // When set, this variable names the address of another bus to post on; unset or empty means the
  // session bus.
  const QString address = qEnvironmentVariable("ORLIND_NOTIFICATIONS_BUS");
  if (address.isEmpty()) return QDBusConnection::sessionBus();
  return QDBusConnection::connectToBus(address, QStringLiteral("orlind-notifications"));
}

QString chatRoute(const QString& chatId) {
  // Encoding keeps the id a single path segment: "a/b" gives "/chats/a%2Fb".
  return QStringLiteral("/chats/") + QString::fromLatin1(QUrl::toPercentEncoding(chatId));
}

const Provider<DesktopNotifier> desktopNotifierProvider{
    "desktopNotifierProvider", [](ProviderScope&) -> std::unique_ptr<DesktopNotifier> {
      // The offscreen platform (the test runner's) has no desktop to show them on.
      if (QGuiApplication::platformName() == QLatin1String("offscreen")) return std::make_unique<NoDesktopNotifier>();
      return std::make_unique<FreedesktopNotifier>(notificationBus());
    }};

const Provider<WindowFocusNotifier> windowFocusProvider{
    "windowFocusProvider", [](ProviderScope&) { return std::make_unique<WindowFocusNotifier>(); }};

}  // namespace orlind::app
