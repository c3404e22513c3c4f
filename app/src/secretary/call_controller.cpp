/*
 * Drives one forwarded call at a time, from the push that announces it to the posted summary. A
 * wake goes through answer() to the factory, started() attaches the engine, its live snapshots set
 * the state and may ring the owner, and ended() and record() close the call. The owner takes over
 * in two asynchronous steps, first the microphone, then the audio. Callbacks can come late, so
 * they hold a weak reference to _alive, and several also carry the call's number to tell an
 * earlier call from the present one.
 */
#include "secretary/call_controller.h"

#include "secretary/assistant/assistant_chat.h"
#include "secretary_call/call_history.h"
#include "secretary_call/topic_rules.h"
#include "secretary_call/call_recognizer.h"
#include "secretary_call/call_summary.h"
#include "secretary_call/call_takeover.h"
#include "secretary_call/call_voice.h"
#include "secretary_call/persona_settings.h"
#include "shell/startup_log.h"
#include "data/account/account_notifier.h"
#include "l10n_catalogue.h"
#include "pushes/push_service.h"

namespace orlind::app::secretary {

// Owns the engine and presents it as a SecretaryCall: commands are passed down, the two signals
// are passed up.
EngineCall::EngineCall(std::unique_ptr<SecretaryEngine> engine, QObject* parent)
    : SecretaryCall(parent), _engine(std::move(engine)) {
  connect(_engine.get(), &SecretaryEngine::live, this, &SecretaryCall::live);
  connect(_engine.get(), &SecretaryEngine::callerAudio, this, &SecretaryCall::callerAudio);
}

EngineCall::~EngineCall() = default;

void EngineCall::run(std::function<void(const CallSummary&)> done) {
  _engine->run(std::move(done));
}
void EngineCall::takeOver() {
  _engine->takeOver();
}
void EngineCall::hangUp() {
  _engine->hangUp();
}
void EngineCall::skipRing() {
  _engine->skipRing();
}
void EngineCall::ownerAudio(const Samples& samples) {
  _engine->ownerAudio(samples);
}
SecretaryLive EngineCall::snapshot() const {
  return _engine->snapshot();
}

// Parts that are tested for null are optional. The platform is used without a test, so it has to
// be there before a call is answered.
SecretaryCallNotifier::SecretaryCallNotifier(SecretaryCallParts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  if (!_p.clock) _p.clock = systemSimulationClock();
  // A call cut short by the app's end leaves its audio behind.
  clearCallAudio(_p.audioFolder);
  if (_p.push) {
    _subs.push_back(connect(_p.push, &PushService::woke, this, &SecretaryCallNotifier::onWake));
  }
  if (_p.account) {
    // The starting value lets the first accountChanged be recognised as a sign-out.
    _signedIn = _p.account->signedIn();
    _subs.push_back(connect(_p.account, &AccountNotifier::accountChanged, this,
                            &SecretaryCallNotifier::onAccountChanged));
  }
  if (_p.persona) {
    // Kept for comparison in onPersona(), so that only a change of these two values leads to a new
    // warm-up.
    _spokenPersona = {_p.persona->persona().gender, _p.persona->persona().reference};
    _subs.push_back(connect(_p.persona, &SecretaryPersonaNotifier::personaChanged, this,
                            &SecretaryCallNotifier::onPersona));
  }
  // This first read finds no earlier name and so starts no warm-up.
  ownProfileChanged();
}

// The subscriptions are cut and the timer is cancelled while the members they use still exist.
SecretaryCallNotifier::~SecretaryCallNotifier() {
  *_alive = false;
  for (const auto& c : _subs) disconnect(c);
  cancelRingTimer();
}

void SecretaryCallNotifier::log(const QString& line) const {
  if (_p.log)
    _p.log(line);
  else
    startupLog(line);
}

// Has no fallback as log() has: without a sink the fields are dropped.
void SecretaryCallNotifier::connLog(const ConnLogFields& fields) const {
  if (_p.connLog) _p.connLog(QStringLiteral("secretary_call"), fields);
}

// Asked anew at each use, not stored. English stands in when there is no source or the source
// returns nothing.
std::shared_ptr<const L10n> SecretaryCallNotifier::l10n() const {
  if (_p.l10n) {
    if (auto l = _p.l10n()) return l;
  }
  return lookupL10nOrEnglish(L10nLocale(QStringLiteral("en")));
}

void SecretaryCallNotifier::setState(std::optional<SecretaryLive> state) {
  _state = std::move(state);
  emit stateChanged();
}

void SecretaryCallNotifier::onWake(const PushWake& wake) {
  if (wake.pstnCallId) answer(*wake.pstnCallId);
}

// The secretary's data belongs to the account: it goes when the account does.
void SecretaryCallNotifier::onAccountChanged() {
  const bool now = _p.account->signedIn();
  // Only the step from signed in to signed out counts, so a repeated notice while signed out
  // clears nothing again.
  const bool signedOut = _signedIn && !now;
  _signedIn = now;
  if (!signedOut) return;
  if (_p.voiceCache) _p.voiceCache->retain({});
  if (_p.history) _p.history->clear();
  if (_p.chat) _p.chat->clear();
  if (_p.rules) _p.rules->clear();
}

void SecretaryCallNotifier::ownProfileChanged() {
  if (!_p.ownName) return;
  // The latest read wins. If the profile changes twice, reads 1 and 2 are under way, and an answer
  // to read 1 that comes after read 2 began is ignored.
  const quint64 read = ++_nameRead;
  std::weak_ptr<bool> alive = _alive;
  _p.ownName([this, alive, read](std::expected<std::optional<QString>, QString> name) {
    if (alive.expired() || read != _nameRead) return;
    // A failed read tells nothing: the name known before stays the earlier one.
    if (name) onOwnName(*name);
  });
}

// The warmed greeting carries the owner's name: a renamed owner needs it spoken again. A
// name that appears or goes is left to the next warm-up.
void SecretaryCallNotifier::onOwnName(const std::optional<QString>& name) {
  std::optional<QString> now;
  // A name of blanks only counts as no name.
  if (name && !name->trimmed().isEmpty()) now = name->trimmed();
  const std::optional<QString> earlier = std::exchange(_ownName, now);
  if (!earlier || !now || *earlier == *now) return;
  if (!_p.dutyOn || !_p.dutyOn() || !_p.warmVoice) return;
  _p.warmVoice();
}

// The greeting names the owner by the reference and declines by the gender; the note is
// never spoken by a fixed line, so an edit of it needs no warm-up.
void SecretaryCallNotifier::onPersona() {
  const SecretaryPersona& p = _p.persona->persona();
  std::pair<OwnerGender, QString> now{p.gender, p.reference};
  // The exchange stores the new pair before the comparison, so a change is noted even when the
  // duty is off and no warm-up follows.
  if (std::exchange(_spokenPersona, now) == now) return;
  if (!_p.dutyOn || !_p.dutyOn() || !_p.warmVoice) return;
  _p.warmVoice();
}

void SecretaryCallNotifier::answer(const QString& callId) {
  // A second call while one is joined or runs is not even remembered.
  if (inCall() || _answered.contains(callId)) return;
  // Stored before the checks below, so a repeated wake for the same call is not tried again, even
  // if this one is refused or the join fails. A call turned away above was not stored, so a later
  // wake can still have it answered.
  _answered.insert(callId);
  if (_p.appCallActive && _p.appCallActive()) {
    log(QStringLiteral("secretary: a forwarded call came during a Orlind call, not taken"));
    connLog({{QStringLiteral("phase"), QStringLiteral("busy")}});
    return;
  }
  // A missing dutyOn counts as duty off.
  if (!_p.dutyOn || !_p.dutyOn()) {
    log(QStringLiteral("secretary: a forwarded call came, but the calls duty is off"));
    return;
  }
  connLog({{QStringLiteral("phase"), QStringLiteral("answer")}});
  if (!_p.factory) {
    connLog({{QStringLiteral("phase"), QStringLiteral("join_failed")}});
    return;
  }
  // Set before the factory is asked: a callback made at once clears it, and setting it afterwards
  // would leave it true with nothing to clear it.
  _joining = true;
  std::weak_ptr<bool> alive = _alive;
  _p.factory(callId, [this, alive](EngineResult made) {
    if (alive.expired()) return;
    _joining = false;
    if (!made) {
      log(QStringLiteral("secretary: could not join the call (") + made.error() + u')');
    }
    // Joining fails in two ways, with an error or with a null pointer in a successful result; both
    // end here.
    if (!made || !*made) {
      connLog({{QStringLiteral("phase"), QStringLiteral("join_failed")}});
      return;
    }
    started(std::move(*made));
  });
}

void SecretaryCallNotifier::started(std::unique_ptr<SecretaryCall> engine) {
  _engine = std::move(engine);
  // A new number for each call lets callbacks of an earlier one be told apart.
  const quint64 call = ++_call;
  _declined = _ringing = _rangUrgent = _rang = false;
  _owner = _takingOver = false;
  _callSubs.push_back(connect(_p.platform, &SecretaryTakeoverPlatform::action, this,
                              &SecretaryCallNotifier::onAction));
  // Connected before run(), so that a snapshot sent while the engine starts is not missed.
  _callSubs.push_back(
      connect(_engine.get(), &SecretaryCall::live, this, &SecretaryCallNotifier::onLive));
  std::weak_ptr<bool> alive = _alive;
  _engine->run([this, alive, call](const CallSummary& summary) {
    if (alive.expired() || !current(call)) return;
    ended(summary);
  });
}

// A choice counts only while the call rings. Anything but kAnswer is a decline, which bars further
// rings for this call, even if it turns urgent later.
void SecretaryCallNotifier::onAction(const QString& choice) {
  if (!_ringing) return;
  if (choice == QLatin1String(SecretaryTakeoverPlatform::kAnswer)) {
    takeOver();
    return;
  }
  _ringing = false;
  _declined = true;
  cancelRingTimer();
  if (_engine) _engine->skipRing();
}

void SecretaryCallNotifier::onLive(const SecretaryLive& snapshot) {
  // The state is published first, so listeners know of the call before it rings.
  setState(snapshot);
  maybeRing(snapshot);
}

QString SecretaryCallNotifier::callerName(const SecretaryLive& s) const {
  if (s.who) return *s.who;
  if (s.unverifiedName) return *s.unverifiedName;
  return fmtFrom(s.from, *l10n());
}

// A call rings at most twice. A known caller rings without waiting for a verdict; if that ring
// runs out and the verdict becomes urgent, _rang is set but _rangUrgent is not, so it rings once
// more. An unknown caller needs an important or urgent verdict for the first ring, and a spam
// verdict stops even a known one.
void SecretaryCallNotifier::maybeRing(const SecretaryLive& s) {
  if (!_engine || _owner || _declined || _ringing) return;
  if (s.phase == SecretaryPhase::ended || s.phase == SecretaryPhase::owner ||
      s.verdict == CallVerdict::spam) {
    return;
  }
  const bool urgent = s.verdict == CallVerdict::urgent;
  const bool important = urgent || s.verdict == CallVerdict::important;
  if (_rang) {
    if (!urgent || _rangUrgent) return;
    _rangUrgent = true;
  } else {
    if (!s.known && !important) return;
    _rang = true;
  }
  _ringing = true;
  const auto l = l10n();
  _p.platform->ring(l->secretaryRingTitle(callerName(s)), l->secretaryRingText(),
                    l->secretaryTakeOver(), l->secretaryLetHandle(), l->secretaryTitle());
  connLog({{QStringLiteral("phase"), QStringLiteral("ring")},
           {QStringLiteral("known"), s.known},
           {QStringLiteral("urgent"), urgent}});
  cancelRingTimer();
  std::weak_ptr<bool> alive = _alive;
  const quint64 call = _call;
  // Running out is no decline: _declined stays false, so an urgent verdict can still ring. The
  // handle is dropped first because the timer has already fired.
  _ringTimer = _p.clock->schedule(int(_p.ringFor.count()), [this, alive, call] {
    if (alive.expired()) return;
    _ringTimer.reset();
    if (!current(call) || !_ringing) return;
    _ringing = false;
    _p.platform->stopRing();
  });
}

// Does nothing when no timer is pending, so callers need not check.
void SecretaryCallNotifier::cancelRingTimer() {
  if (_ringTimer) _p.clock->cancel(*_ringTimer);
  _ringTimer.reset();
}

void SecretaryCallNotifier::takeOver() {
  // _takingOver covers the wait for the microphone and the audio; without it a second request in
  // that time would ask for both again.
  if (!_engine || _owner || _takingOver) return;
  if (_state && _state->phase == SecretaryPhase::ended) return;
  cancelRingTimer();
  if (_ringing) _p.platform->stopRing();
  _ringing = false;
  _takingOver = true;
  const quint64 call = _call;
  std::weak_ptr<bool> alive = _alive;
  _p.platform->requestMicrophone([this, alive, call](bool mic) {
    // The answer may come after the call is over. No audio has been started at this point, so
    // there is nothing to undo.
    if (alive.expired() || !current(call)) return;
    if (!mic) {
      // Cleared so that the owner can try again during the same call.
      _takingOver = false;
      log(QStringLiteral("secretary: no microphone, the call stays with the secretary"));
      connLog({{QStringLiteral("phase"), QStringLiteral("take_over")},
               {QStringLiteral("ok"), false},
               {QStringLiteral("why"), QStringLiteral("mic")}});
      return;
    }
    const auto l = l10n();
    _p.platform->startAudio(l->secretaryRingTitle(callerName(_engine->snapshot())),
                            l->secretaryHangUp(), l->secretaryTitle(),
                            [this, alive, call](bool ok) {
                              // The call's number is not checked here but passed on: audio started
                              // for a call already over still has to reach ownerAudioStarted(),
                              // which ends it.
                              if (alive.expired()) return;
                              ownerAudioStarted(call, ok);
                            });
  });
}

void SecretaryCallNotifier::ownerAudioStarted(quint64 call, bool ok) {
  // current(call) has to stand first, as the last test reads the engine of the running call. The
  // engine is asked besides the stored state because it may have ended without the state showing
  // it yet.
  const bool live = current(call) && !(_state && _state->phase == SecretaryPhase::ended) &&
                    _engine->snapshot().phase != SecretaryPhase::ended;
  // A late answer for an earlier call must not clear the flag a newer call has set.
  if (current(call)) _takingOver = false;
  if (ok && live) {
    // From here on maybeRing() and takeOver() return at once for this call. The two audio links
    // below, one in each direction, are kept in _audioSubs so that ended() can cut them.
    _owner = true;
    _engine->takeOver();
    _audioSubs.push_back(connect(_p.platform, &SecretaryTakeoverPlatform::micAudio, _engine.get(),
                                 &SecretaryCall::ownerAudio));
    _audioSubs.push_back(connect(_engine.get(), &SecretaryCall::callerAudio, _p.platform,
                                 &SecretaryTakeoverPlatform::play));
    connLog({{QStringLiteral("phase"), QStringLiteral("take_over")}, {QStringLiteral("ok"), true}});
    return;
  }
  connLog({{QStringLiteral("phase"), QStringLiteral("take_over")},
           {QStringLiteral("ok"), false},
           {QStringLiteral("why"), QStringLiteral("audio")}});
  // Audio that started for a call already over would keep the microphone open: end it too,
  // unless a later call holds the owner's audio by now.
  if (current(call) || !_owner) _p.platform->endAudio({});
}

// Only asks the engine to stop; the cleaning up is done in ended(), once run() delivers the
// summary.
void SecretaryCallNotifier::hangUp() {
  if (_engine) _engine->hangUp();
}

void SecretaryCallNotifier::ended(const CallSummary& summary) {
  // Cut before anything else, so that a late snapshot can neither bring the state back nor ring
  // for a finished call.
  for (const auto& c : _callSubs) disconnect(c);
  _callSubs.clear();
  cancelRingTimer();
  if (_ringing) _p.platform->stopRing();
  _ringing = false;
  for (const auto& c : _audioSubs) disconnect(c);
  _audioSubs.clear();
  // The engine may still be inside the call that delivered the summary.
  _engine.release()->deleteLater();
  _owner = _takingOver = false;
  // Covers the time in which the engine is already given up but the owner's audio may still be
  // closing.
  _closing = true;
  // Copied because finish may run later, from the endAudio callback, when the referenced summary
  // may be gone.
  const CallSummary s = summary;
  auto finish = [this, s] {
    // Cleared before the state changes, so that listeners to stateChanged find the closing done.
    _closing = false;
    setState(std::nullopt);
    record(s);
  };
  // Without the tag nothing is waited for. Otherwise the last state stays in place until the
  // platform reports the audio ended.
  if (!s.tags.contains(QStringLiteral("taken_over"))) return finish();
  std::weak_ptr<bool> alive = _alive;
  _p.platform->endAudio([alive, finish] {
    if (!alive.expired()) finish();
  });
}

void SecretaryCallNotifier::record(const CallSummary& s) {
  connLog(callEndLog(s));
  if (_p.history) {
    // A failed write costs only the history entry: it is logged, and the clearing of the audio and
    // the posting below still run.
    try {
      _p.history->add(callRecordOf(s, _p.now ? _p.now() : QDateTime::currentDateTime()));
    } catch (const std::exception& e) {
      log(QStringLiteral("secretary: call not kept in the history (") +
          QString::fromUtf8(e.what()) + u')');
    }
  }
  // The caller's speech stays no longer than the call: what a failed turn left goes now.
  clearCallAudio(_p.audioFolder);
  if (!_p.poster) return;
  std::weak_ptr<bool> alive = _alive;
  // A posting error is only logged; by then the history step is already done, so the record does
  // not depend on the post.
  _p.poster(formatCallSummary(s, *l10n()), [this, alive](std::optional<QString> error) {
    if (alive.expired() || !error) return;
    log(QStringLiteral("secretary: summary not posted (") + *error + u')');
  });
}

}  // namespace orlind::app::secretary
