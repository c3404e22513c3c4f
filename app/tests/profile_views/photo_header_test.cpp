// The photo header, the full-screen viewer and the photo's placeholder, driven
// offscreen in the app's root view on the demo repositories, with real JPEG
// files for the photos; pictures of each go to the test output.

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QTemporaryDir>
#include <algorithm>

#include "chats/demo_root_view.h"
#include "data/profiles/profile_providers.h"
#include "design/motion.h"
#include "features/profile/profile_photo_values.h"
#include "features/profile/profile_photo_view.h"
#include "harness/image_checks.h"
#include "profile_views/view_fixtures.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::dataUrl;
using testing::drain;
using testing::jpeg;
using testing::picture;

// The opacity of a file picture at the moment it is decoded.
class ReadyWatch : public QObject {
  Q_OBJECT
 public:
  // Finds the status property by name through the meta-object, since Qt's class behind Image is
  // not public. A picture that is ready before the watch is attached gives no signal, so the watch
  // has to be created before decoding ends.
  explicit ReadyWatch(QQuickItem* image) : _image(image) {
    const QMetaProperty status =
        image->metaObject()->property(image->metaObject()->indexOfProperty("status"));
    connect(image, status.notifySignal(), this,
            metaObject()->method(metaObject()->indexOfSlot("statusChanged()")));
  }
  std::optional<double> opacityAtReady;

 public slots:
  void statusChanged() {
    // 1 is Image.Ready. Just the first arrival is kept, so later status changes can't overwrite
    // the opacity seen then.
    if (!opacityAtReady && _image->property("status").toInt() == 1) {
      opacityAtReady = _image->property("opacity").toDouble();
    }
  }

 private:
  QQuickItem* _image;
};

class PhotoViews : public testing::DemoRootView {
 protected:
  // The base set-up has to run first: the next line already uses the harness window.
  void SetUp() override {
    DemoRootView::SetUp();
    _harness->window()->resize(420, 720);
  }
  // Photos with files of their own, in the list the profile values keep.
  QVariant photos(int n) {
    static const QColor tints[] = {QColor(40, 120, 200), QColor(200, 90, 40), QColor(60, 160, 90),
                                   QColor(150, 60, 170), QColor(180, 160, 40)};
    std::vector<ProfilePhoto> rows;
    for (int i = 0; i < n; ++i) {
      const QString path = _files.filePath(QString("photo%1.jpg").arg(i));
      // A file is written once per test and reused, so photos(5) followed by photos(2) lists the
      // same first two pictures.
      if (!QFile::exists(path)) picture(640, 480, tints[i % 5]).save(path, "JPEG", 85);
      // The 16 x 12 thumbnail has the same 4:3 shape and tint as the 640 x 480 file it stands for.
      rows.push_back({.id = QString("ph%1").arg(i),
                      .width = 640,
                      .height = 480,
                      .thumbnail = jpeg(16, 12, tints[i % 5]),
                      .path = path});
    }
    // Replaces the rows of the one list the fixture owns. A header that already holds the list
    // sees the change through it, before the property is set again.
    _photoList.setRows(std::move(rows));
    return QVariant::fromValue<QObject*>(&_photoList);
  }
  // A header filling the window, counting the runs of its open action.
  void loadHeader(bool withOpenAction = false) {
    // The open action is spliced into the QML text, so without it the property keeps its default.
    // Inside the header, parent is the Rectangle, whose counter the tests read from the root.
    const QByteArray qml = QByteArray(R"(
import QtQuick
import Orlind.Profile
Rectangle {
    color: "white"
    property int opened: 0
    ProfilePhotoHeader {
        objectName: "header"
        width: parent.width
        height: 360
        name: "Anna Berg"
        online: true
        )") + (withOpenAction ? "openAction: function() { parent.opened++ }" : "") +
                           R"(
    }
})";
    // An ASSERT in a helper returns from the helper alone; the calling test goes on.
    ASSERT_TRUE(_harness->loadText(qml)) << _harness->error().toStdString();
    _header = _harness->find("header");
    ASSERT_NE(_header, nullptr);
  }
  void set(const char* property, const QVariant& value) {
    _header->setProperty(property, value);
    drain();
  }
  int index() { return _header->property("index").toInt(); }
  // An item that is not shown counts as not enabled, so a test that means "there but inactive"
  // must check shown as well.
  bool enabled(const QString& name) {
    QQuickItem* i = shown(name);
    return i && i->isEnabled();
  }
  // Waits until the item is both shown and enabled; the lambda stores the item of its last look,
  // and that one is clicked.
  void press(const QString& name) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(QmlHarness::waitFor([&] { return (item = shown(name)) && item->isEnabled(); }))
        << name.toStdString();
    _harness->click(item);
    drain();
  }
  // Gives an empty string for an item that is not shown, so it can be polled while a view is still
  // coming up.
  QString text(const QString& name) {
    QQuickItem* i = shown(name);
    return i ? i->property("text").toString() : QString();
  }
  // Null while no viewer is open, which the tests use to tell that it has closed.
  QObject* viewer() { return _header->property("viewer").value<QObject*>(); }
  QQuickItem* pages() { return shown("profile-viewer-pages"); }
  // -1 means the page is not there; it can't be mistaken for a zoom level the tests expect.
  double zoomOf(int page) {
    QQuickItem* z = shown(QString("profile-viewer-photo-%1").arg(page));
    return z ? z->property("level").toDouble() : -1;
  }
  // A QML function with untyped parameters takes QVariants, so the level is passed as one.
  void zoom(int page, double level) {
    QQuickItem* z = shown(QString("profile-viewer-photo-%1").arg(page));
    ASSERT_NE(z, nullptr);
    QMetaObject::invokeMethod(z, "zoomTo", Q_ARG(QVariant, level));
    drain();
  }

  // Some picture under `item` from a data URL has decoded.
  static bool pictureReady(QQuickItem* item) {
    if (!item) return false;
    // An Image that is Ready, or an avatar's painted picture that is.
    if (item->property("source").toString().startsWith("data:") &&
        (item->property("status").toInt() == 1 || item->property("ready").toBool())) {
      return true;
    }
    // Searches the visual children depth first, with the function itself as the predicate, and
    // stops at the first ready picture.
    const auto children = item->childItems();
    return std::any_of(children.begin(), children.end(), pictureReady);
  }

  QTemporaryDir _files;
  QQuickItem* _header = nullptr;
  // One list for the whole test: the header is given its address, and new rows arrive through it.
  RecordList<ProfilePhoto> _photoList{profilePhotoRoles()};
};

