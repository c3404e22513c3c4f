#include <gtest/gtest.h>

#include <QBuffer>
#include <QQmlEngine>
#include <QQuickItem>

#include "calls/group/group_call_media.h"
#include "calls/ui/group_call_still_view.h"
#include "calls/ui/group_call_view.h"
#include "shell/tinted_icon_provider.h"
#include "design/design_types.h"
#include "design/orlind_theme.h"
#include "features/profile/profile_photo_values.h"
#include "group_calls/counting_devices.h"
#include "group_calls/fake_group_call_backend.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"
#include "l10n/l10n_lookup.h"
#include "l10n/l10n_qml.h"

namespace orlind::app::calls {
namespace {

using orlind::testing::QmlHarness;
using testing::FakeGroupCallBackend;

const QStringList kNames = {"Ann", "Bob", "Cleo", "Dan", "Eve", "Finn", "Gus", "Hana"};

// An active call of `members` people, oneself included: peer i is "p<i>:1".
GroupCallSnapshot callOf(int members) {
  GroupCallSnapshot s;
  s.phase = "active";
  s.callIdHex = "0a0b";
  s.chatId = "group-1";
  s.participants = members;
  s.connectedAtMs = 1'800'000'000'000 - 65'000;
  s.group = {"Weekend hike", std::nullopt};
  MeetingTile own;
  own.kind = MeetingTileKind::local;
  own.id = "me:1";
  own.name = "You";
  s.tiles.push_back(own);
  for (int i = 1; i < members; ++i) {
    MeetingTile t;
    t.id = QStringLiteral("p%1:1").arg(i);
    t.userId = QStringLiteral("p%1").arg(i);
    t.name = kNames[(i - 1) % kNames.size()];
    s.tiles.push_back(t);
  }
  return s;
}

// A JPEG of one colour, as a still frame of a peer's video.
QByteArray jpegOf(QColor colour, QSize size = {320, 240}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 90);
  return bytes;
}

class GroupCallScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    _l10n.setCatalogue(lookupCatalogueOrEnglish(L10nLocale("en")));
    QQmlEngine& engine = *_harness.window()->engine();
    _theme = designThemeFor(engine);
    L10nQml::exposeTo(engine, &_l10n);
    engine.addImageProvider("icon", new TintedIconProvider);
    _harness.window()->resize(900, 700);
  }
  void load() {
    const QByteArray qml = R"(
import QtQuick
import Orlind.Calls
import Orlind.Meetings
Item {
    id: root
    required property GroupCallViewModel model
    property int minimised: 0
    property bool rtl: false
    LayoutMirroring.enabled: root.rtl
    LayoutMirroring.childrenInherit: true
    GroupCallPage {
        anchors.fill: parent
        call: root.model
        motion: false
        onMinimize: root.minimised++
        // The meeting assistants' layer over the experts' tiles, as the root view gives it.
        expertLayer: MeetingExpertTile {}
    }
}
)";
    ASSERT_TRUE(_harness.loadText(qml, {{"model", QVariant::fromValue(&_model)}})) << _harness.error().toStdString();
  }
  QQuickItem* item(const QString& name) { return _harness.find(name); }
  QString textOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  bool shows(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      return i && i->isVisible() && i->width() > 0 && i->height() > 0;
    });
  }
  QRectF boxOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
  }
  void settle() { QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(30)); }
  // Saves "<name>_light" and "<name>_dark", each showing `must`.
  void saveInBothThemes(const QString& name, const QStringList& must) {
    for (const QString mode : {"light", "dark"}) {
      _theme->setDark(mode == "dark");
      settle();
      EXPECT_TRUE(_harness.saveCheckedPng(name + "_" + mode, must));
    }
    _theme->setDark(false);
  }

  FakeGroupCallBackend _backend;
  GroupCallViewModel _model{_backend};
  L10nQml _l10n;
  QmlHarness _harness;
  OrlindTheme* _theme = nullptr;
};

