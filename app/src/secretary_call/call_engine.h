#pragma once

// One forwarded phone call answered by the secretary, from the open phone link to the
// call's summary. The engine greets the caller, listens (energy detection and the
// recogniser), hands every finished caller turn to the turn logic (call_turns.h), rings
// the owner first for a known caller, keeps the call's time and silence limits, lets the
// owner take the call or hang up, and at the end delivers a `CallSummary` once every
// resource is closed. While the call runs it emits `SecretaryLive` snapshots.
//
// One engine serves one call and is never reused. Everything runs on the thread that
// made it (the app's event loop); recognition and synthesis run behind the asynchronous
// ports of call_engine_ports.h. Staleness is decided by the speech generation: a barge-in,
// a take-over, a model turn and the end raise it, and a step begun under an older one
// drops its result.

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "secretary_call/topic_rules.h"
#include "model_clients/dialog_model.h"
#include "secretary_call/call_engine_ports.h"
#include "secretary_call/call_language.h"
#include "secretary_call/call_state.h"
#include "secretary_call/persona_owner.h"
#include "secretary_call/persona_replies.h"
#include "data/model/cancel_signal.h"
#include "data/secretary/audio_codec.h"
#include "data/secretary/pstn_link.h"

namespace orlind::app::secretary {

enum class SecretaryPhase { connecting, greeting, speaking, listening, thinking, owner, ended };
QString secretaryPhaseName(SecretaryPhase phase);

// Why the call ended (the secretary's; the one-to-one calls have their own).
enum class CallEndReason { user, callerHungUp, goodbye, silence, timeLimit, error };
QString callEndReasonName(CallEndReason reason);

// Who ended it: the service or the link (`caller`), the secretary after its last line,
// the owner from the app (`user`), or the engine for want of a greeting voice (`error`).
enum class CallEndedBy { caller, secretary, user, error };
QString callEndedByName(CallEndedBy by);

// The engine's transcript line is the call state's: `secretary` set when the secretary
// said it, and the text.
using TranscriptLine = secretary::TranscriptLine;

// One answered caller turn; times are engine clock values in ms.
struct TurnTiming {
  qint64 endAt = 0;  // the last voiced caller frame (the greeting's end for an early turn)
  std::optional<qint64> textAt;
  std::optional<qint64> requestAt;  // the model request was sent, or the draft taken
  std::optional<qint64> tokenAt;
  std::optional<qint64> audioAt;  // the first audio of the answer was queued
  bool opener = false;            // a pre-synthesised opener or filler was played
  bool draft = false;             // a speculative draft was used
  bool rules = false;             // the rules or a scripted fallback answered

  // "text 120 req 130 token 600 audio 900 ms draft opener"; "-" for a missing time.
  QString describe() const;
  bool operator==(const TurnTiming&) const = default;
};

// What the live card shows; a copy taken at one moment.
struct SecretaryLive {
  std::optional<QString> from;
  SecretaryPhase phase = SecretaryPhase::connecting;
  bool known = false;  // a contact matched, verified or not
  std::vector<TranscriptLine> lines;
  QString partial;
  std::optional<QString> who;
  CallVerdict verdict = CallVerdict::normal;
  std::optional<QString> unverifiedName;  // the contact matched while the caller ID is disputed
};

struct CallSummary {
  std::optional<QString> unverifiedName;
  qint64 voiceMs = 0;  // voiced caller audio over the whole call
  int heardTurns = 0;
  int unheardTurns = 0;
  CallEndReason reason = CallEndReason::error;
  QString startLang;
  std::optional<QString> from;
  QString lang;  // at the end
  std::chrono::milliseconds duration{0};
  CallEndedBy endedBy = CallEndedBy::caller;
  std::optional<QString> who;
  std::optional<QString> why;
  CallCategory category = CallCategory::unknown;
  CallVerdict verdict = CallVerdict::normal;
  CallDecision decision = CallDecision::message;
  QStringList tags;
  std::vector<TranscriptLine> lines;
  std::vector<TurnTiming> timings;
  // The recogniser listened at the end, the owner took the call, or a turn was heard.
  bool heard = false;
};

// Finds a number among the owner's contacts: a name or none, answered once, later.
using ContactLookup =
    std::function<void(const QString& number, std::function<void(std::optional<QString>)> done)>;
// Whether a voice speaks a language, answered once, later.
using VoiceCheck = std::function<void(const QString& language, std::function<void(bool)> done)>;

// The engine's time limits; tests shorten them.
struct SecretaryTimings {
  std::chrono::milliseconds startWait{1500};
  std::chrono::milliseconds lookupWait{500};
  std::chrono::milliseconds lookupLimit{3000};
  std::chrono::milliseconds ringLongest{15000};
  std::chrono::milliseconds hardLimit{180000};
  std::chrono::milliseconds wrapBefore{30000};  // the wrap-up comes this long before the end
  std::chrono::milliseconds wrapLatest{150000};
  std::chrono::milliseconds silence{7000};  // before a prompt
  std::chrono::milliseconds bargeIn{300};
  std::chrono::milliseconds spokenWait{30000};
  std::chrono::milliseconds hangUpPause{500};
  std::chrono::milliseconds recognizerStart{3000};
  std::chrono::milliseconds opener{900};
  std::chrono::milliseconds filler{3000};
  std::chrono::milliseconds draftStable{350};
  std::chrono::milliseconds repeatWithin{3000};
};

struct SecretaryEngineInputs {
  QString callId;
  QStringList deviceLangs;  // the device's preferred locales' languages, in order
  OwnerGender gender = OwnerGender::neutral;
  ContactLookup lookup;  // may be empty
  QString secretaryLang = QStringLiteral("en");
  std::unique_ptr<DialogModel> model;  // none: rules only
  QString ownerName;
  std::optional<QString> note;
  std::optional<QString> reference;
  std::unique_ptr<FallbackRecognizer> recognizer;
  std::unique_ptr<IoPstnSocket> link;  // open
  std::vector<TopicRule> topicRules;
  std::unique_ptr<SecretaryVoice> voice;
  VoiceCheck voiceCheck;                    // empty: the voice's own `hasVoice`
  std::function<void(const QString&)> log;  // empty: the start-up log
  SecretaryTimings timings;
};

class ModelDraft;
class ClauseSplitter;

class SecretaryEngine final : public QObject {
  Q_OBJECT
 public:
  explicit SecretaryEngine(SecretaryEngineInputs inputs, QObject* parent = nullptr);
  ~SecretaryEngine() override;

