#pragma once

// The account's security state as this device last heard it from the
// service: for now the pending sign-in requests that another device may
// approve. A reload that fails keeps the last good value, so readers never
// see a request vanish because the network dropped.

#include <QByteArray>
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "core/state/provider.h"

namespace orlind::app {

struct PendingRecovery {
  qint64 requestedAtMs = 0;
  bool approvable = false;  // set only when the request carries key bytes
  QByteArray key;
  bool operator==(const PendingRecovery&) const = default;
};

struct AccountSecurity {
  std::vector<PendingRecovery> recoveries;
  bool operator==(const AccountSecurity&) const = default;
};

class AccountSecurityNotifier : public QObject {
  Q_OBJECT
 public:
  // Loads the value; the reply is none when the load failed.
  using Loader = std::function<void(QObject* context, std::function<void(std::optional<AccountSecurity>)>)>;
  explicit AccountSecurityNotifier(Loader loader = {}, QObject* parent = nullptr);

  const std::optional<AccountSecurity>& value() const { return _value; }
  bool loading() const { return _loading; }
  // Asks again; `changed` follows with the new value, or with the last one
  // still held when the load failed.
  void reload();
  // Forgets the value (nobody is signed in).
  void clear();

 signals:
  void changed();

 private:
  Loader _loader;
  std::optional<AccountSecurity> _value;
  bool _loading = false;
  int _generation = 0;  // a reply of an earlier load after a clear is dropped
};

extern const Provider<AccountSecurityNotifier> accountSecurityProvider;

}  // namespace orlind::app
