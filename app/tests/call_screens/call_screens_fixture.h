/*
 * Runs call screens against fakes: SetUp gives the scope the fake WebRTC platform before the base
 * fixture builds on that scope. The accessors then read services, host and transport from the same
 * scope, so a test and the screens share one state. A test rings or places a call, settles, then
 * checks items by object name.
 */
#pragma once

#include <gtest/gtest.h>

#include "call_host.h"
#include "calls/call_services.h"
#include "chats/chat_page_screen.h"
#include "harness/fake_rtc.h"
#include "shell/settings.h"

namespace orlind::app::testing {

using namespace orlind::app::calls;

// The root view on the demo repository, whose calls go through the in-memory transport and
// a fake WebRTC platform (the media cannot run offscreen).
class CallScreens : public ChatPageScreen {
 protected:
  void SetUp() override {
    calls::rtc::useRtcPlatform(_scope, _rtc);
    ChatPageScreen::SetUp();
  }
  void TearDown() override { ChatPageScreen::TearDown(); }
  CallServices& services() { return _scope.read(callServicesProvider); }
  CallHostModel& host() { return _scope.read(callHostProvider); }
  FakeCallTransport& transport() {
    return dynamic_cast<FakeCallTransport&>(services().transport());
  }
  // Empty means the controller holds no call; an ended call that still waits to be dismissed has a
  // phase.
  std::optional<CallPhase> phase() {
    auto& s = services().controller().state();
    return s ? std::optional<CallPhase>(s->phase) : std::nullopt;
  }
  // An offer from the demo friend arrives now.
  void ring(bool video) {
    CallSignalIn offer;
    offer.peerUserId = FakeMessagingRepository::kDemoUserId;
    offer.peerDevice = 2;
    offer.callId = newCallId(_clock->now());
    offer.kind = CallSignalKind::offer;
    offer.sdp = video ? QStringLiteral("v=0\r\nm=audio 9 X 111\r\nm=video 9 X 96\r\n")
                      : QStringLiteral("v=0\r\nm=audio 9 X 111\r\n");
    offer.video = video;
    offer.sentAt = _clock->now();
    transport().deliver(offer);
    settle();
  }
  void settle() {
    // Work done in one queue can post to the other, so the two alternate; what a fifth round would
    // need stays queued.
    for (int i = 0; i < 4; ++i) {
      _rtc.drain();
      testing::drain();
    }
  }
  // The call page in its video form.
  bool onStage() {
    return shows("call-page") &&
           QmlHarness::waitFor([&] { return item("call-page")->property("video").toBool(); });
  }
  QString textOf(const QString& name) {
    QQuickItem* i = item(name);
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  ::testing::AssertionResult says(const QString& name, const QString& text) {
    if (QmlHarness::waitFor([&] { return textOf(name) == text; }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << name.toStdString() << " says \"" << textOf(name).toStdString() << '"';
  }
  void useTheme(const QString& mode) {
    _scope.read(settingsProvider).setThemeModeByName(mode);
    ASSERT_TRUE(_harness->waitForTheme(mode == "dark"));
  }
  // The reason must match exactly, so an empty optional counts hangups sent without one.
  int hangupsSent(std::optional<CallHangupReason> reason) {
    int n = 0;
    for (auto& s : transport().sent)
      n += s.signal.kind == CallSignalKind::hangup && s.signal.reason == reason;
    return n;
  }

  // Declared before _rtc, whose initialiser reads this pointer: members are built in declaration
  // order, and swapped they would hand over an empty one.
  std::shared_ptr<rtc::FakeRtcNetwork> _net = std::make_shared<rtc::FakeRtcNetwork>();
  rtc::FakeRtcPlatform _rtc{_net};
};

}  // namespace orlind::app::testing
