// The own avatar rebuilt from the main photo, once per install, on the demo
// profile repository with preferences of a temporary folder.
#include "features/profile/avatar_upgrade.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

#include "shell/shared_preferences.h"
#include "data/profiles/profile_providers.h"
#include "features/profile/avatar_tools.h"
#include "harness/test_profile.h"
#include "profile_photos/photo_fixtures.h"

namespace orlind::app {
namespace {

using testing::encoded;
using testing::gradient;

// The demo repository, counting the gallery writes, with a fetch that can fail
// as it does without a network.
class CountingProfiles : public FakeProfileRepository {
 public:
  using FakeProfileRepository::FakeProfileRepository;
  int sets = 0;
  QList<ProfilePhotoInput> lastInputs;
  bool offline = false;
  void setMyPhotos(const QList<ProfilePhotoInput>& photos, const std::optional<QByteArray>& avatar,
                   ProfileReply<UserProfile> done) override {
    ++sets;
    lastInputs = photos;
    FakeProfileRepository::setMyPhotos(photos, avatar, std::move(done));
  }
  void fetchPhoto(const std::optional<QString>& userId, const QString& photoId,
                  ProfileReply<QString> done) override {
    if (!offline) return FakeProfileRepository::fetchPhoto(userId, photoId, std::move(done));
    QMetaObject::invokeMethod(
        this,
        [done] {
          done(std::unexpected(ProfileError{ProfileErrorKind::network, "offline"}));
        },
        Qt::QueuedConnection);
  }
};

class AvatarUpgradeTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  std::shared_ptr<SharedPreferences> prefs = orlind::testing::openTestPreferences(dir);
  CountingProfiles* repo = nullptr;
  // What a new repository starts with (the own profile as the service holds it).
  UserProfile seed{.userId = "me"};
  QHash<QString, QString> seedPaths;
  ProfileRepositoryHolder holder{[this] {
    auto r = std::make_unique<CountingProfiles>("me");
    r->profiles.insert(QString(), seed);
    r->photoPaths = seedPaths;
    repo = r.get();
    return r;
  }};
  QStringList log;

  void TearDown() override { SharedPreferences::resetForTests(); }

  QString photoFile(int side) {
    const QString path = dir.filePath(QStringLiteral("main-%1.jpg").arg(side));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encoded(gradient(side, side), "jpeg"));
    return path;
  }

  // An own profile with two photos, the main one `photoWidth` wide.
  void own(std::optional<QByteArray> avatar, int photoWidth, bool localFile = true) {
    UserProfile me{.userId = "me", .avatar = std::move(avatar)};
    if (photoWidth >= 0) {
      me.photos = {ProfilePhoto{.id = "p1", .width = photoWidth, .height = photoWidth},
                   ProfilePhoto{.id = "p2", .width = 100, .height = 100}};
      const QString path = photoFile(std::max(photoWidth, 1));
      seedPaths.clear();
      if (localFile)
        me.photos[0].path = path;
      else
        seedPaths.insert("p1", path);
    }
    seed = me;
    repo->profiles.insert(QString(), me);
    repo->photoPaths = seedPaths;
  }

  void runOnce(AvatarUpgrade& up) {
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return !up.running(); },
                                                     std::chrono::seconds(60)));
  }

  std::unique_ptr<AvatarUpgrade> start() {
    return std::make_unique<AvatarUpgrade>(holder, prefs,
                                           [this](const QString& line) { log << line; });
  }

  std::optional<bool> done() const { return prefs->getBool(AvatarUpgrade::kDoneKey); }
  QByteArray avatarOf(int side) { return encoded(gradient(side, side), "jpeg"); }
};

