/*
 * Holds profile data and photo paths for views to watch, and fetches peers' main photos ahead of
 * need. ProfilePhotoPaths and UserProfiles share one pattern: watch() makes an entry, starts its
 * load and returns a reference, and the entry emits changed() when a load starts and when its
 * answer is taken. Each load takes a new token, and an answer with an overtaken token is dropped.
 * Prefetches gives out no entries: it refreshes a peer, fetches the first photo, and listens for
 * changes of a peer without one. All three follow ProfileRepositoryHolder, so a replaced
 * repository restarts the loads or clears the requests.
 */
#include "features/profile/profile_photo_view.h"

#include <QPointer>
#include <cmath>
#include <limits>

#include "data/account/account_notifier.h"
#include "data/profiles/profile_providers.h"

namespace orlind::app {

// To cover the box both sides must be filled, so the width needed is the larger of the box width
// and the box height times the photo's aspect. A box of 100 x 200 and a photo 400 wide and 200
// high give max(100, 200 * 2) = 400, times a ratio of 2 = 800, capped to the photo's own 400.
std::optional<int> coverCacheWidth(QSizeF box, int photoHeight, int photoWidth,
                                   double devicePixelRatio) {
  if (!std::isfinite(box.width()) || !(box.width() > 0)) return std::nullopt;
  // A photo of unknown size counts as square.
  const double aspect =
      photoWidth >= 1 && photoHeight >= 1 ? double(photoWidth) / double(photoHeight) : 1.0;
  // An unbounded height adds no demand, so the box width alone decides.
  const double h = std::isfinite(box.height()) ? box.height() * aspect : 0.0;
  const double w = std::ceil(std::max(box.width(), h) * devicePixelRatio);
  // A width beyond what an int holds is clamped before it is compared.
  const int width = w >= double(std::numeric_limits<int>::max())
                        ? std::numeric_limits<int>::max()
                        : static_cast<int>(std::max(0.0, w));
  return photoWidth >= 1 ? std::min(width, photoWidth) : width;
}

// ---- ProfilePhotoPaths -------------------------------------------------------------

ProfilePhotoPaths::ProfilePhotoPaths(ProfileRepositoryHolder& repos, QObject* parent)
    : QObject(parent), _repos(repos) {
  // A new repository (signing in replaces the demo's) has paths of its own.
  connect(&repos, &ProfileRepositoryHolder::repositoryChanged, this, [this] {
    // fetch() emits changed() inside this loop and a handler may call watch(); inserting into a
    // std::map leaves the iterator valid.
    for (auto& [key, entry] : _entries) fetch(key, *entry);
  });
}

ProfilePhotoPaths::~ProfilePhotoPaths() = default;

// The reference stays valid while other entries are added: the map holds pointers, and entries are
// not removed before the holder goes.
PhotoPathEntry& ProfilePhotoPaths::watch(const std::optional<QString>& userId,
                                         const QString& photoId) {
  const Key key{userId, photoId};
  if (auto it = _entries.find(key); it != _entries.end()) return *it->second;
  auto& entry = *_entries.emplace(key, std::make_unique<PhotoPathEntry>()).first->second;
  fetch(key, entry);
  return entry;
}

void ProfilePhotoPaths::fetch(const Key& key, PhotoPathEntry& entry) {
  // A new token makes an answer still under way for this entry stale, so a slow old load cannot
  // overwrite a newer one.
  const quint64 token = entry._load.next();
  entry._state = entry._state.reloading();
  emit entry.changed();
  // The answer may come after the holder and its entries are gone; the pointer is then null and
  // the answer is dropped.
  QPointer<PhotoPathEntry> target(&entry);
  _repos.repository().fetchPhoto(key.first, key.second, [target, token](ProfileResult<QString> r) {
    if (!target || !target->_load.isCurrent(token)) return;
    target->_state = r ? AsyncValue<QString>::data(*r) : target->_state.failed(r.error().message);
    emit target->changed();
  });
}

// ---- UserProfiles ------------------------------------------------------------------

UserProfiles::UserProfiles(ProfileRepositoryHolder& repos, AccountNotifier& account,
                           QObject* parent)
    : QObject(parent), _repos(repos), _account(account) {
  listen();
  connect(&repos, &ProfileRepositoryHolder::repositoryChanged, this, [this] {
    // The subscription moves before the reloads, so a change the new repository reports meanwhile
    // is heard.
    listen();
    for (auto& [key, entry] : _entries) reload(key, *entry);
  });
  // The own id decides which changes concern the own entry, and whose profile it is.
  connect(&account, &AccountNotifier::accountChanged, this, [this] {
    for (auto& [key, entry] : _entries) reload(key, *entry);
  });
}

UserProfiles::~UserProfiles() {
  // Cuts the signal while _entries still exists; ~QObject would do so only after the members are
  // destroyed.
  disconnect(_changes);
}

void UserProfiles::listen() {
  // Without this, a second call would leave the previous subscription in place and its changes
  // would still cause reloads. On the first call there is nothing to cut.
  disconnect(_changes);
  _changes = connect(&_repos.repository(), &ProfileRepository::changes, this,
                     [this](const QString& id) { onChange(id); });
}

void UserProfiles::onChange(const QString& changedId) {
  // None when signed out or when the id is still empty; the own entry then cannot be told apart by
  // id.
  const std::optional<QString> own = _account.signedIn() && !_account.userId().isEmpty()
                                         ? std::optional(_account.userId())
                                         : std::nullopt;
  for (auto& [key, entry] : _entries) {
    // An entry with a key matches that id alone. The entry without a key matches the own id, or
    // any id while the own one is unknown. Signed in as "7", a change of "7" reloads both the
    // entry "7" and the keyless one, a change of "9" just the entry "9".
    const bool mine = key ? *key == changedId : (!own || *own == changedId);
    if (mine) reload(key, *entry);
  }
}

UserProfileEntry& UserProfiles::watch(const std::optional<QString>& userId) {
  if (auto it = _entries.find(userId); it != _entries.end()) return *it->second;
  auto& entry = *_entries.emplace(userId, std::make_unique<UserProfileEntry>()).first->second;
  reload(userId, entry);
  return entry;
}

// A user nobody has watched needs nothing here, since the first watch() loads the profile anyway.
void UserProfiles::invalidate(const std::optional<QString>& userId) {
  if (auto it = _entries.find(userId); it != _entries.end()) reload(userId, *it->second);
}

// Works like ProfilePhotoPaths::fetch(), except that a failure ends as data holding none instead
// of as an error.
void UserProfiles::reload(const std::optional<QString>& userId, UserProfileEntry& entry) {
  const quint64 token = entry._load.next();
  entry._state = entry._state.reloading();
  emit entry.changed();
  QPointer<UserProfileEntry> target(&entry);
  _repos.repository().profile(userId, [target, token](ProfileResult<UserProfile> r) {
    if (!target || !target->_load.isCurrent(token)) return;
    // The repository fails only with its own errors, and those read as "no profile".
    target->_state = AsyncValue<std::optional<UserProfile>>::data(r ? std::optional<UserProfile>(*r)
                                                                    : std::nullopt);
    emit target->changed();
  });
}

// ---- Prefetches --------------------------------------------------------------------

Prefetches::Prefetches(ProfileRepositoryHolder& repos, QObject* parent)
    : QObject(parent), _repos(repos) {
  // Callbacks carry this token, so those started before a reset() can be told from later ones.
  _repo = _repoGeneration.next();
  // Another repository is another account's view: what was asked of the old one
  // says nothing about the new.
  connect(&repos, &ProfileRepositoryHolder::repositoryChanged, this, [this] { reset(); });
}

Prefetches::~Prefetches() {
  for (const auto& w : _watching) disconnect(w->connection);
}

void Prefetches::reset() {
  for (const auto& w : _watching) disconnect(w->connection);
  _watching.clear();
  _requested.clear();
  _repo = _repoGeneration.next();
}

void Prefetches::prefetch(const QString& userId) {
  if (userId.isEmpty() || userId.startsWith(QLatin1String("g:"))) return;
  if (_requested.contains(userId)) return;
  // Marked before the answer is known, so repeated calls while it runs do nothing. The mark stays
  // after success and for a peer without photos; run() and watch() remove it on failures that a
  // later call may retry.
  _requested.insert(userId);
  run(userId, _repo);
}

// Goes in two steps, refresh and then fetchFirst(), and checks the token after each, because the
// repository may be replaced in between.
void Prefetches::run(const QString& userId, quint64 repo) {
  QPointer<Prefetches> self(this);
  _repos.repository().refresh(userId, [self, userId, repo](ProfileResult<ProfileDone>) {
    // A failed refresh still lets the stored profile's photo be fetched.
    if (!self || !self->_repoGeneration.isCurrent(repo)) return;
    self->fetchFirst(userId, [self, userId, repo](ProfileResult<bool> r) {
      if (!self || !self->_repoGeneration.isCurrent(repo)) return;
      if (r && *r) return;
      // A notFound, like a profile without photos, goes on to watch(): the id stays requested, and
      // the peer's next change starts the next attempt rather than the next call.
      if (!r && r.error().kind != ProfileErrorKind::notFound) {
        self->_requested.remove(userId);  // a later call tries again
        return;
      }
      self->watch(userId, repo);
    });
  });
}

// Reports through `done` once, unless this object is gone when the profile arrives; then nothing
// is reported.
void Prefetches::fetchFirst(const QString& userId, std::function<void(ProfileResult<bool>)> done) {
  QPointer<Prefetches> self(this);
  _repos.repository().profile(userId, [self, userId, done](ProfileResult<UserProfile> r) {
    if (!self) return;
    if (!r) return done(std::unexpected(r.error()));
    if (r->photos.isEmpty()) return done(false);
    const ProfilePhoto& first = r->photos.first();
    // A path on the profile means the file is already local, so no fetch is needed.
    if (first.path) return done(true);
    self->_repos.repository().fetchPhoto(userId, first.id, [done](ProfileResult<QString> p) {
      if (!p) return done(std::unexpected(p.error()));
      done(true);
    });
  });
}

void Prefetches::watch(const QString& userId, quint64 repo) {
  if (_watching.contains(userId)) return;
  auto w = std::make_shared<Watch>();
  // The slot holds the Watch weakly, so _watching alone decides how long it lives. Once unwatch()
  // or reset() drops it, lock() gives null and a late answer is ignored.
  std::weak_ptr<Watch> weak = w;
  w->connection = connect(&_repos.repository(), &ProfileRepository::changes, this,
                          [this, userId, repo, weak](const QString& id) {
                            auto w = weak.lock();
                            if (id != userId || !w || w->busy) return;
                            // Set before the call, as the answer may come at once. Changes that
                            // arrive while it is set start no second fetch.
                            w->busy = true;
                            QPointer<Prefetches> self(this);
                            fetchFirst(userId, [self, userId, repo, weak](ProfileResult<bool> r) {
                              auto w = weak.lock();
                              if (w) w->busy = false;
                              if (!self || !w || !self->_repoGeneration.isCurrent(repo)) return;
                              // Three outcomes: true ends the watch and keeps the id requested; an
                              // error ends it and frees the id, so a later prefetch() starts
                              // afresh; false, still no photos, keeps watching.
                              if (!r) self->_requested.remove(userId);
                              if (!r || *r) self->unwatch(userId);
                            });
                          });
  _watching.insert(userId, std::move(w));
}

void Prefetches::unwatch(const QString& userId) {
  // take() gives null for an id that is not watched, so calling this twice is harmless.
  if (auto w = _watching.take(userId)) disconnect(w->connection);
}

// ---- providers ---------------------------------------------------------------------

const Provider<ProfilePhotoPaths> profilePhotoPathProvider{
    "profilePhotoPathProvider", [](ProviderScope& s) {
      return std::make_unique<ProfilePhotoPaths>(s.read(profileRepositoryProvider));
    }};

const Provider<UserProfiles> userProfileProvider{"userProfileProvider", [](ProviderScope& s) {
                                                   // Both dependencies are kept by reference, so they
                                                   // have to outlive the UserProfiles made here.
                                                   return std::make_unique<UserProfiles>(
                                                       s.read(profileRepositoryProvider),
                                                       s.read(accountProvider));
                                                 }};

const Provider<Prefetches> prefetchesProvider{
    "prefetchesProvider", [](ProviderScope& s) {
      return std::make_unique<Prefetches>(s.read(profileRepositoryProvider));
    }};

void prefetchProfilePhoto(ProviderScope& scope, const QString& userId) {
  if (userId.isEmpty() || userId.startsWith(QLatin1String("g:"))) return;
  scope.read(prefetchesProvider).prefetch(userId);
}

}  // namespace orlind::app
