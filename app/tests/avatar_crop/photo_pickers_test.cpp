// The group-photo picker and the peer pictures on the avatar source, the
// photo-source sheet and the crop page, over the signed-in root view.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJSEngine>
#include <QQmlEngine>

#include "harness/temporary_home.h"
#include "data/messaging/chat_state.h"
#include "features/profile/avatar_crop_host.h"
#include "features/profile/avatar_tools.h"
#include "features/profile/group_photo_picker.h"
#include "features/profile/image_picker.h"
#include "features/profile/peer_photo.h"
#include "features/profile/profile_photo_view.h"
#include "groups/group_root_view.h"
#include "profile_photos/photo_fixtures.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::drain;
using Choice = std::optional<GroupPhotoChoice>;

// Encoded once and shared by the tests. Its short side, 1200, is well above 512, so an untouched
// crop is scaled down to exactly 512 x 512.
const QByteArray& picture() {
  static const QByteArray bytes = testing::encoded(testing::gradient(1600, 1200), "jpeg");
  return bytes;
}

// A demo repository that records the person's pictures for contacts and may refuse them.
class PictureRepo : public FakeMessagingRepository {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  // Stays in force until it is cleared, and refuses removals as well as new pictures.
  bool failPicture = false;
  // One entry per call in call order, refused calls included; an empty optional is a removal.
  std::vector<std::optional<QByteArray>> pictures;
  // The call is recorded before the refusal is considered, so a test can see an attempt that
  // failed. A refused call answers at once and does not reach the base class, which leaves the
  // stored picture as it was.
  void setPeerAvatar(const QString& peer, const std::optional<QByteArray>& jpeg,
                     DoneReply done) override {
    pictures.push_back(jpeg);
    if (failPicture) return done(std::unexpected(MessagingError::badState("offline")));
    FakeMessagingRepository::setPeerAvatar(peer, jpeg, std::move(done));
  }
  std::vector<GroupUpdate> updates;
  // Records the update and then passes it on, so that pages see the group really change.
  void updateGroup(const QString& chatId, const GroupUpdate& u, DoneReply done) override {
    updates.push_back(u);
    FakeMessagingRepository::updateGroup(chatId, u, std::move(done));
  }
};

// An avatar source that answers every pick with a given result.
class ScriptedSource : public AvatarSource {
 public:
  // The default is a success holding nothing, the same result as a cancelled pick; an error has to
  // be assigned explicitly.
  PhotoResult<std::optional<QByteArray>> answer = std::optional<QByteArray>();
  // Replies before pick returns and ignores the camera flag, the crop step and the context object,
  // so neither the sheet nor the crop page appears.
  void pick(bool, CropStep, QObject*, PhotoReply<std::optional<QByteArray>> done) override {
    done(answer);
  }
  bool hasCamera() const override { return false; }
};