// The page with two, four and nine in the call, light and dark, with a speaker and the muted.
TEST_F(GroupCallScreens, ThePageDrawsTwoFourAndNineMembers) {
  struct Case {
    int members;
    QString speaker;
    QString arrangement;
  };
  for (const Case& k : std::vector<Case>{{2, "p1:1", "corner"}, {4, "p2:1", "side"}, {9, "p3:1", "side"}}) {
    auto s = callOf(k.members);
    s.speakerId = k.speaker;
    for (auto& t : s.tiles) {
      if (t.id == k.speaker) {
        t.speaking = true;
        t.level = 0.7;
      }
      if (t.id == "p1:1" && k.members > 2) t.muted = true;
    }
    s.micOn = false;
    s.tiles.front().muted = true;
    _model.show(s);
    if (!_harness.root()) load();
    SCOPED_TRACE(k.members);
    ASSERT_TRUE(shows("group-call-" + k.arrangement));
    EXPECT_EQ(textOf("group-call-name"), "Weekend hike");
    EXPECT_EQ(textOf("group-call-status"), QString("%1 in call · ").arg(k.members));
    EXPECT_TRUE(shows("group-call-timer"));
    EXPECT_EQ(textOf("group-call-timer"), "1:05");
    EXPECT_EQ(textOf("group-call-mic"), "Unmute");
    EXPECT_TRUE(shows("group-call-muted-me:1")) << "the own plate shows the microphone off";
    // The featured speaker is the biggest tile.
    const QRectF big = boxOf("group-call-tile-" + k.speaker);
    for (const auto& t : s.tiles) {
      if (t.id != k.speaker) EXPECT_LT(boxOf("group-call-tile-" + t.id).width(), big.width()) << t.id.toStdString();
    }
    // The voice ring grows with the level: 2 + 6 x 0.7 beyond the avatar on every side.
    QQuickItem* speakerTile = item("group-call-tile-" + k.speaker);
    const double radius = speakerTile->property("avatarRadius").toDouble();
    EXPECT_NEAR(item("group-call-ring-" + k.speaker)->width(), 2 * (radius + 2 + 6 * 0.7), 0.01);
    EXPECT_NEAR(radius, std::clamp(0.26 * std::min(big.width(), big.height()), 16.0, 96.0), 0.01);
    for (const QString mode : {"light", "dark"}) {
      _theme->setDark(mode == "dark");
      settle();
      QStringList must = {"group-call-tile-" + k.speaker, "group-call-muted-me:1", "group-call-mic",
                          "group-call-leave", "group-call-status", "group-call-timer"};
      if (k.members > 2) must << "group-call-muted-p1:1";
      EXPECT_TRUE(_harness.saveCheckedPng(QString("group_call_page_%1_%2").arg(k.members).arg(mode), must));
      // The speaker's frame is the online green, clear of the tile's own colour.
      const QImage& shot = _harness.lastImage();
      const QRect box = orlind::testing::imageRectOf(shot, item("group-call-tile-" + k.speaker));
      const QColor edge = shot.pixelColor(box.left() + 1, box.center().y());
      EXPECT_EQ(edge.rgb(), _theme->chat()->online().rgb()) << mode.toStdString();
    }
    _theme->setDark(false);
  }
}

// Simple mode: a plain grid; a tall window keeps fewer columns.
TEST_F(GroupCallScreens, SimpleModeIsAPlainGridOfEqualCells) {
  _model.setSimpleMode(true);
  _model.show(callOf(5));
  _harness.window()->resize(1000, 600);
  load();
  ASSERT_TRUE(shows("group-call-grid"));
  QList<QRectF> cells;
  for (const QString id : {"p1:1", "p2:1", "p3:1", "p4:1", "me:1"}) cells << boxOf("group-call-tile-" + id);
  // Three columns when wide: the second row holds two cells of the first row's width.
  EXPECT_DOUBLE_EQ(cells[0].top(), cells[2].top());
  EXPECT_DOUBLE_EQ(cells[3].top(), cells[4].top());
  EXPECT_GT(cells[3].top(), cells[0].bottom());
  EXPECT_DOUBLE_EQ(cells[3].width(), cells[0].width());
  EXPECT_DOUBLE_EQ(cells[1].left() - cells[0].right(), 8);
  EXPECT_TRUE(_harness.saveCheckedPng("group_call_page_simple", {"group-call-tile-p1:1", "group-call-leave"}));

  _harness.window()->resize(420, 800);
  settle();
  EXPECT_DOUBLE_EQ(boxOf("group-call-tile-p1:1").top(), boxOf("group-call-tile-p2:1").top());
  EXPECT_GT(boxOf("group-call-tile-p3:1").top(), boxOf("group-call-tile-p1:1").top()) << "two columns when tall";
}

