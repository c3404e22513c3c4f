#pragma once

// The account's security state as this device last heard it from the
// service: whether a registration PIN guards the account, the moves and
// sign-ins of other devices that wait, the recent security notices and how
// long an unapproved move waits. A reload that fails keeps the last good
// value, so readers never see a request vanish because the network dropped.
// The changes (set or remove the PIN, stop the moves, let a sign-in in) take
// the state the service answers as the new value.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shell/state/provider.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

namespace bridge {
struct AccountSecurityInfo;
}

// The service's notice kinds, by position (any other number is `other`).
enum class SecurityNoticeKind {
  registrationAttempt,
  pinWrong,
  recoveryRequested,
  recoveryCancelled,
  pinChanged,
  newLogin,
  loginApproval,
  loginApproved,
  other
};
QString securityNoticeKindName(SecurityNoticeKind kind);

struct PendingRecovery {
  qint64 requestedAtMs = 0;
  bool approvable = false;  // a sign-in that waits for approval, with its approval id
  QByteArray key;           // the approval id sent back when approving
  qint64 readyAtMs = 0;     // when it goes through unless stopped
  QString deviceName;
  bool operator==(const PendingRecovery&) const = default;
};

struct SecurityNotice {
  SecurityNoticeKind kind = SecurityNoticeKind::other;
  qint64 atMs = 0;
  QString device;
  bool operator==(const SecurityNotice&) const = default;
};

struct AccountSecurity {
  std::vector<PendingRecovery> recoveries;
  bool pinSet = false;
  std::optional<qint64> pinSetAtMs;
  std::vector<SecurityNotice> notices;  // newest first
  qint64 recoveryWaitS = 604'800;
  bool operator==(const AccountSecurity&) const = default;
};

// The core's report as the app keeps it.
AccountSecurity securityFrom(const bridge::AccountSecurityInfo& info);

struct AccountSecurityError {
  QString message;
  bool network = false;  // the service could not be reached
  QString text() const { return QStringLiteral("AccountSecurityError: ") + message; }
};

using AccountSecurityResult = std::expected<AccountSecurity, AccountSecurityError>;
using AccountSecurityReply = std::function<void(AccountSecurityResult)>;

// Where the state comes from and where its changes go; every reply is the
// account's whole new state. `context` ends the wait when it goes.
class AccountSecurityApi {
 public:
  virtual ~AccountSecurityApi() = default;
  virtual void load(QObject* context, AccountSecurityReply done) = 0;
  virtual void setPin(const QString& pin, QObject* context, AccountSecurityReply done) = 0;
  virtual void removePin(QObject* context, AccountSecurityReply done) = 0;
  virtual void cancelRecoveries(QObject* context, AccountSecurityReply done) = 0;
  virtual void approveLogin(const PendingRecovery& recovery, QObject* context,
                            AccountSecurityReply done) = 0;
};

class AccountSecurityNotifier : public QObject {
  Q_OBJECT
  QML_ANONYMOUS
  // A value is known (else the screens show the signed-out defaults).
  Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
  // The last load failed and no value is known.
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY changed)
  Q_PROPERTY(bool pinSet READ pinSet NOTIFY changed)
  Q_PROPERTY(qint64 recoveryWaitS READ recoveryWaitS NOTIFY changed)
  // Maps with "requestedAtMs", "readyAtMs", "deviceName", "loginApproval", "approvalId" (base64).
  Q_PROPERTY(QVariantList recoveries READ recoveriesForQml NOTIFY changed)
  // Maps with "kind" (the kind's name), "atMs", "device"; newest first.
  Q_PROPERTY(QVariantList notices READ noticesForQml NOTIFY changed)

 public:
  // Loads the value; the reply is none when the load failed.
  using Loader = std::function<void(QObject* context, std::function<void(std::optional<AccountSecurity>)>)>;
  explicit AccountSecurityNotifier(Loader loader = {}, QObject* parent = nullptr);
  explicit AccountSecurityNotifier(std::shared_ptr<AccountSecurityApi> api, QObject* parent = nullptr);

  const std::optional<AccountSecurity>& value() const { return _value; }
  bool loading() const { return _loads > 0; }
  bool loaded() const { return _value.has_value(); }
  bool loadFailed() const { return !_value && _loadFailed; }
  bool pinSet() const { return _value && _value->pinSet; }
  qint64 recoveryWaitS() const { return _value ? _value->recoveryWaitS : AccountSecurity{}.recoveryWaitS; }
  QVariantList recoveriesForQml() const;
  QVariantList noticesForQml() const;

  // A new source (the messaging repository changed): the value is loaded afresh.
  void setApi(std::shared_ptr<AccountSecurityApi> api);
  // Asks again; `changed` follows with the new value, or with the last one
  // still held when the load failed.
  Q_INVOKABLE void reload();
  Q_INVOKABLE void refresh() { reload(); }
  // Forgets the value (nobody is signed in); replies still on their way are dropped.
  void clear();

  using Done = std::function<void(std::optional<AccountSecurityError>)>;  // none: success
  void setPin(const QString& pin, Done done);
  void removePin(Done done);
  void cancelRecoveries(Done done);
  void approveLogin(const PendingRecovery& recovery, Done done);

  // For the screens: each starts the change and gives a ticket that `finished` names.
  Q_INVOKABLE int startSetPin(const QString& pin);
  Q_INVOKABLE int startRemovePin();
  Q_INVOKABLE int startCancelRecoveries();
  // The pending sign-in whose approval id is `approvalId` (base64).
  Q_INVOKABLE int startApproveLogin(const QString& approvalId);

 signals:
  void changed();
  void finished(int ticket, bool ok, const QString& error);

 private:
  void change(std::function<void(AccountSecurityApi&, QObject*, AccountSecurityReply)> call, Done done);
  int ticketed(std::function<void(Done)> start);

  std::shared_ptr<AccountSecurityApi> _api;
  std::optional<AccountSecurity> _value;
  int _loads = 0;  // loads under way
  bool _loadFailed = false;
  int _generation = 0;  // a reply from before a clear or a new source is dropped
  int _nextTicket = 0;
};

// Which source serves the state: the core's calls over the messenger the session in use
// opens, the demo's service when there is none.
class AccountSecurityApiHolder : public QObject {
  Q_OBJECT
 public:
  using Make = std::function<std::shared_ptr<AccountSecurityApi>(const std::optional<MessengerOpening>&)>;
  explicit AccountSecurityApiHolder(Make make = {}, QObject* parent = nullptr);
  std::shared_ptr<AccountSecurityApi> apiFor(const std::optional<MessengerOpening>& opening) const {
    return _make(opening);
  }

 private:
  Make _make;
};

extern const Provider<AccountSecurityApiHolder> accountSecurityApiProvider;
extern const Provider<AccountSecurityNotifier> accountSecurityProvider;

}  // namespace orlind::app