class PhotoPickers : public testing::GroupRootView<PictureRepo> {
 protected:
  // Registers the fixed picker before the first read of its provider and loads it with a picture
  // at once, so a test that sets nothing else gets a valid pick.
  QString prepare() override {
    _scope.overrideWith<ImagePicker>(
        imagePickerProvider, [](ProviderScope&) { return std::make_unique<FixedImagePicker>(); });
    picker().answerWithBytes(picture());
    return {};
  }
  // The cast holds because prepare registers a FixedImagePicker for this provider; a test that
  // overrides it with another type must not call this.
  FixedImagePicker& picker() {
    return static_cast<FixedImagePicker&>(_scope.read(imagePickerProvider));
  }
  AvatarCropHost& host() { return _scope.read(avatarCropHostProvider); }
  // Swaps in a scripted source; nothing has read the real one yet.
  ScriptedSource& scripted() {
    _scope.overrideWith<AvatarSource>(
        avatarSourceProvider, [](ProviderScope&) { return std::make_unique<ScriptedSource>(); });
    return static_cast<ScriptedSource&>(_scope.read(avatarSourceProvider));
  }
  // Starts a pick; its answer is appended to `_picks`.
  void pickGroup(bool allowRemove) {
    pickGroupPhoto(_scope, &_screen, allowRemove,
                   [this](PhotoResult<Choice> r) { _picks.push_back(std::move(r)); });
  }
  // The answer of the n-th pick, once it came; an error fails the test.
  Choice picked(size_t n) {
    EXPECT_TRUE(QmlHarness::waitFor([&] { return _picks.size() >= n; }, std::chrono::seconds(60)));
    // The expectation above does not stop the function, so the size is checked again before
    // indexing.
    if (_picks.size() < n || !_picks[n - 1]) {
      ADD_FAILURE() << "no answer for pick " << n;
      return std::nullopt;
    }
    return *_picks[n - 1];
  }
  // Waits for the button to be enabled, which happens only once the picture is decoded, and clicks
  // it. It does not wait for the render, so callers must still wait for the result. It returns
  // false instead of asserting, so the caller's ASSERT_TRUE ends the test.
  bool cropDone() {
    if (!QmlHarness::waitFor(
            [&] {
              QQuickItem* d = shown("avatar-crop-done");
              return d && d->isEnabled();
            },
            std::chrono::seconds(60))) {
      return false;
    }
    clickWhenStill("avatar-crop-done");
    return true;
  }
  // Watches the caller's slot by reference. A slot used before must be reset before the next call,
  // or the old answer ends the wait at once.
  template <class T>
  bool arrives(const std::optional<T>& slot) {
    return QmlHarness::waitFor([&] { return slot.has_value(); }, std::chrono::seconds(60));
  }
  // Refreshes the list and lets the app step before looking up, so the summary reflects the
  // repository's present state. Call it again after each change rather than keeping an earlier
  // pointer.
  const ChatSummary* chat(const QString& id) {
    auto& list = _scope.read(chatListProvider);
    list.refresh();
    step();
    return list.find(id);
  }
  // A one-to-one chat with Anna.
  void chatWithAnna() {
    // Id and time come from the repository's own counters, so the seeded message fits its
    // sequence. The chat has to exist for the list to have a row that can carry the picture.
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.text = "hello";
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Delivered;
    repo().seedMessages(testing::kAnnaId, {m});
    drain();
  }

  QObject _screen;
  // Kept in the order of the answers, which matches the order of the picks here because a newer
  // pick ends the older one first.
  std::vector<PhotoResult<Choice>> _picks;
};

// The profile photo's picker opens in the person's pictures where they exist, else the home
// folder, as the attach picker does; never the folder the program was started in.
TEST(DesktopPhotoPicker, OpensInThePersonsPicturesNotTheWorkingFolder) {
  const orlind::testing::TemporaryHome home;
  // The canonical form is compared because a temporary directory may be reached through a symbolic
  // link.
  const QString homeDir = home.canonical();
  orlind::testing::QmlHarness harness;
  ASSERT_TRUE(harness.loadText("import QtQuick\nItem { width: 200; height: 200 }"));
  // Each call builds a new picker, so no folder can be carried over from the previous pick.
  // Without a dialog the path is empty, and the comparisons below fail instead of dereferencing
  // null.
  const auto folderOfNextPick = [&] {
    DesktopImagePicker picker;
    picker.pick({}, harness.root(), [](auto) {});
    QObject* dialog = picker.findChild<QObject*>();
    const QString folder =
        dialog ? dialog->property("currentFolder").toUrl().toLocalFile() : QString();
    if (dialog) QMetaObject::invokeMethod(dialog, "close");
    return QFileInfo(folder).canonicalFilePath();
  };
  EXPECT_EQ(folderOfNextPick(), homeDir);
  ASSERT_TRUE(QDir(home.path()).mkpath("Pictures"));
  // Same home, but the folder now exists, so the choice must be made at each pick and not once for
  // the program.
  EXPECT_EQ(folderOfNextPick(), homeDir + "/Pictures");
  EXPECT_NE(folderOfNextPick(), QDir::current().canonicalPath());
}