TEST_F(GroupCallScreens, TheCornerTileIsClampedToItsBounds) {
  _model.show(callOf(2));
  load();
  struct Case {
    int w, h;
    double tileW, tileH;
  };
  // The stage is the window less its header, notices and controls; the floating tile is 30 % of
  // it each way, kept within 96..180 wide and 120..220 high.
  for (const Case& k : std::vector<Case>{{1400, 1200, 180, 220}, {300, 560, 96, 120}}) {
    _harness.window()->resize(k.w, k.h);
    settle();
    ASSERT_TRUE(shows("group-call-corner"));
    const QRectF stage = boxOf("group-call-corner");
    const QRectF own = boxOf("group-call-tile-me:1");
    EXPECT_DOUBLE_EQ(own.width(), std::clamp(0.3 * stage.width(), 96.0, 180.0));
    EXPECT_DOUBLE_EQ(own.height(), std::clamp(0.3 * stage.height(), 120.0, 220.0));
    EXPECT_DOUBLE_EQ(own.width(), k.tileW) << k.w;
    EXPECT_DOUBLE_EQ(own.height(), k.tileH) << k.h;
    EXPECT_DOUBLE_EQ(stage.right() - own.right(), 12);
    EXPECT_DOUBLE_EQ(stage.bottom() - own.bottom(), 12);
  }
  // Right to left, the floating tile keeps to the end corner: the left one.
  _harness.root()->setProperty("rtl", true);
  settle();
  EXPECT_DOUBLE_EQ(boxOf("group-call-tile-me:1").left() - boxOf("group-call-corner").left(), 12);
}

