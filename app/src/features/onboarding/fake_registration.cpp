/*
 * Plays the registration service out of public fields that a test or the demo sets beforehand.
 * Code requests, registrations and recovery checks are recorded at the call and answered through
 * reply(), which queues the answer on the event loop or keeps it for release(). Registering adds
 * to `numbers`, so later requests see the accounts earlier ones made.
 */
#include "features/onboarding/fake_registration.h"

#include <QTimer>

#include "data/account/account_state.h"

namespace orlind::app::onboarding {
namespace {

Failure accountFailure(AccountErrorKind kind) {
  AccountError e;
  e.kind = kind;
  return Failure::of(e);
}

}  // namespace

FakeRegistration::FakeRegistration(AccountNotifier& account, std::shared_ptr<SimulationClock> clock,
                                   QObject* parent)
    : QObject(parent), _account(account), _clock(std::move(clock)) {}

void FakeRegistration::reply(std::function<void()> answer) {
  if (holdReplies) {
    _held.push_back(std::move(answer));
    return;
  }
  // With `this` as the context, a queued answer is dropped if the object is destroyed first.
  QTimer::singleShot(0, this, std::move(answer));
}

void FakeRegistration::release() {
  // Moved out first because an answer may call reply() again. With `holdReplies` still set, that
  // new answer lands in the emptied `_held` and waits for the next release, instead of growing the
  // vector under the loop.
  auto held = std::move(_held);
  _held.clear();
  for (auto& answer : held) answer();
}

DeviceCredentials FakeRegistration::credentialsFor(const QString& phone, bool existed,
                                                   bool sameDevice) {
  // mid(1) drops the leading plus: +100 gives u100 and token-100.
  return {"u" + phone.mid(1), 1, "token-" + phone.mid(1), existed, sameDevice};
}

Result<DeviceCredentials> FakeRegistration::answerRegister(const RegisterRequest& r) {
  if (nextRegisterFailure) {
    Failure f = *nextRegisterFailure;
    nextRegisterFailure.reset();
    return std::unexpected(f);
  }
  const auto known = numbers.find(r.phone);
  const bool exists = known != numbers.end();
  // Without a code a new number registers at once unless `insistOnCode` is set. A known one is
  // refused even if it has a PIN; `pinRequired` is set only after the right code.
  if (r.code.isEmpty()) {
    if (exists || insistOnCode)
      return std::unexpected(accountFailure(AccountErrorKind::alreadyRegistered));
    numbers[r.phone] = Number{};
    return credentialsFor(r.phone, false, false);
  }
  if (r.code != code) return std::unexpected(accountFailure(AccountErrorKind::wrongCode));
  if (!exists) {
    numbers[r.phone] = Number{};
    return credentialsFor(r.phone, false, false);
  }
  Number& n = known->second;
  if (!n.pin.isEmpty()) {
    const qint64 now = _clock->now().toMSecsSinceEpoch();
    AccountError e;
    // Looked at before the lock, so a person locked out of the PIN can still get a ticket, ready
    // after 7 days and expired after 14.
    if (r.forgotPin) {
      e.kind = AccountErrorKind::approvalNeeded;
      e.ticketId = "ticket-" + r.phone.toUtf8();
      e.ticketSecret = "secret";
      e.ticketReadyMs = now + 7 * 24 * 3600 * 1000LL;
      e.ticketExpiresMs = now + 14 * 24 * 3600 * 1000LL;
      return std::unexpected(Failure::of(e));
    }
    // An empty PIN asks for one and costs no try.
    if (r.pin.isEmpty()) {
      e.kind = AccountErrorKind::alreadyRegistered;
      e.pinRequired = true;
      return std::unexpected(Failure::of(e));
    }
    if (n.pinLockedUntilMs > now) {
      e.kind = AccountErrorKind::pinLocked;
      // Rounded up to whole seconds: 1 ms left gives (1 + 999) / 1000 = 1, so a running lock never
      // reports 0.
      e.retryAfterS = static_cast<quint32>((n.pinLockedUntilMs - now + 999) / 1000);
      return std::unexpected(Failure::of(e));
    }
    if (r.pin != n.pin) {
      // From the default 3 tries, wrong PINs leave 2, 1, then 0, and the third locks for an hour.
      // The count stays 0 afterwards, so the guard keeps the unsigned value from wrapping.
      n.attemptsLeft = n.attemptsLeft > 0 ? n.attemptsLeft - 1 : 0;
      if (n.attemptsLeft == 0) n.pinLockedUntilMs = now + 3600 * 1000LL;
      e.kind = AccountErrorKind::wrongPin;
      e.attemptsLeft = n.attemptsLeft;
      e.pinLockedUntilMs = n.attemptsLeft == 0 ? n.pinLockedUntilMs : 0;
      return std::unexpected(Failure::of(e));
    }
  }
  return credentialsFor(r.phone, true, n.sameDevice);
}

void FakeRegistration::requestCode(const QString& phone, const QString&, bool voice,
                                   std::function<void(Result<CodeSent>)> done) {
  codeRequests.emplace_back(phone, voice);
  Result<CodeSent> answer = CodeSent{_clock->now().toMSecsSinceEpoch(), retryAfterS};
  if (nextRequestCodeFailure) {
    answer = std::unexpected(*nextRequestCodeFailure);
    nextRequestCodeFailure.reset();
  }
  reply([done = std::move(done), answer] { done(answer); });
}

void FakeRegistration::registerDevice(const RegisterRequest& request,
                                      std::function<void(Result<DeviceCredentials>)> done) {
  registered.push_back(request);
  // Judged when the reply runs, not at the call, so changes to `numbers` or `code` made while it
  // is held count.
  reply([this, request, done = std::move(done)] { done(answerRegister(request)); });
}

void FakeRegistration::checkRecovery(const RecoveryTicket&, const QString&, bool wait,
                                     std::function<void(Result<RecoveryStatus>)> done) {
  recoveryChecks.push_back(wait);
  Result<RecoveryStatus> answer = RecoveryStatus{};
  if (!recoveryAnswers.empty()) {
    answer = recoveryAnswers.front();
    recoveryAnswers.pop_front();
  }
  reply([done = std::move(done), answer] { done(answer); });
}

void FakeRegistration::previousDevice(const QString&,
                                      std::function<void(std::optional<PreviousDevice>)> done) {
  QTimer::singleShot(0, this, [done = std::move(done)] { done(std::nullopt); });
}

void FakeRegistration::checkKeychain(std::function<void(Done)> done) {
  // Answered at once even while replies are held, like the earlier-device read.
  QTimer::singleShot(0, this, [failure = keychainCheckFailure, done = std::move(done)] {
    if (failure) return done(std::unexpected(*failure));
    done({});
  });
}

void FakeRegistration::readTicket(std::function<void(std::optional<RecoveryTicket>)> done) {
  // A damaged ticket reads as none but stays in `storedTicket` until a write or delete.
  const auto ticket = ticketDamaged ? std::nullopt : storedTicket;
  reply([done = std::move(done), ticket] { done(ticket); });
}

void FakeRegistration::writeTicket(const RecoveryTicket& ticket, std::function<void(Done)> done) {
  storedTicket = ticket;
  ticketDamaged = false;
  reply([done = std::move(done)] { done({}); });
}

void FakeRegistration::deleteTicket() {
  storedTicket.reset();
  ticketDamaged = false;
}

void FakeRegistration::signIn(const SignInAccount& account, const QString& token,
                              std::function<void(Done)> done) {
  // Fixed at the call; changing `signInFailure` later affects only the next sign-in.
  const auto failure = signInFailure;
  reply([this, account, token, failure, done = std::move(done)] {
    if (failure) {
      done(std::unexpected(*failure));
      return;
    }
    _account.signIn(Account{account.userId, account.deviceId, account.phone}, token,
                    [done](SecureResult<void> stored) {
                      if (stored) {
                        done({});
                      } else {
                        done(std::unexpected(Failure::other(stored.error().message)));
                      }
                    });
  });
}

}  // namespace orlind::app::onboarding
