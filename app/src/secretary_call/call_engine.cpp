/*
 * Conducts one phone call for the secretary, from the link's first event to the summary. Caller
 * audio enters through `onFrame`, which feeds the speech detector and the recogniser; spoken lines
 * pass through the voice into `_out`, and `pump` sends them at the pace of speech. The opening is
 * a row of callbacks: wait for the start, look up the caller, perhaps ring, choose a voice, greet.
 * Two chains keep turns and spoken lines in order, and a rise of `_generation` makes work begun
 * earlier worthless. The endings shown meet in `finish`, which fixes the summary once before
 * `closeAll` releases the link.
 */
#include "secretary_call/call_engine.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>

#include "secretary_call/call_turns.h"
#include "shell/startup_log.h"

namespace orlind::app::secretary {

namespace {

// Stand-ins for a port the engine was built without: nothing is heard, nothing said.
class DeafRecognizer final : public FallbackRecognizer {
 public:
  // Like the other answers here it goes through `later`, so the caller does not get it before
  // `start` has returned.
  void start(const QString&, Done<bool> done) override {
    later([done] { done(false); });
  }
  void feed(Samples) override {}
  void endTurn(Done<std::optional<QString>> done) override {
    later([done] { done(std::nullopt); });
  }
  void switchLanguage(const QString&, Done<bool> done) override {
    later([done] { done(false); });
  }
  void recognizeAs(const QString&, Samples, Done<std::optional<QString>> done) override {
    later([done] { done(std::nullopt); });
  }
  void installedLanguages(Done<QStringList> done) override {
    later([done] { done(QStringList()); });
  }
  void detectAmong(const QStringList&) override {}
  void onPartial(std::function<void(const QString&)>) override {}
  void onDetected(std::function<void(const QString&)>) override {}
  void stop() override {}

 private:
  // Bound to `_home`: answers still queued are dropped when the recogniser is destroyed.
  void later(std::function<void()> f) { QTimer::singleShot(0, &_home, std::move(f)); }
  QObject _home;
};

// Has no audio for any line. `greet` therefore ends the call with an error, so an engine without a
// voice does not leave the caller in silence.
class MuteVoice final : public SecretaryVoice {
 public:
  void speak(const QString&, const QString&,
             std::function<void(std::optional<CallAudio>)> done) override {
    QTimer::singleShot(0, &_home, [done] { done(std::nullopt); });
  }
  void hasVoice(const QString&, std::function<void(bool)> done) override {
    QTimer::singleShot(0, &_home, [done] { done(false); });
  }

