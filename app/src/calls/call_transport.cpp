/*
 * Carries call signals, TURN credentials, call records and server probes over the core messenger,
 * converting between the app's types and the core's. Requests of the core transport pass through
 * whenMessengerOpen, which waits for the opening and turns a failed or closed one into an error
 * for the callback. Incoming signals go the other way: the constructor listens to the messenger's
 * events and emits each converted call signal until dispose(). The fake transport answers from its
 * own fields through queued calls, so its replies arrive after the request has returned.
 */
#include "calls/call_transport.h"

#include "shell/startup_log.h"
#include "data/messaging/core_conversions.h"

namespace orlind::app::calls {

namespace gen = orlind::app::bridge;

namespace call_forms {

// The core has no kind for links, so link and ice both leave as ice. The receiving side tells them
// apart by the candidate texts.
gen::CallSignalKind toCore(CallSignalKind k) {
  switch (k) {
    case CallSignalKind::offer: return gen::CallSignalKind::offer;
    case CallSignalKind::answer: return gen::CallSignalKind::answer;
    case CallSignalKind::ringing: return gen::CallSignalKind::ringing;
    case CallSignalKind::ice:
    case CallSignalKind::link: return gen::CallSignalKind::ice;
    case CallSignalKind::hangup: return gen::CallSignalKind::hangup;
    case CallSignalKind::busy: return gen::CallSignalKind::busy;
    case CallSignalKind::media: return gen::CallSignalKind::media;
  }
  // Reached only by a value outside the enumerators; without it the function could end with no
  // result.
  return gen::CallSignalKind::ice;
}

CallSignalKind fromCore(gen::CallSignalKind k) {
  switch (k) {
    case gen::CallSignalKind::offer: return CallSignalKind::offer;
    case gen::CallSignalKind::answer: return CallSignalKind::answer;
    case gen::CallSignalKind::ringing: return CallSignalKind::ringing;
    case gen::CallSignalKind::ice: return CallSignalKind::ice;
    case gen::CallSignalKind::hangup: return CallSignalKind::hangup;
    case gen::CallSignalKind::busy: return CallSignalKind::busy;
    case gen::CallSignalKind::media: return CallSignalKind::media;
  }
  return CallSignalKind::ice;
}

gen::CallSignalOut toCore(const CallSignalOut& s) {
  gen::CallSignalOut out;
  out.kind = toCore(s.kind);
  out.sdp = s.sdp;
  out.iceRestart = s.restart;
  // A link travels as a single text in the candidates field, and its own candidates list is not
  // sent. Level poor with leg set gives the link prefix followed by "1:poor:leg".
  out.candidates = s.kind == CallSignalKind::link ? QList<QString>{callLinkToWire(s.level, s.leg, s.hold)}
                                                  : QList<QString>(s.candidates.begin(), s.candidates.end());
  out.reason = s.reason;
  out.video = s.video;
  // The clamp comes before the unsigned cast; otherwise -1 would turn into 4294967295 minutes.
  out.callbackInMinutes = quint32(std::max(0, s.callbackMinutes));
  return out;
}

CallSignalIn fromCore(const gen::CallSignalIn& s) {
  CallSignalIn in;
  in.peerUserId = s.peer;
  in.peerDevice = s.deviceId;
  in.fromOwnDevice = s.fromOwnDevice;
  in.callId = s.callId;
  in.kind = fromCore(s.kind);
  in.sdp = s.sdp;
  in.restart = s.iceRestart;
  in.reason = s.reason;
  in.stale = s.stale;
  in.video = s.video;
  in.videoAccepted = s.videoCapable;
  in.sentAt = core_forms::timeFromMs(s.sentAtMs);
  QStringList links, plain;
  // A text with a link prefix counts as a link even when its level is unknown, because the
  // optional then still holds a value.
  for (const QString& c : s.candidates) (callLinkFromWire(c) ? links : plain) << c;
  // An ice signal made up of link texts alone becomes a link. In a mixed one the link texts are
  // dropped: two links and one candidate give an ice signal with that one candidate.
  if (in.kind == CallSignalKind::ice && !links.isEmpty()) {
    if (plain.isEmpty()) {
      in.kind = CallSignalKind::link;
      // The last text decides, and level, leg and hold are all read from it so that they belong
      // together.
      in.level = *callLinkFromWire(links.last());
      in.leg = callLinkIsLeg(links.last());
      in.hold = callLinkIsHold(links.last());
    } else {
      in.candidates = plain;
    }
  } else {
    // Signals of other kinds, and ice without link texts, keep their candidates unchanged and in
    // order.
    in.candidates = QStringList(s.candidates.begin(), s.candidates.end());
  }
  in.card = s.card;
  return in;
}

CallTransportError error(const gen::CallError<gen::MessengerError>& e) {
  // Messenger errors are sorted by kind, and those not named here stay refused. The other forms a
  // CallError can take are reported as network, with the bridge's own text.
  if (const auto* m = std::get_if<gen::MessengerError>(&e)) {
    CallTransportErrorKind kind = CallTransportErrorKind::refused;
    if (m->kind == gen::MessengerErrorKind::network || m->kind == gen::MessengerErrorKind::closed)
      kind = CallTransportErrorKind::network;
    else if (m->kind == gen::MessengerErrorKind::verificationBroken)
      kind = CallTransportErrorKind::verificationBroken;
    else if (m->kind == gen::MessengerErrorKind::notAvailable)
      kind = CallTransportErrorKind::notImplemented;
    return {kind, m->message};
  }
  return {CallTransportErrorKind::network, gen::errorText(e)};
}

QMap<QString, QVariant> iceServerMap(const IceServer& s) {
  QMap<QString, QVariant> m{{QStringLiteral("urls"), s.urls}};
  // Empty login fields are left out, so a server without a login yields a map with just the urls
  // key.
  if (!s.username.isEmpty()) m.insert(QStringLiteral("username"), s.username);
  if (!s.credential.isEmpty()) m.insert(QStringLiteral("credential"), s.credential);
  return m;
}

}  // namespace call_forms

CoreCallTransport::CoreCallTransport(MessengerOpening opening, QObject* parent)
    : CallTransport(parent), _opening(std::move(opening)) {
  _opening.then(this, [this](const MessengerOpening::Result& r) {
    // If the opening failed or dispose() came first, no listener is set and _events stays null,
    // which dispose() allows for.
    if (!r || !*r || _disposed) return;
    _events = (*r)->events();
    _events->listen(
        this,
        [this](const gen::MessengerEvent& e) {
          // The stream carries other kinds of events too; those pass by without a signal.
          if (_disposed || e.kind != gen::MessengerEventKind::callSignal || !e.call) return;
          emit signalReceived(call_forms::fromCore(*e.call));
        },
        [this](const gen::StreamEnd& end) {
          // A stream that ends without an error is a normal end and is not reported.
          if (!end.error || _disposed) return;
          emit signalError(std::visit([](const auto& e) { return e.message; }, *end.error));
        });
  });
}

CoreCallTransport::~CoreCallTransport() { dispose(); }

void CoreCallTransport::dispose() {
  if (_disposed) return;
  // Set before cancel(), so an end notice that arrives during or after it finds the transport
  // disposed and emits nothing. The destructor's later call returns early.
  _disposed = true;
  if (_events) _events->cancel();
  _events.reset();
}

void whenMessengerOpen(QObject* context, const MessengerOpening& opening, std::function<bool()> closed,
                       std::function<void(const std::shared_ptr<gen::Messenger>&)> use,
                       std::function<void(CallTransportError)> fail) {
  opening.then(context, [closed = std::move(closed), use = std::move(use),
                         fail = std::move(fail)](const MessengerOpening::Result& r) {
    // Asked when the opening completes, not when the request was made, so a transport disposed in
    // between still fails the request. An empty function counts as not closed.
    if (closed && closed()) return fail({CallTransportErrorKind::network, QStringLiteral("transport closed")});
    if (!r || !*r) return fail({CallTransportErrorKind::network, QStringLiteral("no messenger")});
    use(*r);
  });
}

void CoreCallTransport::whenOpen(std::function<void(const Handle&)> use,
                                 std::function<void(CallTransportError)> fail) {
  whenMessengerOpen(this, _opening, [this] { return _disposed; }, std::move(use), std::move(fail));
}

void CoreCallTransport::send(const QString& peerUserId, const QByteArray& callId, const CallSignalOut& signal,
                             TransportDone done) {
  // Converted right away, because the signal is a reference and may be gone by the time the
  // messenger opens; the lambda keeps the copy.
  auto out = call_forms::toCore(signal);
  whenOpen(
      [this, peerUserId, callId, out, done](const Handle& m) {
        m->sendCallSignal(peerUserId, callId, out).then(this, [done](const auto& r) {
          if (!r) return done(std::unexpected(call_forms::error(r.error())));
          done(std::monostate{});
        });
      },
      [done](CallTransportError e) { done(std::unexpected(e)); });
}

void CoreCallTransport::turnCredentials(TransportReply<QList<IceServer>> done) {
  whenOpen(
      [this, done](const Handle& m) {
        m->turnCredentials().then(this, [done](const auto& r) {
          if (!r) return done(std::unexpected(call_forms::error(r.error())));
          done(r->iceServers);
        });
      },
      [done](CallTransportError e) { done(std::unexpected(e)); });
}

void CoreCallTransport::recordCall(const QByteArray& callId, CallOutcome outcome, bool outgoing, const QString& peer,
                                   const QDateTime& start, qint64 durationMs, TransportReply<ChatMessage> done) {
  whenOpen(
      [=, this](const Handle& m) {
        // The core takes whole seconds: 61999 ms is recorded as 61, and a negative duration as 0
        // instead of wrapping round in the unsigned cast.
        m->recordCall(peer, callId, outgoing, outcome, start.toMSecsSinceEpoch(),
                      quint32(std::max<qint64>(0, durationMs / 1000)))
            .then(this, [done](const auto& r) {
              if (!r) return done(std::unexpected(call_forms::error(r.error())));
              done(core_forms::message(*r));
            });
      },
      [done](CallTransportError e) { done(std::unexpected(e)); });
}

void CoreCallTransport::probeServer(std::function<void(std::optional<ServerLeg>)> done) {
  whenOpen(
      [this, done](const Handle& m) {
        m->probeServer().then(this, [done](const auto& r) {
          // Errors from the core and a failed opening both become an empty answer, so callers have
          // one case to handle.
          if (!r) return done(std::nullopt);
          ServerLeg leg;
          leg.generation = r->connects;
          // Fields the core left empty keep the defaults of ServerLeg.
          if (r->rttMs) leg.rtt = *r->rttMs;
          if (r->ageMs) leg.age = *r->ageMs;
          if (r->waitingMs) leg.waiting = *r->waitingMs;
          done(leg);
        });
      },
      [done](CallTransportError) { done(std::nullopt); });
}

void warmCallServers(CallTransport& transport) {
  transport.turnCredentials([](TransportResult<QList<IceServer>>) {});
}

void FakeCallTransport::send(const QString& peerUserId, const QByteArray& callId, const CallSignalOut& signal,
                             TransportDone done) {
  // A failing send is neither kept in sent nor shown to onSend. The error is copied first, since a
  // test may clear sendError before the queued reply runs.
  if (sendError) {
    const auto e = *sendError;
    QMetaObject::invokeMethod(this, [done, e] { done(std::unexpected(e)); }, Qt::QueuedConnection);
    return;
  }
  sent.push_back({peerUserId, callId, signal});
  // Runs inside send(), before the queued reply. With two fakes wired together, the peer can
  // handle the signal before the sender learns that it went out.
  if (onSend) onSend(sent.back());
  QMetaObject::invokeMethod(this, [done] { if (done) done(std::monostate{}); }, Qt::QueuedConnection);
}

void FakeCallTransport::turnCredentials(TransportReply<QList<IceServer>> done) {
  ++turnRequests;
  // The request has already been counted, so a test can still see that it was made.
  if (turnSilent) return;
  // Copied now, so changes made before the queued reply do not alter it. If an error is set, it
  // wins over the servers.
  auto servers = iceServers;
  auto error = turnError;
  QMetaObject::invokeMethod(
      this, [done, servers, error] { error ? done(std::unexpected(*error)) : done(servers); }, Qt::QueuedConnection);
}

void FakeCallTransport::recordCall(const QByteArray& callId, CallOutcome outcome, bool outgoing, const QString& peer,
                                   const QDateTime& start, qint64 durationMs, TransportReply<ChatMessage> done) {
  records.push_back({callId, outcome, outgoing, peer, start, durationMs});
  if (onRecord) onRecord(records.back());
  ChatMessage m;
  // Derived from the call id, so recording the same call twice gives the same message id.
  m.id = QStringLiteral("call-") + callIdHex(callId);
  m.chatId = peer;
  m.outgoing = outgoing;
  QMetaObject::invokeMethod(this, [done, m] { if (done) done(m); }, Qt::QueuedConnection);
}

void FakeCallTransport::probeServer(std::function<void(std::optional<ServerLeg>)> done) {
  ++probes;
  auto p = probe;
  QMetaObject::invokeMethod(this, [done, p] { done(p); }, Qt::QueuedConnection);
}

}  // namespace orlind::app::calls