  // Runs the call; `done` gets the summary once the call has ended and the link, the
  // recogniser and the model are closed. Called once.
  void run(std::function<void(const CallSummary&)> done);

  // The owner's voice (8000 Hz) to the caller; only while the owner holds the call.
  void ownerAudio(std::span<const std::int16_t> samples);
  // Hands the call to the owner: the secretary falls silent and stops listening.
  void takeOver();
  // The owner ends the call; `done` runs when the call is finished (at once when it was).
  void hangUp(std::function<void()> done = {});
  // Ends the ring-first wait at once.
  void skipRing();

  bool speaking() const { return !_out.empty(); }
  SecretaryPhase phase() const { return _phase; }
  bool ended() const { return _summary.has_value(); }
  SecretaryLive snapshot() const;
  const QString& boundary() const { return _boundary; }
  const CallState& state() const { return _state; }

 signals:
  // The `live` stream: a snapshot after every change worth showing.
  void live(const orlind::app::secretary::SecretaryLive& snapshot);
  // The `callerAudio` stream: the caller at 8000 Hz while the owner holds the call.
  void callerAudio(const orlind::app::secretary::Samples& samples);
  // Both streams have ended (the last thing before `run` answers).
  void streamsClosed();

 private:
  using Step = std::function<void(std::function<void()> next)>;
  // A chain of asynchronous steps, each started when the one before has finished.
  struct Chain {
    std::deque<Step> steps;
    bool running = false;
  };

  qint64 now() const { return _clock.elapsed(); }
  void log(const QString& line) const;
  bool isEnded() const { return _summary.has_value(); }
  void append(Chain& chain, Step step);
  void runChain(Chain& chain);
  // Runs `f` after `ms` unless the engine is gone.
  void after(std::chrono::milliseconds ms, std::function<void()> f);

  // The call (call_engine.cpp).
  void startUp();
  void afterStart();
  void afterRing(bool rangFirst);
  void afterVoice(bool rangFirst);
  void onEvent(const PstnEvent& event);
  void onFrame(const QByteArray& bytes);
  void onLinkEnded();
  void lookUpCaller(std::function<void()> done);
  void ringFirstIfKnown(std::function<void(bool)> done);
  void ringTick();
  void ringEnded();
  void greet(const QString& line, std::function<void()> done);
  void tick();
  void interrupt();
  void pump();
  void finish(CallEndedBy by);
  void closeAll();
  void emitLive(std::optional<SecretaryPhase> phase = std::nullopt);

  // Speech (call_engine.cpp).
  void say(const QString& text, bool record = true, std::shared_ptr<TurnTiming> timing = {},
           std::function<void()> queued = {});
  void enqueue(const CallAudio& samples, std::shared_ptr<TurnTiming> timing = {});
  void playFixed(const QString& key, std::shared_ptr<TurnTiming> timing);
  void waitSpoken(std::function<void()> done);
  void releaseSpoken();
  void endAfterSpeaking();
  void prepareFixed();

