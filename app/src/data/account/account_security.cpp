/*
 * Holds the pending sign-in requests the service last reported and refreshes them through a loader
 * that asks the core messenger. Each reload and each clear raises a generation number, and a reply
 * carrying an older one is ignored, so an answer asked for before a sign-out cannot bring the old
 * value back. The provider ties the holder to the account and clears it when nobody is signed in.
 */
#include "data/account/account_security.h"

#include <QPointer>

#include "data/account_state.h"
#include "data/account/account_notifier.h"
#include "data/messaging/core_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app {

AccountSecurityNotifier::AccountSecurityNotifier(Loader loader, QObject* parent)
    : QObject(parent), _loader(std::move(loader)) {}

void AccountSecurityNotifier::reload() {
  if (!_loader) return;
  // The loading state and the generation are set before the loader runs because it may answer
  // before it returns, as it does for the demo repository; set afterwards, loading would stay
  // true.
  _loading = true;
  const int generation = ++_generation;
  QPointer<AccountSecurityNotifier> self(this);
  _loader(this, [self, generation](std::optional<AccountSecurity> v) {
    if (!self || generation != self->_generation) return;
    self->_loading = false;
    if (v) self->_value = std::move(*v);
    emit self->changed();
  });
}

void AccountSecurityNotifier::clear() {
  ++_generation;
  _loading = false;
  if (!_value) return;
  _value.reset();
  emit changed();
}

namespace {

AccountSecurity securityFrom(const bridge::AccountSecurityInfo& info) {
  AccountSecurity out;
  for (const bridge::PendingRecoveryInfo& r : info.recoveries) {
    // Approvable takes both the approval mark and a non-empty id; the mark with an empty id gives
    // false.
    out.recoveries.push_back({r.startedAtMs, r.approval && !r.recoveryId.isEmpty(), r.recoveryId});
  }
  return out;
}

// The core's answer over the repository's messenger; the demo repository has none.
AccountSecurityNotifier::Loader coreLoader(MessagingRepositoryHolder& repos) {
  // The repository is looked up at each load through a captured reference, so `repos` must outlive
  // the loader.
  return [&repos](QObject* context, std::function<void(std::optional<AccountSecurity>)> done) {
    auto* core = qobject_cast<CoreMessagingRepository*>(&repos.repository());
    if (!core) {
      done(std::nullopt);
      return;
    }
    core->ready().then(context, [context, done](const auto& opened) {
      if (!opened || !*opened) {
        done(std::nullopt);
        return;
      }
      try {
        bridge::accounts::accountSecurity(**opened).then(context, [done](const auto& r) {
          done(r ? std::optional<AccountSecurity>(securityFrom(*r)) : std::nullopt);
        });
      } catch (const std::exception&) {
        // A messenger closed meanwhile (sign-out) refuses its handle.
        done(std::nullopt);
      }
    });
  };
}

}  // namespace

// Loaded by whoever needs it (the notification pipeline where it runs), so a
// desktop whose pipeline is idle asks the service nothing; forgotten at sign-out.
const Provider<AccountSecurityNotifier> accountSecurityProvider{
    "accountSecurityProvider", [](ProviderScope& s) {
      AccountNotifier& account = s.read(accountProvider);
      auto holder = std::make_unique<AccountSecurityNotifier>(coreLoader(s.read(messagingRepositoryProvider)));
      // The holder is the connection's context, so the slot goes with it and `h` cannot dangle.
      QObject::connect(&account, &AccountNotifier::accountChanged, holder.get(), [&account, h = holder.get()] {
        if (!account.signedIn()) h->clear();
      });
      return holder;
    }};

}  // namespace orlind::app
