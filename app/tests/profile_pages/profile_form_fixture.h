/*
 * Lets a test run the form one step at a time: the recording repositories and photo tools post
 * their scripted replies to the event loop, so a call returns first and its answer arrives in
 * settle(). SetUp builds the chain from preferences, settings and repository holders through the
 * session ports to the form services, and open() puts a controller on top and lets its load
 * finish. Stored data and load failures must therefore be in place before open(). TearDown
 * releases the chain from the controller down, because the upper parts are built on the lower
 * ones.
 */
#pragma once

// The profile form's state holder over the demo repositories, with scripted
// photo tools and crop page: a picked picture is whatever the test queued, a
// crop answers "crop:" + the bytes (or cancels), and preparing makes a file
// name from the bytes. The repositories record what the form sent.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <deque>
#include <memory>

#include "harness/session_scope.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "demo/fake_messaging_repository.h"
#include "data/messaging/messaging_providers.h"
#include "data/profiles/profile_providers.h"
#include "features/profile/profile_page.h"

namespace orlind::app::testing {

// Queues f on the event loop of the context's thread, so f does not run inside the call that
// queued it. Qt drops the queued call when the context is destroyed first, which is why the
// repositories pass themselves as context and may capture this.
template <class F>
void soon(QObject* context, F f) {
  QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
}

class RecordingMessaging : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  std::optional<Profile> own;
  std::vector<Profile> saves;
  bool failSave = false;
  void myProfile(Reply<std::optional<Profile>> done) override {
    // Reads own when the reply is delivered, not when it is asked for, so a save accepted in
    // between is part of the answer.
    soon(this, [this, done] { done(own); });
  }
  void setMyProfile(const Profile& p, DoneReply done) override {
    // Recorded before the failure check: saves counts refused attempts too, while own keeps its
    // old value.
    saves.push_back(p);
    if (failSave)
      return soon(this, [done] { done(std::unexpected(MessagingError::badState("offline"))); });
    own = p;
    soon(this, [done] {
      if (done) done({});
    });
  }
};

class RecordingProfiles : public FakeProfileRepository {
 public:
  using FakeProfileRepository::FakeProfileRepository;
  std::optional<ProfileError> failLoad, failPhotos, failAbout, failFetch;
  QList<QList<ProfilePhotoInput>> photoCalls;
  QList<std::optional<QByteArray>> avatarCalls;
  QStringList abouts;
  void profile(const std::optional<QString>& userId, ProfileReply<UserProfile> done) override {
    if (failLoad) return soon(this, [done, e = *failLoad] { done(std::unexpected(e)); });
    FakeProfileRepository::profile(userId, std::move(done));
  }
  void setMyPhotos(const QList<ProfilePhotoInput>& photos, const std::optional<QByteArray>& avatar,
                   ProfileReply<UserProfile> done) override {
    // Both lists grow together and before the failure check, so index i in each belongs to the
    // same attempt, failed ones included.
    photoCalls << photos;
    avatarCalls << avatar;
    if (failPhotos) return soon(this, [done, e = *failPhotos] { done(std::unexpected(e)); });
    FakeProfileRepository::setMyPhotos(photos, avatar, std::move(done));
  }
  void setAbout(const QString& text, ProfileReply<ProfileDone> done) override {
    abouts << text;
    if (failAbout) return soon(this, [done, e = *failAbout] { done(std::unexpected(e)); });
    FakeProfileRepository::setAbout(text, std::move(done));
  }
  void fetchPhoto(const std::optional<QString>& userId, const QString& id,
                  ProfileReply<QString> done) override {
    if (failFetch) return soon(this, [done, e = *failFetch] { done(std::unexpected(e)); });
    FakeProfileRepository::fetchPhoto(userId, id, std::move(done));
  }
};

// The tools from ports() hold a pointer to this object, so it must stay at its address for as long
// as they are used; resetting it by assignment, as SetUp does, keeps that address.
struct ScriptedPhotos {
  bool camera = false;
  // One entry per expected pick, taken from the front: bytes are a picture, an empty optional is a
  // cancelled picker, and an error is a failed one. With nothing queued a pick counts as
  // cancelled.
  std::deque<std::expected<std::optional<QByteArray>, PhotoStepError>> picks;
  bool cancelCrop = false;
  std::vector<bool> pickedCamera;
  QList<QByteArray> cropped;                    // what the crop page was opened on
  QList<std::pair<QByteArray, bool>> prepared;  // bytes, square
  QStringList discarded;