TEST(GroupPhotoSheet, RowsFollowTheCameraAndTheRemoveChoice) {
  // An empty key list is how the function says that no sheet is needed. As soon as there is a
  // camera or a picture to remove, the gallery row appears with it.
  const struct {
    bool camera, remove;
    QStringList keys;
  } cases[] = {
      {false, false, {}},  // no sheet: straight to the library
      {true, false, {"group-photo-camera", "group-photo-gallery"}},
      {false, true, {"group-photo-gallery", "group-photo-remove"}},
      {true, true, {"group-photo-camera", "group-photo-gallery", "group-photo-remove"}},
  };
  for (const auto& c : cases) {
    QStringList keys;
    for (const GroupPhotoSheetRow& r : groupPhotoSheetRows(c.camera, c.remove)) keys << r.key;
    EXPECT_EQ(keys, c.keys) << c.camera << c.remove;
  }
  const auto all = groupPhotoSheetRows(true, true);
  EXPECT_EQ(all[0].textKey, "photoCamera");
  EXPECT_EQ(all[1].textKey, "photoGallery");
  EXPECT_EQ(all[2].textKey, "photoRemove");
}

// Removing follows whether a picture of one's own is stored. Setting is refused only while a
// picture is shown that is not one's own, so the last row, with an own picture stored but another
// one shown, allows removal alone.
TEST(PeerPhotoOptions, OnlyAPictureOfTheirOwnStopsSettingOne) {
  // The table distinguishes only a present picture from a missing or empty one, so three bytes are
  // enough.
  const QByteArray jpeg("\xff\xd8\xff", 3);
  const struct {
    bool own;
    // An empty array counts as no picture, just like an empty optional.
    std::optional<QByteArray> shown;
    bool shownIsOwn;
    PeerPhotoOptions expected;
  } cases[] = {
      {false, jpeg, false, {.remove = false, .set = false}},  // the contact's own photo
      {false, std::nullopt, false, {.remove = false, .set = true}},
      {false, QByteArray(), false, {.remove = false, .set = true}},
      {true, jpeg, true, {.remove = true, .set = true}},
      {true, jpeg, false, {.remove = true, .set = false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(peerPhotoOptions(c.own, c.shown, c.shownIsOwn), c.expected) << c.own << c.shownIsOwn;
  }
}

TEST_F(PhotoPickers, TheGroupPickerGoesStraightToTheLibraryOrAsksOnItsSheet) {
  load("/chats");
  // Neither camera nor removal on offer: no sheet; the crop page at 512 pixels, then the avatar.
  pickGroup(false);
  ASSERT_TRUE(cropDone());
  EXPECT_FALSE(shown("photo-source-sheet"));
  const Choice first = picked(1);
  ASSERT_TRUE(first && first->photo);
  EXPECT_FALSE(first->remove);
  // The crop page hands over a PNG, but the choice carries a JPEG, so this also covers the
  // re-encoding step after the crop.
  EXPECT_EQ(jpegSize(*first->photo), QSize(512, 512));
  EXPECT_LE(first->photo->size(), kAvatarMaxBytes);
  // Each trip to the library or camera adds one request, so the count shows whether the image
  // picker was really opened.
  ASSERT_EQ(picker().requests().size(), 1);
  EXPECT_FALSE(picker().requests()[0].camera);

  // With removal on offer the sheet asks first: the library, or removing.
  pickGroup(true);
  ASSERT_TRUE(showing("group-photo-remove"));
  EXPECT_FALSE(shown("group-photo-camera"));
  clickWhenStill("group-photo-gallery");
  ASSERT_TRUE(cropDone());
  EXPECT_TRUE(picked(2) && picked(2)->photo);
  pickGroup(true);
  clickWhenStill("group-photo-remove");
  EXPECT_EQ(picked(3), Choice(GroupPhotoChoice{.remove = true}));
  // Still the two library picks from before; the removal was answered by the sheet alone.
  EXPECT_EQ(picker().requests().size(), 2) << "removing picks nothing";

  // A picker with a camera offers it; the camera's picture cancelled on the crop page is none.
  picker().setCamera(true);
  pickGroup(false);
  ASSERT_TRUE(showing("group-photo-camera"));
  EXPECT_FALSE(shown("group-photo-remove"));
  clickWhenStill("group-photo-camera");
  ASSERT_TRUE(showing("avatar-crop-cancel"));
  ASSERT_EQ(picker().requests().size(), 3);
  EXPECT_TRUE(picker().requests()[2].camera);
  clickWhenStill("avatar-crop-cancel");
  // An empty choice, not an error: backing out on the crop page is a normal end of a pick.
  EXPECT_EQ(picked(4), Choice());

  // A dismissed sheet and a cancelled picker are none too.
  pickGroup(true);
  pickGroup(true);  // a newer sheet dismisses the one open
  // Pick 5 is answered while pick 6 still has its sheet open, so the two are told apart by
  // position.
  EXPECT_EQ(picked(5), Choice());
  // Waits until the bottom edge of the last row lies inside the window, that is, until the sheet
  // has slid in; otherwise the screenshot could catch it halfway.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    QQuickItem* row = shown("group-photo-remove");
    return row && row->mapToScene(QPointF(0, row->height())).y() <= _harness->window()->height();
  }));
  EXPECT_TRUE(_harness->saveCheckedPng("photo_source_sheet",
                                       {"group-photo-camera", "group-photo-gallery"}));
  // An empty key stands for dismissing the sheet. The serial names the sheet meant, so it must be
  // read while that sheet is open.
  host().sheetChosen(host().sheetSerial(), "");
  EXPECT_EQ(picked(6), Choice());
  // With the camera off and no removal on offer there is no sheet again, so the cancel comes from
  // the image picker itself and the crop page must not open.
  picker().setCamera(false);
  picker().answerCancel();
  pickGroup(false);
  EXPECT_EQ(picked(7), Choice());
  EXPECT_FALSE(shown("avatar-crop-page"));
}