 private:
  QObject _home;
};

}  // namespace

QString secretaryPhaseName(SecretaryPhase phase) {
  switch (phase) {
    case SecretaryPhase::connecting:
      return QStringLiteral("connecting");
    case SecretaryPhase::greeting:
      return QStringLiteral("greeting");
    case SecretaryPhase::speaking:
      return QStringLiteral("speaking");
    case SecretaryPhase::listening:
      return QStringLiteral("listening");
    case SecretaryPhase::thinking:
      return QStringLiteral("thinking");
    case SecretaryPhase::owner:
      return QStringLiteral("owner");
    case SecretaryPhase::ended:
      return QStringLiteral("ended");
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers that check
  // enums can point out a phase without a name.
  return {};
}

QString callEndReasonName(CallEndReason reason) {
  switch (reason) {
    case CallEndReason::user:
      return QStringLiteral("user");
    case CallEndReason::callerHungUp:
      return QStringLiteral("callerHungUp");
    case CallEndReason::goodbye:
      return QStringLiteral("goodbye");
    case CallEndReason::silence:
      return QStringLiteral("silence");
    case CallEndReason::timeLimit:
      return QStringLiteral("timeLimit");
    case CallEndReason::error:
      return QStringLiteral("error");
  }
  return {};
}

QString callEndedByName(CallEndedBy by) {
  switch (by) {
    case CallEndedBy::caller:
      return QStringLiteral("caller");
    case CallEndedBy::secretary:
      return QStringLiteral("secretary");
    case CallEndedBy::user:
      return QStringLiteral("user");
    case CallEndedBy::error:
      return QStringLiteral("error");
  }
  return {};
}

// Times are relative to the end of the caller's turn: with `endAt` 10000 and `textAt` 10350 it
// says "text 350". A step that did not happen shows "-", and one that ran ahead of the end is
// negative.
QString TurnTiming::describe() const {
  const auto since = [this](const std::optional<qint64>& t) {
    return t ? QString::number(*t - endAt) : QStringLiteral("-");
  };
  QString out = QStringLiteral("text %1 req %2 token %3 audio %4 ms")
                    .arg(since(textAt), since(requestAt), since(tokenAt), since(audioAt));
  if (draft) out += QStringLiteral(" draft");
  if (opener) out += QStringLiteral(" opener");
  if (rules) out += QStringLiteral(" rules");
  return out;
}

SecretaryEngine::SecretaryEngine(SecretaryEngineInputs in, QObject* parent)
    : QObject(parent),
      _callId(std::move(in.callId)),
      _deviceLangs(std::move(in.deviceLangs)),
      _lookup(std::move(in.lookup)),
      _model(std::move(in.model)),
      _ownerName(std::move(in.ownerName)),
      _recognizer(std::move(in.recognizer)),
      _link(std::move(in.link)),
      _voice(std::move(in.voice)),
      _voiceCheck(std::move(in.voiceCheck)),
      _log(std::move(in.log)),
      _t(in.timings),
      _state(in.gender, in.secretaryLang, in.note, in.reference),
      _boundary(newBoundary()) {
  _state.topicRules = std::move(in.topicRules);
  if (!_recognizer) _recognizer = std::make_unique<DeafRecognizer>();
  if (!_voice) _voice = std::make_unique<MuteVoice>();
  _clock.start();
}

SecretaryEngine::~SecretaryEngine() {
  // Nothing that is still queued may reach a half-destroyed engine.
  _alive.reset();
  if (_recognizer) {
    _recognizer->onPartial({});
    _recognizer->onDetected({});
  }
}

// Steps of a chain run one after another. On an idle chain the step starts inside this call;
// otherwise it waits its turn. A step must call its `next`, or nothing behind it ever runs.
void SecretaryEngine::append(Chain& chain, Step step) {
  chain.steps.push_back(std::move(step));
  if (!chain.running) runChain(chain);
}

void SecretaryEngine::runChain(Chain& chain) {
  if (chain.steps.empty()) {
    chain.running = false;
    return;
  }
  chain.running = true;
  // Taken out of the queue before it runs, because the step may append to the same chain.
  // `running` stays true meanwhile, so such a step only queues.
  Step step = std::move(chain.steps.front());
  chain.steps.pop_front();
  const std::weak_ptr<bool> alive = _alive;
  // The next step starts from the event loop, so a long chain never deepens the stack.
  step(runOnce([this, alive, &chain] {
    // `next` may be held by a voice or model that answers after the engine is gone; `chain` is
    // then gone too.
    if (alive.expired()) return;
    QTimer::singleShot(0, this, [this, &chain] { runChain(chain); });
  }));
}

// Dropped when the engine is destroyed, but not when the call ends, so the callbacks have to test
// for an ended call or a take-over themselves.
void SecretaryEngine::after(std::chrono::milliseconds ms, std::function<void()> f) {
  QTimer::singleShot(ms, this, std::move(f));
}

void SecretaryEngine::log(const QString& line) const {
  if (_log)
    _log(line);
  else
    startupLog(line);
}

SecretaryLive SecretaryEngine::snapshot() const {
  return SecretaryLive{_from,    _phase,     _state.knownCaller(), _state.lines,
                       _partial, _state.who, _state.verdict(),     _state.unverifiedName};
}

// Without a phase it repeats the current one with fresh contents. After closing, the phase is
// still stored but no signal goes out.
void SecretaryEngine::emitLive(std::optional<SecretaryPhase> phase) {
  if (phase) _phase = *phase;
  if (_closed) return;
  emit live(snapshot());
}

// ---- The call ----

void SecretaryEngine::run(std::function<void(const CallSummary&)> done) {
  // Only the first call counts; a later one returns without calling its `done`.
  if (_running) return;
  _running = true;
  _done = std::move(done);
  _startedAt = _lastActivityAt = now();
  if (!_link) {
    finish(CallEndedBy::caller);
    return;
  }
  _link->listen([this](const PstnEvent& e) { onEvent(e); },
                [this](const QString& reason) {
                  if (!reason.isEmpty() && !isEnded())
                    log(QStringLiteral("secretary: the phone link ended (%1)").arg(reason));
                  onLinkEnded();
                });
  // `listen` may deliver events before it returns. If the call ended there, `finish` has already
  // stopped the timers and they must not start now.
  if (isEnded()) return;
  // One tick per 20 ms frame.
  _pump.setInterval(20);
  _pump.setTimerType(Qt::PreciseTimer);
  connect(&_pump, &QTimer::timeout, this, [this] { pump(); });
  _pump.start();
  _tick.setInterval(500);
  connect(&_tick, &QTimer::timeout, this, [this] { tick(); });
  _tick.start();
  _bargeIn.setSingleShot(true);
  // The caller has to be still speaking when the delay is over, and something must still be
  // playing, so a short noise does not cut the secretary off.
  connect(&_bargeIn, &QTimer::timeout, this, [this] {
    if (_vad.inSpeech && !_out.empty()) interrupt();
  });
  _draftTimer.setSingleShot(true);
  connect(&_draftTimer, &QTimer::timeout, this, [this] { startDraft(_draftText); });
  if (_model) _model->prewarm();

  auto go = runOnce([this] { afterStart(); });
  // The start event may have come inside `listen`. Otherwise the event and the time-out both hold
  // `go`, and the first goes on; after a time-out the call proceeds without a caller number.
  if (_started) return go();
  _startedWaiters.push_back(go);
  after(_t.startWait, go);
}

void SecretaryEngine::afterStart() {
  if (isEnded()) return;
  auto go = runOnce([this] {
    if (isEnded()) return;
    ringFirstIfKnown([this](bool rangFirst) { afterRing(rangFirst); });
  });
  lookUpCaller(go);
  // The opening waits this long for a name. One that arrives later, up to `lookupLimit`, still
  // enters the state but no longer holds anything up.
  after(_t.lookupWait, go);
}

void SecretaryEngine::afterRing(bool rangFirst) {
  if (isEnded() || _owner) return;
  chooseVoice([this, rangFirst] {
    if (isEnded()) return;
    afterVoice(rangFirst);
  });
}

void SecretaryEngine::afterVoice(bool rangFirst) {
  _langTracker.emplace(_state.lang);
  const QString plain = greeting(_state.lang, _ownerName, _state.gender, _state.reference);
  QString line = plain;
  // A contact name is set only for a caller ID the carrier does not dispute, so a disputed one
  // hears the plain greeting.
  if (_state.contactName) {
    if (auto known = knownGreeting(_state.lang, _ownerName, *_state.contactName, _state.gender,
                                   rangFirst, _state.reference)) {
      line = *known;
      // The tag stands for a greeting that really differs; the known form may come out the same as
      // the plain one.
      if (line != plain) _state.tags.add(QStringLiteral("greet_known"));
    }
  }
  emitLive(SecretaryPhase::greeting);

  const QString L = _state.lang;
  // The call's own language leads, followed by the other candidates without repeating it.
  QStringList detect{L};
  for (const QString& c : candidateOrder({}))
    if (!detect.contains(c)) detect << c;
  _recognizer->detectAmong(detect);
  _recognizer->installedLanguages([this](QStringList langs) {
    _installedLangs = std::move(langs);
    // Requests made before the list was known are answered now. They are moved out first, since a
    // waiter may add to the list while it runs.
    auto waiters = std::move(_installedWaiters);
    _installedWaiters.clear();
    for (auto& w : waiters) w(*_installedLangs);
  });
  _recognizer->onDetected([this](const QString& lang) {
    if (!lang.isEmpty()) _heardLang = lang;
  });

  // The recogniser may be ready while the greeting still plays.
  struct Start {
    std::optional<bool> ok;
    std::function<void()> waiter;
  };
  // Meeting point of the recogniser's answer and the end of the greeting, in either order. Whoever
  // comes second goes on: `ok` is empty until the answer, and `waiter` is set only when the
  // greeting ended first.
  auto start = std::make_shared<Start>();
  startRecognizer(L, [this, start, L](bool ok) {
    start->ok = ok;
    // The language may have changed while the recogniser was loading; an answer for the old one
    // must not start the listening.
    if (ok && !isEnded() && !_owner && _state.lang == L) listenToRecognizer();
    if (auto w = std::move(start->waiter)) w();
  });

  greet(line, [this, start] {
    if (isEnded() || _owner) return;
    prepareFixed();
    auto afterStarted = [this, start] {
      if (isEnded() || _owner) return;
      if (*start->ok) listenToRecognizer();
      auto last = [this] {
        if (isEnded() || _owner) return;
        // Neither the recogniser nor its fallback listens, so the caller is asked for a message
        // instead of being left waiting for replies.
        if (!_listening) {
          log(QStringLiteral("secretary: no recognizer for ") + _state.lang);
          say(secretary::say(QStringLiteral("take_message"), _state.lang));
        }
        emitLive(SecretaryPhase::listening);
      };
      if (!_listening && !_recognizerDead) return recognizerFallback(last);
      last();
    };
    if (start->ok) return afterStarted();
    start->waiter = afterStarted;
  });
}

void SecretaryEngine::onEvent(const PstnEvent& event) {
  if (isEnded()) return;
  if (const auto* a = std::get_if<PstnAudio>(&event)) return onFrame(a->bytes);
  if (std::holds_alternative<PstnEnd>(event)) return finish(CallEndedBy::caller);
  const auto& s = std::get<PstnStart>(event);
  // The first number that is not empty stays; a repeated start event can fill a gap but not
  // replace it.
  if (!_from && s.from && !s.from->isEmpty()) _from = s.from;
  if (!_state.from) _state.from = _from;
  if (!_started) _callerIdDisputed = s.callerIdDisputed();
  // Five seconds are kept back for the farewell: 120 gives 115000 ms. Values of 20 or less are
  // ignored, and the upper bound keeps the multiplication from overflowing.
  if (s.maxSecs && *s.maxSecs > 20 && *s.maxSecs < std::numeric_limits<qint64>::max() / 1000)
    _limitMs = (*s.maxSecs - 5) * 1000;
  // Later start events may still adjust number and limit, but the opening runs once.
  if (!_started) {
    _started = true;
    auto waiters = std::move(_startedWaiters);
    _startedWaiters.clear();
    for (auto& w : waiters) w();
  }
}

void SecretaryEngine::onLinkEnded() {
  if (isEnded()) return;
  finish(CallEndedBy::caller);
}

void SecretaryEngine::onFrame(const QByteArray& bytes) {
  if (isEnded() || bytes.isEmpty()) return;
  const Samples samples = mulawDecode(bytes);
  // From the take-over on the caller's audio goes to the owner alone: no speech detection, no
  // recognition and no more `_voiceMs`.
  if (_owner) {
    emit callerAudio(samples);
    return;
  }
  const std::optional<VadEvent> event = _vad.push(samples);
  const bool voiced = _vad.lastVoiced;
  // At 8000 samples a second, a frame of 160 samples adds 20 ms.
  if (voiced) _voiceMs += static_cast<qint64>(samples.size()) * 1000 / kPhoneRate;
  if (_listening) {
    Samples up = upsample2x(samples);
    // The copy for the turn is made first, because `feed` takes the samples over.
    _turnAudio.keep(QList<qint16>(up.begin(), up.end()));
    _recognizer->feed(std::move(up));
  }
  if (voiced) _lastVoiceAt = _lastActivityAt = now();
  if (event == VadEvent::speechStart) {
    // While a line is playing the phase stays as it is; only a silent line turns to listening.
    emitLive(_out.empty() ? std::optional(SecretaryPhase::listening) : std::nullopt);
    // `_armed` is set after the greeting, so the greeting itself cannot be interrupted.
    if (!_out.empty() && _armed) _bargeIn.start(_t.bargeIn);
  } else if (event == VadEvent::speechEnd) {
    _bargeIn.stop();
    _draftTimer.stop();
    if (_armed) {
      // The turn ended with the last voiced frame, not now, so the detector's own waiting time is
      // part of the measured delays.
      const qint64 endAt = _lastVoiceAt;
      append(_turnChain, [this, endAt](std::function<void()> next) { onTurnEnd(endAt, next); });
    } else {
      // Speech that ends during the greeting is not lost: however many times it happens, `greet`
      // makes one turn of it afterwards.
      _pendingTurn = true;
    }
  }
}

void SecretaryEngine::lookUpCaller(std::function<void()> done) {
  // Nothing to ask about: the opening goes on at once.
  if (!_lookup || !_from || _from->isEmpty()) return done();
  const std::weak_ptr<bool> alive = _alive;
  auto answered = std::make_shared<bool>(false);
  // Once: the answer or the time-out, whichever comes first.
  const auto apply = [this, alive, answered, done](std::optional<QString> name) {
    if (alive.expired() || *answered) return;
    *answered = true;
    const QString clean = name ? cleanContactName(*name) : QString();
    if (clean.isEmpty() || isEnded()) return done();
    // The owner sees the name as unverified. `contactName` stays empty, so the phone does not ring
    // first and the greeting does not give the name away.
    if (_callerIdDisputed) {
      _state.unverifiedName = clean;
      _state.tags.add(QStringLiteral("contact_unverified"));
      emitLive();
      log(QStringLiteral(
          "secretary: the number is a contact, the carrier disputes the caller ID: no name to "
          "the caller"));
    } else {
      _state.contactName = clean;
      // A name already learnt in the call is not overwritten by the contact's.
      if (!_state.who) _state.who = clean;
      _state.tags.add(QStringLiteral("known_caller"));
      emitLive();
    }
    done();
  };
  after(_t.lookupLimit, [apply] { apply(std::nullopt); });
  _lookup(*_from, [apply](std::optional<QString> name) {
    // May come from anywhere, at any time, also after the engine is gone.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [apply, name] { apply(name); }, Qt::QueuedConnection);
  });
}

// `done` gets true only when the phone rang and nobody took the call; unknown callers go straight
// on with false.
void SecretaryEngine::ringFirstIfKnown(std::function<void(bool)> done) {
  if (!_state.contactName || isEnded()) return done(false);
  _state.tags.add(QStringLiteral("rang_first"));
  log(QStringLiteral("secretary: known caller, the phone rings first"));
  emitLive();
  _ringFrames = ringbackFrames();
  _ringStart = now();
  _ringSent = 0;
  _ringDone = std::move(done);
  _ring.setInterval(100);
  connect(
      &_ring, &QTimer::timeout, this, [this] { ringTick(); }, Qt::UniqueConnection);
  _ring.start();
  ringTick();
  after(_t.ringLongest, [this] { ringEnded(); });
  // A take-over or skip that came before `_ringDone` was set found nothing to end, so it is
  // carried out here.
  if (_takenOver || _ringSkipped) ringEnded();
}

void SecretaryEngine::ringTick() {
  if (_owner || isEnded() || _ringFrames.empty()) return;
  // One frame per 20 ms and ten in advance: 10 at once, 15 after 100 ms. The lead of 200 ms spans
  // the timer's 100 ms interval.
  const qint64 allowance = (now() - _ringStart) / 20 + 10;
  while (_ringSent < allowance) {
    if (_link && _link->isOpen())
      _link->sendFrame(_ringFrames[static_cast<std::size_t>(_ringSent) % _ringFrames.size()]);
    // Counted even when the link is shut, so the loop ends and no backlog builds up.
    ++_ringSent;
  }
}

void SecretaryEngine::ringEnded() {
  // The time-out, a skip, a take-over and the end of the call all come here; only the first finds
  // a callback.
  if (!_ringDone) return;
  _ring.stop();
  auto done = std::move(_ringDone);
  _ringDone = nullptr;
  if (!_owner && !isEnded()) {
    // Ring tone already sent in advance is cleared, or the greeting would have to wait behind it.
    if (_link) _link->sendClear();
    log(QStringLiteral("secretary: nobody took it, the secretary answers"));
    return done(true);
  }
  done(false);
}

// Asks the voice directly instead of through `say`, because a missing greeting ends the call,
// whereas other lines may fail without harm.
void SecretaryEngine::greet(const QString& line, std::function<void()> done) {
  _voice->speak(line, _state.lang, [this, line, done](std::optional<CallAudio> samples) {
    if (isEnded() || _owner) return done();
    if (!samples || samples->empty()) {
      log(QStringLiteral("secretary: no voice for the greeting (%1), hanging up").arg(_state.lang));
      _state.tags.add(QStringLiteral("no_greeting_voice"));
      if (_link) _link->sendEnd();
      finish(CallEndedBy::error);
      return done();
    }
    enqueue(*samples);
    _state.lines.push_back(TranscriptLine{true, line});
    emitLive();
    waitSpoken([this, done] {
      if (!isEnded() && !_owner) {
        // Opens the call for turns, interruptions, silence prompts and the wrap-up.
        _armed = true;
        _lastActivityAt = now();
        // If the caller is talking right now, the end of that speech starts the turn instead.
        if (_pendingTurn && !_vad.inSpeech) {
          _pendingTurn = false;
          const qint64 endAt = now();
          append(_turnChain, [this, endAt](std::function<void()> next) { onTurnEnd(endAt, next); });
        }
      }
      done();
    });
  });
}

void SecretaryEngine::tick() {
  if (isEnded() || _ending || _owner) return;
  const qint64 elapsed = now() - _startedAt;
  const qint64 hardDefault = _t.hardLimit.count();
  // The service's limit can only shorten the default, never extend it.
  const qint64 hard = _limitMs && *_limitMs < hardDefault ? *_limitMs : hardDefault;
  // With a hard limit of 115 s and `wrapBefore` of 15 s the wrap-up is due at 100 s, or at
  // `wrapLatest` if that is earlier. The lower bound keeps a very short limit from going negative.
  const qint64 wrap = std::clamp<qint64>(hard - _t.wrapBefore.count(), 0, _t.wrapLatest.count());
  const bool quiet = !_vad.inSpeech && _out.empty() && _phase != SecretaryPhase::thinking;
  // The wrap-up waits for the greeting: nothing is said to a caller before it.
  if (elapsed >= hard || (_armed && elapsed >= wrap && quiet)) {
    // Keeps later ticks from starting a second farewell while this one is prepared. It must be
    // cleared again before `endAfterSpeaking`, which does nothing while it is set.
    _ending = true;
    _endReason = CallEndReason::timeLimit;
    say(secretary::say(QStringLiteral("time_wrap"), _state.lang), true, {}, [this] {
      _ending = false;
      endAfterSpeaking();
    });
    return;
  }
  if (!_armed || !quiet) return;
  // Until a person has spoken, an automated caller's silence does not count: the clock restarts,
  // so it gets neither prompts nor the goodbye.
  if (_state.tags.contains(QStringLiteral("automated")) &&
      !_state.tags.contains(QStringLiteral("person_spoke"))) {
    _lastActivityAt = now();
    return;
  }
  if (now() - _lastActivityAt < _t.silence.count()) return;
  // Restarted here, so the next prompt needs another full stretch of silence.
  _lastActivityAt = now();
  ++_state.silencePrompts;
  // The first and second silence bring a prompt, the third the goodbye.
  if (_state.silencePrompts < 3) {
    say(secretary::say(QStringLiteral("silence"), _state.lang));
    return;
  }
  _ending = true;
  _endReason = CallEndReason::silence;
  say(secretary::say(QStringLiteral("goodbye"), _state.lang), true, {}, [this] {
    _ending = false;
    endAfterSpeaking();
  });
}

void SecretaryEngine::interrupt() {
  if (!_armed || _owner || isEnded()) return;
  // Two places hold unheard audio: the queue here and the frames already sent ahead to the link.
  // Both have to go for the voice to stop at once.
  _out.clear();
  if (_link) _link->sendClear();
  // Lines still waiting or being synthesised carry the old number and are thrown away when they
  // arrive.
  ++_generation;
  if (_replyCancel) _replyCancel->fire();
  _state.tags.add(QStringLiteral("interrupted"));
  emitLive(SecretaryPhase::listening);
}

void SecretaryEngine::takeOver() {
  if (_owner || isEnded()) return;
  // Set before anything is released below, because those callbacks look at `_owner` to know that
  // they must stop.
  _owner = true;
  _takenOver = true;
  // The secretary's own reasons to end the call go with it: only the owner or the caller
  // ends it now.
  _ending = false;
  _endReason.reset();
  _draftTimer.stop();
  _bargeIn.stop();
  ++_generation;
  stopDraft();
  if (_replyCancel) _replyCancel->fire();
  _out.clear();
  if (_link) _link->sendClear();
  // Nothing will play any more, so whoever waits for the end of speech is let go now instead of at
  // the time-out.
  releaseSpoken();
  _partial.clear();
  _state.tags.add(QStringLiteral("taken_over"));
  stopListening();
  log(QStringLiteral("secretary: the user took the call"));
  emitLive(SecretaryPhase::owner);
  ringEnded();
}

// The owner's voice goes straight to the link, past `_out` and its pacing. One push may yield no
// frame or several.
void SecretaryEngine::ownerAudio(std::span<const std::int16_t> samples) {
  if (!_owner || isEnded() || !_link || !_link->isOpen()) return;
  for (const QByteArray& frame : _ownerFrames.push(samples)) _link->sendFrame(frame);
}

void SecretaryEngine::skipRing() {
  // Remembered, so that a skip asked for before the ringing starts still counts.
  _ringSkipped = true;
  ringEnded();
}

void SecretaryEngine::hangUp(std::function<void()> done) {
  // Never started or already closed: there is no closing to wait for, so `done` is answered at
  // once.
  if (_closed || !_running) {
    if (!isEnded()) finish(CallEndedBy::user);
    if (done) done();
    return;
  }
  if (done) _hangUpWaiters.push_back(std::move(done));
  // The call has ended but the link is still closing; `closeAll` answers the waiter.
  if (isEnded()) return;
  if (_link) _link->sendEnd();
  finish(CallEndedBy::user);
}

void SecretaryEngine::endAfterSpeaking() {
  if (_ending || isEnded() || _owner) return;
  _ending = true;
  // A take-over releases the wait and may come during the pause: the owner's call stays.
  waitSpoken([this] {
    if (isEnded() || _owner) return;
    // A short pause after the last frame before the line is cut.
    after(_t.hangUpPause, [this] {
      if (isEnded() || _owner) return;
      if (_link) _link->sendEnd();
      finish(CallEndedBy::secretary);
    });
  });
}

void SecretaryEngine::finish(CallEndedBy by) {
  if (isEnded()) return;
  CallEndReason reason = CallEndReason::error;
  if (_endReason) {
    // No reason was set beforehand, so it follows from who ended the call.
    reason = *_endReason;
  } else {
    switch (by) {
      case CallEndedBy::caller:
        reason = CallEndReason::callerHungUp;
        break;
      case CallEndedBy::secretary:
        reason = CallEndReason::goodbye;
        break;
      case CallEndedBy::user:
        reason = CallEndReason::user;
        break;
      case CallEndedBy::error:
        reason = CallEndReason::error;
        break;
    }
  }
  // The caller hanging up outranks a reason set earlier: if they leave during the time-limit
  // farewell, the summary says `callerHungUp`, not `timeLimit`.
  if (by == CallEndedBy::caller) reason = CallEndReason::callerHungUp;
  _pump.stop();
  _tick.stop();
  _draftTimer.stop();
  _bargeIn.stop();
  // The generation first: a reply that ends inside the cancel must not speak a fallback.
  ++_generation;
  stopDraft();
  if (_replyCancel) _replyCancel->fire();
  _out.clear();
  // Has to come before the tags are copied into the summary.
  if (_state.urgent && _state.category == CallCategory::scam)
    _state.tags.add(QStringLiteral("urgent_claim"));

  CallSummary s;
  s.unverifiedName = _state.unverifiedName;
  s.voiceMs = _voiceMs;
  s.heardTurns = _heardTurns;
  s.unheardTurns = _unheardTurns;
  s.reason = reason;
  s.startLang = _state.startLang;
  s.from = _from;
  s.lang = _state.lang;
  s.duration = std::chrono::milliseconds(now() - _startedAt);
  s.endedBy = by;
  s.who = _state.who;
  s.why = _state.why;
  s.category = _state.category;
  s.verdict = verdictOf(_state.category, _state.urgent);
  s.decision = _state.decision();
  s.tags = _state.tags.list();
  s.lines = _state.lines;
  for (const auto& t : _timings) s.timings.push_back(*t);
  // Taken now, because `closeAll` clears `_listening`.
  s.heard = _listening || _owner || _heardTurns > 0;
  // In place before the waiters below are released, so that they meet a call that has ended.
  _summary = std::move(s);
  releaseSpoken();
  ringEnded();
  emitLive(SecretaryPhase::ended);
  // The link may be ending this very moment; close it from the event loop.
  QTimer::singleShot(0, this, [this] { closeAll(); });
}

void SecretaryEngine::closeAll() {
  if (_recognizer) {
    _recognizer->onPartial({});
    _recognizer->onDetected({});
    _recognizer->stop();
  }
  _listening = false;
  auto closed = [this] {
    if (_model) _model->close();
    // Set before the waiters run, so a `hangUp` called from one of them is answered at once
    // instead of joining an emptied list.
    _closed = true;
    emit streamsClosed();
    auto waiters = std::move(_hangUpWaiters);
    _hangUpWaiters.clear();
    auto done = std::move(_done);
    // A local copy, since `done` may destroy the engine and its `_summary` with it.
    const CallSummary summary = *_summary;
    for (auto& w : waiters) w();
    // Last: the owner of the engine may drop it here.
    if (done) done(summary);
  };
  if (!_link) return closed();
  _link->close(runOnce(closed));
}

// ---- Speech ----

void SecretaryEngine::say(const QString& text, bool record, std::shared_ptr<TurnTiming> timing,
                          std::function<void()> queued) {
  // `queued` is called even when nothing is said, so a farewell that waits for it cannot get
  // stuck.
  if (_owner || text.trimmed().isEmpty()) {
    if (queued) queued();
    return;
  }
  // Noted when the line is asked for, not when its turn comes: an interruption in between drops it
  // from the chain.
  const int g = _generation;
  append(_sayChain, [this, text, record, timing, queued, g](std::function<void()> next) {
    // `queued` means that the line was handed to `_out` or given up, not that it was heard;
    // `waitSpoken` is for that.
    const auto finishStep = [next, queued] {
      next();
      if (queued) queued();
    };
    if (isEnded() || _generation != g || _owner) return finishStep();
    _voice->speak(text, _state.lang,
                  [this, text, record, timing, g, finishStep](std::optional<CallAudio> samples) {
                    // Tested again after the synthesis, during which the caller may have
                    // interrupted or the owner taken over. The transcript thus gets only lines
                    // that reached the queue.
                    if (samples && !samples->empty() && !isEnded() && _generation == g && !_owner) {
                      enqueue(*samples, timing);
                      if (record) {
                        _state.lines.push_back(TranscriptLine{true, text});
                        emitLive();
                      }
                    }
                    finishStep();
                  });
  });
}

void SecretaryEngine::enqueue(const CallAudio& samples, std::shared_ptr<TurnTiming> timing) {
  if (_owner || isEnded() || samples.empty()) return;
  // The playing clock restarts only for an empty queue. Further audio joins the running schedule
  // and follows without a gap.
  if (_out.empty()) {
    _playStart = now();
    _framesSent = 0;
  }
  for (QByteArray& f : pcmToFrames(samples)) _out.push_back(std::move(f));
  // Without a timing of its own the audio counts for the current turn, and only the first audio of
  // a turn is noted.
  const auto& t = timing ? timing : _turn;
  if (t && !t->audioAt) t->audioAt = now();
  emitLive(SecretaryPhase::speaking);
}

void SecretaryEngine::pump() {
  if (_out.empty()) return;
  // Frames follow the clock, not the timer ticks, with ten in advance: one second after the start
  // 60 may have gone. A late tick catches up by sending several.
  const qint64 allowance = (now() - _playStart) / 20 + 10;
  while (!_out.empty() && _framesSent < allowance) {
    const QByteArray frame = std::move(_out.front());
    _out.pop_front();
    if (_link && _link->isOpen()) _link->sendFrame(frame);
    // Counted even when the link is shut, so the queue still runs dry and its waiters are
    // released.
    ++_framesSent;
  }
  if (!_out.empty()) return;
  // Silence is measured from the end of the secretary's line, not from the caller's last word.
  _lastActivityAt = now();
  releaseSpoken();
  if (!isEnded()) emitLive(SecretaryPhase::listening);
}

void SecretaryEngine::releaseSpoken() {
  // Moved out first, because a waiter may ask to wait again.
  auto waiters = std::move(_spokenWaiters);
  _spokenWaiters.clear();
  for (auto& w : waiters) w();
}

void SecretaryEngine::waitSpoken(std::function<void()> done) {
  // After every line asked for before it has been queued.
  append(_sayChain, [this, done](std::function<void()> next) {
    // The chain is freed before the waiting, so lines asked for later can still be queued and
    // lengthen the wait.
    next();
    if (_out.empty() || isEnded()) return done();
    auto go = runOnce(done);
    _spokenWaiters.push_back(go);
    // An upper bound, for the case that the queue never runs dry.
    after(_t.spokenWait, go);
  });
}

void SecretaryEngine::playFixed(const QString& key, std::shared_ptr<TurnTiming> timing) {
  const auto it = _fixed.find(_state.lang + u'|' + key);
  // A clip that is not ready is skipped: waiting for its synthesis would defeat its purpose.
  // Played clips bypass the chain and leave no transcript line.
  if (it == _fixed.end()) return;
  if (timing) timing->opener = true;
  enqueue(it->second, timing);
}

void SecretaryEngine::prepareFixed() {
  static const char* const keys[] = {"opener_1", "opener_2", "opener_3", "filler_1",
                                     "filler_2", "goodbye",  "silence",  "repeat"};
  // Fixed for the whole run: after a change of language the remaining clips are still made for the
  // old one.
  const QString lang = _state.lang;
  auto step = std::make_shared<std::function<void(int)>>();
  const std::weak_ptr<bool> alive = _alive;
  *step = [this, alive, lang, weak = std::weak_ptr(step)](int i) {
    // The 8 is the number of `keys` and has to change with the list.
    if (alive.expired() || isEnded() || i >= 8) return;
    const QString key = lang + u'|' + QString::fromLatin1(keys[i]);
    auto self = weak.lock();
    if (!self) return;
    if (_fixed.contains(key)) return (*self)(i + 1);
    _voice->speak(secretary::say(QString::fromLatin1(keys[i]), lang), lang,
                  [this, key, self, i](std::optional<CallAudio> samples) {
                    // A line without audio is left out and the next one is tried.
                    if (samples && !samples->empty()) _fixed[key] = std::move(*samples);
                    (*self)(i + 1);
                  });
  };
  // The chain holds itself through the voice's answers only.
  (*step)(0);
}

}  // namespace orlind::app::secretary
