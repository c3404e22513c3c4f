// A profile photo end to end on the real core and the test service: the first app
// picks a large picture on its profile edit page (through the picker's automation
// hook), crops it on the crop page, sees it as its avatar and saves; what the service
// got is within the photo limits; the second app, run again as a child of this
// program (app_instance.h), then finds the photo on its profile of the first and has
// its file on the device, and its contact page of the first shows it from that file.

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>

#include "app_instance.h"
#include "data/profiles/profile_providers.h"
#include "features/profile/image_picker.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_E2E_PHOTO_PEER";
const QString kMine = QStringLiteral("+15550007601");
const QString kTheirs = QStringLiteral("+15550007602");
constexpr int kMainSide = 1280;
constexpr qint64 kPhotoBytes = 2'097'152;
constexpr int kPreviewBytes = 512;
constexpr int kAvatarBytes = 49'152;

// A profile repository's answer, waited for with the usual bound.
template <class T, class Call>
std::optional<ProfileResult<T>> await(Call call) {
  std::optional<ProfileResult<T>> got;
  call([&](ProfileResult<T> r) { got = std::move(r); });
  QmlHarness::waitFor([&] { return got.has_value(); }, 60s);
  return got;
}

ProfileRepository& profilesOf(testing::AppInstance& app) {
  return app.scope().read(profileRepositoryProvider).repository();
}

// The full-size file of `photoId` on this device, decoded; checks the main photo's limits.
void expectMainPhotoFile(ProfileRepository& profiles, const std::optional<QString>& userId,
                         const QString& photoId) {
  const auto path = await<QString>([&](auto done) { profiles.fetchPhoto(userId, photoId, done); });
  ASSERT_TRUE(path && *path) << "the photo's file";
  const QFileInfo file(**path);
  EXPECT_GT(file.size(), 0);
  EXPECT_LE(file.size(), kPhotoBytes);
  const QImage image(**path);
  ASSERT_FALSE(image.isNull()) << (**path).toStdString();
  EXPECT_EQ(image.width(), image.height());
  EXPECT_LE(image.width(), kMainSide);
}

// The second instance, run by the parent test below.
TEST(ProfilePhotoEndToEndPeerApp, FindsThePhotoOnItsProfileOfTheFirstApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by ProfilePhotoEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  testing::ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  const QString other = testing::registerAsPeerApp(app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  const auto line = fromParent();
  ASSERT_TRUE(line && line->startsWith("photo ")) << line.value_or("no line").toStdString();
  const QString photoId = line->mid(6);

  // Ask for the first app's profile until the new photo is in it.
  ProfileRepository& profiles = profilesOf(app);
  std::optional<UserProfile> seen;
  bool asking = false;
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        if (!asking) {
          asking = true;
          profiles.refresh(other, [&](ProfileResult<ProfileDone>) {
            profiles.profile(other, [&](ProfileResult<UserProfile> r) {
              if (r && !r->photos.isEmpty() && r->photos.first().id == photoId) seen = *r;
              asking = false;
            });
          });
        }
        return seen.has_value();
      },
      120s))
      << "the first app's photo";
  ASSERT_EQ(seen->photos.size(), 1);
  EXPECT_EQ(seen->photos.first().width, seen->photos.first().height);
  ASSERT_TRUE(seen->avatar.has_value());
  EXPECT_LE(seen->avatar->size(), kAvatarBytes);
  ASSERT_NO_FATAL_FAILURE(expectMainPhotoFile(profiles, other, photoId));

  app.go("/chats/" + other + "/profile");
  ASSERT_TRUE(app.shows("contact-photo-0"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        QQuickItem* file = app.harness().find("profile-photo-file");
        // Shown once its fade-in is over: a loaded machine may still be fading it in.
        return file && file->isVisible() && file->opacity() >= 1.0 &&
               file->property("source").toUrl().isLocalFile();
      },
      60s))
      << "the contact page's photo from its file";
  EXPECT_TRUE(app.harness().saveCheckedPng("profile_photo_e2e_contact_page", {"contact-photo-0"}));

  tellParent("seen");
}

// The first app's picker answers with a large generated picture, as a person's pick would.
class PhotoApp : public testing::AppInstance {
 public:
  PhotoApp(const QString& serverUrl, QString picture)
      : AppInstance(serverUrl, false), _picture(std::move(picture)) {
    prepareScope = [this](ProviderScope& s) {
      s.overrideWith<ImagePicker>(imagePickerProvider, [this](ProviderScope&) {
        return FixedImagePicker::fromFile(_picture);
      });
    };
  }