TEST_F(PhotoPickers, APeerPictureIsStoredShownAndRemovedFromTheChatMenu) {
  chatWithAnna();
  UserProfileEntry& profile = _scope.read(userProfileProvider).watch(testing::kAnnaId);
  // Lets the first load of the profile finish before the counter is connected, so that reloads
  // counts only what the new picture causes.
  step();
  int reloads = 0;
  QObject::connect(&profile, &UserProfileEntry::changed, [&] { ++reloads; });
  load("/chats/" + testing::kAnnaId);
  clickWhenStill("chat-menu");
  clickWhenStill("chat-set-photo");
  ASSERT_TRUE(cropDone());
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return !repo().pictures.empty(); }, std::chrono::seconds(60)));
  step();
  // The outer check rules out a removal: the first recorded call must carry bytes.
  ASSERT_TRUE(repo().pictures[0]);
  EXPECT_EQ(jpegSize(*repo().pictures[0]), QSize(512, 512));
  const ChatSummary* s = chat(testing::kAnnaId);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->customAvatar);
  EXPECT_EQ(s->avatar, repo().pictures[0]);
  EXPECT_GT(reloads, 0) << "the contact's profile reloads";
  // The contact list holds its own copy of the picture, so it has to be brought up to date
  // separately from the chat list.
  const auto& contacts = _scope.read(contactsProvider).state();
  ASSERT_TRUE(contacts.hasValue());
  const auto anna = std::find_if(contacts.value->begin(), contacts.value->end(),
                                 [](const Contact& c) { return c.userId == testing::kAnnaId; });
  ASSERT_NE(anna, contacts.value->end());
  EXPECT_EQ(anna->avatar, repo().pictures[0]);

  // Now the menu offers changing and removing it.
  clickWhenStill("chat-menu");
  ASSERT_TRUE(showing("chat-remove-photo"));
  EXPECT_TRUE(
      _harness->saveCheckedPng("chat_menu_own_picture", {"chat-set-photo", "chat-remove-photo"}));
  clickWhenStill("chat-remove-photo");
  step();
  ASSERT_EQ(repo().pictures.size(), 2u);
  // A removal reaches the repository as a call with an empty optional, not as empty bytes.
  EXPECT_FALSE(repo().pictures[1]);
  EXPECT_FALSE(chat(testing::kAnnaId)->customAvatar);
}