TEST_F(GroupCallScreens, StatusBadgesAndNoticesFollowTheCall) {
  auto s = callOf(3);
  s.connectedAtMs.reset();
  s.tiles[1].weak = true;
  s.tiles[1].connecting = true;
  s.tiles[2].connecting = true;
  s.micFailed = true;
  s.micFailure = "refused";
  s.cameraError = "unavailable";
  MeetingTile bot;
  bot.kind = MeetingTileKind::assistant;
  bot.id = "expert:tax";
  bot.name = "Tax";
  bot.points = 1;
  s.tiles.push_back(bot);
  _model.show(s);
  load();
  EXPECT_EQ(textOf("group-call-status"), "3 in call · Connecting…");
  EXPECT_FALSE(item("group-call-timer")->isVisible());
  // A weak peer that is also connecting shows only the weak badge.
  EXPECT_TRUE(shows("group-call-weak-p1:1"));
  EXPECT_EQ(item("group-call-connecting-p1:1"), nullptr);
  EXPECT_TRUE(shows("group-call-connecting-p2:1"));
  EXPECT_TRUE(shows("group-call-points-expert:tax"));
  // Each tile says all of itself to accessibility.
  auto label = [&](const QString& id) {
    QVariant said;
    QMetaObject::invokeMethod(item("group-call-tile-" + id), "label", Q_RETURN_ARG(QVariant, said));
    return said.toString();
  };
  EXPECT_EQ(label("expert:tax"), "Tax, 1 point to make");
  EXPECT_EQ(label("p1:1"), "Ann, Weak connection");
  EXPECT_EQ(label("p2:1"), "Bob, Connecting…");
  EXPECT_TRUE(shows("group-call-mic-refused"));
  EXPECT_TRUE(shows("group-call-mic-retry"));
  // This desktop has no settings to open: the notices offer only what works.
  EXPECT_EQ(item("group-call-mic-settings"), nullptr);
  EXPECT_EQ(item("group-call-camera-settings"), nullptr);
  EXPECT_TRUE(shows("group-call-camera-error"));
  EXPECT_TRUE(_harness.saveCheckedPng("group_call_page_notices", {"group-call-mic-refused", "group-call-camera-error",
                                                                  "group-call-weak-p1:1", "group-call-status"}));

  // The notice says what happened to the microphone.
  const std::vector<std::pair<QString, QString>> why = {
      {"refused", "Nobody hears you: Orlind has no access to the microphone. Allow it in the settings and try again."},
      {"missing", "Nobody hears you: no microphone was found on this computer. Connect one and try again."},
      {"failing", "Nobody hears you: the microphone did not start. Close other apps that use it and try again."}};
  for (const auto& [failure, text] : why) {
    s.micFailure = failure;
    _model.show(s);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("group-call-mic-refused") == text; }))
        << failure.toStdString() << ": " << textOf("group-call-mic-refused").toStdString();
  }
  _harness.click(item("group-call-mic-retry"));
  s.cameraError = "denied";
  s.micFailed = false;
  s.micFailure.clear();
  _model.show(s);
  EXPECT_FALSE(item("group-call-mic-refused")->isVisible());
  // A refused camera is explained for this computer, not a phone's settings.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return textOf("group-call-camera-error") ==
           "Orlind has no access to the camera. Close other apps that use it, or allow camera "
           "access for Orlind in this computer's privacy settings.";
  })) << textOf("group-call-camera-error").toStdString();
  _harness.click(item("group-call-camera"));
  _harness.click(item("group-call-leave"));
  // A screen reader finds the chevron where it is drawn.
  QAccessible::setActive(true);
  EXPECT_EQ(_harness.accessibleBox(item("group-call-minimize")), boxOf("group-call-minimize"));
  QAccessible::setActive(false);
  _harness.click(item("group-call-minimize"));
  EXPECT_EQ(_backend.calls, QStringList({"retry mic", "camera on", "leave"}));
  EXPECT_EQ(_harness.root()->property("minimised").toInt(), 1);

  // Alone: waiting, and the own tile fills the stage.
  _model.show(callOf(1));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return textOf("group-call-status") == "Waiting for others…"; }));
  EXPECT_TRUE(shows("group-call-single"));
}

