#pragma once

// A service of the account's protection that the test scripts: its state is
// a field, every call is counted, and a load can be made to fail.

#include <QStringList>

#include "data/account_security.h"

namespace orlind::app::testing {

class ScriptedSecurityApi final : public AccountSecurityApi {
 public:
  AccountSecurity state;
  bool failLoads = false;
  bool failChanges = false;
  QStringList calls;

  void load(QObject*, AccountSecurityReply done) override {
    calls << "load";
    if (failLoads) done(std::unexpected(AccountSecurityError{"network", true}));
    else done(state);
  }
  void setPin(const QString& pin, QObject*, AccountSecurityReply done) override {
    calls << "setPin " + pin;
    change(done, [this] { state.pinSet = true; });
  }
  void removePin(QObject*, AccountSecurityReply done) override {
    calls << "removePin";
    change(done, [this] { state.pinSet = false; });
  }
  void cancelRecoveries(QObject*, AccountSecurityReply done) override {
    calls << "cancelRecoveries";
    change(done, [this] { state.recoveries.clear(); });
  }
  void approveLogin(const PendingRecovery& r, QObject*, AccountSecurityReply done) override {
    calls << "approveLogin " + QString::fromLatin1(r.key);
    change(done, [this, r] { std::erase(state.recoveries, r); });
  }

 private:
  template <class F>
  void change(const AccountSecurityReply& done, F f) {
    if (failChanges) {
      done(std::unexpected(AccountSecurityError{"closed", true}));
      return;
    }
    f();
    done(state);
  }
};

}  // namespace orlind::app::testing
