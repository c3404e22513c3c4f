#pragma once

// The secretary's calls duty: the person's on/off switch, the secretary number the service
// names, the app's record of the forwarding set on the person's line, and the forward-all
// check that asks the service whether calls really arrive through unconditional
// forwarding. Preferences (each key with the profile suffix): "secretary_calls",
// "secretary_number", "secretary_forwarding", "secretary_forward_all",
// "secretary_forward_all_confirmed", "secretary_forward_all_dials" (a JSON array of
// decimal UTC milliseconds) and "secretary_forward_all_wait_since".
//
// The switch, a recorded dial, a move to forward-all and every request to the handoff run
// as jobs of one serial chain, started from the event loop, so that none overlaps another
// and a switch overtaken by a newer one gives `superseded`. The forwarding check runs
// outside the chain; only its handoff steps and moves are queued. Everything runs on the
// interface thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "secretary/secretary_readiness.h"
#include "shell/simulation_clock.h"
#include "shell/state/provider.h"
#include "data/connlog/connection_log.h"
#include "data/secretary/forwarding.h"
#include "data/secretary/secretary_switch.h"

namespace orlind::app {
class AccountNotifier;
class SettingsNotifier;
class SharedPreferences;
}  // namespace orlind::app

namespace orlind::app::secretary {

// A switch request (true, false) or a read of the state (none); the reply whatever its
// status, or why there is none.
using SwitchPoster =
    std::function<void(std::optional<bool> enabled,
                       std::function<void(std::expected<SecretarySwitchReply, QString>)> done)>;
using ConnLogPort = std::function<void(const QString& kind, const ConnLogFields& fields)>;

// A device-side part that can place forwarding codes itself. Words: `enable` gives one to
// log; `forward` gives "placed", "unconfirmed" or anything else when nothing was placed.
class SecretaryHandoff : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QString enable(bool on) = 0;
  virtual QString forward() = 0;

 signals:
  void event();
};

// A desktop has no such part: the person dials the codes on their phone.
class NoSecretaryHandoff final : public SecretaryHandoff {
  Q_OBJECT
 public:
  using SecretaryHandoff::SecretaryHandoff;
  QString enable(bool on) override { return on ? QStringLiteral("denied") : QStringLiteral("off"); }
  QString forward() override { return QStringLiteral("failed"); }
};

class SecretaryNumberNotifier : public QObject {
  Q_OBJECT
 public:
  SecretaryNumberNotifier(std::shared_ptr<SharedPreferences> prefs, SwitchPoster poster,
                          ConnLogPort connLog = {},
                          std::function<bool(const QString&)> allowed = {},
                          QObject* parent = nullptr);
  static QString preferenceKey();
  const QString& number() const { return _number; }
  // Only an allowed number is kept.
  void set(const QString& number);
  // Reads the switch state; a 2xx reply's number is kept. None when the read failed.
  void refresh(std::function<void(std::optional<SecretarySwitchReply>)> done = {});

 signals:
  void numberChanged();

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  SwitchPoster _poster;
  ConnLogPort _connLog;
  std::function<bool(const QString&)> _allowed;
  QString _number;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// True while a job of the duty's chain runs.
class SecretarySwitchingNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool switching() const { return _switching; }
  void set(bool on);

 signals:
  void switchingChanged();

 private:
  bool _switching = false;
};

// What a dialer can say of a code it was given: it did not open; it handed the code to
// another program (a "tel:" link), which may or may not have dialled it; or it placed the
// call itself.
enum class DialOutcome { notOpened, handedOver, dialled };

struct SecretaryDutyParts {
  std::shared_ptr<SharedPreferences> prefs;
  SecretaryNumberNotifier* number = nullptr;        // required
  SecretarySwitchingNotifier* switching = nullptr;  // required
  SecretaryHandoff* handoff = nullptr;              // required
  SwitchPoster poster;
  // Resolves the secretary's language and checks the device for it.
  std::function<void(std::function<void(SecretaryReadiness)>)> readiness;
  SecretaryLanguageIssueNotifier* issue = nullptr;
  std::function<bool()> forwardAll;          // forward-all checks and moves; off when empty
  std::function<CarrierKind()> carrier;      // gsm when empty
  std::function<DialOutcome(const QString&)> dial;  // gives the dialer a code
  std::function<void()> emptyVoiceCache;
  std::function<void()> warmVoice;          // not awaited
  std::function<QDateTime()> now;           // the checks' clock; the system's when empty
  std::shared_ptr<SimulationClock> timers;  // the confirmation timer; the system's when none
  AccountNotifier* account = nullptr;       // signing out turns the duty off
  SettingsNotifier* settings = nullptr;     // a new app language is checked again
  ConnLogPort connLog;
  std::function<void(const QString&)> log;  // the start-up log when empty
};

class SecretaryCallsNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int kConfirmAfterMs = 60'000;
  static constexpr qint64 kResumeGapMs = 10 * 60'000;
  static constexpr qint64 kDayMs = 24 * 3600'000;
  static constexpr qint64 kGiveUpMs = 72 * 3600'000;
  static constexpr int kDialsADay = 3;

  explicit SecretaryCallsNotifier(SecretaryDutyParts parts, QObject* parent = nullptr);
  ~SecretaryCallsNotifier() override;
  static QString preferenceKey();

  bool on() const { return _on; }
  const std::optional<SecretaryReadiness>& readiness() const { return _readiness; }
  bool autoForwarded() const { return _autoForwarded; }

  void setEnabled(bool on, std::function<void(SwitchOutcome)> done = {});
  // Whether this computer could take the duty now (it hears and speaks the language, and
  // something wakes it for a call); the answer is kept as `readiness`.
  void checkReadiness(std::function<void(bool ready)> done);
  // Turns the duty off through the chain when it is on; `done` runs once it is off.
  void offBeforeSignOut(std::function<void()> done);
  // Records forwarding after the person chose to dial `code`, when the code is known to
  // have been placed; false when the dialer did not open. A dialer that only handed the
  // code on gives true and records nothing: no one knows it was dialled.
  void dialForwarding(const QString& code, bool on, std::function<void(bool)> done = {});
  void recheckLanguage();
  bool forwarding() const;
  bool needsForwardAllMove() const;
  bool forwardAllConfirmed() const;

  // why: "start", "resume" or "after_dial".
  void checkForwarding(const QString& why);
  void moveToForwardAll(const QString& retry, std::function<void(QString)> done = {});
  void keepHandoff(const QString& why);
  void resetForwardAllWait();
  std::vector<QDateTime> dials() const;

 signals:
  void changed();

 private:
  using Finished = std::function<void()>;
  using Job = std::function<void(Finished)>;
  void queue(Job job);
  void pump();
  void switchJob(bool on, std::function<void(SwitchOutcome)> done, Finished finished);
  void afterServer(bool on, std::optional<SwitchOutcome> failed,
                   std::function<void(SwitchOutcome)> done, Finished finished);
  QString forwardAutomatically(bool on);
  void noteDial(bool on);
  void recordDial();
  void scheduleConfirm();
  bool gaveUp(const QDateTime& now) const;
  std::optional<QDateTime> lastDial() const;
  std::optional<ForwardingCodes> codes() const;
  void afterServerWord(const QString& why, const QDateTime& now,
                       const std::optional<SecretarySwitchReply>& reply);
  bool flag(const QString& base) const;
  void setFlag(const QString& base, bool value);
  QDateTime now() const;
  void log(const QString& line) const;
  void connLog(const ConnLogFields& fields) const;

  SecretaryDutyParts _p;
  bool _on = false;
  bool _want = false;
  bool _autoForwarded = false;
  std::optional<SecretaryReadiness> _readiness;
  std::optional<QDateTime> _lastCheck;
  std::optional<SimulationClock::TimerId> _confirmTimer;
  std::deque<Job> _jobs;
  bool _running = false;
  bool _pumpQueued = false;
  bool _signedIn = false;
  std::vector<QMetaObject::Connection> _subs;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Checks the forwarding each time the application becomes active again.
class SecretaryForwardWatch : public QObject {
  Q_OBJECT
 public:
  explicit SecretaryForwardWatch(SecretaryCallsNotifier& duty, QObject* parent = nullptr);
};

using SecretaryDialer = SecretaryFunction<DialOutcome(const QString& code)>;
using SecretaryCarrier = SecretaryFunction<CarrierKind()>;
using SecretarySwitchPoster = SecretaryFunction<void(
    std::optional<bool>, std::function<void(std::expected<SecretarySwitchReply, QString>)>)>;

extern const Provider<SecretarySwitchPoster> secretarySwitchPosterProvider;
extern const Provider<SecretaryHandoff> secretaryHandoffProvider;
extern const Provider<SecretaryFlag> secretaryForwardAllProvider;
extern const Provider<SecretaryCarrier> simCarrierProvider;
extern const Provider<SecretaryDialer> secretaryDialerProvider;
extern const Provider<SecretaryNumberNotifier> secretaryNumberProvider;
extern const Provider<SecretarySwitchingNotifier> secretarySwitchingProvider;
extern const Provider<SecretaryCallsNotifier> secretaryCallsProvider;
extern const Provider<SecretaryForwardWatch> secretaryForwardWatchProvider;

}  // namespace orlind::app::secretary