// Peers beside two assistants, one of them talking with points to make, and a peer whose
// video froze on a still frame: the still keeps the tile's round corners as the video does.
TEST_F(GroupCallScreens, AssistantsTakeTheirPlaceBesidePeersAndAFrozenPeerKeepsItsCorners) {
  auto s = callOf(3);
  s.speakerId = "p2:1";
  MeetingTile& frozen = s.tiles[1];
  frozen.videoState = TileVideoState::frozen;
  frozen.frozenFrame = jpegOf(QColor(230, 20, 20));
  frozen.weak = true;
  s.tiles[2].speaking = true;
  s.tiles[2].level = 0.5;
  s.tiles.push_back(assistantTile("tax", QString::fromUtf8("\xf0\x9f\x92\xb0"), "Tax", true, 3));
  s.tiles.push_back(assistantTile("lawyer", QString::fromUtf8("\xe2\x9a\x96\xef\xb8\x8f"), "Lawyer", false, 0));
  _model.show(s);
  load();
  // The speaking peer is featured; the others follow as peers, assistants, oneself.
  ASSERT_TRUE(shows("group-call-side"));
  const QStringList order = {"p2:1", "p1:1", "expert:tax", "expert:lawyer", "me:1"};
  for (int i = 1; i < order.size(); ++i) {
    SCOPED_TRACE(order[i].toStdString());
    EXPECT_LT(boxOf("group-call-tile-" + order[i]).width(), boxOf("group-call-tile-p2:1").width());
    if (i > 1) EXPECT_GT(boxOf("group-call-tile-" + order[i]).top(), boxOf("group-call-tile-" + order[i - 1]).top());
  }

  // The talking assistant: its avatar in the online-green ring, its points on a badge, and
  // both told to accessibility; the silent one without points has no badge.
  ASSERT_TRUE(shows("group-call-points-expert:tax"));
  EXPECT_EQ(item("group-call-points-expert:tax")->childItems().value(0)->property("text").toString(), "3");
  EXPECT_FALSE(item("group-call-points-expert:lawyer")->isVisible());
  // Both assistants' avatars carry the robot; no person's does.
  EXPECT_TRUE(shows("group-call-bot-expert:tax"));
  EXPECT_TRUE(shows("group-call-bot-expert:lawyer"));
  EXPECT_FALSE(item("group-call-bot-p2:1")->isVisible());
  EXPECT_TRUE(shows("group-call-ring-expert:tax"));
  EXPECT_EQ(item("group-call-ring-expert:tax")->property("color").value<QColor>(), _theme->chat()->online());
  EXPECT_EQ(item("group-call-muted-expert:tax")->isVisible(), false) << "an assistant is never muted";
  auto label = [&](const QString& id) {
    QVariant said;
    QMetaObject::invokeMethod(item("group-call-tile-" + id), "label", Q_RETURN_ARG(QVariant, said));
    return said.toString();
  };
  EXPECT_EQ(label("expert:tax"), QString::fromUtf8("\xf0\x9f\x92\xb0 Tax, 3 points to make"));
  EXPECT_EQ(label("expert:lawyer"), QString::fromUtf8("\xe2\x9a\x96\xef\xb8\x8f Lawyer"));
  // Each assistant's tile carries the meeting assistants' layer, by its role; without a
  // meeting it neither badges nor takes taps.
  for (const char* role : {"tax", "lawyer"}) {
    QQuickItem* tap = item(QString("meeting-expert-tap-") + role);
    ASSERT_NE(tap, nullptr) << role;
    EXPECT_FALSE(tap->isVisible()) << role;
    EXPECT_NE(item(QString("meeting-expert-state-") + role), nullptr) << role;
  }
  EXPECT_EQ(label("p1:1"), "Ann, Weak connection");

  ASSERT_TRUE(shows("group-call-frozen-p1:1"));
  EXPECT_FALSE(item("group-call-ring-p1:1")->isVisible()) << "the still, not the avatar";
  for (const QString mode : {"light", "dark"}) {
    _theme->setDark(mode == "dark");
    settle();
    EXPECT_TRUE(_harness.saveCheckedPng("group_call_page_assistants_" + mode,
                                        {"group-call-points-expert:tax", "group-call-bot-expert:lawyer",
                                         "group-call-frozen-p1:1", "group-call-weak-p1:1", "group-call-tile-p2:1"}));
    const QImage& shot = _harness.lastImage();
    const QRect box = orlind::testing::imageRectOf(shot, item("group-call-tile-p1:1"));
    // The still shows red through its scrim, but not in the very corner: the stage is seen there.
    const QColor middle = shot.pixelColor(box.center());
    EXPECT_GT(middle.red(), middle.green() + 80) << mode.toStdString() << " " << middle.name().toStdString();
    const QColor corner = shot.pixelColor(box.left() + 1, box.top() + 1);
    EXPECT_LT(corner.red() - corner.green(), 40) << mode.toStdString() << " " << corner.name().toStdString();
    // The talking assistant's frame is the online green.
    const QRect bot = orlind::testing::imageRectOf(shot, item("group-call-tile-expert:tax"));
    EXPECT_EQ(shot.pixelColor(bot.left() + 1, bot.center().y()).rgb(), _theme->chat()->online().rgb());
  }
  _theme->setDark(false);

  // Once the assistants are gone, so are their tiles.
  s.tiles.resize(3);
  _model.show(s);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return item("group-call-tile-expert:tax") == nullptr; }));
}

