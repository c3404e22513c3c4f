// The own profile tab, the edit page and the set-up page in the root view on
// the demo repositories: rows and the phone toggle, return routes, "Later",
// the photo menus the form offers, and pictures of each page.

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "chats/demo_root_view.h"
#include "data/profiles/profile_providers.h"
#include "design/theme_builder.h"
#include "features/profile/my_profile_page.h"
#include "features/profile/profile_page.h"

namespace orlind::app::testing {
namespace {

class ProfilePages : public DemoRootView {
 protected:
  void preparePreferences() override { _prefs->setString("account_phone", "+4915123456789"); }
  FakeProfileRepository& profiles() {
    return static_cast<FakeProfileRepository&>(_scope.read(profileRepositoryProvider).repository());
  }
  QString location() { return _scope.read(routerProvider).location(); }
  void step() {
    drain();
    _clock->advance(FakeMessagingRepository::kStepMs);
    drain();
  }
  // A sheet's entry once the sheet has slid in and stands still.
  bool sheetOpen(const QString& entry) {
    QPointF last(-1, -1);
    int still = 0;
    return QmlHarness::waitFor([&] {
      QQuickItem* item = shown(entry);
      if (!item) return false;
      const QPointF at = item->mapToScene(QPointF(0, 0));
      still = at == last && at.y() + item->height() <= _harness->window()->height() ? still + 1 : 0;
      last = at;
      return still >= 5;
    });
  }
  // A small picture file for a stored photo.
  QString pictureFile(const QString& name, QColor color) {
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(color);
    QPainter(&image).fillRect(0, 40, 160, 40, Qt::white);  // a band, so the picture shows as one
    const QString path = _dir.filePath(name + ".jpg");
    EXPECT_TRUE(image.save(path, "JPEG"));
    return path;
  }
  QByteArray jpeg(QColor color) {
    QFile f(pictureFile(color.name().mid(1), color));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
  }
  void storeOwn(const QString& name, int photoCount, const QString& about = {}) {
    const QByteArray avatar = jpeg(QColor("#3366cc"));
    repo().setMyProfile(Profile{.name = name, .avatar = avatar});
    const QColor colors[] = {QColor("#3366cc"), QColor("#cc6633"), QColor("#33aa66"),
                             QColor("#aa33aa")};
    QList<ProfilePhotoInput> photos;
    for (int i = 0; i < photoCount; ++i) {
      photos << ProfilePhotoInput{.path = pictureFile(QString("photo%1").arg(i), colors[i % 4]),
                                  .width = 160,
                                  .height = 120};
    }
    profiles().setMyPhotos(photos, avatar, {});
    if (!about.isEmpty()) profiles().setAbout(about, {});
    step();
  }
};

TEST_F(ProfilePages, MyProfileShowsItsRowsAndHidesThePhoneOnRequest) {
  load("/profile");
  ASSERT_TRUE(showing("profile-tab"));
  // Nothing stored yet: the calls to action in the primary colour.
  EXPECT_EQ(textOf("profile-tab-name-text"), "Add your name and photo");
  EXPECT_EQ(textOf("profile-tab-about-text"), "A few words about you");
  EXPECT_EQ(shown("profile-tab-handle")->property("text").toString(),
            "Not set — people find you by your number");
  EXPECT_EQ(textOf("profile-tab-phone-text"), "+49 1512 3456789");
  EXPECT_TRUE(
      _harness->saveCheckedPng("my_profile_empty", {"profile-tab-name", "profile-tab-phone"}));

  storeOwn("  Mira Halden ", 2, "Climbs  rocks ");
  _scope.read(profileFormServicesProvider).ownProfileSaved();
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return textOf("profile-tab-name-text") == "Mira Halden"; }));
  EXPECT_EQ(textOf("profile-tab-about-text"), "Climbs rocks");

  const QString bullet(QChar(0x2022));
  press("profile-tab-phone-toggle");
  EXPECT_EQ(textOf("profile-tab-phone-text"),
            "+49 " + bullet.repeated(4) + " " + bullet.repeated(5) + "89");
  EXPECT_TRUE(_prefs->getBool("profile_phone_hidden").value_or(false));
  EXPECT_TRUE(_harness->saveCheckedPng("my_profile_filled",
                                       {"profile-tab-photo", "profile-tab-phone-text"}));
  press("profile-tab-phone");
  EXPECT_EQ(textOf("profile-tab-phone-text"), "+49 1512 3456789");
  EXPECT_FALSE(_prefs->getBool("profile_phone_hidden").value_or(true));

  // On a very short screen the photo area keeps 96 pixels.
  _harness->window()->resize(900, 150);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("profile-tab-photo")->height() == 96; }));
  _harness->window()->resize(900, 760);

  press("profile-tab-about");
  EXPECT_EQ(location(), "/profile/edit");
  load("/profile");
  press("profile-tab-handle");
  EXPECT_EQ(location(), "/profile/handle");
}

