/*
 * Runs one sign-out at a time and gives its outcome to everyone who asked meanwhile. A plain
 * sign-out first turns the secretary's duty off, then both modes go through the voip step to the
 * account's own sign-out, and `finish` answers the waiting replies. The order matters because the
 * first step needs the account's token.
 */
#include "services/sign_out.h"

#include <QPointer>

#include "ai/secretary/secretary_duty.h"
#include "core/app_lock.h"
#include "data/account/account_notifier.h"
#include "data/app_lock_recovery.h"
#include "services/push_registration.h"

namespace orlind::app {

void secretaryOffBeforeSignOut(secretary::SecretaryCallsNotifier* duty, std::function<void()> done) {
  if (!done) done = [] {};
  // Through the duty's own chain, while the account still has its token for the service.
  if (!duty) return done();
  duty->offBeforeSignOut(std::move(done));
}

SignOutFlow::SignOutFlow(Parts parts, QObject* parent) : QObject(parent), _p(parts) {}

void SignOutFlow::signOut(SignOutMode mode, SignOutReply done) {
  // A non-empty list means a run is under way: a later caller only joins it, and the first call's
  // mode decides.
  const bool first = _waiting.empty();
  _waiting.push_back(done ? std::move(done) : SignOutReply([](std::optional<QString>) {}));
  if (!first) return;
  emit runningChanged();
  if (mode == SignOutMode::keepForReturn) {
    // Nobody to keep: signing out now would forget a device kept earlier.
    if (!_p.account.signedIn()) {
      // Queued, so the reply comes after `signOut` has returned.
      QMetaObject::invokeMethod(this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
      return;
    }
    return afterSecretary(mode);
  }
  QPointer<SignOutFlow> self(this);
  secretaryOffBeforeSignOut(_p.secretary, [self, mode] {
    if (self) self->afterSecretary(mode);
  });
}

void SignOutFlow::afterSecretary(SignOutMode mode) {
  QPointer<SignOutFlow> self(this);
  _p.voip.run([self, mode] {
    if (!self) return;
    self->_p.account.signOut(mode == SignOutMode::keepForReturn, [self](SecureResult<void> r) {
      if (self) self->finish(r ? std::nullopt : std::optional<QString>(r.error().message));
    });
  });
}

void SignOutFlow::finish(std::optional<QString> failure) {
  // The list is emptied before any reply runs, so a reply that calls `signOut` again starts a new
  // run instead of joining the finished one.
  std::vector<SignOutReply> waiting = std::move(_waiting);
  _waiting.clear();
  emit runningChanged();
  for (const SignOutReply& reply : waiting) reply(failure);
}

const Provider<SignOutFlow> signOutFlowProvider{
    "signOutFlowProvider", [](ProviderScope& s) {
      return std::make_unique<SignOutFlow>(SignOutFlow::Parts{
          s.read(accountProvider), s.read(voipSignOutProvider), &s.read(secretary::secretaryCallsProvider)});
    }};

const Provider<AppLockRecovery> appLockRecoveryProvider{
    "appLockRecoveryProvider", [](ProviderScope& s) {
      SignOutFlow& flow = s.read(signOutFlowProvider);
      return std::make_unique<AppLockRecovery>(
          s.read(appLockProvider), [&flow](std::function<void(QString)> done) {
            flow.signOut(SignOutMode::keepForReturn,
                         [done](std::optional<QString> failure) {
                           if (!failure) return done(QString());
                           // The recovery gets an empty string for success, so a failure without a
                           // message needs some text to remain a failure.
                           done(failure->isEmpty() ? QStringLiteral("sign-out failed") : *failure);
                         });
          });
    }};

}  // namespace orlind::app
