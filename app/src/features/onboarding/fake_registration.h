#pragma once

// A registration service in memory, for the demo build and the screens'
// tests: numbers with or without an account, a registration PIN with its
// tries and lock, sign-in approval tickets and scripted recovery answers.
// Answers come back on the event loop; with `holdReplies` they wait for
// `release()`, so a test can look at a screen while a request runs.

#include <QObject>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "shell/simulation_clock.h"
#include "features/onboarding/registration_port.h"

namespace orlind::app {
class AccountNotifier;
}

namespace orlind::app::onboarding {

class FakeRegistration : public QObject, public RegistrationPort {
  Q_OBJECT
 public:
  struct Number {
    QString pin;  // empty: no registration PIN
    bool sameDevice = false;
    quint32 attemptsLeft = 3;
    qint64 pinLockedUntilMs = 0;
  };

  FakeRegistration(AccountNotifier& account, std::shared_ptr<SimulationClock> clock,
                   QObject* parent = nullptr);

  // Set-up.
  QString code = "123456";
  bool insistOnCode = false;  // new numbers need a code too
  quint32 retryAfterS = 60;
  std::map<QString, Number> numbers;  // numbers that already have an account
  std::optional<RecoveryTicket> storedTicket;
  bool ticketDamaged = false;                          // the stored text does not decode
  std::deque<Result<RecoveryStatus>> recoveryAnswers;  // then pending
  std::optional<Failure> nextRequestCodeFailure;
  std::optional<Failure> nextRegisterFailure;
  std::optional<Failure> signInFailure;
  std::optional<Failure> keychainCheckFailure;
  bool holdReplies = false;

  // What was asked.
  std::vector<RegisterRequest> registered;
  std::vector<std::pair<QString, bool>> codeRequests;  // phone, voice
  std::vector<bool> recoveryChecks;                    // the wait flag of each check

  // Runs the replies held so far (and those they cause, once).
  void release();
  size_t held() const { return _held.size(); }

  void requestCode(const QString& phone, const QString& language, bool voice,
                   std::function<void(Result<CodeSent>)> done) override;
  void registerDevice(const RegisterRequest& request,
                      std::function<void(Result<DeviceCredentials>)> done) override;
  void checkRecovery(const RecoveryTicket& ticket, const QString& deviceName, bool wait,
                     std::function<void(Result<RecoveryStatus>)> done) override;
  void previousDevice(const QString& phone,
                      std::function<void(std::optional<PreviousDevice>)> done) override;
  void checkKeychain(std::function<void(Done)> done) override;
  QString deviceName() const override { return "test-desktop"; }
  void readTicket(std::function<void(std::optional<RecoveryTicket>)> done) override;
  void writeTicket(const RecoveryTicket& ticket, std::function<void(Done)> done) override;
  void deleteTicket() override;
  void signIn(const SignInAccount& account, const QString& deviceToken,
              std::function<void(Done)> done) override;

  static DeviceCredentials credentialsFor(const QString& phone, bool existed, bool sameDevice);

 private:
  void reply(std::function<void()> answer);
  Result<DeviceCredentials> answerRegister(const RegisterRequest& request);

  AccountNotifier& _account;
  std::shared_ptr<SimulationClock> _clock;
  std::vector<std::function<void()>> _held;
};

}  // namespace orlind::app::onboarding