TEST_F(PhotoViews, OnePhotoHasNoDotsNorArrowsAndOpensAViewerOfOnePage) {
  loadHeader();
  set("photos", photos(1));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("contact-photo-0") != nullptr; }));
  for (const char* name : {"contact-photo-dots", "contact-photo-prev", "contact-photo-next"}) {
    EXPECT_EQ(shown(name), nullptr) << name;
  }
  press("contact-photo-0");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("profile-photo-viewer") != nullptr; }));
  EXPECT_EQ(pages()->property("count").toInt(), 1);
  EXPECT_EQ(text("profile-viewer-title"), "Anna Berg");
  // The viewer follows the header's rule: with a single page there is nothing to count or step
  // through.
  for (const char* name :
       {"profile-viewer-position", "profile-viewer-prev", "profile-viewer-next"}) {
    EXPECT_EQ(shown(name), nullptr) << name;
  }
}

TEST_F(PhotoViews, ThreePhotosStepWithArrowsAndDotsSayWhereTheyAre) {
  loadHeader();
  set("photos", photos(3));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("contact-photo-dots") != nullptr; }));
  // The label counts from one while index and the object names count from zero.
  EXPECT_EQ(shown("contact-photo-dots")->property("label").toString(), "1 of 3");
  EXPECT_NE(shown("photo-dot-0-active"), nullptr);
  // The previous arrow is there but inactive and drawn clear.
  ASSERT_NE(shown("contact-photo-prev"), nullptr);
  // enabled is also false for an absent item, so the check above is what shows that the arrow
  // exists.
  EXPECT_FALSE(enabled("contact-photo-prev"));
  EXPECT_TRUE(enabled("contact-photo-next"));
  // Wait for the first photo to show, for the picture.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        // Decoding and fading in take time; the picture is saved once the file is fully opaque.
        QQuickItem* f = shown("profile-photo-file");
        return f && f->property("opacity").toDouble() >= 1;
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(
      _harness->saveCheckedPng("profile_photo_header_three",
                               {"contact-photos", "contact-photo-dots", "contact-photo-next"}));

  press("contact-photo-next");
  EXPECT_EQ(index(), 1);
  EXPECT_EQ(shown("contact-photo-dots")->property("label").toString(), "2 of 3");
  EXPECT_NE(shown("photo-dot-1-active"), nullptr);
  // A dot's object name depends on its state: the first one has lost its "-active" ending after
  // the step.
  EXPECT_NE(shown("photo-dot-0"), nullptr);
  EXPECT_TRUE(enabled("contact-photo-prev"));
  press("contact-photo-next");
  EXPECT_EQ(index(), 2);
  // The last photo ends the row; stepping does not wrap round to the first.
  EXPECT_FALSE(enabled("contact-photo-next"));
  press("contact-photo-prev");
  EXPECT_EQ(index(), 1);
}

