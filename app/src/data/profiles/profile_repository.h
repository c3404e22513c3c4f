#pragma once

// People's profiles: a user's or one's own full profile with its photo
// gallery, a refresh request, the own about text and gallery, and a gallery
// photo fetched to a local file. Every operation replies later, once, on the
// UI thread, while the repository lives. `changes` names users whose profile
// may have changed; nothing comes on it after dispose.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>
#include <random>

#include "bridge/runtime/pending.h"
#include "data/messaging/session_ports.h"
#include "orlind_bridge_gen/api.h"
#include "orlind_bridge_gen/records/messenger_error.h"
#include "orlind_bridge_gen/records/messenger_event.h"
#include "orlind_bridge_gen/records/profile_photo_input.h"
#include "orlind_bridge_gen/records/user_profile.h"

namespace orlind::app {

struct ProfilePhoto {
  QString id{};
  int width = 0;
  int height = 0;
  std::optional<QByteArray> thumbnail{};
  std::optional<QString> path{};  // the full photo's local file, once fetched
  bool operator==(const ProfilePhoto&) const = default;
};

struct UserProfile {
  QString userId{};
  std::optional<QString> contactName{};  // the local name, preferred for display
  std::optional<QString> displayName{};  // the name the user gave themselves
  std::optional<QString> phone{};
  std::optional<QString> about{};
  std::optional<QByteArray> avatar{};  // JPEG
  QList<ProfilePhoto> photos{};        // first photo first
  bool bot = false;
  // The core's two avatar flags, in its order; the contact screen combines
  // them with the chat's own flags.
  bool myAvatar = false;
  bool hasMyAvatar = false;
  bool operator==(const UserProfile&) const = default;
};

// One entry of a new gallery: an existing photo kept, or a new one from a file.
struct ProfilePhotoInput {
  std::optional<QString> keepId{};
  std::optional<QString> path{};
  int width = 0;
  int height = 0;
  std::optional<QByteArray> thumbnail{};
  bool operator==(const ProfilePhotoInput&) const = default;
};

enum class ProfileErrorKind { invalid, network, notFound, notImplemented };

struct ProfileError {
  ProfileErrorKind kind = ProfileErrorKind::invalid;
  QString message{};
  bool operator==(const ProfileError&) const = default;
};

template <class T>
using ProfileResult = std::expected<T, ProfileError>;
template <class T>
using ProfileReply = std::function<void(ProfileResult<T>)>;
struct ProfileDone {};

class ProfileRepository : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~ProfileRepository() override = default;

  // None for oneself.
  virtual void profile(const std::optional<QString>& userId, ProfileReply<UserProfile> done) = 0;
  // Completes once the request is queued.
  virtual void refresh(const std::optional<QString>& userId, ProfileReply<ProfileDone> done) = 0;
  virtual void setAbout(const QString& text, ProfileReply<ProfileDone> done) = 0;
  // Replaces the own gallery and avatar; gives the new own profile.
  virtual void setMyPhotos(const QList<ProfilePhotoInput>& photos,
                           const std::optional<QByteArray>& avatar,
                           ProfileReply<UserProfile> done) = 0;
  // The full photo's local path.
  virtual void fetchPhoto(const std::optional<QString>& userId, const QString& photoId,
                          ProfileReply<QString> done) = 0;
  virtual void dispose() = 0;
  bool disposed() const { return _disposed; }

 signals:
  void changes(const QString& userId);

 protected:
  void announce(const QString& userId);
  bool _disposed = false;
};

ProfileErrorKind profileErrorKindFor(const bridge::MessengerError& e);
ProfileError profileErrorFrom(const bridge::CallError<bridge::MessengerError>& e);
ProfileError profileErrorFromOpening(const bridge::CallError<MessagingError>& e);
UserProfile userProfileFromCore(const bridge::UserProfile& p);
bridge::ProfilePhotoInput photoInputToCore(const ProfilePhotoInput& in);

// The demo's profiles, in memory; the own profile sits under the empty key.
class FakeProfileRepository : public ProfileRepository {
  Q_OBJECT
 public:
  static constexpr int kMaxPhotos = 10;
  static constexpr int kMaxAboutChars = 140;
  static constexpr int kMaxThumbnailBytes = 512;

  explicit FakeProfileRepository(QString ownId, QObject* parent = nullptr,
                                 std::uint64_t seed = std::random_device{}());

  void profile(const std::optional<QString>& userId, ProfileReply<UserProfile> done) override;
  void refresh(const std::optional<QString>& userId, ProfileReply<ProfileDone> done) override;
  void setAbout(const QString& text, ProfileReply<ProfileDone> done) override;
  void setMyPhotos(const QList<ProfilePhotoInput>& photos, const std::optional<QByteArray>& avatar,
                   ProfileReply<UserProfile> done) override;
  void fetchPhoto(const std::optional<QString>& userId, const QString& photoId,
                  ProfileReply<QString> done) override;
  void dispose() override;

  const QString& ownId() const { return _ownId; }
  QHash<QString, UserProfile> profiles;
  QHash<QString, QString> photoPaths;
  const QList<std::optional<QString>>& refreshes() const { return _refreshes; }
  const QStringList& fetches() const { return _fetches; }

 private:
  QString keyOf(const std::optional<QString>& userId) const;
  ProfileResult<UserProfile> lookup(const std::optional<QString>& userId) const;
  UserProfile own() const;
  QString freshId();

  QString _ownId;
  QList<std::optional<QString>> _refreshes;
  QStringList _fetches;
  std::mt19937_64 _random;
};

// Over the core's messenger: every call first awaits the opening; `changes`
// follows the messenger's chat changes once it is open.
class CoreProfileRepository : public ProfileRepository {
  Q_OBJECT
 public:
  explicit CoreProfileRepository(MessengerOpening ready, QObject* parent = nullptr);
  ~CoreProfileRepository() override;

  void profile(const std::optional<QString>& userId, ProfileReply<UserProfile> done) override;
  void refresh(const std::optional<QString>& userId, ProfileReply<ProfileDone> done) override;
  void setAbout(const QString& text, ProfileReply<ProfileDone> done) override;
  void setMyPhotos(const QList<ProfilePhotoInput>& photos, const std::optional<QByteArray>& avatar,
                   ProfileReply<UserProfile> done) override;
  void fetchPhoto(const std::optional<QString>& userId, const QString& photoId,
                  ProfileReply<QString> done) override;
  void dispose() override;

 private:
  template <class T, class Call, class Convert>
  void ask(ProfileReply<T> done, Call call, Convert convert);

  MessengerOpening _ready;
  std::shared_ptr<bridge::EventStream<bridge::MessengerEvent>> _events;
};

}  // namespace orlind::app