  ProfilePhotoPorts ports() {
    ProfilePhotoPorts p;
    p.hasCamera = [this] { return camera; };
    p.pick = [this](bool cam, QObject* context, PhotoStep<std::optional<QByteArray>> done) {
      pickedCamera.push_back(cam);
      auto next = picks.empty()
                      ? std::expected<std::optional<QByteArray>, PhotoStepError>(std::nullopt)
                      : picks.front();
      if (!picks.empty()) picks.pop_front();
      soon(context, [done, next] { done(next); });
    };
    p.prepare = [this](const QByteArray& bytes, bool square, QObject* context,
                       PhotoStep<PreparedPhoto> done) {
      prepared << std::pair{bytes, square};
      // The results spell out the steps taken: bytes "crop:me" with square set give the path
      // "/prepared/crop:me.sq.jpg" and the avatar "avatar:crop:me". Equal bytes and shape give
      // equal paths.
      PreparedPhoto pic{
          .path = "/prepared/" + QString::fromLatin1(bytes) + (square ? ".sq" : "") + ".jpg",
          .jpeg = bytes,
          .width = 1280,
          .height = 1280,
          .thumbnail = QByteArray("thumb"),
          .avatar = "avatar:" + bytes};
      soon(context, [done, pic] { done(pic); });
    };
    p.read = [](const QString& path, QObject* context, PhotoStep<QByteArray> done) {
      soon(context, [done, path] { done("file:" + path.toLatin1()); });
    };
    p.cropAvatar = [this](const QByteArray& bytes, int side, QObject* context,
                          PhotoStep<std::optional<QByteArray>> done) {
      EXPECT_EQ(side, 1280);
      cropped << bytes;
      const bool cancel = cancelCrop;
      soon(context, [done, bytes, cancel] {
        done(cancel ? std::optional<QByteArray>() : std::optional<QByteArray>("crop:" + bytes));
      });
    };
    p.discard = [this](const QString& path) { discarded << path; };
    return p;
  }
};

// A reply may start the next request, so one round may not reach the end of a chain. The fixed
// count neither waits for new events nor hangs on events that keep coming.
inline void settle() {
  for (int i = 0; i < 40; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

class ProfileFormTest : public ::testing::Test {
 protected:
  // Table tests call SetUp and TearDown again for each row, so the counters and scripts of the row
  // before are cleared here. The preferences file is in _dir, which lasts for the whole test.
  void SetUp() override {
    photos = ScriptedPhotos{};
    savedCount = 0;
    asked.clear();
    SharedPreferences::resetForTests();
    _prefs = SharedPreferences::open(
        std::make_unique<QSettings>(_dir.filePath("prefs.ini"), QSettings::IniFormat));
    _settings = std::make_unique<SettingsNotifier>(_prefs);
    _messaging = std::make_unique<MessagingRepositoryHolder>(
        [this] { return std::make_unique<RecordingMessaging>(_clock); });
    _profiles = std::make_unique<ProfileRepositoryHolder>(
        [] { return std::make_unique<RecordingProfiles>(QStringLiteral("me")); });
    _ports = std::make_unique<orlind::testing::SessionScope>(*_messaging);
    _services = std::make_unique<ProfileFormServices>(_ports->session(),
                                                      _ports->port(profilePortProvider), *_profiles,
                                                      *_settings, photos.ports());
  }
  void TearDown() override {
    form.reset();
    _services.reset();
    _ports.reset();
    _profiles.reset();
    _messaging.reset();
    SharedPreferences::resetForTests();
  }

  RecordingMessaging& messaging() {
    // The cast holds because the factory in SetUp makes this very type; the two must change
    // together.
    return static_cast<RecordingMessaging&>(_messaging->repository());
  }
  RecordingProfiles& profiles() { return static_cast<RecordingProfiles&>(_profiles->repository()); }
  SettingsNotifier& settings() { return *_settings; }
  ProfileFormServices& services() { return *_services; }

  // With its path set, the form reads the picture through the photo tools, as "file:/p/a" for id
  // "a"; a test clears the path to make the form fetch it.
  static ProfilePhoto photo(const QString& id) {
    return {.id = id, .width = 800, .height = 600, .path = "/p/" + id};
  }
  // The stored own profile: a name, photos (their ids), an avatar and about text.
  void store(std::optional<QString> name, const QStringList& photoIds = {},
             std::optional<QByteArray> avatar = std::nullopt,
             std::optional<QString> about = std::nullopt) {
    if (name) messaging().own = Profile{.name = name, .avatar = avatar};
    UserProfile me{.userId = "me", .about = about, .avatar = avatar};
    for (const QString& id : photoIds) me.photos << photo(id);
    profiles().profiles.insert(QString(), me);
  }
  // Signals are connected before start() so that none is missed. The reference is valid until form
  // is reset or open() is called again, and savedCount keeps counting across forms.
  ProfileFormController& open(bool withAbout = true) {
    form = std::make_unique<ProfileFormController>(*_services);
    form->setWithAbout(withAbout);
    QObject::connect(form.get(), &ProfileFormController::saved, [this] { ++savedCount; });
    QObject::connect(form.get(), &ProfileFormController::sourceAsked,
                     [this](bool camera, bool removable) {
                       asked.push_back({camera, removable});
                     });
    form->start();
    settle();
    return *form;
  }
  QStringList keys() const { return galleryKeys(form->gallery()); }

  ScriptedPhotos photos;
  std::unique_ptr<ProfileFormController> form;
  int savedCount = 0;
  std::vector<std::pair<bool, bool>> asked;  // camera, removable

 private:
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock = std::make_shared<ManualSimulationClock>();
  std::unique_ptr<SettingsNotifier> _settings;
  std::unique_ptr<MessagingRepositoryHolder> _messaging;
  std::unique_ptr<orlind::testing::SessionScope> _ports;
  std::unique_ptr<ProfileRepositoryHolder> _profiles;
  std::unique_ptr<ProfileFormServices> _services;
};

}  // namespace orlind::app::testing