TEST_F(PhotoPickers, PeerPictureFailuresSayWhatHappenedAndStoreNothing) {
  chatWithAnna();
  load("/chats");
  std::optional<PeerPhotoOutcome> got;
  // The slot is cleared before each pick; without that, arrives would accept the previous outcome
  // and the later cases would prove nothing.
  auto pick = [&] {
    got.reset();
    pickPeerPhoto(_scope, &_screen, testing::kAnnaId, [&](PeerPhotoOutcome o) { got = o; });
  };
  // Cancelled on the crop page: no snack.
  pick();
  ASSERT_TRUE(showing("avatar-crop-cancel"));
  clickWhenStill("avatar-crop-cancel");
  ASSERT_TRUE(arrives(got));
  // A default outcome means nothing stored and nothing to say: the person cancelled and needs no
  // message.
  EXPECT_EQ(*got, PeerPhotoOutcome{});

  // A file that is no picture: the crop page says so and only cancels.
  picker().answerWithBytes("no picture at all");
  pick();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("avatar-crop-failed") != nullptr; },
                                  std::chrono::seconds(60)));
  EXPECT_EQ(textOf("avatar-crop-failed"), "This file is not a picture. Choose a photo.");
  clickWhenStill("avatar-crop-cancel");
  ASSERT_TRUE(arrives(got));
  EXPECT_EQ(*got, PeerPhotoOutcome{});

  // The core refuses the picture.
  picker().answerWithBytes(picture());
  // Left on to the end of the test, which is why the removal at the bottom is refused too.
  repo().failPicture = true;
  pick();
  ASSERT_TRUE(cropDone());
  ASSERT_TRUE(arrives(got));
  EXPECT_EQ(*got, PeerPhotoOutcome{.snack = "errServer"});
  EXPECT_FALSE(chat(testing::kAnnaId)->customAvatar);

  // The source's own errors, and a removal the core refuses.
  ScriptedSource& source = scripted();
  // Only the error for a file that is no image has its own message; another failure, such as a
  // full disk, falls back to the general one.
  const struct {
    PhotoError error;
    QString snack;
  } errors[] = {{PhotoError::notAnImage(), "photoFailed"},
                {PhotoError::failure("disk full"), "errServer"}};
  for (const auto& e : errors) {
    source.answer = std::unexpected(e.error);
    pick();
    ASSERT_TRUE(arrives(got));
    EXPECT_EQ(*got, PeerPhotoOutcome{.snack = e.snack}) << e.error.message.toStdString();
  }
  std::optional<PeerPhotoOutcome> removed;
  removePeerPhoto(_scope, &_screen, testing::kAnnaId, [&](PeerPhotoOutcome o) { removed = o; });
  ASSERT_TRUE(arrives(removed));
  EXPECT_EQ(*removed, PeerPhotoOutcome{.snack = "errServer"});
}

TEST_F(PhotoPickers, RemovingAPictureThatIsNotThereStillAsksAndRefreshes) {
  chatWithAnna();
  load("/chats");
  auto& list = _scope.read(chatListProvider);
  step();
  // Read after a step, so loads begun by opening the page are already counted and the final
  // comparison sees only the refresh after the removal.
  const int loads = list.loadsStarted();
  std::optional<PeerPhotoOutcome> removed;
  removePeerPhoto(_scope, &_screen, testing::kAnnaId, [&](PeerPhotoOutcome o) { removed = o; });
  ASSERT_TRUE(arrives(removed));
  // Here stored means that the repository accepted the change, and that holds for a removal even
  // when there was no picture before.
  EXPECT_EQ(*removed, PeerPhotoOutcome{.stored = true});
  EXPECT_EQ(repo().pictures, (std::vector<std::optional<QByteArray>>{std::nullopt}));
  EXPECT_GT(list.loadsStarted(), loads);
}

