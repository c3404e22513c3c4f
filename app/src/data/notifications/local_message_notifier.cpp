/*
 * Turns notifier calls into calls on a host channel, and turns the host's own calls back into
 * signals. The handler for the host is installed on first need by init(), which takeActions and
 * cancel go through before they use the channel. Taps leave at once as a signal, while kept
 * actions are fetched from the host, checked item by item and emitted. Completion callbacks run
 * from the event loop, not inside the call that was given them.
 */
#include "data/notifications/local_message_notifier.h"

#include <QPointer>
#include <QTimer>

namespace orlind::app {

LocalMessageNotifier::LocalMessageNotifier(ChannelCall call, HandlerInstall install,
                                           std::function<void(const QString&)> log, QObject* parent)
    : MessageNotifier(parent), _call(std::move(call)), _install(std::move(install)), _log(std::move(log)) {}

qint64 LocalMessageNotifier::idFor(const QString& chatId) {
  // The mask leaves at most 31 bits for the next round, so the product with the 25-bit prime fits
  // 64 bits without wrapping. The id "a" gives 1678518572.
  quint64 h = 2166136261u;
  for (const QChar c : chatId) {
    h ^= c.unicode();
    h = (h * 16777619u) & 0x7fffffffu;
  }
  // Moves 0 to 2 and 1 to 3, which keeps both low numbers unused.
  if (h < 2) h += 2;
  return static_cast<qint64>(h);
}

bool LocalMessageNotifier::init() {
  if (_ready) return *_ready;
  // The host may keep the handler longer than this object lives, so the handler holds a guarded
  // pointer and does nothing once the object is gone.
  QPointer<LocalMessageNotifier> self(this);
  const auto installed = _install ? _install([self](const QString& method, const QVariant& arg) {
    if (self) self->hostCall(method, arg);
  })
                                  : std::expected<void, QString>(std::unexpected(QStringLiteral("no host channel")));
  // A failure is remembered as well: later calls return false at once, without a second
  // installation or log line.
  _ready = installed.has_value();
  if (!installed && _log) _log(QStringLiteral("notifications: init failed (") + installed.error() + ")");
  return *_ready;
}

void LocalMessageNotifier::hostCall(const QString& method, const QVariant& argument) {
  if (method == QLatin1String("tap")) {
    if (argument.typeId() == QMetaType::QString && !argument.toString().isEmpty()) emit tapped(argument.toString());
  } else if (method == QLatin1String("actions")) {
    takeActions();
  }
}

void LocalMessageNotifier::takeActions() {
  if (!init()) return;
  const PluginResult r = _call(QStringLiteral("takeActions"), {});
  if (!r.ok) {
    if (_log) _log(QStringLiteral("notifications: actions failed (") + r.error + ")");
    return;
  }
  if (r.value.typeId() != QMetaType::QVariantList) return;
  for (const QVariant& item : r.value.toList()) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap m = item.toMap();
    const QVariant kind = m.value(QStringLiteral("kind"));
    const QVariant peer = m.value(QStringLiteral("peer"));
    const QVariant text = m.value(QStringLiteral("text"));
    if (kind.typeId() != QMetaType::QString || peer.typeId() != QMetaType::QString || peer.toString().isEmpty())
      continue;
    // A text that is no string becomes empty and the action still goes out, since a read needs no
    // text. An entry without a kind or a peer was dropped above.
    emit action({kind.toString(), peer.toString(), text.typeId() == QMetaType::QString ? text.toString() : QString()});
  }
}

// A failed action asks for another try: false sends ok=false with retry=true.
void LocalMessageNotifier::actionsDone(bool ok) {
  // Not worth a log line: the host retries what it does not hear about.
  _call(QStringLiteral("drained"), {{"ok", ok}, {"ms", 0}, {"retry", !ok}, {"action", true}});
}

void LocalMessageNotifier::cancel(const QString& chatId, std::function<void()> done) {
  if (init()) {
    const PluginResult r = _call(QStringLiteral("cancel"), {{"id", idFor(chatId)}});
    if (!r.ok && _log) _log(QStringLiteral("notifications: cancel failed (") + r.error + ")");
  }
  // Runs whether or not the host could cancel, so a caller waiting on it is not left hanging.
  complete(std::move(done));
}

// How the host posts, updates and withdraws a message's notification is the
// host's own; this build speaks no such call.
void LocalMessageNotifier::show(const LocalNotification&, std::function<void()> done) { complete(std::move(done)); }
void LocalMessageNotifier::remove(const LocalNotification&, std::function<void()> done) { complete(std::move(done)); }
void LocalMessageNotifier::forgetChat(const QString&, std::function<void()> done) { complete(std::move(done)); }
void LocalMessageNotifier::update(const QString&, const QString&, const QString&, std::function<void()> done) {
  complete(std::move(done));
}
void LocalMessageNotifier::clearAll(std::function<void()> done) { complete(std::move(done)); }
void LocalMessageNotifier::requestPermission(std::function<void(bool)> done) {
  QTimer::singleShot(0, this, [done = std::move(done)] {
    if (done) done(false);
  });
}

void LocalMessageNotifier::complete(std::function<void()> done) {
  // With this object as the timer's context, the callback is dropped if the notifier is destroyed
  // first.
  if (done) QTimer::singleShot(0, this, std::move(done));
}

}  // namespace orlind::app
