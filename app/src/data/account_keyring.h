#pragma once

// Whether the keychain that answers holds the signed-in account. The opening of the
// account's messenger tells: it refuses (NoAccount) when the keychain holds no device token,
// no key for the stores kept in the data folder, or a key other than the one they were made
// with. That keychain is then most likely another keyring than the account's (a session
// whose own keyring is locked or not running); the account stays as it is, and "retry" reads
// the keychain again.

#include <QObject>
#include <functional>

#include "shell/state/provider.h"

namespace orlind::app {

class MessagingSession;

class AccountKeyring : public QObject {
  Q_OBJECT
  // The keychain answering does not hold the signed-in account.
  Q_PROPERTY(bool missing READ missing NOTIFY missingChanged)
  // A reading of the keychain (an opening) is under way.
  Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)
  // The keyring answering is a throw-away one, made for this start only (the run script's,
  // started from outside a terminal): reading it again cannot help, and what is signed in
  // with it is forgotten when the app closes.
  Q_PROPERTY(bool throwAway READ throwAway CONSTANT)
 public:
  // `reopen` replaces the session in use by a new one over the same account.
  AccountKeyring(MessagingSession& session, std::function<void()> reopen,
                 QObject* parent = nullptr);

  bool missing() const { return _missing; }
  bool checking() const { return _checking; }
  bool throwAway() const { return _throwAway; }
  // Opens the account's messenger again, which reads the keychain again; `missing` keeps its
  // value until the new answer.
  Q_INVOKABLE void retry();

 signals:
  void missingChanged();
  void checkingChanged();

 private:
  void follow();
  void setMissing(bool on);
  void setChecking(bool on);

  MessagingSession& _session;
  std::function<void()> _reopen;
  quint64 _generation = 0;
  bool _missing = false;
  bool _checking = false;
  bool _throwAway = false;
};

// The variable by which the run script says the keyring it made is a throw-away one.
inline constexpr const char* kRunKeyringVariable = "ORLIND_RUN_KEYRING";

extern const Provider<AccountKeyring> accountKeyringProvider;

}  // namespace orlind::app
