#pragma once

// Rebuilds the own avatar from the main photo when it is narrower than 512
// pixels and narrower than that photo, once per install: the preference
// "avatar_512_done" records that it has been decided. Each build (at start
// and whenever the profile repository is replaced) starts one job unless the
// preference is set; replacing or destroying the holder clears the job's
// alive flag, and a job whose flag is cleared stops before storing anything.
// Errors are logged ("profile: avatar upgrade later: ...") and retried at the
// next build. Everything runs on the UI thread but the shrinking.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "shell/state/provider.h"

namespace orlind::app {

class ProfileRepository;
class ProfileRepositoryHolder;
class SharedPreferences;

class AvatarUpgrade : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kDoneKey = "avatar_512_done";
  using Log = std::function<void(const QString&)>;

  // `log` empty: the start-up log.
  AvatarUpgrade(ProfileRepositoryHolder& profiles, std::shared_ptr<SharedPreferences> prefs,
                Log log = {}, QObject* parent = nullptr);
  ~AvatarUpgrade() override;

  // One build: clears the previous job's alive flag and starts a new job.
  void build();
  // Whether the present build's job has yet to stop.
  bool running() const;

 signals:
  // The own profile changed: its views should reload.
  void ownProfileStale();
  // A job stopped, whatever the reason.
  void jobEnded();

 private:
  struct Job;
  void load(std::shared_ptr<Job> job);
  void upgrade(std::shared_ptr<Job> job, const QString& path);
  void store(std::shared_ptr<Job> job, const QByteArray& avatar);
  void finish();
  void end(const std::shared_ptr<Job>& job, const QString& error = {});

  QPointer<ProfileRepositoryHolder> _profiles;
  std::shared_ptr<SharedPreferences> _prefs;
  Log _log;
  std::shared_ptr<bool> _alive;
  std::shared_ptr<Job> _current;
};

extern const Provider<AvatarUpgrade> avatarUpgradeProvider;

}  // namespace orlind::app
