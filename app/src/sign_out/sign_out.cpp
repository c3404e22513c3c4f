/*
 * Runs one sign-out at a time as a chain of callbacks: signOut queues the reply, afterSecretary
 * and signOutAccount take the steps in turn, and finish answers the whole queue. The queue is also
 * the running flag, so it is filled before the first step and emptied in finish. Callbacks hold a
 * QPointer; once the flow is destroyed they stop without answering.
 */
#include "sign_out/sign_out.h"

#include <QPointer>

#include "data/account/account_notifier.h"
#include "data/signed_out_notice.h"
#include "pushes/push_registration.h"

namespace orlind::app {

SignOutFlow::SignOutFlow(Parts parts, QObject* parent) : QObject(parent), _p(parts) {}

void SignOutFlow::signOut(SignOutMode mode, SignOutReply done) {
  const bool first = _waiting.empty();
  // finish calls each entry unchecked and calling an empty std::function throws, so a missing
  // reply becomes one that does nothing.
  _waiting.push_back(done ? std::move(done) : SignOutReply([](std::optional<QString>) {}));
  if (!first) return;
  emit runningChanged();
  if (mode == SignOutMode::keepForReturn) {
    // Nobody to keep: signing out now would forget a device kept earlier.
    if (!_p.account.signedIn()) {
      QMetaObject::invokeMethod(this, [this] { finish(std::nullopt); }, Qt::QueuedConnection);
      return;
    }
    return afterSecretary(mode);
  }
  QPointer<SignOutFlow> self(this);
  auto next = [self, mode] {
    if (self) self->afterSecretary(mode);
  };
  if (!_p.secretaryOff) return next();
  _p.secretaryOff(std::move(next));
}

void SignOutFlow::afterSecretary(SignOutMode mode) {
  QPointer<SignOutFlow> self(this);
  _p.voip.run([self, mode] {
    if (!self) return;
    if (mode == SignOutMode::keepForReturn || !self->_p.leaveService)
      return self->signOutAccount(mode);
    if (self->_p.notice) {
      self->_p.notice->suppressed = true;
      self->_quieted = true;
    }
    self->_p.leaveService([self, mode] {
      if (self) self->signOutAccount(mode);
    });
  });
}

void SignOutFlow::signOutAccount(SignOutMode mode) {
  QPointer<SignOutFlow> self(this);
  _p.account.signOut(mode == SignOutMode::keepForReturn, [self](SecureResult<void> r) {
    if (self) self->finish(r ? std::nullopt : std::optional<QString>(r.error().message));
  });
}

void SignOutFlow::finish(std::optional<QString> failure) {
  // Lifts the suppression only when this run set it, whether the last step succeeded or failed.
  if (_quieted && _p.notice) _p.notice->suppressed = false;
  _quieted = false;
  // Moved out before the calls, so a reply that calls signOut again finds an empty queue and
  // starts a new run instead of changing the vector under the loop.
  std::vector<SignOutReply> waiting = std::move(_waiting);
  _waiting.clear();
  emit runningChanged();
  for (const SignOutReply& reply : waiting) reply(failure);
}

}  // namespace orlind::app