TEST_F(PhotoPickers, TheGroupInfoPagePicksCropsAndRemovesItsPhoto) {
  const QString id = groupWith({testing::kAnnaId});
  // The id is percent-encoded because it becomes one segment of the route; a slash in it would
  // otherwise split the path.
  load("/chats/" + QUrl::toPercentEncoding(id) + "/info");
  // The group has no photo and the picker no camera, so this click leads straight to the crop
  // page.
  clickWhenStill("group-info-photo");
  ASSERT_TRUE(cropDone());
  ASSERT_TRUE(
      QmlHarness::waitFor([&] { return !repo().updates.empty(); }, std::chrono::seconds(60)));
  step();
  ASSERT_TRUE(repo().updates[0].avatar);
  EXPECT_EQ(jpegSize(*repo().updates[0].avatar), QSize(512, 512));
  // With a photo the page offers removing it on the sheet.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    // Steps inside the poll, because the page receives the new photo through the app's own
    // updates. Clicking earlier would find a page without a photo and open the library instead of
    // the sheet.
    step();
    QQuickItem* button = shown("group-info-photo");
    return button && !button->property("groupPhoto").toString().isEmpty();
  }));
  clickWhenStill("group-info-photo");
  clickWhenStill("group-photo-remove");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return repo().updates.size() == 2; }));
  EXPECT_TRUE(repo().updates[1].removeAvatar);
}

TEST_F(PhotoPickers, TheNewGroupPageTakesACroppedPhotoAndDropsIt) {
  load("/chats/new/group");
  clickWhenStill("group-pick-" + testing::kAnnaId);
  clickWhenStill("group-next");
  ASSERT_TRUE(showing("group-name"));
  // Finds the item afresh on each call and dereferences it unchecked, so it may be used only once
  // the name page is up, as the wait above ensures.
  auto photo = [&] { return shown("group-photo")->property("groupPhoto").toString(); };
  clickWhenStill("group-photo");
  ASSERT_TRUE(cropDone());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !photo().isEmpty(); }, std::chrono::seconds(60)));
  // The same button now opens the sheet, since the page holds a photo that can be removed.
  clickWhenStill("group-photo");
  clickWhenStill("group-photo-remove");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return photo().isEmpty(); }));
}

TEST_F(PhotoPickers, PagesAskByChatIdAndAreToldTheResult) {
  chatWithAnna();
  load("/chats");
  QQmlEngine& engine = *_harness->window()->engine();
  QJSValue seen = engine.newArray();
  // The script finds the array by its global name, while the C++ value refers to the same object,
  // so entries pushed by the callback are visible here.
  engine.globalObject().setProperty("seen", seen);
  const QJSValue told =
      engine.evaluate("(function (stored, snack) { seen.push([stored, snack]) })");
  PeerPhotos& photos = _scope.read(peerPhotoProvider);
  photos.pick(testing::kAnnaId, told, &_screen);
  ASSERT_TRUE(cropDone());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return seen.property("length").toInt() == 1; },
                                  std::chrono::seconds(60)));
  // Starts only after the first report has arrived, so entry 0 belongs to the pick and entry 1 to
  // the removal.
  photos.remove(testing::kAnnaId, told);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return seen.property("length").toInt() == 2; }));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(seen.property(i).property(0).toBool()) << i;
    EXPECT_EQ(seen.property(i).property(1).toString(), "") << i;
  }
  EXPECT_EQ(photos.options(false, QByteArray("\xff\xd8"), false),
            (QVariantMap{{"remove", false}, {"set", false}}));
  // An invalid QVariant is how a page passes no picture; with nothing shown, setting is allowed
  // although the last argument is false.
  EXPECT_EQ(photos.options(true, QVariant(), false),
            (QVariantMap{{"remove", true}, {"set", true}}));
}

}  // namespace
}  // namespace orlind::app
