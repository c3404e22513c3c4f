#pragma once

// What the onboarding screens use of the account data: the registration
// client's calls, the recovery ticket in the keychain and the signed-in write.
// The screens see only this port; the app wires the account layer's client
// behind it (the demo and the tests use `FakeRegistration`).
//
// Every call answers once, later, on the thread's event loop (never inside the
// call), so a screen can always check that it is still shown.

#include <QByteArray>
#include <QString>
#include <expected>
#include <functional>
#include <optional>

#include "orlind_bridge_gen/records/device_credentials.h"
#include "orlind_bridge_gen/records/recovery_ticket.h"

namespace orlind::app::onboarding {

enum class AccountErrorKind {
  wrongCode,
  rateLimited,
  notAllowed,
  alreadyRegistered,
  invalid,
  network,
  server,
  wrongPin,
  pinLocked,
  notFound,
  approvalNeeded,
};

struct AccountError {
  AccountErrorKind kind = AccountErrorKind::server;
  quint32 retryAfterS = 0;
  QString message;
  bool pinRequired = false;
  quint32 attemptsLeft = 0;
  qint64 pinLockedUntilMs = 0;  // 0 or less: no lock
  quint32 extra = 0;
  QByteArray ticketId;
  QByteArray ticketSecret;
  qint64 ticketReadyMs = 0;
  qint64 ticketExpiresMs = 0;
};

// What failed on this computer rather than at the service.
enum class LocalFault {
  none,             // nothing local: a bridge or service failure of another kind
  coreMissing,      // the core library is at none of the places the app looks
  coreWrong,        // a library was found, but it is not this app's core
  coreFailed,       // the core loaded but did not start
  keychainMissing,  // no secret service answers
  keychainLocked,   // the keychain answers but is locked or refuses
};

// A failed step: an account error, a local fault, or anything else (shown as
// a server error).
struct Failure {
  std::optional<AccountError> account;
  QString detail;  // for logs only; never shown, never a secret
  LocalFault local = LocalFault::none;

  static Failure of(AccountError e) { return {std::move(e), {}, LocalFault::none}; }
  static Failure other(QString detail) { return {std::nullopt, std::move(detail), LocalFault::none}; }
  static Failure localFault(LocalFault fault, QString detail) {
    return {std::nullopt, std::move(detail), fault};
  }
  bool is(AccountErrorKind kind) const { return account && account->kind == kind; }
  // One line for the start-up log: the kind and the detail, never a secret.
  QString logText() const;
};

template <class T>
using Result = std::expected<T, Failure>;
using Done = Result<void>;

using DeviceCredentials = bridge::DeviceCredentials;

struct CodeSent {
  qint64 at = 0;
  quint32 retryAfterS = 0;
};

struct PreviousDevice {
  quint32 deviceId = 0;
  QString deviceToken;
};

using RecoveryTicket = bridge::RecoveryTicket;

enum class RecoveryState { pending, cancelled, done };

struct RecoveryStatus {
  RecoveryState state = RecoveryState::pending;
  qint64 timeMs = 0;
  std::optional<DeviceCredentials> credentials;
};

struct RegisterRequest {
  QString phone;  // E.164
  QString code;   // empty: try without a code
  QString deviceName;
  bool desktop = true;  // both registration pages pass true
  std::optional<PreviousDevice> previous;
  QString pin;
  bool forgotPin = false;
};

struct SignInAccount {
  QString userId;
  quint32 deviceId = 0;
  QString phone;
};

class RegistrationPort {
 public:
  virtual ~RegistrationPort() = default;

  virtual void requestCode(const QString& phone, const QString& language, bool voice,
                           std::function<void(Result<CodeSent>)> done) = 0;
  virtual void registerDevice(const RegisterRequest& request,
                              std::function<void(Result<DeviceCredentials>)> done) = 0;
  virtual void checkRecovery(const RecoveryTicket& ticket, const QString& deviceName, bool wait,
                             std::function<void(Result<RecoveryStatus>)> done) = 0;
  // This computer's earlier device for the number, with its stored token.
  virtual void previousDevice(const QString& phone,
                              std::function<void(std::optional<PreviousDevice>)> done) = 0;
  // Whether the keychain takes a secret now: asked before the service records
  // anything, so a missing or locked keychain is said before the number is used.
  virtual void checkKeychain(std::function<void(Done)> done) = 0;
  // The host name, or the platform's name when it cannot be read.
  virtual QString deviceName() const = 0;

  // The stored ticket; none when nothing is stored or it cannot be decoded.
  virtual void readTicket(std::function<void(std::optional<RecoveryTicket>)> done) = 0;
  virtual void writeTicket(const RecoveryTicket& ticket, std::function<void(Done)> done) = 0;
  virtual void deleteTicket() = 0;

  // Stores the token and the account and makes it current.
  virtual void signIn(const SignInAccount& account, const QString& deviceToken,
                      std::function<void(Done)> done) = 0;
};

// "^[0-9]{4,12}$"
bool isValidPin(const QString& pin);

// The sign-in approval ticket an `approvalNeeded` answer carries.
RecoveryTicket approvalTicket(const QString& phone, const AccountError& error);

}  // namespace orlind::app::onboarding
