#pragma once

// The state that sits on the safety repository: the repository of the present
// messaging repository (rebuilt, and the old one disposed, with it), one
// user's blocked flag, the blocked-contacts list, and the sequence that
// deletes the account and leaves the app signed out.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "shell/state/provider.h"
#include "data/safety/safety_repository.h"

namespace orlind::app {

class AccountNotifier;
class SignedOutNoticeNotifier;

class SafetyRepositoryHolder : public QObject {
  Q_OBJECT
 public:
  using Factory = std::function<std::unique_ptr<SafetyRepository>()>;
  explicit SafetyRepositoryHolder(Factory factory, QObject* parent = nullptr);
  ~SafetyRepositoryHolder() override;
  SafetyRepository& repository() const { return *_repo; }
  void rebuild();

 signals:
  void repositoryChanged();

 private:
  Factory _factory;
  std::unique_ptr<SafetyRepository> _repo;
};

// Whether one user is blocked, recomputed when that user comes on the
// repository's `changes` (and when the repository is rebuilt).
class IsBlockedWatch : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool value READ value NOTIFY valueChanged)
 public:
  IsBlockedWatch(SafetyRepositoryHolder& holder, QString userId, QObject* parent = nullptr);
  bool value() const { return _value; }

 signals:
  void valueChanged();

 private:
  void listen();
  void recompute();
  QPointer<SafetyRepositoryHolder> _holder;
  QString _userId;
  QMetaObject::Connection _changes;
  bool _value = false;
};

// The blocked-contacts list: the stored list first, then the service's once
// its refresh answers. Any change reloads the stored list; a failing reload or
// refresh keeps the value, only a failing first load shows as an error.
class BlockedListNotifier : public QObject {
  Q_OBJECT
 public:
  explicit BlockedListNotifier(SafetyRepositoryHolder& holder, QObject* parent = nullptr);
  const AsyncValue<QList<BlockedContact>>& state() const { return _state; }
  // Why the list could not be read, while the state is an error.
  const std::optional<SafetyError>& error() const { return _error; }

 signals:
  void changed();

 private:
  void build();
  void reload();
  void set(AsyncValue<QList<BlockedContact>> s, std::optional<SafetyError> error = std::nullopt);
  QPointer<SafetyRepositoryHolder> _holder;
  QMetaObject::Connection _changes;
  AsyncValue<QList<BlockedContact>> _state;
  std::optional<SafetyError> _error;
  // Answers for a repository that was replaced, or of a reload that a newer one
  // overtook, are dropped.
  Generation _repoGeneration;
  Generation _reloadGeneration;
  quint64 _repoToken = 0;
};

extern const Provider<SafetyRepositoryHolder> safetyRepositoryProvider;
extern const Provider<BlockedListNotifier> blockedListProvider;
std::unique_ptr<IsBlockedWatch> isBlockedProvider(ProviderScope& scope, const QString& userId);

// What the account's deletion works with. The two hooks stand for the phone
// secretary and the backup key; an absent hook has nothing to do.
struct AccountDeletionParts {
  SafetyRepository* safety = nullptr;
  SignedOutNoticeNotifier* notice = nullptr;
  // Signs out without keeping the device; the reply says what failed.
  std::function<void(std::function<void(std::optional<QString>)>)> signOut{};
  std::function<void(std::function<void()>)> secretaryOff{};
  std::function<void(std::function<void(std::optional<QString>)>)> forgetBackup{};
};

using DeletionReply = std::function<void(SafetyResult<SafetyDone>)>;

// Deletes the account on the service, then forgets the backup key and signs
// out without keeping the device. The log-out the deletion causes shows no
// signed-out notice. A refused deletion changes nothing here.
void deleteAccountAndSignOut(AccountDeletionParts parts, DeletionReply done);

}  // namespace orlind::app
