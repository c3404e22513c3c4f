/*
 * Publishes state, logs, signals the peer and runs timers for the call pieces; a change is made on
 * a copy, so listeners see it only when whole.
 */
#include "calls/call_context.h"

namespace orlind::app::calls {

void CallContext::publish(std::optional<CallState> s) {
  state = std::move(s);
  if (published) published();
}

void CallContext::set(const CallP& c, const std::function<void(CallState&)>& change) {
  if (!c || c != current || !state) return;
  CallState next = *state;
  change(next);
  publish(next);
}

void CallContext::log(const QString& event, const CallP& c, QVariantMap fields) {
  if (!parts.connLog) return;
  if (c) fields.insert(QStringLiteral("call"), c->logId);
  parts.connLog(event, fields);
}

void CallContext::arm(Timer& slot, int ms, std::function<void()> fn) {
  stop(slot);
  auto* where = &slot;
  // The slot is emptied before fn runs, so fn may arm the same slot again without cancelling a
  // timer that has already fired. The slot must stay at this address until then.
  slot = parts.clock->schedule(std::max(0, ms), [where, fn = std::move(fn)] {
    where->reset();
    fn();
  });
}

void CallContext::stop(Timer& slot) {
  if (slot) parts.clock->cancel(*slot);
  slot.reset();
}

void CallContext::send(const CallP& c, CallSignalOut out, std::function<void(std::optional<CallTransportError>)> done) {
  if (!parts.transport) {
    // Without a transport, done runs before send returns.
    if (done) done(CallTransportError{CallTransportErrorKind::notImplemented, QStringLiteral("no call transport")});
    return;
  }
  std::weak_ptr<int> alive = life;
  parts.transport->send(c->peerUserId, c->callId, out, [alive, done](TransportResult<std::monostate> r) {
    if (alive.expired() || !done) return;
    done(r ? std::nullopt : std::optional<CallTransportError>(r.error()));
  });
}

}  // namespace orlind::app::calls