TEST_F(PhotoViews, AShrinkingListClampsTheShownPhoto) {
  loadHeader();
  set("photos", photos(5));
  // Four steps from index 0 reach 4, the last of five photos.
  for (int i = 0; i < 4; ++i) press("contact-photo-next");
  ASSERT_EQ(index(), 4);
  set("photos", photos(2));
  // Index 4 no longer exists in a list of two, so it is held to the last one, 1. The pager keeps
  // an index of its own and has to follow, or the dots and the picture would disagree.
  EXPECT_EQ(index(), 1);
  QQuickItem* pager = shown("contact-photos");
  ASSERT_NE(pager, nullptr);
  EXPECT_EQ(pager->property("currentIndex").toInt(), 1);
  EXPECT_NE(shown("contact-photo-1"), nullptr);
  EXPECT_EQ(shown("contact-photo-dots")->property("label").toString(), "2 of 2");
}

TEST_F(PhotoViews, WithoutPhotosTheAvatarsWidthDecidesBetweenSmallAndFill) {
  struct Case {
    int avatarWidth;  // 0: no avatar
    bool withOpenAction;
    const char* shows;
    bool tappable;
  };
  // The change comes between 191 and 192 pixels: below it the avatar is drawn small, from it on it
  // fills the header. Without an avatar there is no picture to open, so a tap does something just
  // when an open action is given.
  const Case cases[] = {
      {0, false, "contact-avatar-open", false},  {0, true, "contact-avatar-open", true},
      {160, false, "contact-avatar-open", true}, {191, false, "contact-avatar-open", true},
      {192, false, "contact-avatar-fill", true}, {512, false, "contact-avatar-fill", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.avatarWidth << (c.withOpenAction ? " with action" : ""));
    // Loads a new header for each case, so no avatar or action carries over from the one before.
    loadHeader(c.withOpenAction);
    if (c.avatarWidth > 0) set("avatar", dataUrl(jpeg(c.avatarWidth, c.avatarWidth)));
    ASSERT_NE(shown("contact-no-photos"), nullptr);
    ASSERT_NE(shown(c.shows), nullptr);
    // Exactly one of the two forms may be shown, so the other name is checked for absence.
    const char* other = QByteArray(c.shows) == "contact-avatar-open" ? "contact-avatar-fill"
                                                                     : "contact-avatar-open";
    EXPECT_EQ(shown(other), nullptr);
    EXPECT_EQ(enabled(c.shows), c.tappable);
    if (c.avatarWidth == 160) {
      // The avatar comes from a data URL and may still be decoding, so the saved picture waits for
      // it.
      ASSERT_TRUE(QmlHarness::waitFor([&] { return pictureReady(shown(c.shows)); }));
      EXPECT_TRUE(
          _harness->saveCheckedPng("profile_photo_header_small_avatar", {"contact-no-photos"}));
    }
    if (c.avatarWidth == 512) {
      ASSERT_TRUE(QmlHarness::waitFor([&] { return pictureReady(shown(c.shows)); }));
      EXPECT_TRUE(
          _harness->saveCheckedPng("profile_photo_header_fill_avatar", {"contact-avatar-fill"}));
      // The filling avatar opens as a viewer with a single page. This is the table's last row, so
      // the viewer left open meets no later case.
      press(c.shows);
      ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("profile-photo-viewer") != nullptr; }));
      EXPECT_EQ(pages()->property("count").toInt(), 1);
    }
  }
}

TEST_F(PhotoViews, AnOpenActionRunsInsteadOfTheViewer) {
  loadHeader(true);
  set("photos", photos(2));
  press("contact-photo-0");
  // One press runs the action once, and the two checks after it make sure that no viewer was
  // created as well.
  EXPECT_EQ(_harness->root()->property("opened").toInt(), 1);
  EXPECT_EQ(viewer(), nullptr);
  EXPECT_EQ(shown("profile-photo-viewer"), nullptr);
}

