#pragma once

// Profile photos kept at hand, all on the UI thread:
// - `profilePhotoPathProvider`: one entry per (user or none for oneself, photo
//   id) holding the photo file's local path; its fetch runs once, when the
//   entry is made, and again only when the profile repository is replaced.
// - `userProfileProvider`: one entry per user (none: oneself) holding the
//   profile, or none when the repository refuses it; it reloads on that user's
//   `changes`, on every change while signed out, when the account or the
//   repository changes, and when a caller marks it stale.
// - `prefetchProfilePhoto`: fetches a peer's main photo once per run, ahead of
//   the profile and call screens; a peer without photos is fetched on its next
//   profile change, then no longer watched.
// Entries live as long as their holder (the app). Answers of a replaced
// repository, or of a load that a newer one overtook, are dropped.

#include <QHash>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "shell/state/provider.h"
#include "data/profiles/profile_repository.h"

namespace orlind::app {

class AccountNotifier;
class ProfileRepositoryHolder;

// The width to decode a photo at so that, scaled to cover `box`, it is sharp at
// `devicePixelRatio`, never above the photo's own width; none for a box
// without a finite positive width. A size of 0 means unknown.
std::optional<int> coverCacheWidth(QSizeF box, int photoHeight, int photoWidth,
                                   double devicePixelRatio);

// One photo's path value.
class PhotoPathEntry : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Loading while the fetch runs; an error (the placeholder stays) when it failed.
  const AsyncValue<QString>& state() const { return _state; }
  // The path once fetched, else none.
  std::optional<QString> path() const {
    return _state.state == AsyncValue<QString>::State::Data ? _state.value : std::nullopt;
  }

 signals:
  void changed();

 private:
  friend class ProfilePhotoPaths;
  AsyncValue<QString> _state;
  Generation _load;
};

class ProfilePhotoPaths : public QObject {
  Q_OBJECT
 public:
  explicit ProfilePhotoPaths(ProfileRepositoryHolder& repos, QObject* parent = nullptr);
  ~ProfilePhotoPaths() override;
  // The entry of that photo, made (and its fetch started) on the first call.
  PhotoPathEntry& watch(const std::optional<QString>& userId, const QString& photoId);

 private:
  using Key = std::pair<std::optional<QString>, QString>;
  void fetch(const Key& key, PhotoPathEntry& entry);
  ProfileRepositoryHolder& _repos;
  std::map<Key, std::unique_ptr<PhotoPathEntry>> _entries;
};

class UserProfileEntry : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Data of none when the repository refused the profile.
  const AsyncValue<std::optional<UserProfile>>& state() const { return _state; }
  const UserProfile* profile() const {
    return _state.value && *_state.value ? &**_state.value : nullptr;
  }

 signals:
  void changed();

 private:
  friend class UserProfiles;
  AsyncValue<std::optional<UserProfile>> _state;
  Generation _load;
};

class UserProfiles : public QObject {
  Q_OBJECT
 public:
  UserProfiles(ProfileRepositoryHolder& repos, AccountNotifier& account, QObject* parent = nullptr);
  ~UserProfiles() override;
  // The entry of that user (none: oneself), made and loaded on the first call.
  UserProfileEntry& watch(const std::optional<QString>& userId);
  // Marks the entry stale: an existing one reloads (keeping its value meanwhile).
  void invalidate(const std::optional<QString>& userId);

 private:
  void listen();
  void onChange(const QString& changedId);
  void reload(const std::optional<QString>& userId, UserProfileEntry& entry);
  ProfileRepositoryHolder& _repos;
  AccountNotifier& _account;
  QMetaObject::Connection _changes;
  std::map<std::optional<QString>, std::unique_ptr<UserProfileEntry>> _entries;
};

// Which peers' main photos were asked for, and the change subscriptions of
// those who had none yet.
class Prefetches : public QObject {
  Q_OBJECT
 public:
  explicit Prefetches(ProfileRepositoryHolder& repos, QObject* parent = nullptr);
  ~Prefetches() override;
  // Returns at once; see the file's comment.
  void prefetch(const QString& userId);
  const QSet<QString>& requested() const { return _requested; }
  bool watching(const QString& userId) const { return _watching.contains(userId); }

 private:
  struct Watch {
    QMetaObject::Connection connection;
    bool busy = false;
  };
  void run(const QString& userId, quint64 repo);
  // Gives true once the main photo is on the device, false for a user without photos.
  void fetchFirst(const QString& userId, std::function<void(ProfileResult<bool>)> done);
  void watch(const QString& userId, quint64 repo);
  void unwatch(const QString& userId);
  void reset();
  ProfileRepositoryHolder& _repos;
  QSet<QString> _requested;
  QHash<QString, std::shared_ptr<Watch>> _watching;
  Generation _repoGeneration;
  quint64 _repo = 0;
};

extern const Provider<ProfilePhotoPaths> profilePhotoPathProvider;
extern const Provider<UserProfiles> userProfileProvider;
extern const Provider<Prefetches> prefetchesProvider;

// Empty ids and group chats ("g:...") do nothing.
void prefetchProfilePhoto(ProviderScope& scope, const QString& userId);
// The same for an object made by QML in the app's root view (the conversation
// screen's controller); an object outside every such view does nothing.
void prefetchProfilePhoto(const QObject* qmlObject, const QString& userId);

}  // namespace orlind::app