 private:
  QString _picture;
};

// 4000 x 3000, with detail in every part so the encoder has real work.
QString largePicture(const QTemporaryDir& dir) {
  QImage image(4000, 3000, QImage::Format_RGB32);
  QPainter p(&image);
  QLinearGradient g(0, 0, 4000, 3000);
  g.setColorAt(0, QColor("#1d4e89"));
  g.setColorAt(0.5, QColor("#f4a259"));
  g.setColorAt(1, QColor("#2a9d8f"));
  p.fillRect(image.rect(), g);
  p.setPen(QPen(Qt::white, 9));
  for (int x = 0; x < 4000; x += 97) p.drawLine(x, 0, 4000 - x, 3000);
  p.end();
  const QString path = dir.filePath("big.jpg");
  EXPECT_TRUE(image.save(path, "JPEG", 92));
  return path;
}

class ProfilePhotoEndToEnd : public testing::TwoAppTest {
 protected:
  ProfilePhotoEndToEnd()
      : TwoAppTest(kChildVariable, "ProfilePhotoEndToEndPeerApp.*", {kMine, kTheirs}) {}
  QTemporaryDir _pictures;
};

TEST_F(ProfilePhotoEndToEnd, APickedPhotoIsCroppedShrunkPublishedAndShownToThePeer) {
  PhotoApp app(_service.value("http"), largePicture(_pictures));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));

  app.go("/profile/edit");
  ASSERT_TRUE(app.shows("profile-name"));
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return app.harness().find("profile-photo")->isEnabled(); }, 60s));
  ASSERT_NO_FATAL_FAILURE(app.type("profile-name", "Alice Climber"));
  // Without a camera and a photo the library opens at once, then the crop page.
  ASSERT_NO_FATAL_FAILURE(app.click("profile-photo"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return app.harness().find("avatar-crop-done") &&
               app.harness().find("avatar-crop-done")->isEnabled();
      },
      60s));
  EXPECT_TRUE(app.harness().saveCheckedPng("profile_photo_e2e_crop",
                                           {"avatar-crop-area", "avatar-crop-done"}));
  ASSERT_NO_FATAL_FAILURE(app.click("avatar-crop-done"));
  ASSERT_TRUE(app.shows("gallery-photo-0"));
  ASSERT_TRUE(app.gone("avatar-crop-page"));
  EXPECT_TRUE(
      app.harness().saveCheckedPng("profile_photo_e2e_form", {"profile-photo", "gallery-photo-0"}));
  ASSERT_NO_FATAL_FAILURE(app.click("profile-save"));
  ASSERT_TRUE(app.at("/profile")) << app.where().toStdString();

  // What was published keeps the limits.
  ProfileRepository& profiles = profilesOf(app);
  const auto me = await<UserProfile>([&](auto done) { profiles.profile(std::nullopt, done); });
  ASSERT_TRUE(me && *me);
  const UserProfile& published = **me;
  ASSERT_EQ(published.photos.size(), 1);
  const ProfilePhoto& main = published.photos.first();
  EXPECT_EQ(main.width, main.height);
  EXPECT_LE(main.width, kMainSide);
  EXPECT_GT(main.width, 0);
  ASSERT_TRUE(main.thumbnail.has_value());
  EXPECT_LE(main.thumbnail->size(), kPreviewBytes);
  ASSERT_TRUE(published.avatar.has_value());
  EXPECT_LE(published.avatar->size(), kAvatarBytes);
  EXPECT_FALSE(QImage::fromData(*published.avatar).isNull());
  ASSERT_NO_FATAL_FAILURE(expectMainPhotoFile(profiles, std::nullopt, main.id));
  std::optional<Profile> own;
  app.port(profilePortProvider)->myProfile(
      [&](MessagingResult<std::optional<Profile>> r) { own = r ? *r : std::nullopt; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return own.has_value(); }, 60s));
  EXPECT_EQ(own->name, "Alice Climber");
  EXPECT_EQ(own->avatar, published.avatar);
  ASSERT_TRUE(app.shows("profile-tab-photo"));
  EXPECT_TRUE(app.harness().saveCheckedPng("profile_photo_e2e_my_profile",
                                           {"profile-tab-photo", "profile-tab-name"}));

  _child.send("photo " + main.id);
  const auto seen = _child.next(600s);
  EXPECT_EQ(seen, QString("seen"));
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