TEST_F(AvatarUpgradeTest, DecidesOnceFromTheAvatarAndTheMainPhoto) {
  struct Case {
    const char* what;
    std::optional<QByteArray> avatar;
    int photoWidth;  // -1: no photos
    bool localFile;
    int sets;
    std::optional<bool> done;
    QStringList log;
  };
  const Case cases[] = {
      {"narrow avatar, wide photo",
       avatarOf(256),
       1280,
       true,
       1,
       true,
       {"profile: avatar 256 -> 512 px"}},
      {"photo fetched first",
       avatarOf(256),
       1280,
       false,
       1,
       true,
       {"profile: avatar 256 -> 512 px"}},
      {"photo of unknown width",
       avatarOf(128),
       0,
       true,
       1,
       true,
       {"profile: avatar 128 -> 512 px"}},
      {"avatar already 512", avatarOf(512), 1280, true, 0, true, {}},
      {"avatar as wide as the photo", avatarOf(300), 300, true, 0, true, {}},
      {"no photos", avatarOf(256), -1, true, 0, std::nullopt, {}},
      {"no avatar", std::nullopt, 1280, true, 0, std::nullopt, {}},
      {"empty avatar", QByteArray(), 1280, true, 0, std::nullopt, {}},
      {"avatar of no known size", QByteArray("junk"), 1280, true, 0, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prefs->remove(AvatarUpgrade::kDoneKey);
    log.clear();
    holder.rebuild();
    own(c.avatar, c.photoWidth, c.localFile);
    auto up = start();
    runOnce(*up);
    EXPECT_EQ(repo->sets, c.sets);
    EXPECT_EQ(done(), c.done);
    EXPECT_EQ(log, c.log);
    if (c.sets) {
      // Every photo kept by id, in order, and the new avatar stored.
      const QList<ProfilePhotoInput> keep{{.keepId = "p1"}, {.keepId = "p2"}};
      EXPECT_EQ(repo->lastInputs, keep);
      const UserProfile& me = repo->profiles[QString()];
      ASSERT_TRUE(me.avatar);
      EXPECT_EQ(jpegSize(*me.avatar), QSize(512, 512));
      EXPECT_LE(me.avatar->size(), kAvatarMaxBytes);
    }
  }
}

TEST_F(AvatarUpgradeTest, FailuresAreLoggedAndRetriedAtTheNextBuild) {
  own(avatarOf(256), 1280, false);
  repo->offline = true;
  auto up = start();
  runOnce(*up);
  EXPECT_EQ(log, QStringList{"profile: avatar upgrade later: offline"});
  EXPECT_EQ(done(), std::nullopt);

  // A file that is gone is an error too, also retried.
  log.clear();
  repo->offline = false;
  repo->photoPaths.insert("p1", dir.filePath("gone.jpg"));
  up->build();
  runOnce(*up);
  ASSERT_EQ(log.size(), 1);
  EXPECT_TRUE(log[0].startsWith("profile: avatar upgrade later: cannot read "))
      << log[0].toStdString();
  EXPECT_EQ(done(), std::nullopt);

  // The repository replaced (sign-in): a new build, which now succeeds.
  log.clear();
  own(avatarOf(256), 1280);
  holder.rebuild();
  runOnce(*up);
  EXPECT_EQ(log, QStringList{"profile: avatar 256 -> 512 px"});
  EXPECT_EQ(done(), true);

  // Finished for good: later builds do not look at the profile again.
  own(avatarOf(64), 1280);
  holder.rebuild();
  EXPECT_FALSE(up->running());
  runOnce(*up);
  EXPECT_EQ(repo->sets, 0);
}

TEST_F(AvatarUpgradeTest, AReplacedBuildStopsBeforeStoring) {
  own(avatarOf(256), 1280);
  auto up = start();
  int stale = 0;
  QObject::connect(up.get(), &AvatarUpgrade::ownProfileStale, [&] { ++stale; });
  up->build();  // the first job's alive flag is cleared; only the second stores
  runOnce(*up);
  EXPECT_EQ(repo->sets, 1);
  EXPECT_EQ(stale, 1);
  EXPECT_EQ(log, QStringList{"profile: avatar 256 -> 512 px"});

  // Destroyed while its job runs: nothing is stored afterwards.
  prefs->remove(AvatarUpgrade::kDoneKey);
  own(avatarOf(256), 1280);
  repo->sets = 0;
  up = start();
  up.reset();
  ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(repo->sets, 0);
  EXPECT_EQ(done(), std::nullopt);
}

}  // namespace
}  // namespace orlind::app
