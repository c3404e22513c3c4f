/*
 * Keeps the safety state that screens read in step with a repository that can be replaced, and
 * runs the account's deletion. The holder owns the present repository; when the messaging session
 * changes it swaps in a new one and emits `repositoryChanged`, on which the blocked flag and the
 * blocked list connect to the new `changes` signal and read again. Replies come by callback and
 * may arrive after such a swap, so the list checks generation tokens before it takes one. The
 * deletion is a chain of callbacks, with each step started by the reply to the one before.
 */
#include "data/safety/safety_providers.h"

#include "data/account/account_notifier.h"
#include "data/signed_out_notice.h"
#include "data/backup/backup_controller.h"
#include "orlind_bridge_gen/api.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

SafetyRepositoryHolder::SafetyRepositoryHolder(Factory factory, QObject* parent)
    : QObject(parent), _factory(std::move(factory)), _repo(_factory()) {}

SafetyRepositoryHolder::~SafetyRepositoryHolder() {
  if (_repo) _repo->dispose();
}

void SafetyRepositoryHolder::rebuild() {
  // The old repository is disposed first, so it announces nothing more, and the assignment below
  // destroys it. Listeners hear the signal only once `repository()` returns the new one.
  if (_repo) _repo->dispose();
  _repo = _factory();
  emit repositoryChanged();
}

const Provider<SafetyRepositoryHolder> safetyRepositoryProvider{
    "safetyRepositoryProvider", [](ProviderScope& s) {
      auto& session = s.read(messagingSessionProvider);
      auto& messages = s.read(messagesPortProvider);
      auto holder =
          std::make_unique<SafetyRepositoryHolder>([&session, &messages]() -> std::unique_ptr<SafetyRepository> {
            // Decided anew at construction and on each rebuild: a session with a messenger opening
            // gets the core-backed repository, one without gets the in-memory one.
            if (const auto opening = session.messengerOpening()) {
              return std::make_unique<CoreSafetyRepository>(*opening);
            }
            return std::make_unique<FakeSafetyRepository>(&*messages);
          });
      // The holder is also the context object, so the connection ends with it and the captured
      // pointer cannot be used afterwards.
      QObject::connect(&session, &MessagingSession::changed, holder.get(),
                       [h = holder.get()] { h->rebuild(); });
      return holder;
    }};

// ---- IsBlockedWatch -------------------------------------------------------------

IsBlockedWatch::IsBlockedWatch(SafetyRepositoryHolder& holder, QString userId, QObject* parent)
    : QObject(parent), _holder(&holder), _userId(std::move(userId)) {
  // The former connection went away with the old repository, so the watch must connect to the new
  // one as well as read the flag from it.
  connect(&holder, &SafetyRepositoryHolder::repositoryChanged, this, [this] {
    listen();
    recompute();
  });
  listen();
  // Written straight to the field, so construction emits no `valueChanged`.
  _value = holder.repository().isBlocked(_userId);
}

void IsBlockedWatch::listen() {
  disconnect(_changes);
  _changes =
      connect(&_holder->repository(), &SafetyRepository::changes, this, [this](const QString& id) {
        if (id == _userId) recompute();
      });
}

void IsBlockedWatch::recompute() {
  if (!_holder) return;
  const bool now = _holder->repository().isBlocked(_userId);
  // An announcement means only that the state may have changed. Blocking a user who is already
  // blocked, for example, ends here without a signal.
  if (now == _value) return;
  _value = now;
  emit valueChanged();
}

std::unique_ptr<IsBlockedWatch> isBlockedProvider(ProviderScope& scope, const QString& userId) {
  return std::make_unique<IsBlockedWatch>(scope.read(safetyRepositoryProvider), userId);
}

// ---- BlockedListNotifier ----------------------------------------------------------

BlockedListNotifier::BlockedListNotifier(SafetyRepositoryHolder& holder, QObject* parent)
    : QObject(parent), _holder(&holder) {
  connect(&holder, &SafetyRepositoryHolder::repositoryChanged, this, [this] {
    set(AsyncValue<QList<BlockedContact>>::loading());
    build();
  });
  build();
}

