/*
 * Compares the width of the own avatar with that of the main photo and, when a wider one can be
 * made, stores it through the profile repository. Each build runs load, then upgrade, then store,
 * as a chain of callbacks sharing one Job. Where the chain stops while the holder lives, end()
 * closes the job. finish() comes before it when the outcome is final; a job that ends without
 * finish() is tried again at the next build.
 */
#include "features/profile/avatar_upgrade.h"

#include <QFile>
#include <stdexcept>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "shell/startup_log.h"
#include "data/profiles/profile_providers.h"
#include "features/profile/avatar_tools.h"

namespace orlind::app {

// Held by the callbacks of one build and freed with the last of them. It keeps its own pointer to
// the alive flag, so it still sees its cancellation after the holder has moved on to another flag.
struct AvatarUpgrade::Job {
  std::shared_ptr<bool> alive;
  QPointer<ProfileRepository> repo;
  UserProfile profile{};
  int oldWidth = 0;
  bool ended = false;
};

AvatarUpgrade::AvatarUpgrade(ProfileRepositoryHolder& profiles,
                             std::shared_ptr<SharedPreferences> prefs, Log log, QObject* parent)
    : QObject(parent),
      _profiles(&profiles),
      _prefs(std::move(prefs)),
      _log(log ? std::move(log) : Log([](const QString& line) { startupLog(line); })) {
  // The signal reports later replacements only, so the first build is started directly.
  connect(&profiles, &ProfileRepositoryHolder::repositoryChanged, this, [this] { build(); });
  build();
}

AvatarUpgrade::~AvatarUpgrade() {
  if (_alive) *_alive = false;
}

bool AvatarUpgrade::running() const {
  return _current && !_current->ended;
}

// The old flag is cleared before the pointer to it is dropped, because the running callbacks learn
// of their cancellation through that shared bool alone. With the preference set no job is made and
// running() stays false.
void AvatarUpgrade::build() {
  if (_alive) *_alive = false;
  _alive.reset();
  _current.reset();
  if (!_prefs || !_profiles || _prefs->getBool(kDoneKey).value_or(false)) return;
  _alive = std::make_shared<bool>(true);
  auto job = std::make_shared<Job>(Job{.alive = _alive, .repo = &_profiles->repository()});
  _current = job;
  load(job);
}

void AvatarUpgrade::finish() {
  if (_prefs) _prefs->setBool(kDoneKey, true);
}

// The ended flag makes a second call for the same job do nothing, so jobEnded goes out once per
// job. An empty error stops quietly, without a log line.
void AvatarUpgrade::end(const std::shared_ptr<Job>& job, const QString& error) {
  if (job->ended) return;
  job->ended = true;
  if (!error.isEmpty()) _log(QStringLiteral("profile: avatar upgrade later: ") + error);
  emit jobEnded();
}

void AvatarUpgrade::load(std::shared_ptr<Job> job) {
  if (!job->repo) return end(job);
  job->repo->profile(std::nullopt, [this, self = QPointer<AvatarUpgrade>(this),
                                    job](ProfileResult<UserProfile> got) {
    if (!self) return;
    if (!got) return end(job, got.error().message);
    job->profile = std::move(*got);
    const UserProfile& me = job->profile;
    // Nothing to measure yet: looked at again at the next build.
    if (me.photos.isEmpty() || !me.avatar || me.avatar->isEmpty()) return end(job);
    const auto old = jpegSize(*me.avatar);
    if (!old) return end(job);
    job->oldWidth = old->width();
    const ProfilePhoto& first = me.photos.front();
    // Final when the avatar has full size or is as wide as the photo: 512 stops here, and so does
    // 160 against a photo of 160, while 160 against 1200 goes on. A photo width of 0 leaves only
    // the first test.
    if (job->oldWidth >= kAvatarSide || (first.width > 0 && job->oldWidth >= first.width)) {
      finish();
      return end(job);
    }
    if (first.path && !first.path->isEmpty()) return upgrade(job, *first.path);
    if (!job->repo) return end(job);
    job->repo->fetchPhoto(
        std::nullopt, first.id,
        [this, self = QPointer<AvatarUpgrade>(this), job](ProfileResult<QString> path) {
          if (!self) return;
          if (!path) return end(job, path.error().message);
          upgrade(job, *path);
        });
  });
}

void AvatarUpgrade::upgrade(std::shared_ptr<Job> job, const QString& path) {
  // A fetch may have come between, and the holder can have started another build meanwhile.
  if (!*job->alive) return end(job);
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return end(job, QStringLiteral("cannot read ") + path + ": " + file.errorString());
  shrinkAvatar(file.readAll(), this,
               [this, self = QPointer<AvatarUpgrade>(this), job](std::optional<QByteArray> avatar) {
                 if (!self) return;
                 if (!*job->alive) return end(job);
                 if (!avatar) {
                   // A photo that yields no avatar counts as decided, unlike the read error above,
                   // which leaves the preference unset.
                   finish();
                   return end(job);
                 }
                 store(job, *avatar);
               });
}

void AvatarUpgrade::store(std::shared_ptr<Job> job, const QByteArray& avatar) {
  const auto now = jpegSize(avatar);
  if (!job->repo) return end(job);
  // The byte limit can push the new avatar below 512 pixels: 304 against an old 320 gains nothing,
  // so the old one stays and the matter is closed.
  if (!now || now->width() <= job->oldWidth) {
    finish();
    return end(job);
  }
  // The photos are named by id in their present order, so the avatar is the only picture passed as
  // bytes.
  QList<ProfilePhotoInput> keep;
  for (const ProfilePhoto& p : job->profile.photos) keep << ProfilePhotoInput{.keepId = p.id};
  const int newWidth = now->width();
  job->repo->setMyPhotos(
      keep, avatar,
      [this, self = QPointer<AvatarUpgrade>(this), job, newWidth](ProfileResult<UserProfile> set) {
        if (!self) return;
        if (!set) return end(job, set.error().message);
        finish();
        if (*job->alive) emit ownProfileStale();
        _log(QStringLiteral("profile: avatar %1 -> %2 px").arg(job->oldWidth).arg(newWidth));
        end(job);
      });
}

const Provider<AvatarUpgrade> avatarUpgradeProvider{"avatarUpgradeProvider", [](ProviderScope& s) {
                                                      // Without preferences (a scope that never
                                                      // opened them) nothing can be recorded, so
                                                      // nothing runs.
                                                      return std::make_unique<AvatarUpgrade>(
                                                          s.read(profileRepositoryProvider),
                                                          preferencesIfSet(s));
                                                    }};

}  // namespace orlind::app