TEST_F(PhotoViews, TheViewerZoomsStopsSwipingAndResetsZoomWhenThePageChanges) {
  loadHeader();
  set("photos", photos(3));
  // Moves to the second photo before opening, so "2 of 3" proves that the viewer starts at the
  // photo shown and not at the first.
  press("contact-photo-next");
  press("contact-photo-1");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("profile-photo-viewer") != nullptr; }));
  EXPECT_EQ(text("profile-viewer-position"), "2 of 3");
  EXPECT_TRUE(pages()->property("interactive").toBool());

  // Pages count from zero: page 1 is the second photo. While it is zoomed the pager is not
  // interactive, so a drag can't turn the page.
  zoom(1, 2.5);
  EXPECT_TRUE(viewer()->property("zoomed").toBool());
  EXPECT_FALSE(pages()->property("interactive").toBool());
  zoom(1, 40);  // held at the maximum
  EXPECT_DOUBLE_EQ(zoomOf(1), 6);
  zoom(1, 1.005);  // barely above 1 is not zoomed
  EXPECT_FALSE(viewer()->property("zoomed").toBool());
  // Leaves the page zoomed again, as otherwise the arrow would have nothing to reset.
  zoom(1, 3);

  press("profile-viewer-next");  // the arrow resets the page it leaves
  EXPECT_EQ(text("profile-viewer-position"), "3 of 3");
  EXPECT_DOUBLE_EQ(zoomOf(1), 1);
  EXPECT_FALSE(viewer()->property("zoomed").toBool());
  EXPECT_TRUE(pages()->property("interactive").toBool());
  EXPECT_FALSE(enabled("profile-viewer-next"));

  // Zooms page 2 and then changes the pager's index directly, without the arrow. The reset must
  // therefore hang on the page change and not on the arrow's handler alone.
  zoom(2, 2);
  pages()->setProperty("currentIndex", 1);  // as a swipe ends
  drain();
  EXPECT_EQ(text("profile-viewer-position"), "2 of 3");
  EXPECT_DOUBLE_EQ(zoomOf(2), 1);
  EXPECT_DOUBLE_EQ(zoomOf(1), 1);
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        QQuickItem* f = shown("profile-photo-file");
        return f && f->property("opacity").toDouble() >= 1;
      },
      std::chrono::seconds(30)));
  EXPECT_TRUE(_harness->saveCheckedPng("profile_photo_viewer",
                                       {"profile-viewer-position", "profile-viewer-prev"}));

  press("profile-viewer-close");
  // Closing may take a moment, so the header's viewer property is polled until it is null, and
  // then the view must be gone too.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return viewer() == nullptr; }));
  EXPECT_EQ(shown("profile-photo-viewer"), nullptr);
}

TEST_F(PhotoViews, TheViewerTakesComponentsAndPicturesAsPagesAndStartsWhereAsked) {
  // The page list mixes a Component with an object that has a source; the picture is put into the
  // text as a data URL, so no file is needed. The closed signal is counted on the root.
  const QByteArray qml = QByteArray(R"(
import QtQuick
import Orlind.Profile
Item {
    property int closings: 0
    ProfilePhotoViewerPage { id: viewer; objectName: "viewer"; onClosed: parent.closings++ }
    Component { id: custom; Rectangle { objectName: "custom-page"; color: "tomato" } }
    function show(at) { viewer.open(at, [custom, { source: ")") +
                         dataUrl(jpeg(200, 200)).toLatin1() + R"(" }], "") }
})";
  ASSERT_TRUE(_harness->loadText(qml)) << _harness->error().toStdString();
  QMetaObject::invokeMethod(_harness->root(), "show", Q_ARG(QVariant, 1));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("profile-photo-viewer") != nullptr; }));
  // show(1) asks for the second of two pages, counted from zero.
  EXPECT_EQ(text("profile-viewer-position"), "2 of 2");
  EXPECT_EQ(shown("profile-viewer-title"), nullptr);  // no title given
  press("profile-viewer-prev");
  EXPECT_EQ(text("profile-viewer-position"), "1 of 2");
  EXPECT_NE(shown("custom-page"), nullptr);
  // Opening again replaces the viewer on screen; each closing is told once.
  QMetaObject::invokeMethod(_harness->root(), "show", Q_ARG(QVariant, 7));  // held to the last
  // Position 7 of a two-page list is held to the last page. The viewer on screen said "1 of 2", so
  // the wait ends once the new one has taken over.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return text("profile-viewer-position") == "2 of 2"; }));
  // The one closing so far is that of the replaced viewer; pressing close below brings the second.
  EXPECT_EQ(_harness->root()->property("closings").toInt(), 1);
  press("profile-viewer-close");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("profile-photo-viewer") == nullptr; }));
  EXPECT_EQ(_harness->root()->property("closings").toInt(), 2);
}

