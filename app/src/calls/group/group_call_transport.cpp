/*
 * Converts group call signals between the app's types and the core's records and moves them
 * through the messenger. An outgoing signal is converted first, then waits in `whenOpen` for the
 * messenger, and the result comes back through the caller's `done`. Incoming events go from the
 * messenger's stream to `onEvent`, which emits a signal only after `fromCore` has accepted it.
 * Once `_disposed` is set it is never cleared, and `onEvent` lets nothing more through. The fake
 * records what it is given and answers before returning.
 */
#include "calls/group/group_call_transport.h"

#include <QHash>

#include "shell/startup_log.h"
#include "data/messaging/core_conversions.h"

namespace orlind::app::calls {

namespace gen = orlind::app::bridge;

// Covers the same fields that `operator==` compares; hashing something equality ignores would make
// equal participants miss each other in a QHash.
size_t qHash(const GroupCallParticipant& p, size_t seed) noexcept {
  return qHashMulti(seed, p.userId, p.deviceId);
}

QString groupSignalKindName(GroupCallSignalKind k) {
  // A negative kind becomes a very large size_t, so the one upper bound below covers both ends and
  // gives `unknown`.
  const auto i = size_t(k);
  const auto& names = gen::WireEnum<GroupCallSignalKind>::members;
  return QStringLiteral("GroupCallSignalKind.") +
         (i < names.size() ? QString::fromLatin1(names[i]) : QStringLiteral("unknown"));
}

namespace group_call_forms {

gen::GroupCallParticipant toCore(const GroupCallParticipant& p) { return {p.userId, p.deviceId}; }
GroupCallParticipant fromCore(const gen::GroupCallParticipant& p) { return {p.userId, p.deviceId}; }

// Checks no limits: a signal over them converts here, but a receiver that runs `fromCore` drops it
// whole.
gen::GroupCallSignalOut toCore(const GroupCallSignalOut& s) {
  gen::GroupCallSignalOut out;
  out.kind = s.kind;
  out.sdp = s.sdp;
  out.iceRestart = s.restart;
  out.candidates = QList<QString>(s.candidates.begin(), s.candidates.end());
  out.video = s.video;
  for (const auto& p : s.roster) out.participants << toCore(p);
  out.toDeviceId = s.toDevice;
  return out;
}

namespace {
using L = GroupCallSignalLimits;
std::unexpected<GroupCallSignalError> bad(const char* why) { return std::unexpected(GroupCallSignalError{QString::fromLatin1(why)}); }
// Length counts UTF-16 code units, not bytes: 256 pass, 257 fail, and so does an empty id.
bool validId(const QString& id) { return !id.isEmpty() && id.size() <= L::kMaxIdChars; }
}  // namespace

// Every check runs before the result is built, so the caller gets a complete signal or the first
// reason it failed. Reasons are fixed texts, which keeps the sender's data out of the log line in
// `onEvent`.
std::expected<GroupCallSignalIn, GroupCallSignalError> fromCore(const gen::GroupCallSignalIn& s) {
  // The wire codec has read the record; what it holds comes from another client.
  if (int(s.kind) < 0 || int(s.kind) >= gen::WireEnum<GroupCallSignalKind>::count) return bad("unknown kind");
  if (!validId(s.chatId)) return bad("bad chat id");
  if (!validId(s.userId)) return bad("bad sender");
  // Only the length is tested, because an empty addressee is valid here.
  if (s.toUserId.size() > L::kMaxIdChars) return bad("bad addressee");
  // An exact length, not an upper bound: 15 or 17 bytes fail.
  if (s.callId.size() != L::kCallIdBytes) return bad("bad call id");
  if (s.sdp.size() > L::kMaxSdpChars) return bad("sdp too long");
  if (s.candidates.size() > L::kMaxCandidates) return bad("too many candidates");
  for (const auto& c : s.candidates)
    if (c.size() > L::kMaxCandidateChars) return bad("candidate too long");
  if (s.participants.size() > L::kMaxRoster) return bad("roster too long");
  for (const auto& p : s.participants)
    if (!validId(p.userId)) return bad("bad roster entry");
  // Outside the range a date can hold (about 292 million years) the time is unusable.
  constexpr qint64 kMaxMs = 8'640'000'000'000'000;
  // The bound is 100 million days either side of zero, and both ends pass. It has to be tested
  // before `timeFromMs` gets the number.
  if (s.sentAtMs < -kMaxMs || s.sentAtMs > kMaxMs) return bad("bad time");
  GroupCallSignalIn in;
  in.chatId = s.chatId;
  in.from = {s.userId, s.deviceId};
  in.fromOwnDevice = s.fromOwnDevice;
  // `note` holds the addressee's user id, not text to show.
  in.note = s.toUserId;
  in.callId = s.callId;
  in.kind = s.kind;
  in.sdp = s.sdp;
  in.candidates = QStringList(s.candidates.begin(), s.candidates.end());
  in.video = s.video;
  for (const auto& p : s.participants) in.roster << fromCore(p);
  in.stale = s.stale;
  in.sentAt = core_forms::timeFromMs(s.sentAtMs);
  return in;
}

CallTransportError error(const gen::CallError<gen::MessengerError>& e) {
  if (const auto* m = std::get_if<gen::MessengerError>(&e)) {
    const bool network = m->kind == gen::MessengerErrorKind::network || m->kind == gen::MessengerErrorKind::closed;
    return {network ? CallTransportErrorKind::network : CallTransportErrorKind::refused, m->message};
  }
  // The variant holds something other than a messenger error, so there is no refusal to report.
  return {CallTransportErrorKind::network, gen::errorText(e)};
}

}  // namespace group_call_forms

CoreGroupCallTransport::CoreGroupCallTransport(MessengerOpening opening, GroupCallParticipant me, QObject* parent)
    : GroupCallTransport(parent), _opening(std::move(opening)), _me(std::move(me)) {
  // The opening may finish after `dispose`. Without the `_disposed` check a late opening would
  // subscribe to a stream that nobody cancels, since `dispose` returns early the second time.
  _opening.then(this, [this](const MessengerOpening::Result& r) {
    if (!r || !*r || _disposed) return;  // no messenger: nothing will arrive
    _events = (*r)->events();
    _events->listen(
        this, [this](const gen::MessengerEvent& e) { onEvent(e); },
        [this](const gen::StreamEnd& end) {
          // An end without an error is an ordinary close, and one after `dispose` is expected;
          // neither is logged.
          if (!end.error || _disposed) return;
          startupLog(QStringLiteral("group call signals: ") +
                     std::visit([](const auto& e) { return e.message; }, *end.error));
        });
  });
}

// In a destructor the call binds to this class's own `dispose`; after an explicit `dispose` it
// does nothing.
CoreGroupCallTransport::~CoreGroupCallTransport() { dispose(); }

void CoreGroupCallTransport::onEvent(const gen::MessengerEvent& e) {
  if (_disposed || e.kind != gen::MessengerEventKind::groupCallSignal || !e.groupCall) return;
  auto in = group_call_forms::fromCore(*e.groupCall);
  if (!in) {
    // Names nothing of the signal itself: it may come from anyone in the group.
    startupLog(QStringLiteral("group call signal dropped: ") + in.error().reason);
    return;
  }
  emit signalReceived(*in);
}

void CoreGroupCallTransport::dispose() {
  if (_disposed) return;
  // Set before the cancel, so an event or end that arrives during it is already ignored.
  _disposed = true;
  if (_events) _events->cancel();
  _events.reset();
}

void CoreGroupCallTransport::me(std::function<void(GroupCallParticipant)> done) { done(_me); }

// The predicate reads `_disposed` when it is asked, not when the wait begins, so a `dispose` in
// between is seen.
void CoreGroupCallTransport::whenOpen(std::function<void(const Handle&)> use,
                                      std::function<void(CallTransportError)> fail) {
  whenMessengerOpen(this, _opening, [this] { return _disposed; }, std::move(use), std::move(fail));
}

void CoreGroupCallTransport::announce(const QString& chatId, const QByteArray& callId, const QString& notice,
                                      bool video, TransportDone done) {
  // Everything is captured by value because the lambda may run after the caller's references are
  // gone.
  whenOpen(
      [this, chatId, callId, notice, video, done](const Handle& m) {
        m->announceGroupCall(chatId, callId, video, notice).then(this, [done](const auto& r) {
          if (!done) return;
          if (!r) return done(std::unexpected(group_call_forms::error(r.error())));
          done(std::monostate{});
        });
      },
      [done](CallTransportError e) {
        if (done) done(std::unexpected(e));
      });
}

void CoreGroupCallTransport::send(const QString& chatId, const QByteArray& callId, const QStringList& recipients,
                                  const GroupCallSignalOut& signal, TransportDone done) {
  // Converted before the wait, so later changes to the caller's signal don't reach what is sent.
  auto out = group_call_forms::toCore(signal);
  QList<QString> to(recipients.begin(), recipients.end());
  whenOpen(
      [this, chatId, callId, to, out, done](const Handle& m) {
        m->sendGroupCallSignal(chatId, callId, to, out).then(this, [done](const auto& r) {
          if (!done) return;
          if (!r) return done(std::unexpected(group_call_forms::error(r.error())));
          done(std::monostate{});
        });
      },
      [done](CallTransportError e) {
        if (done) done(std::unexpected(e));
      });
}

void FakeGroupCallTransport::announce(const QString& chatId, const QByteArray&, const QString& notice, bool video,
                                      TransportDone done) {
  if (failWith) {
    if (done) done(std::unexpected(*failWith));
    return;
  }
  announcements.push_back({chatId, video, notice});
  if (done) done(std::monostate{});
}

void FakeGroupCallTransport::send(const QString& chatId, const QByteArray& callId, const QStringList& recipients,
                                  const GroupCallSignalOut& signal, TransportDone done) {
  // A set failure comes first: nothing is added to `sent` and `onSend` isn't called.
  if (failWith) {
    if (done) done(std::unexpected(*failWith));
    return;
  }
  sent.push_back({chatId, callId, recipients, signal});
  // Runs before `done`, so a signal that another fake delivers from here arrives before the sender
  // hears of success.
  if (onSend) onSend(sent.back());
  if (done) done(std::monostate{});
}

}  // namespace orlind::app::calls