// Both fields are assigned before the signal, so a slot finds a state and an error that belong
// together. Leaving out the error clears the former one.
void BlockedListNotifier::set(AsyncValue<QList<BlockedContact>> s, std::optional<SafetyError> error) {
  _state = std::move(s);
  _error = std::move(error);
  emit changed();
}

void BlockedListNotifier::build() {
  // Taking a new token makes the pending replies of the former repository stale. It is also kept
  // in `_repoToken`, so that `reload` can tie its requests to this repository.
  const quint64 token = _repoToken = _repoGeneration.next();
  SafetyRepository& repo = _holder->repository();
  disconnect(_changes);
  _changes = connect(&repo, &SafetyRepository::changes, this, [this] { reload(); });
  // The repository's replies do not depend on this object's life, so each callback must find out
  // whether the notifier still exists.
  QPointer<BlockedListNotifier> self(this);
  repo.blocked([self, token](SafetyResult<QList<BlockedContact>> r) {
    if (!self || !self->_repoGeneration.isCurrent(token)) return;
    // A refresh that answered first already holds the newer list.
    if (r && !self->_state.hasValue()) self->set(AsyncValue<QList<BlockedContact>>::data(*r));
    if (!r && !self->_state.hasValue()) self->set(self->_state.failed(r.error().toString()), r.error());
  });
  repo.refreshBlocked([self, token](SafetyResult<QList<BlockedContact>> r) {
    if (!self || !self->_repoGeneration.isCurrent(token) || !r) return;
    // Replaces whatever is shown, so a refresh that succeeds after a failed stored read turns the
    // error into a list.
    self->set(AsyncValue<QList<BlockedContact>>::data(*r));
  });
}

void BlockedListNotifier::reload() {
  QPointer<BlockedListNotifier> self(this);
  // Uses the present token instead of taking a new one, since a new one would also void the
  // refresh started in `build`. Only the reload counter advances: after two quick changes the
  // answer to the first reload is dropped and the second counts.
  const quint64 repo = _repoToken;
  const quint64 token = _reloadGeneration.next();
  _holder->repository().blocked([self, repo, token](SafetyResult<QList<BlockedContact>> r) {
    if (!self || !r || !self->_repoGeneration.isCurrent(repo) ||
        !self->_reloadGeneration.isCurrent(token)) {
      return;
    }
    self->set(AsyncValue<QList<BlockedContact>>::data(*r));
  });
}

const Provider<BlockedListNotifier> blockedListProvider{
    "blockedListProvider", [](ProviderScope& s) {
      return std::make_unique<BlockedListNotifier>(s.read(safetyRepositoryProvider));
    }};

// ---- the account's deletion -------------------------------------------------------

void deleteAccountAndSignOut(AccountDeletionParts parts, DeletionReply done) {
  QPointer<SignedOutNoticeNotifier> notice(parts.notice);
  // The end of the flow, whatever happened after the service deleted the account.
  auto finish = [notice, done](std::optional<QString> failure) {
    if (notice) {
      notice->suppressed = false;
      notice->dismiss();
    }
    if (failure) return done(std::unexpected(SafetyError{SafetyErrorKind::failed, *failure}));
    done(SafetyDone{});
  };
  auto signOut = [parts, finish] {
    parts.signOut([finish](std::optional<QString> failure) { finish(std::move(failure)); });
  };
  auto afterDeletion = [parts, signOut, finish] {
    if (!parts.forgetBackup) return signOut();
    parts.forgetBackup([signOut, finish](std::optional<QString> failure) {
      if (failure) return finish(std::move(failure));
      signOut();
    });
  };
  auto deleteNow = [parts, notice, done, afterDeletion] {
    // Set before the request goes out, so that a log-out arriving ahead of the reply is covered
    // too.
    if (notice) notice->suppressed = true;
    // `parts.safety` is used without a null check, possibly only after `secretaryOff` has called
    // back, so it must be set and live that long.
    parts.safety->deleteAccount([notice, done, afterDeletion](SafetyResult<SafetyDone> r) {
      if (!r) {
        if (notice) notice->suppressed = false;
        return done(std::unexpected(r.error()));
      }
      afterDeletion();
    });
  };
  // The continuation takes no result, so the deletion starts whenever the hook calls it, whatever
  // came of the hook's own work.
  if (parts.secretaryOff) return parts.secretaryOff(deleteNow);
  deleteNow();
}

}  // namespace orlind::app
