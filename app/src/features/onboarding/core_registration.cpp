/*
 * Carries the onboarding calls to the registration client, the ticket store, the account and the
 * keychain, and translates their answers into the onboarding types. Errors of the registration
 * client pass through relay() and failureOf(), storage errors of writes and of the sign-in through
 * keychainFailure(). The two reads, for an earlier device and for a ticket, turn errors into an
 * empty answer instead. When the part a call needs is absent, the callback runs before the call
 * returns, except in checkKeychain(), which queues it.
 */
#include "features/onboarding/core_registration.h"

#include "data/account/account_notifier.h"
#include "data/account/recovery_ticket.h"
#include "data/account/registration_api.h"

namespace orlind::app::onboarding {
namespace {

// The switch has no default, so a compiler that warns about unhandled enum values points here when
// a kind is added.
AccountErrorKind kindOf(bridge::AccountErrorKind kind) {
  using B = bridge::AccountErrorKind;
  switch (kind) {
    case B::wrongCode:
      return AccountErrorKind::wrongCode;
    case B::rateLimited:
      return AccountErrorKind::rateLimited;
    case B::notAllowed:
      return AccountErrorKind::notAllowed;
    case B::alreadyRegistered:
      return AccountErrorKind::alreadyRegistered;
    case B::invalid:
      return AccountErrorKind::invalid;
    case B::network:
      return AccountErrorKind::network;
    case B::server:
      return AccountErrorKind::server;
    case B::wrongPin:
      return AccountErrorKind::wrongPin;
    case B::pinLocked:
      return AccountErrorKind::pinLocked;
    case B::notFound:
      return AccountErrorKind::notFound;
    case B::approvalNeeded:
      return AccountErrorKind::approvalNeeded;
  }
  // Reached only by a value outside the listed kinds, which then counts as a server error.
  return AccountErrorKind::server;
}

// Both the failed kind and a value outside the enum end at coreFailed.
LocalFault coreFault(bridge::CoreLoadError::Kind kind) {
  switch (kind) {
    case bridge::CoreLoadError::Kind::notFound:
      return LocalFault::coreMissing;
    case bridge::CoreLoadError::Kind::wrong:
      return LocalFault::coreWrong;
    case bridge::CoreLoadError::Kind::failed:
      break;
  }
  return LocalFault::coreFailed;
}

// The order decides: a core that did not load comes first, then an error without account details
// keeps just its message, and only the rest is mapped field by field. Some fields change their
// name on the way: pinSet becomes pinRequired, recoveryWaitS becomes extra, and approvalId becomes
// the ticketId that CodePageController::failed() tests.
Failure failureOf(const RegistrationError& e) {
  if (e.core) return Failure::localFault(coreFault(*e.core), e.message);
  if (!e.account) return Failure::other(e.message);
  const bridge::AccountError& a = *e.account;
  return Failure::of(AccountError{
      .kind = kindOf(a.kind),
      .retryAfterS = a.retryAfterS,
      .message = a.message,
      .pinRequired = a.pinSet,
      .attemptsLeft = a.attemptsLeft,
      .pinLockedUntilMs = a.lockedUntilMs,
      .extra = a.recoveryWaitS,
      .ticketId = a.approvalId,
      .ticketSecret = a.approvalSecret,
      .ticketReadyMs = a.approvalReadyAtMs,
      .ticketExpiresMs = a.approvalExpiresAtMs,
  });
}

// Wraps an onboarding callback as one for the registration client: a value goes through map, an
// error through failureOf(). T and From cannot be deduced from the lambdas passed in, so callers
// name both; Map is deduced. Whatever map captures lives as long as the returned callback, which
// the callers use to hold on to the client.
template <class T, class From, class Map>
auto relay(std::function<void(Result<T>)> done, Map map) {
  return [done = std::move(done), map](RegistrationResult<From> r) {
    if (r) {
      done(map(*r));
    } else {
      done(std::unexpected(failureOf(r.error())));
    }
  };
}

Failure unavailable() {
  return Failure::other("the account service is not available");
}

// Written and removed again by the check; it holds nothing secret.
const QString kKeychainCheckItem = QStringLiteral("keychain_check");

}  // namespace

// Both locked states lead to the same fault, as the person meets a locked keychain either way.
// Faults without a local counterpart keep their text only, as in "keychain: " followed by the
// message.
Failure keychainFailure(const SecureStorageError& error) {
  const QString detail = QStringLiteral("keychain: ") + error.message;
  switch (error.fault) {
    case KeychainFault::missing:
      return Failure::localFault(LocalFault::keychainMissing, detail);
    case KeychainFault::locked:
    case KeychainFault::deviceLocked:
      return Failure::localFault(LocalFault::keychainLocked, detail);
    case KeychainFault::none:
    case KeychainFault::other:
      break;
  }
  return Failure::other(detail);
}

CoreRegistration::CoreRegistration(RegistrationApiHolder& apis, RecoveryTicketStore& tickets,
                                   AccountNotifier& account, Keychain* keychain, QObject* parent)
    : QObject(parent), _apis(&apis), _tickets(&tickets), _account(&account), _keychain(keychain) {}

// Tries a real write, because only that shows whether credentials could be stored later. With no
// keychain at all the check passes.
void CoreRegistration::checkKeychain(std::function<void(Done)> done) {
  if (!_keychain) {
    // Queued, so done does not run inside this call; with this as context it is dropped if the
    // object is destroyed first.
    QMetaObject::invokeMethod(this, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
    return;
  }
  Keychain* keychain = _keychain;
  keychain->write(kKeychainCheckItem, QStringLiteral("1"), this,
                  [this, keychain, done = std::move(done)](const KeychainResult& written) {
                    if (!written.ok) {
                      return done(std::unexpected(keychainFailure(SecureStorageError::of(written))));
                    }
                    // The outcome of the removal is neither awaited nor reported: the write has
                    // already answered the question.
                    keychain->remove(kKeychainCheckItem, this, [](const KeychainResult&) {});
                    done({});
                  });
}

void CoreRegistration::requestCode(const QString& phone, const QString& language, bool voice,
                                   std::function<void(Result<CodeSent>)> done) {
  if (!_apis || !_apis->api()) return done(std::unexpected(unavailable()));
  // The call keeps the client it was made on, whatever the holder does meanwhile.
  auto api = _apis->api();
  api->requestCode(
      phone, language, voice,
      relay<CodeSent, bridge::CodeSent>(std::move(done), [api](const bridge::CodeSent& c) {
        return CodeSent{c.expiresAtMs, c.resendAfterS};
      }));
}

void CoreRegistration::registerDevice(const RegisterRequest& r,
                                      std::function<void(Result<DeviceCredentials>)> done) {
  if (!_apis || !_apis->api()) return done(std::unexpected(unavailable()));
  auto api = _apis->api();
  // The onboarding type and the app type of the same name are distinct, so the earlier device is
  // rebuilt here; previousDevice() below does the reverse.
  std::optional<app::PreviousDevice> previous;
  if (r.previous) previous = app::PreviousDevice{r.previous->deviceId, r.previous->deviceToken};
  // std::identity hands the credentials on as they are, without a field mapping.
  api->registerDevice(
      r.phone, r.code, r.deviceName, r.desktop, previous, r.pin, r.forgotPin,
      relay<DeviceCredentials, bridge::DeviceCredentials>(std::move(done), std::identity{}));
}

void CoreRegistration::checkRecovery(const RecoveryTicket& ticket, const QString& deviceName,
                                     bool wait, std::function<void(Result<RecoveryStatus>)> done) {
  if (!_apis || !_apis->api()) return done(std::unexpected(unavailable()));
  auto api = _apis->api();
  api->checkRecovery(ticket, deviceName, wait,
                     relay<RecoveryStatus, bridge::RecoveryStatus>(
                         std::move(done), [api](const bridge::RecoveryStatus& s) {
                           RecoveryStatus out;
                           // Any state other than done or cancelled reads as pending, so an
                           // unexpected one does not end the recovery.
                           out.state = s.state == bridge::RecoveryState::done ? RecoveryState::done
                                       : s.state == bridge::RecoveryState::cancelled
                                           ? RecoveryState::cancelled
                                           : RecoveryState::pending;
                           out.timeMs = s.readyAtMs;
                           out.credentials = s.credentials;
                           return out;
                         }));
}

// Answers empty when there is no account object, when the read fails and when nothing is stored;
// the caller cannot tell these apart and registers without an earlier device.
void CoreRegistration::previousDevice(const QString& phone,
                                      std::function<void(std::optional<PreviousDevice>)> done) {
  if (!_account) return done(std::nullopt);
  _account->previousDevice(
      phone, [done = std::move(done)](SecureResult<std::optional<app::PreviousDevice>> r) {
        // An unreadable keychain only means no earlier device to offer.
        if (!r || !*r) return done(std::nullopt);
        done(PreviousDevice{static_cast<quint32>((*r)->deviceId), (*r)->token});
      });
}

QString CoreRegistration::deviceName() const {
  return thisDeviceName();
}

// As with the earlier device, a failed read looks the same as no ticket.
void CoreRegistration::readTicket(std::function<void(std::optional<RecoveryTicket>)> done) {
  if (!_tickets) return done(std::nullopt);
  _tickets->read([done = std::move(done)](SecureResult<std::optional<app::RecoveryTicket>> r) {
    if (!r || !*r) return done(std::nullopt);
    // The first star opens the result, the second the optional inside it; both were checked above.
    done(**r);
  });
}

// Unlike the read, a failed write is reported, because CodePageController::failed() moves on to
// the recovery page only once the ticket is stored.
void CoreRegistration::writeTicket(const RecoveryTicket& ticket, std::function<void(Done)> done) {
  if (!_tickets) return done(std::unexpected(unavailable()));
  _tickets->write(ticket, [done = std::move(done)](SecureResult<void> r) {
    if (r) return done({});
    done(std::unexpected(keychainFailure(r.error())));
  });
}

// Nobody waits for the removal, and a failure goes unreported.
void CoreRegistration::deleteTicket() {
  if (_tickets) _tickets->remove([](SecureResult<void>) {});
}

// A failure here comes from storing, so it is reported as a keychain fault and a locked keychain
// can be told from other errors.
void CoreRegistration::signIn(const SignInAccount& account, const QString& deviceToken,
                              std::function<void(Done)> done) {
  if (!_account) return done(std::unexpected(unavailable()));
  _account->signIn(Account{account.userId, account.deviceId, account.phone}, deviceToken,
                   [done = std::move(done)](SecureResult<void> r) {
                     if (r) return done({});
                     done(std::unexpected(keychainFailure(r.error())));
                   });
}

}  // namespace orlind::app::onboarding
