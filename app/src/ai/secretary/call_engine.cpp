/*
 * Holds the setup and the read-only views of a call engine. The constructor takes over the
 * collaborators and settings handed in, builds the call state from them and starts the clock. From
 * then on snapshot gathers the current caller, phase and transcript into one value for display,
 * and log routes diagnostic lines. The name functions and TurnTiming::describe turn enum values
 * and timestamps into short text.
 */
#include "ai/secretary/call_engine.h"

#include "core/startup_log.h"

namespace orlind::app::secretary {

QString secretaryPhaseName(SecretaryPhase phase) {
  switch (phase) {
    case SecretaryPhase::connecting: return QStringLiteral("connecting");
    case SecretaryPhase::greeting: return QStringLiteral("greeting");
    case SecretaryPhase::speaking: return QStringLiteral("speaking");
    case SecretaryPhase::listening: return QStringLiteral("listening");
    case SecretaryPhase::thinking: return QStringLiteral("thinking");
    case SecretaryPhase::owner: return QStringLiteral("owner");
    case SecretaryPhase::ended: return QStringLiteral("ended");
  }
  // Reached just for a value outside the named enumerators. With no default label in the switch, a
  // compiler can warn when a new phase lacks a name.
  return {};
}

QString callEndReasonName(CallEndReason reason) {
  switch (reason) {
    case CallEndReason::user: return QStringLiteral("user");
    case CallEndReason::callerHungUp: return QStringLiteral("callerHungUp");
    case CallEndReason::goodbye: return QStringLiteral("goodbye");
    case CallEndReason::silence: return QStringLiteral("silence");
    case CallEndReason::timeLimit: return QStringLiteral("timeLimit");
    case CallEndReason::error: return QStringLiteral("error");
  }
  return {};
}

QString callEndedByName(CallEndedBy by) {
  switch (by) {
    case CallEndedBy::caller: return QStringLiteral("caller");
    case CallEndedBy::secretary: return QStringLiteral("secretary");
    case CallEndedBy::user: return QStringLiteral("user");
    case CallEndedBy::error: return QStringLiteral("error");
  }
  return {};
}

// Prints each stage as an offset from endAt, with "-" for a stage that was not reached. With endAt
// 1000, textAt 1200 and audioAt 1900 the result is "text 200 req - token - audio 900 ms", followed
// by a word for each flag that is set.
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
  // The constructor of _state does not take the topic rules, so they are moved in here, before the
  // engine can be used.
  _state.topicRules = std::move(in.topicRules);
  _clock.start();
}

SecretaryEngine::~SecretaryEngine() = default;

void SecretaryEngine::log(const QString& line) const {
  if (_log) _log(line);
  else startupLog(line);
}

SecretaryLive SecretaryEngine::snapshot() const {
  // The values are matched by position, so this order has to follow the declaration of
  // SecretaryLive. knownCaller and verdict are worked out at the time of the call.
  return SecretaryLive{_from,     _phase,     _state.knownCaller(), _state.lines,
                       _partial, _state.who, _state.verdict(),     _state.unverifiedName};
}

// The call itself follows in the next change; until then a call ends at once.
void SecretaryEngine::run(std::function<void(const CallSummary&)> done) {
  CallSummary s;
  s.startLang = _state.startLang;
  s.lang = _state.lang;
  if (done) done(s);
}
void SecretaryEngine::ownerAudio(std::span<const std::int16_t>) {}
void SecretaryEngine::takeOver() {}
void SecretaryEngine::hangUp(std::function<void()> done) {
  if (done) done();
}
void SecretaryEngine::skipRing() {}

}  // namespace orlind::app::secretary