// A still that does not decode leaves the last good one; an empty source clears the view.
TEST(GroupCallStillView, KeepsTheLastGoodStillUntilTheNextDecodes) {
  GroupCallStillView view;
  view.setSource(QUrl(jpegDataUrl(jpegOf(Qt::red, {64, 48}))));
  ASSERT_TRUE(view.ready());
  EXPECT_EQ(view.pictureSize(), QSize(64, 48));
  const QByteArray truncated = jpegOf(Qt::blue, {32, 32}).left(40);
  for (const QString& bad : {QString(jpegDataUrl(QByteArray("not a picture"))), QString(jpegDataUrl(truncated)),
                             QStringLiteral("data:image/jpeg;base64,@@@"), QStringLiteral("file:///etc/passwd"),
                             QStringLiteral("data:image/jpeg,plain")}) {
    SCOPED_TRACE(bad.left(60).toStdString());
    view.setSource(QUrl(bad));
    EXPECT_TRUE(view.ready());
    EXPECT_EQ(view.pictureSize(), QSize(64, 48));
  }
  view.setSource(QUrl(jpegDataUrl(jpegOf(Qt::blue, {32, 32}))));
  EXPECT_EQ(view.pictureSize(), QSize(32, 32));
  view.setSource(QUrl());
  EXPECT_FALSE(view.ready());
}

// The own tile draws the own camera's picture through the same video item as the remote
// tiles: here the group media on GStreamer, with a test pattern for the camera.
TEST_F(GroupCallScreens, TheOwnTileShowsTheOwnCameraAndTheAvatarOnceItIsOff) {
  auto devices = std::make_shared<testing::CountingDevices>();
  rtc::gst::GstRtcPlatform platform(devices, rtc::gst::GstRtcOptions{{QStringLiteral("127.0.0.1")}});
  if (!platform.ready()) GTEST_SKIP() << "no call media here";
  WebRtcGroupCallMedia media(&platform, sharedWebRtcMicrophone(&platform), sharedWebRtcCamera(&platform));
  std::optional<bool> opened;
  media.openCamera(CallVideoProfile{}, [&](std::expected<void, CallCameraError> r) { opened = r.has_value(); });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return opened.has_value() && media.renderers()->local; }));
  ASSERT_TRUE(*opened);

  auto s = callOf(2);
  s.cameraOn = true;
  s.tiles.front().video = true;
  s.tiles.front().mirror = true;
  s.tiles.front().renderers = media.renderers().get();
  _model.show(s);
  load();
  ASSERT_TRUE(shows("group-call-corner"));
  ASSERT_TRUE(shows("group-call-video-me:1"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item("group-call-video-me:1")->property("frameCount").toInt() > 2; }));
  EXPECT_FALSE(item("group-call-ring-me:1") && item("group-call-ring-me:1")->isVisible()) << "no avatar over the video";
  for (const QString mode : {"light", "dark"}) {
    _theme->setDark(mode == "dark");
    settle();
    EXPECT_TRUE(_harness.saveCheckedPng("group_call_own_video_" + mode, {"group-call-video-me:1", "group-call-leave"}));
    // The test pattern's bars, mirrored as the front camera is: blue at the start edge, the
    // light grey bar at the end.
    const QImage& shot = _harness.lastImage();
    const QRect box = orlind::testing::imageRectOf(shot, item("group-call-video-me:1"));
    const QColor start = shot.pixelColor(box.left() + box.width() * 4 / 100, box.top() + box.height() / 4);
    const QColor end = shot.pixelColor(box.right() - box.width() * 4 / 100, box.top() + box.height() / 4);
    EXPECT_GT(start.blue(), start.red() + 60) << mode.toStdString() << " " << start.name().toStdString();
    EXPECT_GT(start.blue(), start.green() + 60) << start.name().toStdString();
    EXPECT_GT(std::min({end.red(), end.green(), end.blue()}), 150) << end.name().toStdString();
    // The picture keeps the tile's round corners: its very corner shows the stage beneath.
    const QColor corner = shot.pixelColor(box.left() + 1, box.top() + 1);
    EXPECT_LT(std::abs(corner.blue() - corner.red()), 40) << corner.name().toStdString();
  }
  _theme->setDark(false);

  // The camera goes off: the own tile shows the avatar again.
  s.cameraOn = false;
  s.tiles.front().video = false;
  s.tiles.front().renderers = nullptr;
  _model.show(s);
  EXPECT_TRUE(shows("group-call-ring-me:1"));
  EXPECT_FALSE(item("group-call-video-me:1") && item("group-call-video-me:1")->isVisible());
  media.closeCamera();
  EXPECT_EQ(media.renderers()->local, nullptr);
}

}  // namespace
}  // namespace orlind::app::calls

