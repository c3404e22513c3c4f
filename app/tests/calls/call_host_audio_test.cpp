/*
 * Drives the sound part of a call, CallHostAudio, from a call state that the fixture owns and
 * edits by hand. Each edit goes through change(), which lets the part follow the new state and
 * then signal, and the tests compare what it offers with how often its signals fired. They cover
 * when the route choices may open, what closes them, which names count as a route, and the order
 * in which routes are listed.
 */
#include "calls/ui/call_host_audio.h"
#include "harness/demo_scope.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>

#include "calls/call_services.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"

namespace orlind::app::calls {
namespace {

// The call's sound part over a call written by hand, as the host would hold it; the
// controller behind it has no call, so what it is asked to do changes nothing here.
class CallHostAudioTest : public ::testing::Test {
 protected:
  // The call changes as the host would see it: the part takes it, then signals.
  void change(const std::function<void(std::optional<CallState>&)>& edit) {
    // An edit gets the optional itself, so it can also reset it to end the call; filling it first
    // lets the other edits dereference it freely.
    if (!state) state.emplace();
    edit(state);
    audio.follow();
    audio.signalChanges();
  }
  void offerEarbuds() {
    change([](auto& s) {
      s->phase = CallPhase::active;
      s->routes = {CallAudioRoute::speaker, CallAudioRoute::bluetooth};
    });
  }
  // Returns the scope so that the override and the read fit into one member initializer, with the
  // override in place before the session is read.
  static ProviderScope& demo(ProviderScope& scope) {
    scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                  demoMessagingRepositoryHolder);
    return scope;
  }

  orlind::testing::DemoScope scope;
  // Members are built in the order they are declared, and that order matters: scope before
  // services, services and state before audio, and audio before the spy and the first look.
  CallServices services{demo(scope).read(messagingSessionProvider), nullptr, nullptr};
  std::optional<CallState> state;
  CallHostAudio audio{services, state};
  QSignalSpy picker{&audio, &CallHostAudio::routePickerOpenChanged};
  // The host looks once it is built, before any change.
  bool looked = (audio.signalChanges(), true);
};

TEST_F(CallHostAudioTest, TheChoicesOpenOnlyWithSomethingToChooseAndCloseWhenThatGoes) {
  audio.toggleRoutePicker();
  EXPECT_FALSE(audio.routePickerOpen()) << "no call, no choices";
  change([](auto& s) {
    s->phase = CallPhase::active;
    s->routes = {CallAudioRoute::speaker};
  });
  audio.toggleRoutePicker();
  EXPECT_FALSE(audio.routePickerOpen()) << "a single output is no choice";
  // A toggle that is turned down must not signal either, neither without a call nor with one
  // output.
  EXPECT_EQ(picker.count(), 0);

  struct Case {
    const char* what;
    std::function<void(std::optional<CallState>&)> edit;
  } cases[] = {
      {"the earbuds go", [](auto& s) { s->routes = {CallAudioRoute::speaker}; }},
      {"the call ends", [](auto& s) { s->phase = CallPhase::ended; }},
      {"the call goes", [](auto& s) { s.reset(); }},
  };
  // The cases do not lean on each other: offerEarbuds() makes a new state if the last one was
  // reset, and sets the phase back to active and both routes again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    offerEarbuds();
    // Cleared after the offer, so the count of 2 is one opening and one closing; the mute change
    // in between adds nothing.
    picker.clear();
    audio.toggleRoutePicker();
    ASSERT_TRUE(audio.routePickerOpen());
    change([](auto& s) { s->muted = !s->muted; });
    EXPECT_TRUE(audio.routePickerOpen()) << "another change of the call leaves them open";
    change(c.edit);
    EXPECT_FALSE(audio.routePickerOpen());
    EXPECT_EQ(picker.count(), 2) << "opened and closed, each told once";
  }
}

TEST_F(CallHostAudioTest, AChoiceClosesTheChoicesAndANameThatIsNoRouteDoesNothing) {
  offerEarbuds();
  audio.toggleRoutePicker();
  // Bluetooth is on offer here, yet the capital letter is enough to miss it, as is text after the
  // right name or a null name. The choices stay open each time.
  for (const QString& name :
       {QStringLiteral("Bluetooth"), QStringLiteral("bluetooth'; drop"), QString()}) {
    audio.selectRoute(name);
    EXPECT_TRUE(audio.routePickerOpen()) << name.toStdString();
  }
  audio.selectRoute(QStringLiteral("speaker"));
  EXPECT_FALSE(audio.routePickerOpen());
  // One opening and one closing: the three names before added no signal.
  EXPECT_EQ(picker.count(), 2);
}

TEST_F(CallHostAudioTest, RoutesAreOfferedInTheirFixedOrderUnderTheirNames) {
  EXPECT_TRUE(audio.routes().isEmpty());
  EXPECT_EQ(audio.route(), QString());
  QSignalSpy routes(&audio, &CallHostAudio::routesChanged),
      route(&audio, &CallHostAudio::routeChanged);
  // The routes go in as speaker, earpiece, bluetooth, wired and must come out as bluetooth, wired,
  // earpiece, speaker, whatever order the state holds them in.
  change([](auto& s) {
    s->routes = {CallAudioRoute::speaker, CallAudioRoute::earpiece, CallAudioRoute::bluetooth,
                 CallAudioRoute::wired};
    s->audioRoute = CallAudioRoute::wired;
  });
  EXPECT_EQ(audio.routes(), QStringList({"bluetooth", "wired", "earpiece", "speaker"}));
  EXPECT_EQ(audio.route(), QStringLiteral("wired"));
  change([](auto& s) {
    s->routes = {CallAudioRoute::wired, CallAudioRoute::speaker, CallAudioRoute::earpiece,
                 CallAudioRoute::bluetooth};
  });
  EXPECT_EQ(routes.count(), 1) << "the same routes in another order are no change";
  // The route went from none to wired in the first change and was left alone in the second.
  EXPECT_EQ(route.count(), 1);
}

}  // namespace
}  // namespace orlind::app::calls
