/*
 * Drives the call screens from the outside: a test delivers or places a call, pushes the fake
 * connection into a state, and compares what the QML items show with the controller's state. The
 * usual order is act, settle, check, because changes travel through queued work before an item
 * shows them. An ended call stays in the controller until it is dismissed, so tests that go
 * through several calls hang up and dismiss between them. Single components are built from inline
 * QML where a test needs exact inputs, and plain functions are checked by tables without a window.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "calls/ui/call_debug_tools.h"
#include "calls/call_peer.h"
#include "calls/call_services.h"
#include "calls/ui/call_test.h"
#include "calls/ui/call_video_view.h"
#include "calls/ui/recent_calls.h"
#include "call_screens_fixture.h"
#include "chats/chat_page_screen.h"
#include "shell/settings.h"
#include "data/account/secure_storage.h"
#include "data/media/app_permissions.h"
#include "call_host.h"
#include "features/profile/profile_photo_view.h"
#include "features/safety/peer_trust.h"
#include "harness/fake_rtc.h"
#include "harness/image_checks.h"
#include "l10n/l10n_base.h"
#include "l10n/l10n_lookup.h"

namespace orlind::app {
namespace {

using namespace calls;
using orlind::testing::QmlHarness;
const QString kDemo = FakeMessagingRepository::kDemoUserId;

using testing::CallScreens;

// Walks one video offer through incoming, answered, ended and dismissed, checking at each stage
// both the controller's phase and the controls that stage offers.
TEST_F(CallScreens, AnIncomingVideoCallShowsItsOverlayIsAnsweredAndHungUp) {
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  open(900, "/chats");
  ring(true);
  ASSERT_TRUE(shows("call-incoming"));
  // The caller's main photo is fetched ahead for the call's portrait.
  EXPECT_TRUE(_scope.read(prefetchesProvider).requested().contains(kDemo));
  EXPECT_TRUE(says("call-name", "Demo Friend"));
  EXPECT_TRUE(says("call-status", "Incoming video call"));
  EXPECT_EQ(textOf("call-accept"), "Voice only") << "a video offer answers by voice on the plain button";
  ASSERT_TRUE(shows("call-accept-video"));
  EXPECT_FALSE(host().back()) << "back does not send an incoming call away";

  clickSettled("call-accept");
  settle();
  ASSERT_TRUE(gone("call-incoming"));
  ASSERT_TRUE(shows("call-page"));
  // Only incoming is ruled out: the test has not forced the fake connection to connected, so the
  // phase reached by answering is left open.
  EXPECT_NE(phase(), CallPhase::incoming);
  for (const char* b : {"call-mute", "call-camera", "call-end", "call-minimize"}) EXPECT_TRUE(shows(b)) << b;
  EXPECT_EQ(spokenName("call-minimize"), "Back to chats") << "a screen reader names the icon";
  // This switch belongs to the whole process, so it is turned on just for the box check and off
  // again, to keep it from carrying over into later tests.
  QAccessible::setActive(true);
  // The item's own rectangle starts at 0,0; mapped to the scene it gives window coordinates, and
  // the box a screen reader is told must equal that one.
  QQuickItem* chevron = item("call-minimize");
  EXPECT_EQ(_harness->accessibleBox(chevron),
            chevron->mapRectToScene(QRectF(0, 0, chevron->width(), chevron->height())))
      << "and finds it where it is drawn";
  QAccessible::setActive(false);

  clickSettled("call-mute");
  EXPECT_TRUE(says("call-mute", "Unmute"));
  ASSERT_TRUE(services().controller().state()->muted);

  clickSettled("call-end");
  settle();
  // The call is over but still held, so that the page can say why. Only the dismissal further down
  // empties the state, which is why the last check asks for no phase at all.
  ASSERT_EQ(phase(), CallPhase::ended);
  EXPECT_TRUE(says("call-status", "Call ended"));
  EXPECT_TRUE(gone("call-end")) << "an ended call has no controls";
  EXPECT_TRUE(gone("call-minimize"));
  // A tap on the ended call dismisses it.
  _harness->click(item("call-page"));
  settle();
  EXPECT_TRUE(gone("call-page"));
  EXPECT_FALSE(phase().has_value());
}

// The ringing call is a card in the top right corner: the screens beside it stay usable.
TEST_F(CallScreens, AnIncomingCallIsACardInTheCornerAndTheAppStaysUsable) {
  repo().receive(kDemo, "hi");
  open(900, "/settings");
  ring(false);
  ASSERT_TRUE(shows("call-incoming"));
  QQuickItem* card = item("call-incoming");
  const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
  // The card keeps 16 from the top and from the right edge: in a window 900 wide its right edge
  // lies at 884, and with a width of at most 360 it starts at 524 or further right.
  EXPECT_DOUBLE_EQ(box.top(), 16);
  EXPECT_DOUBLE_EQ(box.right(), _harness->window()->width() - 16);
  EXPECT_LE(box.width(), 360);
  EXPECT_LT(box.height(), _harness->window()->height() / 2);
  // A tap beside the card reaches the screen below: the settings open the devices page.
  QQuickItem* devices = item("devices-open");
  ASSERT_NE(devices, nullptr);
  const QRectF row = devices->mapRectToScene(QRectF(0, 0, devices->width(), devices->height()));
  // A precondition of the tap: with the row's centre under the card, the click would try the card
  // and not the screen below it.
  ASSERT_FALSE(box.contains(row.center())) << "the tap lands beside the card";
  _harness->click(devices);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return router().location() == "/settings/devices"; }))
      << router().location().toStdString();
  EXPECT_TRUE(shows("call-incoming")) << "it still rings";
  clickSettled("call-decline");
  settle();
  EXPECT_TRUE(gone("call-incoming"));
}

TEST_F(CallScreens, AnIncomingCallShowsOverAnyScreenAndIsDeclined) {
  open(900, "/chats");
  for (const QString& at : {QString("/chats/") + kDemo, QString("/contacts"), QString("/settings")}) {
    SCOPED_TRACE(at.toStdString());
    router().go(at);
    testing::drain();
    ring(false);
    ASSERT_TRUE(shows("call-incoming"));
    EXPECT_TRUE(says("call-status", "Incoming audio call"));
    EXPECT_EQ(textOf("call-accept"), "Answer");
    EXPECT_TRUE(gone("call-accept-video")) << "an audio offer has no video answer";
    // The transport's record of sent signals grows over the loop, so each screen compares with its
    // own starting count. If the first decline moves it from 0 to 1, the second has to move it
    // from 1 to 2.
    const int before = hangupsSent(CallHangupReason::declined);
    clickSettled("call-decline");
    settle();
    EXPECT_TRUE(gone("call-incoming"));
    EXPECT_EQ(hangupsSent(CallHangupReason::declined), before + 1);
    // Declining may leave an ended call or none; both are accepted here. An ended one has to be
    // dismissed, or it would still be held when the next screen's offer arrives.
    if (phase()) {
      EXPECT_EQ(phase(), CallPhase::ended);
      services().controller().dismiss();
      settle();
    }
    EXPECT_TRUE(gone("call-page"));
  }
}

// host().back() answers whether the call used up the press. Over this test it says false with no
// call, true when it minimises the full page, false while the call is minimised, and true when it
// dismisses the ended call.
TEST_F(CallScreens, TheHeaderPlacesACallThatBackMinimisesAndTheBarBringsBack) {
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(shows("composer"));
  EXPECT_FALSE(host().back()) << "no call: the router handles back";
  clickSettled("chat-call");
  settle();
  ASSERT_TRUE(phase().has_value());
  EXPECT_EQ(services().controller().state()->peerUserId, kDemo);
  EXPECT_FALSE(services().controller().state()->video);
  ASSERT_TRUE(shows("call-page"));
  EXPECT_TRUE(says("call-name", "Demo Friend"));
  EXPECT_TRUE(says("call-status", "Calling…"));

  // Back on the full page minimises the call; the screens show again under the return bar.
  EXPECT_TRUE(host().back());
  ASSERT_TRUE(gone("call-page"));
  ASSERT_TRUE(shows("call-return-bar"));
  EXPECT_TRUE(shows("composer"));
  EXPECT_FALSE(host().back()) << "while minimised back goes to the router";
  clickSettled("call-return-bar");
  ASSERT_TRUE(shows("call-page"));
  EXPECT_TRUE(gone("call-return-bar"));

  clickSettled("call-end");
  settle();
  ASSERT_EQ(phase(), CallPhase::ended);
  EXPECT_TRUE(host().back()) << "back on an ended call dismisses it";
  settle();
  EXPECT_FALSE(phase().has_value());
  EXPECT_TRUE(gone("call-page"));
}

TEST_F(CallScreens, TheVideoButtonPlacesAVideoCallOnTheVideoStage) {
  open(900, "/chats/" + kDemo);
  clickSettled("chat-video-call");
  settle();
  ASSERT_TRUE(phase().has_value());
  EXPECT_TRUE(services().controller().state()->video);
  ASSERT_TRUE(onStage());
  // Before the call connects the own camera fills the stage and no preview floats.
  EXPECT_TRUE(shows("call-video-own-big"));
  EXPECT_TRUE(gone("call-video-local"));
  // A second call while one is under way is refused and the first stays.
  const QByteArray first = services().controller().state()->callId;
  EXPECT_FALSE(host().place(QStringLiteral("u-other"), false));
  EXPECT_EQ(services().controller().state()->callId, first);
}

// A frame of two halves, so that a picture of it is not one flat colour.
QImage twoTone(QColor left, QColor right, QSize size = {320, 240}) {
  // A format without alpha, so nothing drawn underneath a frame can mix into its two colours.
  QImage img(size, QImage::Format_RGB32);
  img.fill(left);
  // Only the right half is painted over: at a width of 320, columns 160 to 319 take the second
  // colour and 0 to 159 keep the fill.
  for (int y = 0; y < size.height(); ++y)
    for (int x = size.width() / 2; x < size.width(); ++x) img.setPixelColor(x, y, right);
  return img;
}

TEST_F(CallScreens, TheVideoStageDrawsThePeersFramesAndThePreview) {
  open(900, "/chats/" + kDemo);
  ring(true);
  clickSettled("call-accept-video");
  settle();
  ASSERT_TRUE(onStage());
  // The peer's video arrives on the connection as a track of its own; once the call
  // connects it fills the stage and the own preview floats over it.
  ASSERT_FALSE(_rtc.connections.empty());
  auto track = std::make_shared<rtc::FakeTrack>(rtc::MediaKind::video);
  _rtc.connections.back()->receiveTrack(rtc::RtcTrackEvent{track, {}});
  _rtc.connections.back()->forceState(rtc::RtcConnectionState::connected);
  settle();
  ASSERT_TRUE(shows("call-video-remote"));
  EXPECT_TRUE(gone("call-video-own-big"));
  EXPECT_TRUE(shows("call-video-local"));
  auto renderers = services().controller().videoRenderers();
  ASSERT_TRUE(renderers);
  // The casts reach the fake's side of each renderer, where a test can push frames and ask whether
  // a view listens. A renderer of another type would give null, which the next assertion stops
  // before it is used.
  auto remote = std::dynamic_pointer_cast<rtc::FakeRenderer>(renderers->remote);
  auto local = std::dynamic_pointer_cast<rtc::FakeRenderer>(renderers->local);
  ASSERT_TRUE(remote && local);
  // Both views have to be attached before the first frame is shown, because the frame counts
  // checked below are exact.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return remote->watched() && local->watched(); }))
      << "each view draws from its own renderer";

  // Two frames of different sizes follow each other: the count has to reach 2 and the reported
  // size has to be that of the later one, 640 by 360.
  remote->show(twoTone(Qt::red, Qt::blue));
  remote->show(twoTone(Qt::red, Qt::blue, {640, 360}));
  local->show(twoTone(Qt::green, Qt::darkBlue, {240, 320}));
  local->show(QImage());  // an empty frame keeps the last one
  QQuickItem* remoteView = item("call-video-remote");
  QQuickItem* localView = item("call-video-local-frames");
  ASSERT_TRUE(remoteView && localView);
  EXPECT_EQ(remoteView->property("frameCount").toInt(), 2);
  EXPECT_EQ(remoteView->property("frameSize").toSize(), QSize(640, 360));
  // Two pictures were shown to the preview as well, but the null one must not count, which leaves
  // 1 here against 2 for the stage.
  EXPECT_EQ(localView->property("frameCount").toInt(), 1);

  for (const QString mode : {"light", "dark"}) {
    SCOPED_TRACE(mode.toStdString());
    useTheme(mode);
    ASSERT_TRUE(_harness->saveCheckedPng("call_video_frames_" + mode,
                                         {"call-video-remote", "call-video-local-frames", "call-end"}));
    const QImage& shot = _harness->lastImage();
    // The frames are drawn where their views are: the peer's red and blue fill the stage
    // outside the preview, and the preview shows this side's green and dark blue.
    const QRgb stage = orlind::testing::dominantColour(shot, orlind::testing::imageRectOf(shot, remoteView)).colour;
    // Either half passes: the two are equal in area, and what the preview and the controls cover
    // decides which one dominates. A stage that drew no frame would show neither colour.
    EXPECT_TRUE(QColor(stage) == QColor(Qt::red) || QColor(stage) == QColor(Qt::blue)) << QColor(stage).name().toStdString();
    const QRgb own = orlind::testing::dominantColour(shot, orlind::testing::imageRectOf(shot, localView)).colour;
    EXPECT_TRUE(QColor(own) == QColor(Qt::green) || QColor(own) == QColor(Qt::darkBlue)) << QColor(own).name().toStdString();
  }

  // The call's end disposes of the renderers: the views stop drawing and forget the frames.
  services().controller().hangUp();
  settle();
  EXPECT_FALSE(remote->watched());
  EXPECT_FALSE(local->watched());
  // No view listens to this renderer any more. The frame must go nowhere, and the dismissal after
  // it must still run as usual.
  remote->show(twoTone(Qt::red, Qt::blue));
  services().controller().dismiss();
  settle();
  EXPECT_TRUE(gone("call-page"));
}

// Tries the view without a window, an engine or a call: the test fills a CallVideoRenderers by
// hand and watches through the fakes which renderer the view is attached to.
TEST(CallVideoViewAlone, FollowsItsRenderersAndLetsGoWhenDestroyed) {
  // Declared before the view, which is given its address below. Locals go in reverse order, so the
  // view cannot outlive what it points to.
  CallVideoRenderers renderers;
  auto first = std::make_shared<rtc::FakeRenderer>();
  auto view = std::make_unique<CallVideoView>();
  view->setRenderers(&renderers);
  EXPECT_FALSE(view->hasFrame()) << "no renderer yet";
  renderers.remote = first;
  // Assigning a field tells nobody; notify() is what makes the view look at the renderers again.
  // Each change to them in this test is therefore followed by one.
  renderers.notify();
  EXPECT_FALSE(first->watched()) << "the peer's renderer is drawn only once its stream is attached";
  // The second of two conditions: the renderer was already set at the last notify() and the view
  // stayed away, so it is this flag that lets it attach.
  renderers.remoteLive = true;
  renderers.notify();
  ASSERT_TRUE(first->watched());
  first->show(twoTone(Qt::red, Qt::blue));
  EXPECT_TRUE(view->hasFrame());

  // A preview view leaves the remote renderer for the local one.
  view->setPreview(true);
  EXPECT_FALSE(first->watched());
  EXPECT_FALSE(view->hasFrame()) << "the peer's last frame is not shown as the preview";
  auto own = std::make_shared<rtc::FakeRenderer>();
  renderers.local = own;
  // The view switched to preview while there was no local renderer, so it had nothing to attach
  // to. This notify() lets it pick up the one that came later.
  renderers.notify();
  EXPECT_TRUE(own->watched());

  view.reset();
  EXPECT_FALSE(own->watched()) << "a destroyed view leaves no handler behind";
  own->show(twoTone(Qt::red, Qt::blue));  // nothing to call: no crash
}

// Beside the plain phases the table fixes which state wins when several apply. With both sides
// holding, the own hold gives the text; an offer with a card takes the secretary text even when it
// is a video offer; and a call that ended as busy but offers voice says that no path was found.
TEST(CallStatusKeys, FollowPhaseHoldsAndEndReasons) {
  struct Case {
    CallPhase phase;
    // Left empty where the bare phase is the whole case; the loop then skips the call, since
    // calling an empty std::function throws.
    std::function<void(CallState&)> set;
    const char* key;
  } cases[] = {
      {CallPhase::calling, {}, "callCalling"},
      {CallPhase::incoming, {}, "callIncomingAudio"},
      {CallPhase::incoming, [](CallState& s) { s.video = true; }, "callIncomingVideo"},
      {CallPhase::incoming, [](CallState& s) { s.video = true; s.card = CallCard{}; }, "callSecretaryStatus"},
      {CallPhase::active, {}, ""},
      {CallPhase::active, [](CallState& s) { s.held = true; s.peerHeld = true; }, "callHeldPhone"},
      {CallPhase::active, [](CallState& s) { s.peerHeld = true; }, "callPeerHeld"},
      {CallPhase::ended, {}, "callEnded"},
      {CallPhase::ended, [](CallState& s) { s.endReason = CallEndReason::remoteHungUp; }, "callEnded"},
      {CallPhase::ended, [](CallState& s) { s.endReason = CallEndReason::missed; }, "callLineMissed"},
      {CallPhase::ended, [](CallState& s) { s.endReason = CallEndReason::busy; s.offerVoice = true; }, "callNoPath"},
  };
  for (const auto& c : cases) {
    CallState s;
    // The phase goes in before the row's own changes, so a row names only what differs from a
    // default state in that phase.
    s.phase = c.phase;
    if (c.set) c.set(s);
    EXPECT_EQ(callStatusKey(s), QString::fromLatin1(c.key)) << c.key;
  }
}

// Takes the incoming, audio and video pictures in one window, first light and then dark. Each of
// the three calls is ended and dismissed before the next one, because the host refuses to place a
// call while another is under way.
TEST_F(CallScreens, PicturesOfTheOverlayAndTheCallScreensLightAndDark) {
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  open(900, "/chats/" + kDemo);
  for (const QString mode : {"light", "dark"}) {
    SCOPED_TRACE(mode.toStdString());
    useTheme(mode);
    ring(true);
    ASSERT_TRUE(shows("call-incoming"));
    EXPECT_TRUE(_harness->saveCheckedPng("call_incoming_" + mode,
                                         {"call-incoming", "call-decline", "call-accept", "call-accept-video"}));
    clickSettled("call-decline");
    settle();
    services().controller().dismiss();
    settle();

    ASSERT_TRUE(host().place(kDemo, false));
    settle();
    ASSERT_TRUE(shows("call-page"));
    EXPECT_TRUE(_harness->saveCheckedPng("call_audio_" + mode,
                                         {"call-page", "call-name", "call-status", "call-mute", "call-end"}));
    services().controller().hangUp();
    settle();
    services().controller().dismiss();
    settle();

    ASSERT_TRUE(host().place(kDemo, true));
    settle();
    // onStage() waits for the page's video form as well as for the page, so the picture cannot
    // catch the audio layout just before it changes.
    ASSERT_TRUE(onStage());
    EXPECT_TRUE(_harness->saveCheckedPng("call_video_" + mode,
                                         {"call-page", "call-camera", "call-end"}));
    services().controller().hangUp();
    settle();
    services().controller().dismiss();
    settle();
    // The dark pass begins by ringing, so nothing may be left of the light pass's last call.
    ASSERT_FALSE(phase().has_value());
  }
}


// The bars show each side's level, or the path's level on both sides where the path
// between two good sides is what is weak.
TEST_F(CallScreens, TheLinkBarsShowThePathBetweenBothSidesWhenThatIsWhatIsWeak) {
  open(900, "/chats/" + kDemo);
  QQmlEngine* engine = _harness->window()->engine();
  struct Case {
    bool between;
    const char *theirs, *yours;
  } cases[] = {
      {false, "Their connection: fair", "Your connection: good"},
      {true, "Connection between you: poor", "Connection between you: poor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theirs);
    QQmlComponent page(engine);
    // A plain object stands in for the host and holds the properties the page is to read, which
    // fixes the levels without a running call. %1 becomes the literal true or false. The levels
    // are the same in both cases, path poor, peer fair and own good, so only linkBetween can
    // account for the different texts.
    page.setData(QStringLiteral(R"(
      import QtQuick
      import Orlind.Base
      import Orlind.Calls
      CallPage {
        width: 900; height: 760
        l10n: L10n
        call: ({ ended: false, incoming: false, peerName: "Ana", peerPhone: "", statusKey: "", connectedAtMs: 0,
                 connected: true, offerVoice: false, timerShown: false, phase: "active",
                 audio: { route: "", routes: [], canPickRoute: false, routePickerOpen: false, muted: false,
                          micMissing: false, micBlocked: false, micSilent: false, noMicrophone: false, noSpeaker: false },
                 video: { showsVideo: false, remoteVideo: false, localVideo: false, frontCamera: true,
                          videoRenderers: null, videoNotice: "", videoOffered: false, cameraUsable: true },
                 link: { linkBetween: %1, pathLevel: "poor", peerLevel: "fair", ourLevel: "good" } })
      })").arg(c.between ? "true" : "false").toUtf8(), QUrl("qrc:/qml/calls/BetweenProbe.qml"));
    // create() leaves the object to its caller, hence the unique_ptr. It is declared after the
    // component and therefore destroyed before it, and a null result carries its reason in
    // errorString().
    std::unique_ptr<QObject> obj(page.create());
    ASSERT_TRUE(obj) << page.errorString().toStdString();
    auto* theirs = obj->findChild<QQuickItem*>("call-link-theirs");
    auto* yours = obj->findChild<QQuickItem*>("call-link-yours");
    ASSERT_TRUE(theirs && yours);
    EXPECT_EQ(theirs->property("text").toString(), c.theirs);
    EXPECT_EQ(yours->property("text").toString(), c.yours);
    // When the path is what is weak, both bars speak of the same thing, so their colours have to
    // agree as well as their words.
    if (c.between)
      EXPECT_EQ(theirs->property("levelColor").value<QColor>(), yours->property("levelColor").value<QColor>());
  }
}

// A router offering a fixed set of routes, as a desktop with those outputs would.
struct ListedRoutes : CallAudioRouter {
  // What the device has at the moment. Tests change this list directly, which tells nobody until
  // they also call `changed`.
  QList<CallAudioRoute> offered;
  // Where the sound goes now; empty stands for no known route.
  std::optional<CallAudioRoute> present;
  // Each request in the order it came, kept apart from `present` so that a test can see a request
  // that moved nothing.
  QList<CallAudioRoute> selected;
  // The callback handed over by watch(). A test calls it after editing the lists, as a real router
  // would report an output that came or went.
  std::function<void()> changed;
  void watch(std::function<void()> c) override { changed = std::move(c); }
  QList<CallAudioRoute> routes() const override { return offered; }
  std::optional<CallAudioRoute> route() const override { return present; }
  // Records the request in any case but moves the sound only to an offered route. With speaker and
  // wired offered, select(bluetooth) adds an entry to `selected` and leaves `present` as it was.
  void select(CallAudioRoute r) override {
    selected << r;
    if (offered.contains(r)) present = r;
  }
};

TEST_F(CallScreens, TheRouteChipOpensTheChoicesWhoseChoiceMovesTheSound) {
  auto router = std::make_shared<ListedRoutes>();
  router->offered = {CallAudioRoute::speaker, CallAudioRoute::bluetooth, CallAudioRoute::wired};
  router->present = CallAudioRoute::speaker;
  // In place before the call is placed, so that the call starts out with these three routes and
  // with the speaker as the present one.
  services().setAudioRouter(router);
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(host().place(kDemo, false));
  settle();
  ASSERT_TRUE(shows("call-route"));
  QQuickItem* chip = item("call-route");
  EXPECT_EQ(chip->property("label").toString(), "Speaker");
  EXPECT_TRUE(chip->property("pickable").toBool()) << "a Bluetooth output makes the route a choice";
  EXPECT_TRUE(gone("call-route-choices"));

  clickSettled("call-route");
  ASSERT_TRUE(shows("call-route-choices"));
  // Offered in their fixed order, the present one selected.
  std::vector<QQuickItem*> chips;
  // Not the order of `offered`, which began with the speaker: the row has to follow its own order
  // of Bluetooth, wired, speaker whatever order the router reports.
  for (const char* r : {"bluetooth", "wired", "speaker"}) {
    ASSERT_TRUE(shows(QString("call-route-") + r)) << r;
    chips.push_back(item(QString("call-route-") + r));
  }
  EXPECT_TRUE(gone("call-route-earpiece")) << "a route the device lacks is not offered";
  // Laid out in one row, once the row is placed.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    // Scene positions are compared, since an item's own x counts from its parent. Waiting covers
    // the moment before the row has laid out its chips.
    return chips[0]->mapToScene({0, 0}).x() < chips[1]->mapToScene({0, 0}).x() &&
           chips[1]->mapToScene({0, 0}).x() < chips[2]->mapToScene({0, 0}).x();
  }));
  EXPECT_TRUE(chips[2]->property("selected").toBool());
  EXPECT_FALSE(chips[0]->property("selected").toBool());
  for (const QString mode : {"light", "dark"}) {
    SCOPED_TRACE(mode.toStdString());
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng("call_route_choices_" + mode,
                                         {"call-route-choices", "call-route-bluetooth", "call-route", "call-end"}));
  }

  // Neither string names a route. The router records each request it gets, so an empty list proves
  // that both were stopped before they reached it.
  host().audio()->selectRoute(QStringLiteral("bluetooth'; drop"));
  host().audio()->selectRoute(QString());
  EXPECT_TRUE(router->selected.isEmpty()) << "a name that is no route selects nothing";
  clickSettled("call-route-bluetooth");
  settle();
  // Exactly one entry for one click. The checks after it follow the same choice on through the
  // closed picker and the controller's state to the label on the chip.
  EXPECT_EQ(router->selected, QList<CallAudioRoute>{CallAudioRoute::bluetooth});
  EXPECT_TRUE(gone("call-route-choices")) << "a choice closes the choices";
  EXPECT_EQ(services().controller().state()->audioRoute, CallAudioRoute::bluetooth);
  EXPECT_EQ(item("call-route")->property("label").toString(), "Bluetooth");

  // Open choices close with the call.
  clickSettled("call-route");
  ASSERT_TRUE(shows("call-route-choices"));
  services().controller().hangUp();
  settle();
  // The picker's own flag is checked as well as the item: gone from the screen but still marked
  // open, the choices could come back with the next call.
  EXPECT_FALSE(host().audio()->routePickerOpen());
  EXPECT_TRUE(gone("call-route-choices"));
}

// Outputs plugged in or removed during the call: the chip and the choices follow them, and
// open choices close once nothing is left to choose between.
TEST_F(CallScreens, TheRoutesFollowOutputsPluggedInOrRemovedDuringTheCall) {
  // The router is edited three times during one call: earbuds arrive, they go while the choices
  // are open, and they return. Each edit is followed by changed(), which has the controller read
  // the lists again.
  auto router = std::make_shared<ListedRoutes>();
  router->offered = {CallAudioRoute::speaker};
  router->present = CallAudioRoute::speaker;
  services().setAudioRouter(router);
  ASSERT_TRUE(router->changed) << "the controller watches the router";
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(host().place(kDemo, false));
  settle();
  ASSERT_TRUE(shows("call-route"));
  EXPECT_FALSE(item("call-route")->property("pickable").toBool());

  // Earbuds arrive: the route becomes a choice, which offers them.
  router->offered = {CallAudioRoute::speaker, CallAudioRoute::bluetooth};
  router->changed();
  settle();
  // Becoming pickable is waited for, because a click on the chip before that would not open the
  // choices.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return item("call-route")->property("pickable").toBool(); }));
  clickSettled("call-route");
  ASSERT_TRUE(shows("call-route-bluetooth"));
  clickSettled("call-route-bluetooth");
  settle();
  EXPECT_EQ(item("call-route")->property("label").toString(), "Bluetooth");

  // The chosen earbuds go while the choices are open: the sound is back on the speaker, the
  // chip says so and the choices close, and stay closed when the earbuds return.
  clickSettled("call-route");
  ASSERT_TRUE(shows("call-route-choices"));
  // This router does not move the sound by itself when a route vanishes, so the test sets both the
  // list and the present route before it reports the change. One report has to bring the label,
  // the routes and the picker up to date together.
  router->offered = {CallAudioRoute::speaker};
  router->present = CallAudioRoute::speaker;
  router->changed();
  settle();
  EXPECT_EQ(services().controller().state()->routes, QList<CallAudioRoute>{CallAudioRoute::speaker});
  EXPECT_EQ(item("call-route")->property("label").toString(), "Speaker");
  EXPECT_FALSE(host().audio()->routePickerOpen());
  EXPECT_TRUE(gone("call-route-choices"));
  router->offered = {CallAudioRoute::speaker, CallAudioRoute::bluetooth};
  router->changed();
  settle();
  EXPECT_TRUE(gone("call-route-choices"));
  // The return of the earbuds makes them a choice again but takes no sound away from the speaker:
  // the earlier pick does not come back by itself.
  EXPECT_EQ(services().controller().state()->audioRoute, CallAudioRoute::speaker);

  // After the call, a change shows nowhere.
  services().controller().hangUp();
  settle();
  services().controller().dismiss();
  settle();
  router->offered = {};
  // The router still holds the callback after the call is gone. Calling it with no routes at all
  // must not bring a state back to life.
  router->changed();
  settle();
  EXPECT_FALSE(services().controller().state().has_value());
}

TEST_F(CallScreens, WithoutABluetoothOutputTheRouteIsAnIconAndOffersNoChoice) {
  // The first pass has no routes and no present one; the second has two routes, neither of them
  // Bluetooth. Two outputs alone are therefore not enough to make the route a choice.
  for (bool routes : {false, true}) {
    SCOPED_TRACE(routes ? "speaker and headset" : "no routes");
    auto router = std::make_shared<ListedRoutes>();
    if (routes) {
      router->offered = {CallAudioRoute::speaker, CallAudioRoute::wired};
      router->present = CallAudioRoute::wired;
    }
    // Each pass replaces the router of the pass before, and with it the list of requests, so an
    // empty `selected` speaks for this pass alone.
    services().setAudioRouter(router);
    open(900, "/chats/" + kDemo);
    ASSERT_TRUE(host().place(kDemo, false));
    settle();
    if (!routes) {
      EXPECT_TRUE(gone("call-route")) << "no route known, no chip";
    } else {
      ASSERT_TRUE(shows("call-route"));
      EXPECT_EQ(item("call-route")->property("label").toString(), "Headset");
      EXPECT_FALSE(item("call-route")->property("pickable").toBool());
      // A chip that is not pickable has to let the click go by: no choices open and no request
      // reaches the router.
      _harness->click(item("call-route"));
      settle();
      EXPECT_TRUE(gone("call-route-choices"));
      EXPECT_TRUE(router->selected.isEmpty());
    }
    services().controller().hangUp();
    settle();
    services().controller().dismiss();
    settle();
  }
}

TEST_F(CallScreens, TheMicrophoneBannerSaysWhyThePeerCannotHearAndItsButtonAsksAgain) {
  open(900, "/chats/" + kDemo);
  // An incoming call answered without a microphone runs listen-only.
  _rtc.microphoneError = rtc::RtcMediaError{rtc::RtcMediaError::Kind::unavailable, "no microphone"};
  ring(false);
  clickSettled("call-accept");
  settle();
  ASSERT_TRUE(shows("call-mic-banner"));
  EXPECT_TRUE(says("call-mic-banner-text",
                   "They can’t hear you: Orlind has no access to the microphone. You can hear them."));
  ASSERT_TRUE(shows("call-mic-allow"));
  EXPECT_EQ(textOf("call-mic-allow"), "Allow the microphone");
  for (const QString mode : {"light", "dark"}) {
    SCOPED_TRACE(mode.toStdString());
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng("call_mic_banner_" + mode, {"call-mic-banner", "call-mic-allow", "call-end"}));
  }
  // The microphone is back: the button asks again and the banner goes.
  _rtc.microphoneError.reset();
  // Counted from here, because answering the call may already have tried the microphone. Only a
  // rise from this number proves that the button asked again.
  const int opens = _rtc.microphoneOpens;
  clickSettled("call-mic-allow");
  settle();
  EXPECT_GT(_rtc.microphoneOpens, opens);
  EXPECT_TRUE(gone("call-mic-banner"));
}

// A computer with neither a microphone nor a speaker: the call goes on, and the banner says
// both, with no button (there is nothing to allow).
TEST_F(CallScreens, TheBannerSaysWhenTheComputerHasNoMicrophoneOrSpeaker) {
  // Set before the call is placed. Both answers are false, so the banner has to give both
  // sentences, the microphone's first, with a line break between them. Nothing is refused here, as
  // it was in the test above, which is why the button to allow the microphone has to be missing.
  services().setAudioDevices([] { return CallAudioDevices{false, false}; });
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(host().place(kDemo, false));
  settle();
  ASSERT_TRUE(shows("call-mic-banner"));
  EXPECT_TRUE(says("call-mic-banner-text",
                   "They can’t hear you: no microphone was found on this computer.\n"
                   "You can’t hear them: no speaker or headphones were found on this computer."));
  EXPECT_TRUE(gone("call-mic-allow"));
  host().hangUp();
  settle();
  EXPECT_TRUE(gone("call-mic-banner"));
}

TEST_F(CallScreens, TheVideoNoticeChipSaysWhyVideoCannotShow) {
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(host().place(kDemo, true));
  settle();
  ASSERT_TRUE(onStage());
  EXPECT_TRUE(gone("call-video-notice"));
  // The block is reported straight to the controller and the fake platform is given no error, so
  // the test covers the way from that report to the notice and not how a failing camera is
  // detected.
  services().controller().cameraBlocked();
  settle();
  ASSERT_TRUE(shows("call-video-notice"));
  EXPECT_EQ(item("call-video-notice")->property("text").toString(),
            "Orlind has no access to the camera. Close other apps that use it, or allow camera "
            "access for Orlind in this computer's privacy settings.");
  for (const QString mode : {"light", "dark"}) {
    SCOPED_TRACE(mode.toStdString());
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng("call_video_notice_" + mode, {"call-video-notice", "call-end"}));
  }
}

// The preview of a connected video call: where it rests, how a drag ends, and when it shows.
class CallPreview : public CallScreens {
 protected:
  // The assertions in here return from this helper only. Callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so that a failed connection ends the test too, and does not leave it
  // measuring a preview that is missing.
  void connectVideoCall() {
    ASSERT_TRUE(host().place(kDemo, true));
    settle();
    ASSERT_FALSE(_rtc.connections.empty());
    _rtc.connections.back()->forceState(rtc::RtcConnectionState::connected);
    settle();
    ASSERT_TRUE(host().connected());
  }
  // Two steps, because hanging up leaves the ended call on its page and only dismissing it frees
  // the host for the next one.
  void endCall() {
    services().controller().hangUp();
    settle();
    services().controller().dismiss();
    settle();
  }
  QRectF stageRect() { return item("call-page")->property("stageRect").toRectF(); }
  // An absent preview gives an empty rectangle at 0,0 and no null access. The position is the
  // item's own and is compared with stageRect() unmapped, so both have to stay in the same
  // coordinates.
  QRectF previewRect() {
    QQuickItem* p = item("call-video-local");
    return p ? QRectF(p->x(), p->y(), p->width(), p->height()) : QRectF();
  }
  // Waits for the preview to rest (it may glide there).
  ::testing::AssertionResult restsAt(QPointF topLeft) {
    // Arrived means that the distances in x and y add up to less than 0.5: off by 0.2 in both
    // directions passes with 0.4, off by 0.3 in both fails with 0.6.
    if (QmlHarness::waitFor([&] { return (previewRect().topLeft() - topLeft).manhattanLength() < 0.5; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << previewRect().x() << "," << previewRect().y() << " not "
                                         << topLeft.x() << "," << topLeft.y();
  }
  // The pointer travels in eight equal steps, so the preview sees a movement and not a single
  // jump. From 0 to 80 it passes 10, 20 and so on; the eighth step is `to` itself, where the
  // button is then released.
  void drag(QPointF from, QPointF to) {
    QWindow* w = _harness->window();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from.toPoint());
    for (int i = 1; i <= 8; ++i)
      QTest::mouseMove(w, (from + (to - from) * i / 8.0).toPoint());
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to.toPoint());
  }
};

TEST_F(CallPreview, RestsTopRightSnapsToTheCornerOfItsCentreAndKeepsItForTheNextCall) {
  open(900, "/chats/" + kDemo);
  ASSERT_NO_FATAL_FAILURE(connectVideoCall());
  ASSERT_TRUE(shows("call-video-local"));
  EXPECT_TRUE(gone("call-video-own-big"));
  EXPECT_TRUE(shows("call-video-portrait-big")) << "no peer video: the portrait on black";
  const QRectF r = stageRect();
  // In a window of 900 by 760 the stage keeps 12 at either side, 112 above and 168 below. That
  // leaves 876 by 480, reaching from 12,112 to 888,592.
  EXPECT_EQ(r, QRectF(12, 112, 900 - 24, 760 - 112 - 168));
  EXPECT_EQ(previewRect().size(), QSizeF(108, 144));
  // The top right corner for a preview 108 wide: its left edge at 888 - 108 = 780 and its top at
  // 112.
  EXPECT_TRUE(restsAt({r.right() - 108, r.top()}));

  // Dropped with its centre just left of the stage's centre line, in the lower half: it
  // glides to the bottom left corner.
  const QPointF grab = item("call-video-local")->mapToScene({54, 72});
  // The stage's centre is 450,352. The preview is held by its own middle, so the drop at 448,392
  // puts its centre left of and below that point, and it has to rest at 12,448, which is 592 less
  // its height of 144.
  const QPointF centre = r.center();
  drag(grab, {centre.x() - 2, centre.y() + 40});
  EXPECT_TRUE(restsAt({r.left(), r.bottom() - 144}));
  // Dragged far past the stage's edge it stays inside while held... and rests in a corner.
  drag(item("call-video-local")->mapToScene({54, 72}), {2000, -500});
  // The pointer went far to the right and above the window, so the corner is again the top right
  // one at 780,112.
  EXPECT_TRUE(restsAt({r.right() - 108, r.top()}));
  // Moved off the default corner once more: only from another corner can the next call show that
  // the choice was kept and not just reset.
  drag(item("call-video-local")->mapToScene({54, 72}), {centre.x() - 2, centre.y() + 40});
  EXPECT_TRUE(restsAt({r.left(), r.bottom() - 144}));
  ASSERT_TRUE(_harness->saveCheckedPng("call_video_preview_moved", {"call-end"}));

  endCall();
  // A second call with a connection of its own. `r` can be used again because the window and the
  // stage have not changed in between.
  ASSERT_NO_FATAL_FAILURE(connectVideoCall());
  ASSERT_TRUE(shows("call-video-local"));
  EXPECT_TRUE(restsAt({r.left(), r.bottom() - 144})) << "the next call starts in the corner last chosen";
  endCall();
}

TEST_F(CallPreview, InSimpleModeIsLargerAndStaysPut) {
  // Set before the window opens, so the call page has the simple layout from its first frame.
  _scope.read(settingsProvider).setSimpleMode(true);
  open(900, "/chats/" + kDemo);
  ASSERT_NO_FATAL_FAILURE(connectVideoCall());
  ASSERT_TRUE(shows("call-video-local"));
  const QRectF r = stageRect();
  // The simple layout gives more room to the header and the controls: 132 above and 196 below
  // leave a stage 432 high, from 12,132 to 888,564. The larger preview, 132 by 176, then rests at
  // 756,132.
  EXPECT_EQ(r, QRectF(12, 132, 900 - 24, 760 - 132 - 196));
  EXPECT_EQ(previewRect().size(), QSizeF(132, 176));
  ASSERT_TRUE(restsAt({r.right() - 132, r.top()}));
  // The pointer ends at 250,448, left of and below the stage's centre at 450,348. With dragging
  // allowed this drop would send the preview to the bottom left corner, so staying at the top
  // right shows that it was ignored.
  drag(item("call-video-local")->mapToScene({66, 88}), r.center() - QPointF(200, -100));
  settle();
  EXPECT_TRUE(restsAt({r.right() - 132, r.top()})) << "no dragging in simple mode";
  endCall();
}

TEST_F(CallPreview, ShowsOnlyWhereTheStageHasRoomForIt) {
  // 168 + 112 of the height are the header's and the controls'; the stage must be more than
  // 160 high (and more than 120 wide).
  struct Case {
    // The cases sit right on either side of each limit. A window 441 high leaves a stage of 161
    // and shows the preview, 440 leaves 160 and does not. A width of 145 less 12 at each side
    // leaves 121 and shows it, 144 leaves 120 and does not.
    int width, height;
    bool shown;
  } cases[] = {{900, 112 + 168 + 161, true}, {900, 112 + 168 + 160, false}, {145, 760, true}, {144, 760, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Opened anew for each size, which is why the case before has to end its call completely
    // first.
    open(c.width, "/chats/" + kDemo, c.height);
    ASSERT_NO_FATAL_FAILURE(connectVideoCall());
    if (c.shown)
      EXPECT_TRUE(shows("call-video-local"));
    else
      EXPECT_TRUE(gone("call-video-local"));
    endCall();
  }
}
}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// A recent call is a chat message that carries a CallRecord, so the list is filled by seeding the
// demo friend's chat and has no store of its own to fill.
class CallsList : public CallScreens {
 protected:
  // A call line in the demo friend's chat, `minutesAgo` before now.
  void seedCall(bool outgoing, orlind::app::CallOutcome outcome, int durationS, int minutesAgo) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kDemo;
    // An empty sender stands for this side; a call from the friend carries the friend's id.
    m.senderId = outgoing ? QString() : kDemo;
    m.sentAt = _clock->now().addSecs(-60 * minutesAgo);
    // The age in minutes serves as the call's id too, so two calls seeded in one test need
    // different ages to have different ids.
    m.call = orlind::app::CallRecord{QByteArray::number(minutesAgo), outgoing, outcome, m.sentAt, durationS};
    repo().seedMessages(kDemo, {m});
  }
  // The element of `o` in the window's accessibility tree has this name and role.
  void expectElement(QObject* o, const QString& name, QAccessible::Role role) {
    // Searches depth first from the window down. Asking for the object's own interface directly
    // would not show that a screen reader, which walks the tree, can reach it. It is a
    // std::function because the lambda has to call itself.
    std::function<QAccessibleInterface*(QAccessibleInterface*)> find = [&](QAccessibleInterface* at) {
      if (!at || at->object() == o) return at;
      for (int i = 0; i < at->childCount(); ++i) {
        if (QAccessibleInterface* f = find(at->child(i))) return f;
      }
      return static_cast<QAccessibleInterface*>(nullptr);
    };
    // A null object gives a null element, so an item that is missing ends in the failure below and
    // not in a crash.
    QAccessibleInterface* e = o ? find(QAccessible::queryAccessibleInterface(_harness->window())) : nullptr;
    if (!e) {
      ADD_FAILURE() << "not in the window's tree";
      return;
    }
    EXPECT_EQ(e->text(QAccessible::Name), name);
    EXPECT_EQ(e->role(), role);
  }
};

TEST_F(CallsList, ShowsMissedIncomingAndOutgoingCallsNewestFirstWithTheirLines) {
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  // Seeded from the oldest to the newest, 30, 20, 10 and 5 minutes ago. The list has to turn this
  // round: row 0 is the call of 5 minutes ago and row 3 the missed one.
  seedCall(false, orlind::app::CallOutcome::canceled, 0, 30);    // the caller gave up: missed here
  seedCall(true, orlind::app::CallOutcome::answered, 75, 20);    // 1:15 long
  seedCall(true, orlind::app::CallOutcome::canceled, 0, 10);     // this side gave up
  seedCall(false, orlind::app::CallOutcome::answered, 3725, 5);  // over an hour
  open(900, "/calls");
  ASSERT_TRUE(shows("calls-recent-3"));
  struct Row {
    const char* line;  // before the time of day
    const char* after;
    bool missed;
  } rows[] = {
      {"Incoming call · ", " · 1:02:05", false},
      {"Canceled call · ", "", false},
      {"Outgoing call · ", " · 1:15", false},
      {"Missed call · ", "", true},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Only the two ends of a line are compared, since the time of day stands between them. The
    // 3725 seconds of row 0 are one hour, two minutes and five seconds, hence 1:02:05. An empty
    // ending matches any line, so the rows without a duration rest on their beginning.
    const QString line = textOf(QStringLiteral("calls-recent-line-%1").arg(i));
    EXPECT_TRUE(line.startsWith(rows[i].line)) << line.toStdString();
    EXPECT_TRUE(line.endsWith(rows[i].after)) << line.toStdString();
    EXPECT_EQ(textOf(QStringLiteral("calls-recent-name-%1").arg(i)), "Demo Friend");
    const QColor ink = item(QStringLiteral("calls-recent-name-%1").arg(i))->property("color").value<QColor>();
    // Row 1, the call this side gave up, serves as the ordinary colour. The comparison then
    // requires that the missed row differs from it and that the answered ones do not.
    const QColor plain = item("calls-recent-name-1")->property("color").value<QColor>();
    EXPECT_EQ(ink != plain, rows[i].missed) << "a missed call reads in the error colour";
  }
  EXPECT_TRUE(gone("calls-empty"));
  for (const QString mode : {"light", "dark"}) {
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng("calls_list_" + mode,
                                         {"calls-new-conference", "calls-call-contact", "calls-recent-0", "calls-recent-3"}));
  }

  // The row's call button calls the person back.
  clickSettled("calls-call-" + kDemo);
  settle();
  ASSERT_TRUE(phase().has_value());
  EXPECT_EQ(services().controller().state()->peerUserId, kDemo);
  EXPECT_TRUE(shows("call-page"));
}

// The chat has a message but no call in it, so an ordinary message must not fill the list.
TEST_F(CallsList, WithoutCallsSaysSo) {
  repo().receive(kDemo, "hi");
  open(900, "/calls");
  ASSERT_TRUE(shows("calls-empty"));
  EXPECT_TRUE(says("calls-empty", "No calls yet. Start a conference or call a contact."));
  EXPECT_TRUE(shows("calls-new-conference"));
  EXPECT_TRUE(shows("calls-call-contact"));
}

// What the screens draw reaches a screen reader too: each of these texts is an element with
// its words as its name, each button has its name.
TEST_F(CallsList, TextsAndButtonsAreElementsWithTheirNames) {
  QAccessible::setActive(true);
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  seedCall(true, orlind::app::CallOutcome::answered, 75, 20);
  ChatMessage voice;
  voice.id = repo().nextMessageId();
  voice.chatId = kDemo;
  voice.senderId = kDemo;
  voice.sentAt = repo().nextMessageTime();
  voice.attachment = Attachment{};
  voice.attachment->kind = AttachmentKind::Voice;
  voice.attachment->mimeType = "audio/wav";
  // The 2000 milliseconds have to be read out as 0:02 in the first case below.
  voice.attachment->durationMs = 2000;
  repo().seedMessages(kDemo, {voice});
  auto typeHandle = [&](const QString& text) {
    QQuickItem* f = item("handle-field");
    ASSERT_NE(f, nullptr);
    // Setting the property alone does not count as typing: a text input emits textEdited only for
    // a user's edit, so it is invoked by hand for the page to check the name.
    f->setProperty("text", text);
    QMetaObject::invokeMethod(f, "textEdited");
  };
  auto until = [&](const QString& name, const QString& text) {
    // Each poll also moves the test clock on by one step, for texts that appear only after a delay
    // measured on that clock. Waiting alone would leave such a delay standing still.
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      step(kStep);
      return textOf(name) == text;
    })) << name.toStdString() << " says " << textOf(name).toStdString();
  };
  // The cases build on each other and have to run in this order. The second places the call that
  // the third minimises and the fourth hangs up; the last saves the username typed just before it.
  struct Case {
    const char* what;
    std::function<void()> go;
    std::function<QObject*()> at;
    // A function and not an item, because the item may not exist until `go` has run. For the snack
    // bar it returns the text's parent, since the alert role sits on the bar and not on the words.
    QString name;
    QAccessible::Role role;
  };
  // The name is captured by value: the returned function is kept in the table and outlives the
  // argument it was made from.
  auto named = [&](const QString& name) { return [this, name]() -> QObject* { return item(name); }; };
  const Case cases[] = {
      {"a voice note's length", [&] { open(900, "/chats/" + kDemo); ASSERT_TRUE(shows("voice-time-" + voice.id)); },
       named("voice-time-" + voice.id), "0:02", QAccessible::StaticText},
      {"the call screen's minimise chevron", [&] { ASSERT_TRUE(host().place(kDemo, false)); settle(); ASSERT_TRUE(shows("call-minimize")); },
       named("call-minimize"), "Back to chats", QAccessible::Button},
      {"the call bar's words", [&] { host().minimise(); until("call-return-text", "Demo Friend · Calling…"); },
       named("call-return-text"), "Demo Friend · Calling…", QAccessible::StaticText},
      {"a recent call's call button", [&] { host().hangUp(); settle(); router().go("/calls"); ASSERT_TRUE(shows("calls-call-" + kDemo)); },
       named("calls-call-" + kDemo), "Call", QAccessible::Button},
      {"a taken username", [&] { router().go("/settings/handle"); ASSERT_TRUE(shows("handle-field")); typeHandle("Demo_friend"); until("handle-error", "This name is taken."); },
       named("handle-error"), "This name is taken.", QAccessible::StaticText},
      {"a free username", [&] { typeHandle("mom_2027"); until("handle-rules", "Available"); },
       named("handle-rules"), "Available", QAccessible::StaticText},
      {"the snack bar", [&] { clickSettled("handle-save"); until("snack-bar-text", "Your username is now @mom_2027"); },
       [&]() -> QObject* { QQuickItem* t = item("snack-bar-text"); return t ? t->parentItem() : nullptr; },
       "Your username is now @mom_2027", QAccessible::AlertMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.go();
    // A failed assertion inside `go` leaves only that lambda, so the loop has to ask for it. Later
    // cases need the state of earlier ones and would fail without a fault of their own.
    if (::testing::Test::HasFatalFailure()) break;
    expectElement(c.at(), c.name, c.role);
  }
  QAccessible::setActive(false);
}

// Signed in, with a keychain that holds no account: no chat list but the keyring page, whose
// words are read out as well.
TEST_F(CallsList, TheKeychainMessageIsAnElementWithItsWords) {
  QAccessible::setActive(true);
  // The signed-in account of a keychain that holds nothing for it.
  _scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
    // A keychain just made holds nothing, which gives the signed-in scope a storage without an
    // account.
    return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
  });
  // The provider is overridden with its own create function, so the repository is made the
  // provider's way. Both overrides come before open(), so that the screens find them in place.
  _scope.overrideWith(messagingRepositoryProvider, messagingRepositoryProvider.create);
  open(900, "/chats");
  // The page may take several steps of the clock to appear, so the clock is moved on at each try.
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    step(kStep);
    return shows("keyring-text");
  }));
  EXPECT_FALSE(shows("chat-list-failed"));
  expectElement(
      item("keyring-text"),
      "Orlind keeps your account, its passcode and the key to your chats in the keyring it was "
      "set up with, and the keyring answering now holds none of them. Quit and start Orlind "
      "where that keyring is unlocked, or try again once it is.",
      QAccessible::StaticText);
  QAccessible::setActive(false);
}

// The title depends on the outcome together with who called. One canceled call is a canceled call
// for the side that placed it and a missed one for the side it rang; a declined call likewise
// names the side that declined.
TEST(CallLines, TitlesAndDurations) {
  struct Case {
    bool outgoing;
    orlind::app::CallOutcome outcome;
    const char* key;
  } cases[] = {
      {true, orlind::app::CallOutcome::answered, "callLineOutgoing"},
      {false, orlind::app::CallOutcome::answered, "callIncoming"},
      {true, orlind::app::CallOutcome::declined, "callLineTheyDeclined"},
      {false, orlind::app::CallOutcome::declined, "callLineYouDeclined"},
      {true, orlind::app::CallOutcome::canceled, "callLineCanceled"},
      {false, orlind::app::CallOutcome::canceled, "callLineMissed"},
      {false, orlind::app::CallOutcome::noAnswer, "callEndNoAnswer"},
  };
  for (const auto& c : cases) {
    orlind::app::CallRecord r;
    r.outgoing = c.outgoing;
    r.outcome = c.outcome;
    EXPECT_EQ(callLineTitleKey(r), QString::fromLatin1(c.key)) << c.key;
  }
  // Hours appear only from 3600 seconds on. Up to 59:59 the minutes lead without padding, as in
  // 0:07; from 1:00:00 on they are padded to two digits behind the hours.
  EXPECT_EQ(formatCallDuration(7), "0:07");
  EXPECT_EQ(formatCallDuration(3599), "59:59");
  EXPECT_EQ(formatCallDuration(3600), "1:00:00");
}

// A call the other side declined and one declined here must not read as the same words in
// another order ("Call declined" / "Declined call"), in any language.
TEST(CallLines, WhoDeclinedReadsDifferentlyInEveryLanguage) {
  // Reduces a text to the sorted list of its words without regard to case, so that word order no
  // longer counts: "Call declined" and "Declined call" both become call, declined and compare
  // equal.
  const auto words = [](const QString& text) {
    QStringList out;
    const QString folded = text.toCaseFolded();
    // Without a space there is nothing to split at, so the characters are compared. This holds for
    // a single word in a spaced script too: two words made of the same letters, like "listen" and
    // "silent", count as equal.
    if (!folded.contains(' ')) {
      for (const QChar c : folded) out << QString(c);  // scripts written without spaces
    } else {
      for (const QString& w :
           folded.split(QRegularExpression(QStringLiteral("[\\s\\p{P}]+")), Qt::SkipEmptyParts))
        out << w;
    }
    // The sorting is what removes the order; without it the two texts from the example above would
    // pass as different.
    out.sort();
    return out;
  };
  orlind::app::CallRecord theirs, mine;
  // Both records are declined and differ only in who placed the call, so a difference in the
  // titles can come from nothing else.
  theirs.outcome = mine.outcome = orlind::app::CallOutcome::declined;
  theirs.outgoing = true;
  mine.outgoing = false;
  for (const QString& code : supportedLanguageCodes()) {
    const auto l10n = lookupCatalogue(L10nLocale::fromTag(code));
    ASSERT_TRUE(l10n.has_value()) << code.toStdString();
    // A message that is not found becomes an empty string, which the assertion below rejects.
    // Without that check, a language lacking one of the two would pass, since an empty text
    // differs from the other.
    const QString a = (*l10n)->message(callLineTitleKey(theirs), {}).value_or(QString());
    const QString b = (*l10n)->message(callLineTitleKey(mine), {}).value_or(QString());
    ASSERT_FALSE(a.isEmpty() || b.isEmpty()) << code.toStdString();
    EXPECT_NE(words(a), words(b)) << code.toStdString() << ": " << a.toStdString() << " / "
                                  << b.toStdString();
  }
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// Takes the test page through four situations in one window: a working relay, no path through it,
// no credentials, and a call in the way. What each sets on the fakes stays for the next.
TEST_F(CallScreens, TheSelfTestReportsItsStepsAndWaitsForAFinishedCall) {
  open(900, "/settings");
  // The relay's credentials have to be there before the run starts, since the page asks the
  // transport for them when its button is pressed.
  transport().iceServers = {IceServer{{"turn:relay.example:3478"}, "u", "p"}};
  ASSERT_TRUE(router().pushPage("CallTestPage"));
  ASSERT_TRUE(shows("call-test-run"));

  // Both runs connect through the relay and report the path.
  clickSettled("call-test-run");
  settle();
  EXPECT_FALSE(item("call-test-run")->isEnabled()) << "one test at a time";
  EXPECT_TRUE(says("call-test-run", "Testing… say something"));
  for (const char* row : {"call-test-udp", "call-test-tcp"}) {
    SCOPED_TRACE(row);
    // The two runs follow one another, UDP first, and each listens for this long on the test
    // clock. One step therefore brings one row, and the second run only begins its own listening
    // after it.
    step(kLoopbackListenMs);
    settle();
    ASSERT_TRUE(shows(row));
    EXPECT_TRUE(textOf(QString(row) + "-detail").startsWith("Works")) << textOf(QString(row) + "-detail").toStdString();
  }
  EXPECT_TRUE(says("call-test-run", "Start the test"));
  EXPECT_TRUE(_harness->saveCheckedPng("call_test", {"call-test-run", "call-test-udp", "call-test-tcp"}));

  // No relay reachable: each row says why, with the run's detail.
  _net->setPaths(true, false, false);
  clickSettled("call-test-run");
  settle();
  // One wait for each run: the second run's time starts once the first has given up, which the
  // settle() between the two steps lets happen.
  step(kLoopbackConnectMs);
  settle();
  step(kLoopbackConnectMs);
  settle();
  EXPECT_TRUE(says("call-test-tcp-detail",
                   "Does not work · The relay was reached, but the sound did not come back · no audio path through the relay"));

  // Without credentials no row shows and the error says so.
  transport().turnError = CallTransportError{CallTransportErrorKind::network, "down"};
  clickSettled("call-test-run");
  settle();
  EXPECT_TRUE(says("call-test-error", "No connection to the Orlind server"));
  // The row of the run before has to go as well, or an old result would stand beside the new
  // error.
  EXPECT_TRUE(gone("call-test-udp"));

  // A call under way holds the test back until it is over.
  ASSERT_TRUE(host().place(kDemo, false));
  settle();
  // The call page covers the test page, so the call is minimised to reach the notice and the
  // button below it.
  host().minimise();
  ASSERT_TRUE(shows("call-test-busy"));
  EXPECT_FALSE(item("call-test-run")->isEnabled());
  services().controller().hangUp();
  services().controller().dismiss();
  settle();
  EXPECT_TRUE(gone("call-test-busy"));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return item("call-test-run")->isEnabled(); }));
}

// Counts what the self-test asks of the audio routing.
struct CountingAudioRouter : CallAudioRouter {
  int starts = 0;
  int stops = 0;
  void start(std::function<void()> done) override {
    // `done` is called before start() returns, so whoever starts this router has to cope with
    // being called back in the middle of its own call.
    ++starts;
    done();
  }
  void stop() override { ++stops; }
};

TEST_F(CallScreens, TheSelfTestHoldsTheAudioRouterForItsRunsAndLetsGoWhenClosed) {
  open(900, "/settings");
  auto audio = std::make_shared<CountingAudioRouter>();
  services().setAudioRouter(audio);
  transport().iceServers = {IceServer{{"turn:relay.example:3478"}, "u", "p"}};
  ASSERT_TRUE(router().pushPage("CallTestPage"));
  ASSERT_TRUE(shows("call-test-run"));

  clickSettled("call-test-run");
  settle();
  EXPECT_EQ(audio->starts, 1);
  EXPECT_EQ(audio->stops, 0) << "held across both runs";
  // First the UDP and then the TCP run. The router was started once for both, so the single stop
  // may come only after the second pass.
  for (int run = 0; run < 2; ++run) {
    step(kLoopbackListenMs);
    settle();
  }
  ASSERT_TRUE(shows("call-test-tcp"));
  EXPECT_EQ(audio->stops, 1) << "released after the runs";

  // Closing the screen during the UDP run releases it, and the TCP run never starts.
  clickSettled("call-test-run");
  settle();
  ASSERT_EQ(audio->starts, 2);
  ASSERT_TRUE(router().pop());
  settle();
  EXPECT_EQ(audio->stops, 2);
  // The number of connections just after closing is the baseline. A TCP run would open more, so an
  // unchanged number shows that it did not start.
  const size_t connections = _rtc.connections.size();
  // The time the UDP run still needed. A run that had survived the closing would finish here and
  // move on to the next one.
  step(kLoopbackListenMs);
  settle();
  EXPECT_EQ(_rtc.connections.size(), connections) << "no second run after the screen closed";
  EXPECT_EQ(audio->stops, 2) << "released once";

  // Without credentials the router is not touched at all.
  transport().turnError = CallTransportError{CallTransportErrorKind::network, "down"};
  ASSERT_TRUE(router().pushPage("CallTestPage"));
  ASSERT_TRUE(shows("call-test-run"));
  clickSettled("call-test-run");
  settle();
  EXPECT_TRUE(says("call-test-error", "No connection to the Orlind server"));
  // Still the two starts of the earlier runs: the credentials are fetched first, and when that
  // fails the run ends before the router is asked for anything.
  EXPECT_EQ(audio->starts, 2);
}

TEST_F(CallScreens, TheSelfTestTileSaysWhatTheCheckFoundAndItsLongPressTogglesTheDebugTools) {
  open(900, "/settings");
  CallDebugTools& tools = _scope.read(callDebugToolsProvider);
  QQmlComponent component(_harness->window()->engine());
  component.setData("import QtQuick\nimport Orlind.App\nSelfTestTile { width: 360 }", QUrl());
  // Created in the window's root context, so the tile sees the same context properties as the
  // items of the app around it.
  std::unique_ptr<QObject> made(component.create(_harness->window()->rootContext()));
  auto* tile = qobject_cast<QQuickItem*>(made.get());
  ASSERT_TRUE(tile) << component.errorString().toStdString();
  // This sets only the visual parent, which puts the tile into the window. Its owner remains the
  // unique_ptr above, which destroys it when the test ends.
  tile->setParentItem(_harness->root());
  auto text = [&](const char* name) { return tile->findChild<QQuickItem*>(name)->property("text").toString(); };

  // No state has been set yet, so this is the text the tile starts with while the check is still
  // running.
  EXPECT_EQ(text("selftest-title"), "Checking encryption…");
  tile->setProperty("state", "failed");
  tile->setProperty("error", "bad answer");
  EXPECT_EQ(tile->objectName(), "selftest-failed");
  EXPECT_EQ(text("selftest-title"), "Encryption check failed: bad answer");
  // The press is invoked by name, so no real hold has to be timed. A true result says only that
  // the member exists and was called; what it did shows in tools.visible().
  EXPECT_TRUE(QMetaObject::invokeMethod(tile, "pressAndHold"));
  EXPECT_FALSE(tools.visible()) << "only the working row's long press toggles the tools";

  // The same tile goes from failed to ok, so its title, its object name and the effect of a long
  // press all have to follow the state, and nothing of the error may remain.
  tile->setProperty("state", "ok");
  tile->setProperty("appVersion", "1.2.3");
  tile->setProperty("coreVersion", "4.5.6");
  EXPECT_EQ(tile->objectName(), "selftest-ok");
  EXPECT_EQ(text("selftest-title"), "Encryption works");
  EXPECT_EQ(text("selftest-subtitle"), "Orlind 1.2.3 · Core version 4.5.6");
  EXPECT_TRUE(QMetaObject::invokeMethod(tile, "pressAndHold"));
  EXPECT_TRUE(tools.visible());
  // A second press on the same row has to hide the tools again, which tells a toggle from a switch
  // that only turns them on.
  EXPECT_TRUE(QMetaObject::invokeMethod(tile, "pressAndHold"));
  EXPECT_FALSE(tools.visible());
}

TEST_F(CallScreens, TheLinkBarsShowBothSidesLevelsInTheirColours) {
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(host().place(kDemo, false));
  settle();
  ASSERT_TRUE(shows("call-page"));
  EXPECT_TRUE(gone("call-link-theirs")) << "no bars before the call connects";
  EXPECT_TRUE(gone("call-link-yours"));
  ASSERT_FALSE(_rtc.connections.empty());
  _rtc.connections.back()->forceState(rtc::RtcConnectionState::connected);
  settle();
  ASSERT_TRUE(shows("call-link-theirs"));
  QQuickItem* theirs = item("call-link-theirs");
  QQuickItem* yours = item("call-link-yours");
  ASSERT_TRUE(theirs && yours);
  // Connected, but with no level measured so far: the bars are there already and say that they do
  // not know.
  EXPECT_EQ(theirs->property("text").toString(), "Their connection: unknown");
  EXPECT_EQ(yours->property("text").toString(), "Your connection: unknown");
  EXPECT_LT(theirs->mapToScene({0, 0}).x(), yours->mapToScene({0, 0}).x()) << "the peer's bar is on the left";

  // Levels map to words and colours; the bar ends on its level's colour (at once or after
  // its fade).
  struct Case {
    const char* level;
    const char* word;
    // Used only to label a failure. The expected colour is read from the bar's own levelColor, so
    // the table does not tie the test to the theme's values.
    const char* colour;
  } cases[] = {{"good", "good", "success"}, {"fair", "fair", "warning"}, {"poor", "poor", "danger"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    theirs->setProperty("level", QString(c.level));
    EXPECT_EQ(theirs->property("text").toString(), QString("Their connection: ") + c.word);
    const QColor want = theirs->property("levelColor").value<QColor>();
    EXPECT_TRUE(QmlHarness::waitFor([&] { return theirs->property("color").value<QColor>() == want; }));
    // The own bar still has no known level, so this says that each of the three levels looks
    // different from unknown.
    EXPECT_NE(want, yours->property("color").value<QColor>()) << c.colour;
  }
  yours->setProperty("between", true);
  yours->setProperty("level", QString("good"));
  EXPECT_EQ(yours->property("text").toString(), "Connection between you: good");
  const QColor green = yours->property("levelColor").value<QColor>();
  // The fade has to be over before the picture is taken, because the pixels below are compared
  // exactly.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return yours->property("color").value<QColor>() == green; }));
  // A bar is one flat colour, so the picture is checked at the bars' middles instead.
  ASSERT_TRUE(_harness->saveCheckedPng("call_link_bars", {"call-end"}));
  // A reference to the harness's latest picture, so it is read here before another one is taken.
  const QImage& shot = _harness->lastImage();
  for (auto [bar, want] : {std::pair{theirs, theirs->property("levelColor").value<QColor>()}, std::pair{yours, green}}) {
    // The item's place in the window is turned into a place in the picture, and its middle keeps
    // clear of the edges, where neighbouring colours may blend in.
    const QPoint mid = orlind::testing::imageRectOf(shot, bar).center();
    // name() gives the colour as red, green and blue without alpha, so only these three have to
    // agree.
    EXPECT_EQ(shot.pixelColor(mid).name(), want.name()) << bar->objectName().toStdString();
  }
}

}  // namespace
}  // namespace orlind::app

namespace orlind::app {
namespace {

// The running call time on its own, on a fixed clock: minutes and seconds below an hour,
// hours from one, and a start still ahead of the clock as no time.
TEST_F(CallScreens, TheCallTimeCountsFromTheStartAndNeverBelowZero) {
  open(900, "/chats/" + kDemo);
  QQmlEngine* engine = _harness->window()->engine();
  // Milliseconds, held as a double because that is the number type of JavaScript. The value is far
  // below 2^53, so it and the differences taken from it stay exact.
  const double now = 1'800'000'000'000.0;
  struct Case {
    // The starts sit on the borders of the format. 3,599 seconds ago is the last time without
    // hours, 3,600 the first with them, and 36,061 seconds are ten hours, one minute and one
    // second. The last start lies 90 seconds ahead and has to read 0:00 and not a negative time.
    double start;
    const char* text;
  } cases[] = {{now, "0:00"}, {now - 7'000, "0:07"}, {now - 3'599'000, "59:59"}, {now - 3'600'000, "1:00:00"},
               {now - 36'061'000, "10:01:01"}, {now + 90'000, "0:00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QQmlComponent timer(engine);
    // The clock is a small object whose nowMs() returns the same number each time, so the text
    // depends on the start alone. Both numbers are written with 'f' and no decimals, as whole
    // milliseconds without an exponent.
    timer.setData(QStringLiteral(R"(
      import QtQuick
      import Orlind.Calls
      CallTimerText { start: %1; clock: ({ nowMs: function() { return %2 } }) })")
                      .arg(c.start, 0, 'f', 0)
                      .arg(now, 0, 'f', 0)
                      .toUtf8(),
                  QUrl("qrc:/qml/calls/TimerProbe.qml"));
    std::unique_ptr<QObject> obj(timer.create());
    ASSERT_TRUE(obj) << timer.errorString().toStdString();
    EXPECT_EQ(obj->objectName(), "call-timer");
    EXPECT_EQ(obj->property("text").toString(), c.text);
  }
}

// A running call shows its time in place of the status line, on the page and on the return
// bar, counted on the app's clock; before it runs, the bar says how it stands.
TEST_F(CallScreens, ARunningCallShowsItsTimeOnThePageAndTheReturnBar) {
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  open(900, "/chats/" + kDemo);
  ASSERT_TRUE(host().place(kDemo, false));
  settle();
  ASSERT_TRUE(says("call-status", "Calling…"));
  EXPECT_TRUE(gone("call-timer"));
  host().minimise();
  ASSERT_TRUE(shows("call-return-bar"));
  EXPECT_TRUE(says("call-return-text", "Demo Friend · Calling…"));
  EXPECT_TRUE(gone("call-timer")) << "no time before the call runs";
  clickSettled("call-return-bar");
  ASSERT_TRUE(shows("call-page"));

  ASSERT_FALSE(_rtc.connections.empty());
  _rtc.connections.back()->forceState(rtc::RtcConnectionState::connected);
  settle();
  ASSERT_TRUE(host().timerShown());
  ASSERT_TRUE(shows("call-timer"));
  EXPECT_TRUE(gone("call-status"));
  // The item is looked up at each call, since the timer on the return bar need not be the one that
  // was on the page. Ticking by hand brings the text up to date at once, without waiting for the
  // timer's own next turn.
  auto tick = [&] {
    QQuickItem* t = item("call-timer");
    if (t) QMetaObject::invokeMethod(t, "tick");
  };
  tick();
  EXPECT_TRUE(says("call-timer", "0:00"));
  // Seven seconds on the app's clock and hardly any in real time: a timer that counted by the
  // system's clock would still say 0:00.
  step(7'000);
  settle();
  ASSERT_EQ(phase(), CallPhase::active);
  tick();
  EXPECT_TRUE(says("call-timer", "0:07")) << "counted on the app's clock";

  host().minimise();
  ASSERT_TRUE(shows("call-return-bar"));
  EXPECT_TRUE(says("call-return-text", "Demo Friend · Ongoing call: click to return"));
  ASSERT_TRUE(shows("call-timer"));
  tick();
  // No time has passed on the app's clock since the page showed 0:07, so the bar has to say the
  // same. A timer that began anew on the bar would show 0:00.
  EXPECT_TRUE(says("call-timer", "0:07"));
  for (const QString mode : {"light", "dark"}) {
    SCOPED_TRACE(mode.toStdString());
    useTheme(mode);
    EXPECT_TRUE(_harness->saveCheckedPng("call_return_bar_" + mode,
                                         {"call-return-bar", "call-return-text", "call-timer", "call-return-end"}));
  }
  // The bar's end button ends the call, which comes back on its page to say so.
  clickSettled("call-return-end");
  settle();
  // The call was minimised when it ended, yet its page has to come forward: the return bar goes
  // with the running call, and the reason for the end is told on the page.
  EXPECT_EQ(phase(), CallPhase::ended);
  EXPECT_TRUE(gone("call-return-bar"));
  ASSERT_TRUE(shows("call-page"));
  EXPECT_TRUE(says("call-status", "Call ended"));
  EXPECT_TRUE(gone("call-timer"));
  services().controller().dismiss();
  settle();
}

// Permissions that record the requests to open the system's settings.
struct SettingsOpened : AppPermissions {
  // Points to the test's counter and does not own it. It is written only by openSettings(), so the
  // counter has to live for as long as that can be called.
  int* opened;
  explicit SettingsOpened(int* n) : opened(n) {}
  // Granted for each permission: the refusal in the test comes from the controller's
  // cameraBlocked() and not from the permission state.
  AppPermissionState status(AppPermission) override { return AppPermissionState::granted; }
  std::map<AppPermission, AppPermissionState> request(const std::vector<AppPermission>& asked) override {
    return GrantedAppPermissions().request(asked);
  }
  void openSettings() override { ++*opened; }
};

TEST_F(CallScreens, ARefusedCameraOffersTheSystemSettingsUnderItsNotice) {
  int opened = 0;
  // Replaced before the window opens, so that the button under the notice reaches this object and
  // not the default one.
  _scope.overrideWith<AppPermissionsHolder>(appPermissionsProvider, [&opened](ProviderScope&) {
    return std::make_unique<AppPermissionsHolder>(std::make_unique<SettingsOpened>(&opened));
  });
  open(900, "/chats/" + kDemo);
  for (bool video : {true, false}) {
    SCOPED_TRACE(video ? "video stage" : "audio screen");
    ASSERT_TRUE(host().place(kDemo, video));
    settle();
    EXPECT_TRUE(gone("call-camera-settings"));
    services().controller().cameraBlocked();
    settle();
    ASSERT_TRUE(shows("call-video-notice"));
    ASSERT_TRUE(shows("call-camera-settings"));
    EXPECT_EQ(textOf("call-camera-settings"), "Open settings");
    EXPECT_GE(item("call-camera-settings")->height(), 44);
    if (video) {
      for (const QString mode : {"light", "dark"}) {
        SCOPED_TRACE(mode.toStdString());
        useTheme(mode);
        EXPECT_TRUE(_harness->saveCheckedPng("call_camera_settings_" + mode,
                                             {"call-video-notice", "call-camera-settings", "call-end"}));
      }
    }
    // The counter runs on over both passes, so each click is measured from the number it started
    // with: the first takes it from 0 to 1, the second from 1 to 2.
    const int before = opened;
    clickSettled("call-camera-settings");
    EXPECT_EQ(opened, before + 1);
    services().controller().hangUp();
    settle();
    EXPECT_TRUE(gone("call-camera-settings")) << "an ended call offers no settings";
    services().controller().dismiss();
    settle();
  }
}

// The portrait fills the room it is given up to 480 wide and twice as high as wide, draws
// nothing without 96 in both directions, and leaves a side's place empty without its level.
TEST_F(CallScreens, ThePortraitFitsItsRoomOrIsNotDrawnAtAll) {
  open(900, "/chats/" + kDemo);
  QQmlEngine* engine = _harness->window()->engine();
  struct Case {
    int width, height;
    // A width of 300 gives a box of 280 and 116 gives 96, so 20 of the width stays outside it. 700
    // would leave 680 and is cut to 480; 280 wide allows at most 560 of the 900 in height. A room
    // 115 wide leaves 95 and one 90 high is too low, so neither draws anything.
    QSizeF box;  // empty: nothing drawn
  } cases[] = {{700, 400, {480, 400}}, {300, 900, {280, 560}}, {116, 96, {96, 96}},
               {120, 90, {}},          {115, 400, {}},          {100, 90, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // The box has to come out the same with and without levels: the room at the sides is kept even
    // when no bar stands in it.
    for (bool levels : {true, false}) {
      QQmlComponent portrait(engine);
      portrait.setData(QStringLiteral(R"(
        import QtQuick
        import Orlind.Base
        import Orlind.Calls
        CallPeerPortrait { width: %1; height: %2; name: "Ana Lima"; l10n: L10n
                           theirLevel: "%3"; ownLevel: "%4" })")
                           .arg(c.width)
                           .arg(c.height)
                           .arg(levels ? "fair" : "")
                           .arg(levels ? "poor" : "")
                           .toUtf8(),
                       QUrl("qrc:/qml/calls/PortraitProbe.qml"));
      std::unique_ptr<QObject> obj(portrait.create());
      ASSERT_TRUE(obj) << portrait.errorString().toStdString();
      auto* box = obj->findChild<QQuickItem*>("call-portrait");
      ASSERT_TRUE(box);
      // The box exists in either case; only its visibility tells whether the portrait is drawn.
      EXPECT_EQ(box->isVisible(), !c.box.isEmpty());
      if (!c.box.isEmpty()) EXPECT_EQ(box->size(), c.box);
      auto* theirs = obj->findChild<QQuickItem*>("call-link-theirs");
      auto* yours = obj->findChild<QQuickItem*>("call-link-yours");
      // Here it is existence that counts and not visibility: without a level there is no bar at
      // all, while with one there is a bar even in a room too small for the portrait.
      EXPECT_EQ(theirs != nullptr, levels);
      EXPECT_EQ(yours != nullptr, levels);
      if (levels && theirs && yours && !c.box.isEmpty()) {
        EXPECT_EQ(theirs->property("text").toString(), "Their connection: fair");
        EXPECT_EQ(yours->property("text").toString(), "Your connection: poor");
        // The bars are as high as the box and not as the room: in the room of 300 by 900 they
        // measure 560.
        EXPECT_EQ(theirs->height(), c.box.height());
        EXPECT_LT(theirs->mapToScene({0, 0}).x(), box->mapToScene({0, 0}).x()) << "the peer's bar on the left";
        EXPECT_GT(yours->mapToScene({0, 0}).x(), box->mapToScene({0, 0}).x());
      }
    }
  }
}

// A call the core refuses because the peer's security code changed asks in its call form;
// "Call anyway" places it again with the same video flag, the other answers do not.
TEST_F(CallScreens, ACallRefusedForAChangedCodeAsksAndCallAnywayPlacesItAgain) {
  repo().receive(kDemo, "hi");
  repo().setPeerName(kDemo, QString("Demo Friend"));
  struct Case {
    const char* button;
    bool again;
    QString location;
  } cases[] = {
      {"safety-send-anyway", true, "/chats"},
      {"safety-send-cancel", false, "/chats"},
      {"safety-send-compare", false, "/chats/" + kDemo + "/profile/safety?from=chat"},
  };
  open(900, "/chats");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    router().go("/chats");
    ASSERT_TRUE(host().place(kDemo, true));
    settle();
    // The event is raised by hand and names the peer but no call, so it has to be matched with the
    // call just placed to that peer.
    MessagingEvent e;
    e.kind = MessagingEvent::Kind::PeerVerificationBroken;
    e.peer = kDemo;
    emit repo().event(e);
    settle();
    ASSERT_EQ(phase(), CallPhase::ended);
    // A copy of the refused call's id, to tell a call placed anew from the refused one, which may
    // still be held as ended.
    const QByteArray refused = services().controller().state()->callId;
    ASSERT_TRUE(shows("safety-send-confirm"));
    EXPECT_TRUE(
        says("safety-send-title", "The security code with Demo Friend changed. Call anyway?"));
    EXPECT_EQ(textOf("safety-send-anyway"), "Call anyway");
    clickSettled(c.button);
    settle();
    EXPECT_TRUE(gone("safety-send-confirm"));
    const auto& s = services().controller().state();
    // Three things make a new call: there is one, it is not the refused one, and it has not ended.
    // Cancelling or comparing may leave the refused call behind, which fails the last two.
    const bool placed = s && s->callId != refused && s->phase != CallPhase::ended;
    EXPECT_EQ(placed, c.again);
    if (placed) EXPECT_TRUE(s->video);
    EXPECT_EQ(router().location(), c.location);
    // The acceptance of the first case is still there for the later ones. They are asked all the
    // same, because the test raises the event itself and does not rely on a refusal.
    if (c.again) EXPECT_TRUE(_scope.read(brokenAcceptedProvider).contains(kDemo));
    // Runs after each answer, so hangUp() may meet a running call or one that is already over; the
    // dismissal then clears either before the next case.
    services().controller().hangUp();
    settle();
    services().controller().dismiss();
    settle();
  }
}

// Each property of the host and of its parts tells its own change, and only when its value
// changes.
TEST_F(CallScreens, TheHostTellsEachPropertyOnlyWhenItsValueChanges) {
  CallHostModel& h = host();
  // The spies are attached while there is no call, so their counts begin at 0 and the ring below
  // is the first change they can see.
  QSignalSpy present(&h, &CallHostModel::presentChanged), steps(&h, &CallHostModel::phaseChanged),
      muted(h.audio(), &CallHostAudio::mutedChanged), minimised(&h, &CallHostModel::minimisedChanged),
      peer(&h, &CallHostModel::peerUserIdChanged), camera(h.video(), &CallHostVideo::localVideoChanged),
      front(h.video(), &CallHostVideo::frontCameraChanged);
  ring(false);
  ASSERT_EQ(phase(), CallPhase::incoming);
  EXPECT_EQ(present.count(), 1);
  EXPECT_EQ(steps.count(), 1);
  EXPECT_EQ(peer.count(), 1);
  EXPECT_EQ(muted.count(), 0);
  h.accept();
  settle();
  ASSERT_NE(phase(), CallPhase::incoming);
  // How many phases lie between answering and this point is left open, so at least two are asked
  // for, incoming and one after it. The number itself then serves as the baseline for the mute
  // check.
  const int phases = steps.count();
  EXPECT_GE(phases, 2);
  h.audio()->toggleMute();
  // Counted without a settle() in between: the change has to be told before toggleMute() returns.
  EXPECT_EQ(muted.count(), 1);
  EXPECT_TRUE(h.audio()->muted());
  EXPECT_EQ(steps.count(), phases) << "muting leaves the phase untold";
  EXPECT_EQ(camera.count(), 0) << "muting leaves the video untold";
  h.minimise();
  h.minimise();
  EXPECT_EQ(minimised.count(), 1) << "minimising twice changes the value once";
  h.restore();
  // Restoring is the second change. Together with the doubled minimise above this shows that the
  // count follows the value and not the number of calls made.
  EXPECT_EQ(minimised.count(), 2);
  EXPECT_EQ(present.count(), 1);
  EXPECT_EQ(peer.count(), 1);
  h.hangUp();
  settle();
  h.dismiss();
  settle();
  EXPECT_FALSE(h.present());
  // Once when the call came and once when it was dismissed; answering, muting and hanging up in
  // between left the property true.
  EXPECT_EQ(present.count(), 2);
  EXPECT_EQ(peer.count(), 2);
  EXPECT_EQ(muted.count(), 2) << "the muted call going leaves the property false";
  EXPECT_EQ(camera.count(), 0) << "an audio call never started the camera";
  // Without a call the property has another value than during one, even an audio call, so the
  // arrival and the departure each count as one change.
  EXPECT_EQ(front.count(), 2) << "the parts tell the call coming and going too";
}

}  // namespace
}  // namespace orlind::app
