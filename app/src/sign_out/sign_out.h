#pragma once

// Signing the account out on this device, the one way every screen does it. Each step
// is awaited before the next:
//   1. the phone secretary's call duty goes off, when it is on (the settings' sign-out
//      only: the lock screen's way out keeps the duty for the return);
//   2. the VoIP-push sign-out runs (nothing to do on this desktop);
//   3. the settings' sign-out only: the device leaves the account at the service, while
//      its token is still there, so that nobody's messages go on to a device that will
//      never read them (a failure is logged and the sign-out goes on; the service's
//      closing of this device's connection shows no signed-out notice);
//   4. the account is signed out: the settings forget the device (its token is deleted,
//      no previous account is kept); the lock screen keeps it for a return (user id,
//      device id and phone stay as the previous account, the token stays in the
//      keychain, the chats stay on the device).
// The lock screen's way out with nobody signed in does nothing, so a device kept from an
// earlier sign-out is not forgotten by it. A failure of the last step answers its text and
// leaves the account signed in; the steps before it are not undone (the duty stays off).
// A request made while one runs waits for that one and gets its answer.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace orlind::app {

class AccountNotifier;
class SignedOutNoticeNotifier;
class VoipSignOut;

enum class SignOutMode {
  forget,         // the settings' "Log out on this device"
  keepForReturn,  // the lock screen's "Sign in again"
};

// The answer of a sign-out: none on success, else the failure's text.
using SignOutReply = std::function<void(std::optional<QString> failure)>;

class SignOutFlow : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    AccountNotifier& account;
    VoipSignOut& voip;
    // Turns the phone secretary's call duty off when it is on and then runs `done`;
    // absent where there is no phone secretary.
    std::function<void(std::function<void()> done)> secretaryOff = {};
    // Takes this device off the account at the service and then runs `done`, also on a
    // failure; absent where no service is reached.
    std::function<void(std::function<void()> done)> leaveService = {};
    // Kept quiet while this device leaves, since the service then closes its connection.
    SignedOutNoticeNotifier* notice = nullptr;
  };
  explicit SignOutFlow(Parts parts, QObject* parent = nullptr);

  void signOut(SignOutMode mode, SignOutReply done = {});
  bool running() const { return !_waiting.empty(); }

 signals:
  void runningChanged();

 private:
  void afterSecretary(SignOutMode mode);
  void signOutAccount(SignOutMode mode);
  void finish(std::optional<QString> failure);

  Parts _p;
  std::vector<SignOutReply> _waiting;
  bool _quieted = false;
};

// The flow's holder, which knows the secretary, is sign_out_providers.h's.

}  // namespace orlind::app