  // Turns (call_turns.cpp).
  void onTurnEnd(qint64 endAt, std::function<void()> next);
  void heardTurn(std::shared_ptr<TurnTiming> timing, const QString& text,
                 std::shared_ptr<ModelDraft> draft, std::function<void()> next);
  void modelTurn(std::shared_ptr<TurnTiming> timing, const QString& text, const RuleTurn& rule,
                 const QList<ChatTurn>& turns, std::shared_ptr<ModelDraft> draft,
                 std::function<void()> next);
  void emptyTurn(std::shared_ptr<TurnTiming> timing, std::shared_ptr<ModelDraft> draft,
                 std::function<void()> next);
  void onPartial(const QString& text);
  void startDraft(const QString& text);
  void stopDraft();
  QList<ChatTurn> messages(const QString& callerText) const;
  bool modelUsable() const { return _model && !_modelOff; }

  // Language (call_engine_language.cpp).
  void chooseVoice(std::function<void()> done);
  QStringList candidateOrder(const QStringList& installed) const;
  void canSpeak(const QString& lang, std::chrono::milliseconds max, std::function<void(bool)> done);
  void startRecognizer(const QString& lang, std::function<void(bool)> done);
  void listenToRecognizer();
  void stopListening();
  void recognizerFallback(std::function<void()> done);
  void switchRecognizer(const QString& lang, std::function<void(bool)> done);
  void probeLanguage(std::optional<QString> text, Samples clip,
                     std::function<void(std::optional<QString>)> done);
  void maybeSwitchLanguage(const QString& text, std::function<void()> done);
  void revertIfWrongSwitch(std::optional<QString> text, std::function<void(bool)> done);
  void setLang(const QString& lang);

  // Inputs.
  QString _callId;
  QStringList _deviceLangs;
  ContactLookup _lookup;
  std::unique_ptr<DialogModel> _model;
  QString _ownerName;
  std::unique_ptr<FallbackRecognizer> _recognizer;
  std::unique_ptr<IoPstnSocket> _link;
  std::unique_ptr<SecretaryVoice> _voice;
  VoiceCheck _voiceCheck;
  std::function<void(const QString&)> _log;
  SecretaryTimings _t;

  CallState _state;
  QString _boundary;
  EnergyVad _vad;
  QElapsedTimer _clock;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

  std::optional<QString> _from;
  SecretaryPhase _phase = SecretaryPhase::connecting;
  QString _partial;
  qint64 _startedAt = 0, _lastVoiceAt = 0, _lastActivityAt = 0;
  std::optional<qint64> _limitMs;
  bool _running = false;
  bool _armed = false;
  bool _pendingTurn = false;
  bool _ending = false;
  bool _owner = false;
  bool _callerIdDisputed = false;
  bool _modelOff = false;
  int _modelFailures = 0;
  qint64 _voiceMs = 0;
  int _heardTurns = 0, _unheardTurns = 0;
  int _generation = 0;
  std::optional<CallEndReason> _endReason;
  std::deque<QByteArray> _out;
  qint64 _playStart = 0, _framesSent = 0;
  Chain _sayChain, _turnChain;
  std::map<QString, CallAudio> _fixed;
  bool _preparingFixed = false;

  // Turns.
  std::shared_ptr<ModelDraft> _draft;
  int _draftsThisTurn = 0;
  std::vector<std::shared_ptr<TurnTiming>> _timings;
  std::shared_ptr<TurnTiming> _turn;
  std::optional<CancelSignal> _replyCancel;
  bool _clauseSpoken = false;
  QTimer _draftTimer;
  QString _draftText;

  // Language.
  bool _listening = false;
  bool _recognizerDead = false;
  int _langSwitches = 0, _langProbes = 0;
  bool _langSettled = false;
  std::optional<QString> _heardLang;
  std::optional<QStringList> _installedLangs;
  std::vector<std::function<void(QStringList)>> _installedWaiters;
  TurnAudio _turnAudio;
  std::optional<LangTracker> _langTracker;

  // Signals and timers.
  std::function<void(const CallSummary&)> _done;
  std::optional<CallSummary> _summary;
  bool _closed = false;
  bool _started = false;
  std::vector<std::function<void()>> _startedWaiters;
  bool _takenOver = false, _ringSkipped = false;
  FrameCutter _ownerFrames;  // the owner's voice, sent in whole frames only
  std::function<void(bool)> _ringDone;
  std::vector<std::function<void()>> _spokenWaiters;
  std::vector<std::function<void()>> _hangUpWaiters;
  QTimer _pump, _tick, _ring, _bargeIn;
  std::vector<QByteArray> _ringFrames;
  qint64 _ringStart = 0, _ringSent = 0;
};

}  // namespace orlind::app::secretary

Q_DECLARE_METATYPE(orlind::app::secretary::SecretaryLive)
Q_DECLARE_METATYPE(orlind::app::secretary::CallSummary)
