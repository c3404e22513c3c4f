/*
 * Sorts a wake-up into its kind, prints it, and gives the fixed answers of the service without
 * push. Those answers go through later(), which posts the callback to the service object's event
 * loop, so a caller never hears back before its own call has returned.
 */
#include "pushes/push_service.h"

#include <QMetaObject>

namespace orlind::app {

PushWake::Kind PushWake::kind() const {
  // The order decides: a wake with both update set and a pstnCallId counts as Update, and one with
  // neither as Message.
  if (update) return Kind::Update;
  if (pstnCallId) return Kind::Phone;
  return Kind::Message;
}

namespace {
QString shown(const QVariant& v) { return v.isValid() ? v.toString() : QStringLiteral("null"); }
QString shown(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
}  // namespace

QString PushWake::text() const {
  return QStringLiteral("PushWake(call: ") + shown(call) + QStringLiteral(", stamp: ") +
         QString::number(stamp) + QStringLiteral(", update: ") + shown(update) +
         QStringLiteral(", pstnCallId: ") + (pstnCallId ? *pstnCallId : QStringLiteral("null")) +
         QStringLiteral(", prio: ") + (prio ? shown(*prio) : QStringLiteral("null")) +
         QStringLiteral(", deleted: ") + shown(deleted) + QStringLiteral(", retry: ") + shown(retry) +
         QLatin1Char(')');
}

namespace {
template <class T>
void later(QObject* receiver, std::function<void(T)> done, T value) {
  if (!done) return;
  // The queued call belongs to the receiver, so Qt drops it, and done never runs, if the receiver
  // is destroyed first.
  QMetaObject::invokeMethod(
      receiver, [done = std::move(done), value = std::move(value)] { done(value); }, Qt::QueuedConnection);
}
}  // namespace

void NoPushService::isAvailable(std::function<void(bool)> done) { later(this, std::move(done), false); }

void NoPushService::token(std::function<void(std::optional<QString>)> done) {
  later(this, std::move(done), std::optional<QString>());
}

void NoPushService::requestPermission(std::function<void(bool)> done) { later(this, std::move(done), false); }

}  // namespace orlind::app
