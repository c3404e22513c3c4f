#pragma once

// The app's side of a forwarded phone call. `SecretaryCallNotifier` (one for the app)
// answers a call when the service wakes the app for it, builds the call's engine through
// the engine factory, shows the running call as its state (a `SecretaryLive`, none between
// calls), rings the owner for a known or important caller (a 30-s ring, at most twice a
// call), lets the owner take the call or hang up, and when the call is over logs it, keeps
// it in the call history and posts its summary into the owner's own chat. While the calls
// duty is on, a change of the owner's profile name has the voice warmer speak the fixed
// lines again, since the greeting carries the name; so does a change of the persona's
// gender or of how the secretary refers to the owner.
//
// One call at a time: a wake while a call is joined or runs is ignored, and an identifier
// once answered is never answered again. Everything runs on the app's event loop; every
// step that waits checks afterwards that its call is still the current one.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "secretary_call/call_engine.h"
#include "shell/simulation_clock.h"
#include "data/connlog/connection_log.h"

namespace orlind::app {
class AccountNotifier;
class L10n;
class PushService;
struct PushWake;
class SecretaryCallHistoryNotifier;
class SecretaryChatNotifier;
class SecretaryTopicRulesNotifier;
}  // namespace orlind::app

namespace orlind::app::secretary {

class PcmCache;
class SecretaryPersonaNotifier;
class SecretaryTakeoverPlatform;

// What the controller drives of one call: the engine (`EngineCall`), or a stand-in.
class SecretaryCall : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~SecretaryCall() override = default;
  // Called once; `done` gets the summary when the call is over and its resources closed.
  virtual void run(std::function<void(const CallSummary&)> done) = 0;
  virtual void takeOver() = 0;
  virtual void hangUp() = 0;
  virtual void skipRing() = 0;
  virtual void ownerAudio(const Samples& samples) = 0;
  virtual SecretaryLive snapshot() const = 0;

 signals:
  void live(const orlind::app::secretary::SecretaryLive& snapshot);
  void callerAudio(const orlind::app::secretary::Samples& samples);
};

// The call engine behind that interface.
class EngineCall final : public SecretaryCall {
  Q_OBJECT
 public:
  explicit EngineCall(std::unique_ptr<SecretaryEngine> engine, QObject* parent = nullptr);
  ~EngineCall() override;
  void run(std::function<void(const CallSummary&)> done) override;
  void takeOver() override;
  void hangUp() override;
  void skipRing() override;
  void ownerAudio(const Samples& samples) override;
  SecretaryLive snapshot() const override;
  SecretaryEngine& engine() const { return *_engine; }

 private:
  std::unique_ptr<SecretaryEngine> _engine;
};

// A call's engine, none (the call is not taken), or why it could not be built.
using EngineResult = std::expected<std::unique_ptr<SecretaryCall>, QString>;
using SecretaryEngineFactory =
    std::function<void(const QString& callId, std::function<void(EngineResult)> done)>;
// Posts a text into the owner's own chat; `done` gets the failure's text, or none.
using SummaryPoster =
    std::function<void(const QString& text, std::function<void(std::optional<QString>)> done)>;
// Reads the own profile's name: none while there is no profile or it has no name, or the
// failure's text.
using OwnNameRead =
    std::function<void(std::function<void(std::expected<std::optional<QString>, QString>)> done)>;

struct SecretaryCallParts {
  PushService* push = nullptr;         // its wakes answer calls; none: only `answer`
  AccountNotifier* account = nullptr;  // its sign-out clears the secretary's data
  SecretaryEngineFactory factory;
  SecretaryTakeoverPlatform* platform = nullptr;      // required
  std::function<bool()> appCallActive;                // an app call holds the audio
  std::function<bool()> dutyOn;                       // the calls duty
  std::function<std::shared_ptr<const L10n>()> l10n;  // the summary's catalogue
  SecretaryCallHistoryNotifier* history = nullptr;
  SecretaryChatNotifier* chat = nullptr;
  SecretaryTopicRulesNotifier* rules = nullptr;
  std::shared_ptr<PcmCache> voiceCache;
  // The call audio's folder, swept of left-over turns and spoken lines at start and after
  // each call's record; empty: not swept.
  QString audioFolder;
  SummaryPoster poster;
  std::function<QDateTime()> now;          // the history's time
  std::shared_ptr<SimulationClock> clock;  // the ring's timer; the system's when none
  std::function<void(const QString& kind, const ConnLogFields& fields)> connLog;
  std::function<void(const QString& line)> log;  // the start-up log when empty
  OwnNameRead ownName;                           // none: the name is not followed
  SecretaryPersonaNotifier* persona = nullptr;   // none: the persona is not followed
  std::function<void()> warmVoice;               // runs the voice warmer, not awaited
  std::chrono::milliseconds ringFor{30000};
};

class SecretaryCallNotifier : public QObject {
  Q_OBJECT
 public:
  explicit SecretaryCallNotifier(SecretaryCallParts parts, QObject* parent = nullptr);
  ~SecretaryCallNotifier() override;

  // The running call as last seen; none between calls.
  const std::optional<SecretaryLive>& state() const { return _state; }
  bool ringing() const { return _ringing; }
  bool inCall() const { return _engine != nullptr || _joining || _closing; }

  void answer(const QString& callId);
  void takeOver();
  void hangUp();
  // The own profile may have changed: its name is read again.
  void ownProfileChanged();

 signals:
  void stateChanged();

 private:
  void onWake(const PushWake& wake);
  void onAccountChanged();
  void onOwnName(const std::optional<QString>& name);
  void onPersona();
  void started(std::unique_ptr<SecretaryCall> engine);
  void onAction(const QString& choice);
  void onLive(const SecretaryLive& snapshot);
  void maybeRing(const SecretaryLive& snapshot);
  void ended(const CallSummary& summary);
  void record(const CallSummary& summary);
  void ownerAudioStarted(quint64 call, bool ok);
  void cancelRingTimer();
  void setState(std::optional<SecretaryLive> state);
  QString callerName(const SecretaryLive& snapshot) const;
  std::shared_ptr<const L10n> l10n() const;
  void log(const QString& line) const;
  void connLog(const ConnLogFields& fields) const;
  bool current(quint64 call) const { return _engine && call == _call; }

  SecretaryCallParts _p;
  std::unique_ptr<SecretaryCall> _engine;
  std::optional<SecretaryLive> _state;
  std::set<QString> _answered;
  std::vector<QMetaObject::Connection> _subs;       // push wakes, the account
  std::vector<QMetaObject::Connection> _callSubs;   // live, actions
  std::vector<QMetaObject::Connection> _audioSubs;  // microphone, speaker
  std::optional<SimulationClock::TimerId> _ringTimer;
  quint64 _call = 0;  // the number of the current call, counted up per call
  bool _joining = false;
  bool _closing = false;  // the call is over, its owner audio still ending
  bool _rang = false, _rangUrgent = false, _ringing = false, _declined = false;
  bool _owner = false, _takingOver = false;
  bool _signedIn = false;
  std::optional<QString> _ownName;  // as last read
  quint64 _nameRead = 0;            // only the latest read counts
  // The persona's part that the spoken lines carry, as last seen.
  std::pair<OwnerGender, QString> _spokenPersona{OwnerGender::neutral, QString()};
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app::secretary
