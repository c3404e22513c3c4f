// The profile form's load, save and gallery operations, on the demo
// repositories with scripted photo tools.

#include <QSignalSpy>

#include "profile_form_fixture.h"

namespace orlind::app::testing {
namespace {

using K = ProfileErrorKind;

// A failed profile load still opens the form, with the name, which comes from the messaging
// repository, but without the stored photos. The notImplemented row also switches photos off; a
// network error leaves them supported.
TEST_F(ProfileFormTest, LoadsWhatIsStored) {
  struct Case {
    const char* what;
    std::optional<QString> name;
    QStringList photoIds;
    std::optional<QByteArray> avatar;
    std::optional<ProfileError> failLoad;
    QStringList keys;
    bool photosSupported;
  };
  const Case cases[] = {
      {"nothing stored", std::nullopt, {}, std::nullopt, std::nullopt, {}, true},
      {"photos", "Mira", {"p1", "p2"}, QByteArray("av"), std::nullopt, {"p1", "p2"}, true},
      {"avatar without photos", "Mira", {}, QByteArray("av"), std::nullopt, {"avatar"}, true},
      {"profiles unreachable",
       "Mira",
       {"p1"},
       std::nullopt,
       ProfileError{K::network, ""},
       {},
       true},
      {"no photo service",
       "Mira",
       {"p1"},
       std::nullopt,
       ProfileError{K::notImplemented, ""},
       {},
       false},
  };
  for (const Case& c : cases) {
    SetUp();
    store(c.name, c.photoIds, c.avatar, "climber");
    profiles().failLoad = c.failLoad;
    ProfileFormController& f = open();
    EXPECT_TRUE(f.loaded()) << c.what;
    EXPECT_EQ(f.name(), c.name.value_or(QString())) << c.what;
    EXPECT_EQ(keys(), c.keys) << c.what;
    EXPECT_EQ(f.savedKeys(), c.keys) << c.what;
    EXPECT_EQ(f.photosSupported(), c.photosSupported) << c.what;
    // The about text belongs to the profile that failed to load, so "climber" is expected only in
    // rows without failLoad.
    EXPECT_EQ(f.about(), c.failLoad ? QString() : QString("climber")) << c.what;
    EXPECT_EQ(f.avatar(), c.failLoad ? std::nullopt : c.avatar) << c.what;
    TearDown();
  }
}

TEST_F(ProfileFormTest, ATypedNameIsNotOverwrittenByALateLoad) {
  store("Stored");
  // Built by hand because open() would settle the load before the name could be typed.
  form = std::make_unique<ProfileFormController>(services());
  form->start();
  // The load has been asked for but not answered: its "Stored" arrives in settle() and must give
  // way to the typed text.
  form->setName("Typed");
  settle();
  EXPECT_TRUE(form->loaded());
  EXPECT_EQ(form->name(), "Typed");
}

TEST_F(ProfileFormTest, FieldsKeepTheirLimits) {
  ProfileFormController& f = open();
  f.setName(QString(41, 'n'));
  EXPECT_EQ(f.name().size(), 40);
  // Typing on at the limit keeps the name, and the field reads it back to drop the rest.
  QSignalSpy names(&f, &ProfileFormController::nameChanged);
  QSignalSpy abouts(&f, &ProfileFormController::aboutChanged);
  // 42 letters are cut to the 40 already held, so the value does not change; the signal must come
  // all the same, or the field would go on showing 42.
  f.setName(QString(42, 'n'));
  EXPECT_EQ(f.name().size(), 40);
  EXPECT_EQ(names.count(), 1);
  f.setName(QString(40, 'n'));  // the same text: nothing to read back
  EXPECT_EQ(names.count(), 1);
  // The about text holds 140 characters: 141 become 140, with one signal of its own and none for
  // the name.
  f.setAbout(QString(141, 'a'));
  EXPECT_EQ(f.about().size(), 140);
  EXPECT_EQ(abouts.count(), 1);
  EXPECT_EQ(names.count(), 1);
  f.setAbout("line one\nline two");
  EXPECT_EQ(f.about(), "line oneline two");
  f.setName("   ");
  EXPECT_FALSE(f.canSave());
  f.save();
  EXPECT_FALSE(f.saving());
  settle();
  EXPECT_TRUE(messaging().saves.empty());
}

TEST_F(ProfileFormTest, SaveSendsOnlyWhatChanged) {
  store("Mira", {"p1"}, QByteArray("av"), "old");
  ProfileFormController& f = open();

  // Nothing changed: no photos, no about, the stored profile only re-read, and still saved.
  f.save();
  settle();
  EXPECT_EQ(savedCount, 1);
  EXPECT_TRUE(profiles().photoCalls.isEmpty());
  EXPECT_TRUE(profiles().abouts.isEmpty());
  EXPECT_TRUE(messaging().saves.empty());

  // The trimmed name, and the about text with its runs of blanks as one.
  f.setName("  Mira Halden  ");
  f.setAbout("  climbs   rocks ");
  f.save();
  EXPECT_TRUE(f.saving());
  settle();
  EXPECT_EQ(savedCount, 2);
  ASSERT_EQ(messaging().saves.size(), 1u);
  EXPECT_EQ(messaging().saves[0].name, "Mira Halden");
  // The profile is stored whole, so the unchanged avatar has to go along with a new name or it
  // would be lost.
  EXPECT_EQ(messaging().saves[0].avatar, QByteArray("av"));
  EXPECT_EQ(profiles().abouts, QStringList{"climbs rocks"});
  EXPECT_EQ(f.savedAbout(), "climbs rocks");
  EXPECT_FALSE(f.saving());
}

// The key "avatar" stands for a picture that exists only as avatar bytes, with no photo behind it.
// As long as the gallery is unchanged it stays that way and no photos are sent.
TEST_F(ProfileFormTest, AnAvatarWithoutPhotosBecomesTheFirstPhotoOnceTheGalleryChanges) {
  store("Mira", {}, QByteArray("av"));
  ProfileFormController& f = open();
  f.save();
  settle();
  EXPECT_TRUE(profiles().photoCalls.isEmpty());

  photos.picks.push_back(QByteArray("beach"));
  f.addPhoto();
  settle();
  ASSERT_EQ(keys(), (QStringList{"avatar", "/prepared/beach.jpg"}));
  f.save();
  EXPECT_TRUE(f.uploading());
  settle();
  ASSERT_EQ(profiles().photoCalls.size(), 1);
  const auto& sent = profiles().photoCalls[0];
  ASSERT_EQ(sent.size(), 2);
  // The avatar bytes are prepared as a square photo during the save, after "beach", which is why
  // they are the last entry in prepared. There is no "crop:" in the path because the crop page was
  // not opened.
  EXPECT_EQ(sent[0].path, "/prepared/av.sq.jpg");
  EXPECT_EQ(sent[1].path, "/prepared/beach.jpg");
  EXPECT_EQ(photos.prepared.back(), (std::pair{QByteArray("av"), true}));
  EXPECT_EQ(profiles().avatarCalls[0], QByteArray("av"));
  EXPECT_FALSE(f.uploading());
  EXPECT_EQ(savedCount, 2);
}

TEST_F(ProfileFormTest, FirstSaveWithoutAnOwnProfileSavesTheNameBeforeThePhotos) {
  ProfileFormController& f = open();
  photos.picks.push_back(QByteArray("me"));
  // With no camera and no photo to remove there is nothing to ask, so the queued pick is used at
  // once.
  f.newAvatar();
  settle();
  ASSERT_EQ(keys(), QStringList{"/prepared/crop:me.sq.jpg"});
  f.setName("Mira");
  f.save();
  settle();
  ASSERT_EQ(messaging().saves.size(), 2u);
  // No profile exists yet, so the name goes first, without an avatar; the photo call follows, and
  // the second save adds the avatar it yielded.
  EXPECT_EQ(messaging().saves[0], (Profile{.name = "Mira", .avatar = std::nullopt}));
  EXPECT_EQ(profiles().photoCalls.size(), 1);
  // The service's copy of the avatar is what the name-and-avatar path saves.
  EXPECT_EQ(messaging().saves[1],
            (Profile{.name = "Mira", .avatar = QByteArray("avatar:crop:me")}));
  EXPECT_EQ(f.savedKeys(), keys());
  EXPECT_EQ(savedCount, 1);
}

TEST_F(ProfileFormTest, WithoutAPhotoServiceTheNameAndAvatarAreStillSaved) {
  store("Mira", {"p1"}, QByteArray("av"));
  ProfileFormController& f = open();
  f.deletePhoto(0);
  f.setAbout("new words");
  // Set after open(), so the photos were supported at load and the form learns otherwise from the
  // save. It is not shown as an error: the about text is skipped, and the name and avatar go
  // through the messaging repository.
  profiles().failPhotos = ProfileError{K::notImplemented, ""};
  f.save();
  settle();
  EXPECT_FALSE(f.photosSupported());
  EXPECT_EQ(savedCount, 1);
  EXPECT_TRUE(profiles().abouts.isEmpty());
  ASSERT_EQ(messaging().saves.size(), 1u);
  EXPECT_EQ(messaging().saves[0].avatar, std::nullopt);
  EXPECT_EQ(f.errorKey(), "");
}

TEST_F(ProfileFormTest, AFailedSaveShowsOneLineAndKeepsTheChanges) {
  struct Case {
    const char* what;
    std::optional<ProfileError> photos, about;
    bool messagingFails;
    const char* line;
  };
  const Case cases[] = {
      {"offline", ProfileError{K::network, ""}, std::nullopt, false, "profileOffline"},
      {"rejected", ProfileError{K::invalid, "too big"}, std::nullopt, false,
       "profilePhotoRejected"},
      {"about refused", std::nullopt, ProfileError{K::notFound, ""}, false, "profilePhotoRejected"},
      {"name not stored", std::nullopt, std::nullopt, true, "errServer"},
  };
  for (const Case& c : cases) {
    SetUp();
    store("Mira", {"p1", "p2"}, QByteArray("av"));
    ProfileFormController& f = open();
    // This leaves the order p1, p2, so the next line deletes p2.
    f.move(1, 1);
    f.deletePhoto(1);
    f.setAbout("changed");
    // Gallery, about text and name are all changed, so each row's failing call is one the save
    // really needs.
    profiles().failPhotos = c.photos;
    profiles().failAbout = c.about;
    messaging().failSave = c.messagingFails;
    f.setName("Mira H");
    f.save();
    settle();
    EXPECT_EQ(f.errorKey(), c.line) << c.what;
    EXPECT_EQ(savedCount, 0) << c.what;
    EXPECT_FALSE(f.saving()) << c.what;
    EXPECT_FALSE(f.uploading()) << c.what;
    EXPECT_EQ(keys(), QStringList{"p1"}) << c.what;
    EXPECT_EQ(f.about(), "changed") << c.what;
    // The saved keys stay as loaded in the last two rows as well, where the photo call itself is
    // not the one that fails.
    EXPECT_EQ(f.savedKeys(), (QStringList{"p1", "p2"})) << c.what;
    TearDown();
  }
}

TEST_F(ProfileFormTest, ClosingDuringASaveChangesNothingAndReportsNothing) {
  store("Mira", {"p1"}, QByteArray("av"));
  ProfileFormController& f = open();
  photos.picks.push_back(QByteArray("new"));
  f.addPhoto();
  settle();
  f.save();
  form.reset();  // the page closes before any reply
  settle();
  EXPECT_EQ(savedCount, 0);
  EXPECT_TRUE(messaging().saves.empty());
  // A save under way may still read its files: they stay.
  EXPECT_TRUE(photos.discarded.isEmpty());

  // Otherwise the files this form prepared go with it.
  open();
  // The same repositories and tools serve this second form; it has p1, so the added photo is not
  // cropped and its file is later.jpg.
  photos.picks.push_back(QByteArray("later"));
  form->addPhoto();
  settle();
  form.reset();
  // Discarding happens during the reset itself, without settle(). The file new.jpg is not in the
  // list: it belonged to the first form.
  EXPECT_EQ(photos.discarded, QStringList{"/prepared/later.jpg"});
}

// A pair in asked means camera offered and removal offered. Without either, the library is the one
// possible answer, so the picker opens with no question.
TEST_F(ProfileFormTest, PictureSourceIsAskedOnlyWhenThereIsAChoice) {
  struct Case {
    const char* what;
    bool camera;
    QStringList photoIds;
    std::vector<std::pair<bool, bool>> asked;
  };
  const Case cases[] = {
      {"no camera, no photo: the library at once", false, {}, {}},
      {"no camera, a photo", false, {"p1"}, {{false, true}}},
      {"a camera, no photo", true, {}, {{true, false}}},
  };
  for (const Case& c : cases) {
    SetUp();
    photos.camera = c.camera;
    store("Mira", c.photoIds,
          c.photoIds.isEmpty() ? std::nullopt : std::optional(QByteArray("av")));
    ProfileFormController& f = open();
    photos.picks.push_back(QByteArray("pic"));
    f.newAvatar();
    settle();
    EXPECT_EQ(asked, c.asked) << c.what;
    if (asked.empty()) {
      EXPECT_EQ(photos.pickedCamera, std::vector<bool>{false}) << c.what;
      EXPECT_EQ(keys().value(0), "/prepared/crop:pic.sq.jpg") << c.what;
    }
    TearDown();
  }
}

TEST_F(ProfileFormTest, NewAvatarGoesFirstThroughTheCropPage) {
  store("Mira", {"p1", "p2"}, QByteArray("av"));
  photos.camera = true;
  ProfileFormController& f = open();
  photos.picks.push_back(QByteArray("selfie"));
  f.newAvatar();
  f.chooseSource("camera");
  settle();
  EXPECT_EQ(photos.pickedCamera, std::vector<bool>{true});
  EXPECT_EQ(photos.cropped, QList<QByteArray>{"selfie"});
  EXPECT_EQ(keys(), (QStringList{"/prepared/crop:selfie.sq.jpg", "p1", "p2"}));
  EXPECT_EQ(f.avatar(), QByteArray("avatar:crop:selfie"));

  // Cancelling the sheet, the picker or the crop page leaves the gallery.
  f.newAvatar();
  // An empty choice is a dismissed sheet: the picker does not open, so the empty pick queued next
  // is left for the following round.
  f.chooseSource("");
  photos.picks.push_back(std::optional<QByteArray>());
  f.newAvatar();
  f.chooseSource("library");
  settle();
  photos.cancelCrop = true;
  photos.picks.push_back(QByteArray("other"));
  f.newAvatar();
  f.chooseSource("library");
  settle();
  EXPECT_EQ(keys().size(), 3);

  // A picture that is no image: one line, nothing changed.
  photos.picks.push_back(std::unexpected(PhotoStepError{.text = "not a picture"}));
  f.newAvatar();
  f.chooseSource("library");
  settle();
  EXPECT_EQ(f.errorKey(), "photoFailed");
  EXPECT_EQ(keys().size(), 3);
}

TEST_F(ProfileFormTest, AFullGalleryRefusesNewPhotos) {
  QStringList ten;
  for (int i = 0; i < 10; ++i) ten << QString("p%1").arg(i);
  store("Mira", ten, QByteArray("av"));
  photos.camera = true;
  ProfileFormController& f = open();
  // The limit is ten and is checked before the source question, which a camera and a stored photo
  // would otherwise bring up.
  f.newAvatar();
  EXPECT_EQ(f.errorKey(), "profilePhotosFull");
  EXPECT_TRUE(asked.empty());
  f.addPhoto();
  settle();
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(f.count(), 10);
}

TEST_F(ProfileFormTest, AddingPhotos) {
  ProfileFormController& f = open();
  // The first photo is always cropped.
  photos.picks.push_back(QByteArray("first"));
  f.addPhoto();
  settle();
  EXPECT_EQ(photos.cropped, QList<QByteArray>{"first"});
  photos.picks.push_back(QByteArray("second"));
  f.addPhoto();
  settle();
  EXPECT_EQ(keys(), (QStringList{"/prepared/crop:first.sq.jpg", "/prepared/second.jpg"}));
  EXPECT_EQ(photos.prepared.back(), (std::pair{QByteArray("second"), false}));
  EXPECT_EQ(photos.cropped.size(), 1);
}

TEST_F(ProfileFormTest, MakeAvatarAndDeleteRebuildTheGallery) {
  store("Mira", {"a", "b", "c", "d"}, QByteArray("av"));
  ProfileFormController& f = open();

  // Photo c is read from its path, cropped and prepared, and the new file takes the first place; c
  // leaves its old one, so the count stays four.
  f.makeAvatar(2);
  settle();
  EXPECT_EQ(photos.cropped, QList<QByteArray>{"file:/p/c"});
  EXPECT_EQ(keys(), (QStringList{"/prepared/crop:file:/p/c.sq.jpg", "a", "b", "d"}));

  // Deleting the avatar crops the next photo; cancelling keeps everything.
  photos.cancelCrop = true;
  // Photo a has to be cropped before it can become the avatar. The old avatar goes only when that
  // succeeds, so a cancel leaves all four photos.
  f.deletePhoto(0);
  settle();
  EXPECT_EQ(photos.cropped.back(), "file:/p/a");
  EXPECT_EQ(keys().size(), 4);
  photos.cancelCrop = false;
  f.deletePhoto(0);
  settle();
  EXPECT_EQ(keys(), (QStringList{"/prepared/crop:file:/p/a.sq.jpg", "b", "d"}));

  // Any other photo goes at once; the last one too, which empties the gallery.
  f.deletePhoto(2);
  // Deleting from the end keeps the remaining indexes right. The last call leaves no photo to take
  // over, so nothing is cropped and no settle() is needed.
  f.deletePhoto(1);
  f.deletePhoto(0);
  EXPECT_TRUE(keys().isEmpty());
  EXPECT_EQ(f.avatar(), std::nullopt);
}

TEST_F(ProfileFormTest, RemovingFromTheSourceSheetDeletesTheAvatar) {
  store("Mira", {"a", "b", "c"}, QByteArray("av"));
  ProfileFormController& f = open();
  f.newAvatar();
  ASSERT_EQ(asked.size(), 1u);
  f.chooseSource("remove");
  settle();
  EXPECT_TRUE(photos.pickedCamera.empty());
  EXPECT_EQ(keys(), (QStringList{"/prepared/crop:file:/p/b.sq.jpg", "c"}));
}

TEST_F(ProfileFormTest, AStoredPhotoThatCannotBeFetched) {
  store("Mira", {"a", "b"}, QByteArray("av"));
  // Without a path, photo b has to be fetched before it can be cropped, which is where failFetch
  // applies.
  profiles().profiles[QString()].photos[1].path.reset();
  ProfileFormController& f = open();
  profiles().failFetch = ProfileError{K::network, ""};
  f.makeAvatar(1);
  settle();
  EXPECT_EQ(f.errorKey(), "profileOffline");
  profiles().failFetch = ProfileError{K::notFound, ""};
  // Deleting the avatar needs b as the next one, so it runs into the same fetch. A network error
  // reads as offline, a missing photo as a failed picture.
  f.deletePhoto(0);
  settle();
  EXPECT_EQ(f.errorKey(), "photoFailed");
  EXPECT_EQ(keys(), (QStringList{"a", "b"}));
}

TEST_F(ProfileFormTest, MenuMovesAndDrags) {
  store("Mira", {"a", "b", "c", "d"}, QByteArray("av"));
  ProfileFormController& f = open();
  std::vector<QStringList> menus;
  QObject::connect(&f, &ProfileFormController::menuAsked,
                   [&](int, const QStringList& entries) { menus.push_back(entries); });
  f.photoActions(2);
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(menus[0], (QStringList{"view", "avatar", "earlier", "later", "delete"}));
  // The choice applies to the index last given to photoActions(): c at 2 changes places with d.
  f.chooseAction("later");
  EXPECT_EQ(keys(), (QStringList{"a", "b", "d", "c"}));
  f.photoActions(2);
  f.chooseAction("earlier");
  EXPECT_EQ(keys(), (QStringList{"a", "d", "b", "c"}));
  int viewed = -1;
  QObject::connect(&f, &ProfileFormController::viewAsked, [&](int i) { viewed = i; });
  f.photoActions(3);
  f.chooseAction("view");
  EXPECT_EQ(viewed, 3);
  f.photoActions(1);
  f.chooseAction("");  // dismissed
  EXPECT_EQ(keys(), (QStringList{"a", "d", "b", "c"}));

  // The last tile dropped onto the first place goes second; the avatar never moves.
  f.dragged(3, 0);
  EXPECT_EQ(keys(), (QStringList{"a", "c", "d", "b"}));
  EXPECT_FALSE(f.draggable(0));
  f.dragged(0, 3);
  EXPECT_EQ(keys().first(), "a");
  settings().setSimpleMode(true);
  EXPECT_FALSE(f.draggable(1));
  // dragged() checks for simple mode itself, so a drop that still arrives is ignored even though
  // draggable() already said no.
  f.dragged(3, 1);
  EXPECT_EQ(keys(), (QStringList{"a", "c", "d", "b"}));
}

TEST_F(ProfileFormTest, WithoutAPhotoServiceANewAvatarReplacesTheOldOne) {
  store("Mira", {"a"}, QByteArray("av"));
  // With the profile load failing, "a" is unknown to the form; the gallery is made from the avatar
  // in the messaging profile, under the key "avatar".
  profiles().failLoad = ProfileError{K::notImplemented, ""};
  messaging().own = Profile{.name = "Mira", .avatar = QByteArray("av")};
  ProfileFormController& f = open();
  EXPECT_EQ(keys(), QStringList{"avatar"});
  photos.picks.push_back(QByteArray("new"));
  f.newAvatar();
  f.chooseSource("library");
  settle();
  EXPECT_EQ(keys(), QStringList{"/prepared/crop:new.sq.jpg"});
  f.save();
  settle();
  // The form remembers from the load that photos are not supported, so the save skips the photo
  // call and stores the avatar with the name.
  EXPECT_TRUE(profiles().photoCalls.isEmpty());
  ASSERT_EQ(messaging().saves.size(), 1u);
  EXPECT_EQ(messaging().saves[0].avatar, QByteArray("avatar:crop:new"));
}

}  // namespace
}  // namespace orlind::app::testing