TEST_F(PhotoViews, ThePlaceholderIsTheSharpPictureElseTheBlurredPreviewElseInitials) {
  const QString sharp = dataUrl(jpeg(64, 64));
  const QString preview = dataUrl(jpeg(12, 9, QColor(200, 60, 60)));
  struct Case {
    QString placeholder, preview, shows;
  };
  // The order of preference is sharp, preview, initials: with both pictures set the sharp one
  // wins, and initials need both to be empty.
  const Case cases[] = {
      {sharp, preview, "sharp"},
      {sharp, "", "sharp"},
      {"", preview, "preview"},
      {"", "", "initials"},
  };
  const QByteArray qml = R"(
import QtQuick
import Orlind.Profile
ProfilePhotoPlaceholder { width: 300; height: 200; name: "Anna Berg" }
)";
  ASSERT_TRUE(_harness->loadText(qml)) << _harness->error().toStdString();
  QQuickItem* view = _harness->root();
  for (const auto& c : cases) {
    // The same view goes through the cases in turn, so switching from one form to another is
    // tested along with the forms themselves.
    view->setProperty("placeholder", c.placeholder);
    view->setProperty("preview", c.preview);
    drain();
    EXPECT_EQ(view->property("shows").toString(), c.shows);
    EXPECT_NE(shown("profile-photo-placeholder-" + c.shows), nullptr) << c.shows.toStdString();
  }
  // The last case left the initials showing, so the preview is set again for the picture.
  view->setProperty("placeholder", "");
  view->setProperty("preview", preview);
  drain();
  EXPECT_TRUE(shown("profile-photo-placeholder-preview")->property("ready").toBool());
  EXPECT_TRUE(_harness->saveCheckedPng("profile_photo_placeholder_blurred"));
  // A preview that does not decode leaves an empty box, never a broken picture.
  view->setProperty("preview", "data:image/jpeg;base64,AAAAAAAA");
  drain();
  // The preview item is still the one in place; it just reports that it has no picture to paint.
  EXPECT_FALSE(shown("profile-photo-placeholder-preview")->property("ready").toBool());
}

TEST_F(PhotoViews, ADemoPathOrAMissingFileShowsThePlaceholder) {
  const QByteArray qml = R"(
import QtQuick
import Orlind.Profile
ProfilePhotoImage { width: 300; height: 300; userId: "nobody"; name: "Anna Berg" }
)";
  ASSERT_TRUE(_harness->loadText(qml)) << _harness->error().toStdString();
  QQuickItem* view = _harness->root();
  // Three ways to have no file: a path that is not a file path, a file that was not written, and
  // no path at all, which leads to a fetch.
  const QVariantMap fake{{"id", "x"}, {"width", 10}, {"height", 10}, {"localPath", "fake://x"}};
  const QVariantMap missing{{"id", "y"}, {"localPath", _files.filePath("gone.jpg")}};
  // Not on the device, and the demo has no such user: the fetch fails.
  const QVariantMap unfetched{{"id", "z"}};
  for (const QVariantMap& photo : {fake, missing, unfetched}) {
    view->setProperty("photo", photo);
    // The file item may be taken away or may stay and report an error, depending on the photo;
    // both count as settled.
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      QQuickItem* f = shown("profile-photo-file");
      return f == nullptr || f->property("status").toInt() == 3;  // Image.Error
    }));
    EXPECT_NE(shown("profile-photo-placeholder"), nullptr);
    EXPECT_FALSE(view->property("showsFile").toBool());
  }
  // Called for its effects: it writes the file and fills the list, from which row 0 is then taken.
  // The same view must recover from the failures above.
  photos(1);
  view->setProperty("photo", photoMap(_photoList.at(0)));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return view->property("showsFile").toBool(); },
                                  std::chrono::seconds(30)));
  EXPECT_EQ(shown("profile-photo-placeholder"), nullptr);
}