TEST_F(ProfilePages, TheEditPageReturnsWhereItCameFrom) {
  struct Case {
    const char* from;
    const char* back;
  };
  for (const Case c : {Case{"/settings/profile", "/settings"}, Case{"/profile/edit", "/profile"}}) {
    load(c.from);
    ASSERT_TRUE(showing("profile-name")) << c.from;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("profile-photo")->isEnabled(); }));
    // Nothing is stored before the first case: its name is blank and cannot be saved.
    if (c.back == std::string("/settings")) {
      EXPECT_FALSE(shown("profile-save")->isEnabled());
    }
    shown("profile-name")->setProperty("text", QString(" Mira %1 ").arg(c.back));
    drain();
    press("profile-save");
    for (int i = 0; i < 4 && location() != c.back; ++i) step();
    EXPECT_EQ(location(), c.back) << c.from;
    EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("snack-bar-text") == "Profile saved"; }))
        << c.from;
    std::optional<Profile> own;
    repo().myProfile([&](auto r) { own = r ? *r : std::nullopt; });
    drain();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->name, QString("Mira %1").arg(c.back));
  }
  // The back button leaves without saving.
  load("/profile/edit");
  ASSERT_TRUE(showing("profile-name"));
  shown("profile-name")->setProperty("text", "Unsaved");
  drain();
  press("profile-back");
  EXPECT_EQ(location(), "/profile");
  std::optional<Profile> own;
  repo().myProfile([&](auto r) { own = r ? *r : std::nullopt; });
  drain();
  EXPECT_EQ(own->name, "Mira /profile");
}

TEST_F(ProfilePages, TheFormOffersWhatThePhotosAllow) {
  storeOwn("Mira", 2, "Climbs");
  load("/profile/edit");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* second = shown("gallery-picture-1");
    return second && second->property("showsFile").toBool();
  }));
  EXPECT_EQ(textOf("profile-name"), "Mira");
  EXPECT_EQ(textOf("profile-about"), "Climbs");
  EXPECT_EQ(
      textOf("gallery-hint"),
      "The first photo is your avatar. Press and hold a photo, then drag it to change the order; "
      "click it for more.");
  EXPECT_TRUE(_harness->saveCheckedPng(
      "profile_edit_gallery", {"profile-photo", "gallery-photo-0", "gallery-photo-1", "gallery-add",
                               "profile-name", "profile-save"}));

  // No camera but a photo: choose one or remove it.
  press("profile-photo");
  ASSERT_TRUE(sheetOpen("photo-gallery"));
  EXPECT_NE(shown("photo-remove"), nullptr);
  EXPECT_EQ(shown("photo-camera"), nullptr);
  EXPECT_TRUE(_harness->saveCheckedPng("profile_photo_source", {"photo-gallery", "photo-remove"}));
  _harness->pressKey(Qt::Key_Escape);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("photo-gallery") == nullptr; }));

  // The strip's add tile, a square like the photos, reports its press through the strip.
  QQuickItem* add = shown("gallery-add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->width(), shown("gallery-photo-0")->width());
  EXPECT_TRUE(add->isEnabled());
  QSignalSpy added(shown("gallery")->parentItem(), SIGNAL(added()));
  press("gallery-add");
  EXPECT_EQ(added.size(), 1);

  // The second of two: no move entries.
  press("gallery-photo-1");
  ASSERT_TRUE(sheetOpen("gallery-view"));
  EXPECT_NE(shown("gallery-make-avatar"), nullptr);
  EXPECT_NE(shown("gallery-delete"), nullptr);
  EXPECT_EQ(shown("gallery-move-earlier"), nullptr);
  EXPECT_EQ(shown("gallery-move-later"), nullptr);
  press("gallery-delete");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("gallery-photo-1") == nullptr; }));
  EXPECT_NE(shown("gallery-photo-0"), nullptr);

  // Line breaks never reach the about field; the limits hold as typed.
  shown("profile-about")->setProperty("text", "two\nlines");
  drain();
  EXPECT_EQ(textOf("profile-about"), "twolines");
  EXPECT_EQ(shown("profile-name")->property("maximumLength").toInt(), 40);
}

