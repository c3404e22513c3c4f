/*
 * Moves a call along its ladder of paths on a timer. armRung starts the wait for the current rung;
 * when it runs out, rungTimedOut either steps on through advanceRung, which arms the next wait and
 * restarts ICE, or ends the call on the last rung. rememberPath and forgetPath keep the
 * per-network memory in step with the outcome. A call with forced relay skips both the climbing
 * and the memory.
 */
#include "calls/call_rungs.h"

#include "calls/call_connection.h"
#include "calls/call_ending.h"

namespace orlind::app::calls {

CallRung CallRungs::rung(const CallSession& c) const {
  // An index past the end reads as the last rung; the ladder must not be empty, since last() needs
  // an element.
  return c.rungIndex < c.ladder.size() ? c.ladder[c.rungIndex] : c.ladder.last();
}

bool CallRungs::lastRung(const CallSession& c) const { return c.rungIndex >= c.ladder.size() - 1; }

void CallRungs::armRung(const CallP& c) {
  _c.stop(c->rungTimer);
  // The old timer is already stopped here, so these cases leave none running.
  if (c->forcedRelay || !_c.live(c) || c->ladder.size() < 2 || (lastRung(*c) && c->connectedAt)) return;
  const int ms = lastRung(*c) ? CallTimings::kLastRungMs : CallTimings::kRungMs + (c->outgoing ? 0 : CallTimings::kRungCalleeExtraMs);
  _c.arm(c->rungTimer, ms, _c.whileLive(c, [this](CallP c) { rungTimedOut(c); }));
}

void CallRungs::rungTimedOut(const CallP& c) {
  if (!_c.state || _c.state->phase == CallPhase::active) return;
  if (!lastRung(*c)) return advanceRung(c, QStringLiteral("timeout"));
  // A call that has connected before is not ended by this timer.
  if (c->connectedAt) return;
  _c.log(QStringLiteral("call_path"), c, {{QStringLiteral("rung"), rungWire(rung(*c))}, {QStringLiteral("why"), QStringLiteral("exhausted")}});
  forgetPath(c);
  CallFinish o;
  o.send = CallHangupReason::network;
  o.outcome = CallOutcome::failed;
  o.offerVoice = true;
  _c.ending->finish(c, CallEndReason::network, o);
}

void CallRungs::advanceRung(const CallP& c, const QString& why) {
  if (c->forcedRelay || lastRung(*c) || !_c.live(c)) return;
  const CallRung from = rung(*c);
  c->rungIndex += 1;
  c->rungStartedAt = _c.now();
  c->silentRestarts = 0;
  const CallRung to = rung(*c);
  _c.log(QStringLiteral("call_path"), c,
      {{QStringLiteral("from"), rungWire(from)}, {QStringLiteral("rung"), rungWire(to)}, {QStringLiteral("why"), why}});
  armRung(c);
  const int index = c->rungIndex;
  auto restart = _c.whileLive(c, [this, index](CallP c) {
    // The restart may run late, so it is dropped if the ladder has since moved to another rung.
    if (c->rungIndex != index) return;
    const QString why = QStringLiteral("path_") + rungWire(rung(*c));
    if (c->outgoing) {
      // A restart begun under 6 s ago is not overlapped: at 5999 ms this one is only marked
      // pending, at 6000 ms it runs.
      if (c->restarting && c->lastRestartAt && c->lastRestartAt->msecsTo(_c.now()) < 6000) {
        c->restartPending = true;
        return;
      }
      _c.connection->iceRestart(c, true, why);
    } else if (!c->restartAnsweredAt || c->restartAnsweredAt->msecsTo(_c.now()) >= 4000) {
      _c.connection->requestRestart(c, true, why);
    }
  });
  if (c->peer)
    c->peer->setIceServers(callRungServers(c->iceServersList, to), to != CallRung::direct, restart);
  else
    restart();
}

void CallRungs::rememberPath(const CallP& c) {
  if (c->forcedRelay || !c->networkKey || c->networkKey->isEmpty()) return;
  if (rung(*c) != CallRung::direct || c->remembered)
    _c.log(QStringLiteral("call_path"), c, {{QStringLiteral("rung"), rungWire(rung(*c))}, {QStringLiteral("why"), QStringLiteral("connected")}});
  // The remembered first rung worked again, so the memory stays as it is.
  if (c->remembered && c->rungIndex == 0) return;
  if (_c.parts.pathMemory) _c.parts.pathMemory->remember(*c->networkKey, rung(*c), _c.now());
}

void CallRungs::forgetPath(const CallP& c) {
  if (c->forcedRelay) return;
  if (c->networkKey && !c->networkKey->isEmpty() && c->remembered && _c.parts.pathMemory)
    _c.parts.pathMemory->forget(*c->networkKey);
}

}  // namespace orlind::app::calls