namespace orlind::app::calls {
namespace {

// The host over a stand-in screen, with a chat's banner on that screen.
class GroupCallHostScreens : public GroupCallScreens {
 protected:
  void loadHost() {
    const QByteArray qml = R"(
import QtQuick
import Orlind.Calls
import Orlind.Design
GroupCallHost {
    id: root
    required property GroupCallViewModel model
    call: root.model
    motion: false
    Rectangle {
        objectName: "screen"
        anchors.fill: parent
        color: Theme.scheme.surface
        GroupCallBanner { objectName: "banner-1"; width: parent.width; call: root.model; chatId: "group-1" }
        GroupCallBanner { objectName: "banner-2"; y: 60; width: parent.width; call: root.model; chatId: "group-2" }
    }
}
)";
    ASSERT_TRUE(_harness.loadText(qml, {{"model", QVariant::fromValue(&_model)}})) << _harness.error().toStdString();
  }
  bool hidden(const QString& name) {
    return QmlHarness::waitFor([&] {
      QQuickItem* i = item(name);
      return !i || !i->isVisible();
    });
  }
};

TEST_F(GroupCallHostScreens, RingingAnsweringMinimisingAndLeaving) {
  loadHost();
  EXPECT_TRUE(hidden("incoming-group-call"));
  EXPECT_TRUE(hidden("group-call-page"));
  EXPECT_TRUE(hidden("group-call-return-bar"));

  auto ringing = callOf(3);
  ringing.phase = "ringing";
  ringing.connectedAtMs.reset();
  ringing.video = true;
  ringing.ringerName = "Ann";
  _model.show(ringing);
  ASSERT_TRUE(shows("incoming-group-call"));
  EXPECT_EQ(textOf("group-call-from"), "Ann is calling");
  EXPECT_EQ(textOf("group-call-status"), "Group video call");
  EXPECT_TRUE(hidden("group-call-page"));
  // The card sits in the top end corner; the screen beside it stays the screen's.
  const QRectF card = boxOf("incoming-group-call");
  EXPECT_DOUBLE_EQ(card.top(), 16);
  EXPECT_DOUBLE_EQ(card.right(), _harness.window()->width() - 16);
  saveInBothThemes("group_call_incoming", {"incoming-group-call", "group-call-accept", "group-call-decline"});
  _harness.click(item("group-call-accept"));
  EXPECT_EQ(_backend.calls, QStringList({"join video"}));

  auto active = callOf(3);
  _model.show(active);
  ASSERT_TRUE(shows("group-call-page"));
  EXPECT_TRUE(hidden("incoming-group-call"));
  _harness.click(item("group-call-minimize"));
  ASSERT_TRUE(shows("group-call-return-bar"));
  EXPECT_TRUE(hidden("group-call-page"));
  EXPECT_EQ(textOf("group-call-return-text"), "Weekend hike · Group call: click to return");
  // The screens move down under the bar.
  EXPECT_DOUBLE_EQ(boxOf("screen").top(), boxOf("group-call-return-bar").bottom());
  saveInBothThemes("group_call_return_bar", {"group-call-return-bar", "group-call-return-leave", "call-timer"});
  _harness.click(item("group-call-return-bar"));
  ASSERT_TRUE(shows("group-call-page"));
  _harness.click(item("group-call-minimize"));
  ASSERT_TRUE(shows("group-call-return-leave"));
  _harness.click(item("group-call-return-leave"));
  EXPECT_EQ(_backend.calls.last(), "leave");

  // A new call while minimised comes up on its page.
  auto next = callOf(2);
  next.callIdHex = "0c0d";
  _model.show(next);
  EXPECT_TRUE(shows("group-call-page"));
  _model.show(GroupCallSnapshot{});
  EXPECT_TRUE(hidden("group-call-page"));
}

// While the app is locked no layer of the call shows (the screens beneath hold the lock
// screen); each comes back as it was once unlocked.
TEST_F(GroupCallHostScreens, NothingOfTheCallShowsWhileTheAppIsLocked) {
  loadHost();
  auto lock = [&](bool on) { _harness.root()->setProperty("locked", on); };
  auto ringing = callOf(3);
  ringing.phase = "ringing";
  ringing.connectedAtMs.reset();
  ringing.ringerName = "Ann";
  _model.show(ringing);
  ASSERT_TRUE(shows("incoming-group-call"));
  lock(true);
  EXPECT_TRUE(hidden("incoming-group-call"));
  EXPECT_TRUE(hidden("group-call-from"));
  lock(false);
  EXPECT_TRUE(shows("incoming-group-call"));

  _model.show(callOf(3));
  ASSERT_TRUE(shows("group-call-page"));
  lock(true);
  EXPECT_TRUE(hidden("group-call-page"));
  EXPECT_TRUE(shows("screen"));
  lock(false);
  ASSERT_TRUE(shows("group-call-page"));

  _harness.click(item("group-call-minimize"));
  ASSERT_TRUE(shows("group-call-return-bar"));
  lock(true);
  EXPECT_TRUE(hidden("group-call-return-bar"));
  EXPECT_TRUE(hidden("group-call-page"));
  EXPECT_DOUBLE_EQ(boxOf("screen").top(), 0) << "the lock screen takes the whole window";
  lock(false);
  EXPECT_TRUE(shows("group-call-return-bar"));
  EXPECT_TRUE(_backend.calls.isEmpty() || !_backend.calls.contains("leave")) << "the call goes on";
}

TEST_F(GroupCallHostScreens, AFullCallCannotBeAnswered) {
  loadHost();
  auto ringing = callOf(5);
  ringing.phase = "ringing";
  _model.show(ringing);
  ASSERT_TRUE(shows("incoming-group-call"));
  EXPECT_EQ(textOf("group-call-status"), "The call is full");
  EXPECT_TRUE(hidden("group-call-from")) << "no ringer known";
  _harness.click(item("group-call-accept"));
  _harness.click(item("group-call-decline"));
  EXPECT_EQ(_backend.calls, QStringList({"decline"}));
}

TEST_F(GroupCallHostScreens, BannersShowHeardCallsAndRefreshOnChanges) {
  loadHost();
  EXPECT_TRUE(hidden("banner-1"));
  _backend.heard["group-1"] = {"group-1", QByteArray::fromHex("0a0b"), 4, false};
  _backend.heard["group-2"] = {"group-2", QByteArray::fromHex("0e0f"), 5, false};
  // A change of the call reads the heard calls again.
  _model.show(GroupCallSnapshot{});
  ASSERT_TRUE(shows("banner-1"));
  ASSERT_TRUE(shows("banner-2"));
  EXPECT_EQ(textOf("group-call-banner-text"), "Group call · 4 in call");
  EXPECT_TRUE(shows("group-call-join"));
  EXPECT_TRUE(shows("group-call-full"));
  saveInBothThemes("group_call_banners", {"banner-1", "group-call-join", "group-call-full"});
  _harness.click(item("group-call-join"));
  EXPECT_EQ(_backend.calls, QStringList({"join heard 0a0b voice"}));

  // In the call of chat 1: its banner goes, chat 2's stays.
  _model.show(callOf(3));
  _model.minimise();
  EXPECT_TRUE(hidden("banner-1"));
  EXPECT_TRUE(shows("banner-2"));
  // A call no longer heard goes at the next rebuild.
  _backend.heard.remove("group-2");
  QMetaObject::invokeMethod(item("banner-2"), [b = item("banner-2")] { b->setProperty("tick", b->property("tick").toInt() + 1); });
  EXPECT_TRUE(hidden("banner-2"));
}

}  // namespace
}  // namespace orlind::app::calls