// A long press lifts a tile behind the avatar; dropped in front of the avatar it goes second.
TEST_F(ProfilePages, TilesAreReorderedByLongPressAndDrag) {
  storeOwn("Mira", 3);
  load("/profile/edit");
  ASSERT_TRUE(showing("gallery-photo-2"));
  auto idAt = [&](int i) {
    QQuickItem* picture = shown(QString("gallery-picture-%1").arg(i));
    return picture ? picture->property("photo").toMap().value("id").toString() : QString();
  };
  const QStringList before{idAt(0), idAt(1), idAt(2)};
  QQuickItem* strip = shown("gallery")->parentItem();
  QQuickWindow* window = _harness->window();
  auto centre = [&](const QString& name) {
    QQuickItem* i = shown(name);
    return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
  };
  const QPoint from = centre("gallery-photo-2");
  const QPoint to = centre("gallery-photo-0") - QPoint(30, 0);

  // The avatar does not lift, and a long press opens no menu.
  QTest::mousePress(window, Qt::LeftButton, {}, centre("gallery-photo-0"));
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return shown("gallery-press-0")->property("held").toBool(); }));
  QTest::mouseRelease(window, Qt::LeftButton, {}, centre("gallery-photo-0"));
  drain();
  EXPECT_EQ(strip->property("dragFrom").toInt(), -1);
  EXPECT_EQ(shown("gallery-view"), nullptr);

  QTest::mousePress(window, Qt::LeftButton, {}, from);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return strip->property("dragFrom").toInt() == 2; }));
  for (int k = 1; k <= 10; ++k) QTest::mouseMove(window, from + (to - from) * k / 10);
  QTest::mouseRelease(window, Qt::LeftButton, {}, to);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return idAt(1) == before[2]; }));
  EXPECT_EQ((QStringList{idAt(0), idAt(1), idAt(2)}),
            (QStringList{before[0], before[2], before[1]}));
  EXPECT_EQ(strip->property("dragFrom").toInt(), -1);
}

TEST_F(ProfilePages, SetUpLaterLeavesWithoutSaving) {
  _scope.read(profileSetupPendingProvider).set(true);
  load("/profile-setup");
  ASSERT_TRUE(showing("profile-skip"));
  EXPECT_EQ(location(), "/profile-setup");
  EXPECT_EQ(shown("profile-about"), nullptr);
  EXPECT_EQ(textOf("profile-skip"), "Later");
  EXPECT_TRUE(
      _harness->saveCheckedPng("profile_setup", {"profile-photo", "profile-name", "profile-skip"}));
  press("profile-skip");
  EXPECT_FALSE(_scope.read(profileSetupPendingProvider).value());
  EXPECT_FALSE(_prefs->contains("profile_setup_pending"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats"; }));
  std::optional<Profile> own = Profile{};
  repo().myProfile([&](auto r) { own = r ? *r : std::nullopt; });
  drain();
  EXPECT_FALSE(own.has_value());
}

// At a text scale of 1.6 the set-up page shows its texts at most a fifth larger; once "Later"
// leaves it, the chat list takes the whole scale.
TEST_F(ProfilePages, TheSetUpPageHoldsLargeTextAtAFifthLarger) {
  const auto px = [](QQuickItem* item) {
    const QFont f = item->property("font").value<QFont>();
    return f.pixelSize() > 0 ? double(f.pixelSize()) : f.pointSizeF() / 0.75;
  };
  const OrlindThemeData normal = buildOrlindTheme(Brightness::light, OrlindAccent::teal, false);
  _scope.read(settingsProvider).setTextScale(1.6);
  _scope.read(profileSetupPendingProvider).set(true);
  load("/profile-setup");
  ASSERT_TRUE(showing("profile-setup-title"));
  EXPECT_NEAR(px(shown("profile-setup-title")), normal.text[TextTheme::titleLarge].size * 1.2,
              0.01);

  press("profile-skip");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return location() == "/chats"; }));
  const QString demo = FakeMessagingRepository::kDemoUserId;
  repo().receive(demo, QStringLiteral("Hello"));
  drain();
  ASSERT_TRUE(showing("chat-title-" + demo));
  // The tile's font is rebuilt in whole pixels.
  EXPECT_NEAR(px(shown("chat-title-" + demo)), normal.tokens.listTileTitle.size * 1.6, 1.0);
}

}  // namespace
}  // namespace orlind::app::testing