TEST_F(PhotoViews, ANewPictureFadesInWithMotionAndShowsAtOnceWithout) {
  for (const bool motion : {true, false}) {
    SCOPED_TRACE(motion ? "motion" : "no motion");
    // The switch says whether the platform reduces motion, hence the negation.
    _scope.read(motionEnabledProvider).setPlatformReducesMotion(!motion);
    const QByteArray qml = R"(
import QtQuick
import Orlind.Profile
ProfilePhotoImage { width: 300; height: 300; name: "Anna Berg" }
)";
    ASSERT_TRUE(_harness->loadText(qml)) << _harness->error().toStdString();
    QQuickItem* view = _harness->root();
    // A file of its own, so that no earlier decode sits in the picture cache.
    const QString path = _files.filePath(motion ? "fading.jpg" : "plain.jpg");
    picture(640, 480).save(path, "JPEG", 85);
    view->setProperty(
        "photo", QVariantMap{{"id", "f"}, {"width", 640}, {"height", 480}, {"localPath", path}});
    auto* file = view->findChild<QQuickItem*>("profile-photo-file");
    ASSERT_NE(file, nullptr);
    // Attached right after the photo is set, with no waiting in between, so that the decoding
    // can't finish unseen.
    ReadyWatch watch(file);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return watch.opacityAtReady.has_value(); },
                                    std::chrono::seconds(30)));
    // With motion the fade has not begun when the picture becomes ready, so the opacity is exactly
    // 0; without motion it is already 1.
    EXPECT_EQ(*watch.opacityAtReady, motion ? 0.0 : 1.0);
    // Either way the picture ends fully shown, over a placeholder no longer drawn.
    EXPECT_TRUE(QmlHarness::waitFor([&] { return view->property("showsFile").toBool(); }));
  }
}

TEST_F(PhotoViews, AProfileValueFeedsTheHeaderAndFollowsTheUsersChanges) {
  // static_cast does no check, so this holds as long as the demo scope supplies a
  // FakeProfileRepository.
  auto& profiles =
      static_cast<FakeProfileRepository&>(_scope.read(profileRepositoryProvider).repository());
  const QByteArray avatar = jpeg(96, 96);
  // The profile is stored before the QML loads, so the first read already finds it. Neither photo
  // has a path, and there are two of them so that the dots appear.
  profiles.profiles.insert(
      "p1", UserProfile{.userId = "p1",
                        .contactName = "Anna",
                        .displayName = "Anna Berg",
                        .avatar = avatar,
                        .photos = {{.id = "a", .width = 640, .height = 480}, {.id = "b"}}});
  const QByteArray qml = R"(
import QtQuick
import Orlind.Profile
Item {
    UserProfileValue { id: value; objectName: "value"; userId: "p1" }
    ProfilePhotoHeader {
        objectName: "header"
        width: parent.width
        height: 360
        userId: value.userId
        name: value.name
        avatar: value.avatar
        photos: value.photos
    }
})";
  ASSERT_TRUE(_harness->loadText(qml)) << _harness->error().toStdString();
  QObject* value = _harness->root()->findChild<QObject*>("value");
  ASSERT_NE(value, nullptr);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return value->property("found").toBool(); }));
  // The name saved for the contact comes before the one the user displays.
  EXPECT_EQ(value->property("name").toString(), "Anna");
  EXPECT_EQ(value->property("avatar").toString(), dataUrl(avatar));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("contact-photo-dots") != nullptr; }));
  // Photos not on the device are fetched once each; the demo's paths show the placeholder.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return profiles.fetches().contains("a"); }));
  EXPECT_NE(shown("profile-photo-placeholder-sharp"), nullptr);  // the avatar, on the first

  // Changes the stored profile without telling anyone. The signal for p2 must not cause a new
  // read: if it did, the dots would already be gone at the next check.
  profiles.profiles["p1"].photos.removeLast();
  emit profiles.changes("p2");
  drain();
  EXPECT_NE(shown("contact-photo-dots"), nullptr);
  // The signal for p1 makes the value read again, and with one photo left the dots go while the
  // photo stays.
  emit profiles.changes("p1");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("contact-photo-dots") == nullptr; }));
  EXPECT_NE(shown("contact-photo-0"), nullptr);
}

TEST_F(PhotoViews, OpeningAOneToOneChatPrefetchesThePeersPhoto) {
  // The lookup makes the contact known to the demo repository, and its answer needs the clock to
  // move one step. The user id is "u" followed by the number's digits without the plus.
  repo().lookupContacts({"+79001234567"}, {});
  _clock->advance(FakeMessagingRepository::kStepMs);
  drain();
  load("/chats/u79001234567");
  Prefetches& prefetches = _scope.read(prefetchesProvider);
  // The request comes from opening the chat: the test loads no profile view that could have asked
  // for the photo.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return prefetches.requested().contains("u79001234567"); }));
}

}  // namespace
}  // namespace orlind::app

#include "photo_header_test.moc"
