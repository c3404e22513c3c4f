/*
 * Checks how the call services join the messaging session, the call controller, desktop alerts and
 * network findings. Without an account the services run on an in-memory transport, which the tests
 * use to deliver offers or hand out relay servers. Incoming offers travel from that transport to
 * the controller and on to a recording notifier, while session events and stored verdicts reach
 * the controller from the side. The last test builds the services through the app's own providers
 * instead of by hand.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "calls/call_services.h"
#include "harness/demo_scope.h"
#include "shell/desktop_notifications.h"
#include "shell/phone_format.h"
#include "shell/preferences_provider.h"
#include "data/account/secure_storage.h"
#include "data/media/media_settings.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/session_ports.h"
#include "data/probe_rules.h"
#include "harness/fake_rtc.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"

namespace orlind::app::calls {
namespace {

// A notifier that records what it shows.
class RecordingNotifier : public DesktopNotifier {
 public:
  // Keeps title and body as one string, "title | body", so that a single comparison covers both.
  // The click action and the last argument are dropped.
  void show(const QString& body, std::function<void()>, const QString& title, std::optional<QString>) override {
    shown << title + QStringLiteral(" | ") + body;
  }
  // Does nothing, so `shown` stays a full history even if an alert is withdrawn.
  void remove(const QString&) override {}
  void signal() override { ++attention; }
  QStringList shown;
  int attention = 0;
};

TEST(CallServices, DemoTransportAndARebuildEndsTheLiveCall) {
  orlind::testing::DemoScope scope;
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
  RecordingNotifier notifier;
  // The notifier is passed as a plain pointer and is declared before the services, so it outlives
  // them. The null stands for the WebRTC platform, which an incoming call that is never accepted
  // does not need here.
  CallServices services(scope.read(messagingSessionProvider), &notifier, nullptr);
  auto* fake = dynamic_cast<FakeCallTransport*>(&services.transport());
  ASSERT_NE(fake, nullptr) << "without an account the calls use the in-memory transport";

  // An offer rings here through the desktop notification.
  CallSignalIn offer;
  offer.peerUserId = QStringLiteral("alice");
  offer.peerDevice = 2;
  offer.callId = newCallId(QDateTime::currentDateTime());
  offer.kind = CallSignalKind::offer;
  // The description has a video section but the offer's own video flag stays unset. The flag
  // decides how the call rings, so it is an audio call; the section only makes video available for
  // later.
  offer.sdp = QStringLiteral("v=0\r\nm=audio 9 X 111\r\nm=video 9 X 96\r\n");
  offer.sentAt = QDateTime::currentDateTime();
  fake->deliver(offer);
  ASSERT_TRUE(services.controller().state());
  EXPECT_EQ(services.controller().state()->phase, CallPhase::incoming);
  ASSERT_EQ(notifier.shown.size(), 1);
  // A caller the app knows nothing of is titled as such, never by its user id.
  EXPECT_EQ(notifier.shown[0], QStringLiteral("Unknown number | Incoming audio call")) << "video SDP but the camera flag off";
  EXPECT_EQ(notifier.attention, 1);
  EXPECT_FALSE(services.controller().state()->video);
  EXPECT_EQ(services.controller().state()->videoAvailable, true);

  // The rebuild replaces (and frees) this transport, so its records are counted as they come.
  int recorded = 0;
  fake->onRecord = [&recorded](const FakeCallTransport::Record&) { ++recorded; };
  // From here on `fake` points to a freed transport, so the checks below go through `services` and
  // the counter.
  scope.read(messagingRepositoryProvider).rebuild();
  EXPECT_FALSE(services.controller().state().has_value()) << "a new controller has no call";
  EXPECT_GE(recorded, 1) << "the torn-down controller wrote its record first";
}

TEST(CallServices, SecretaryCardFillsTheAlert) {
  orlind::testing::DemoScope scope;
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
  RecordingNotifier notifier;
  CallServices services(scope.read(messagingSessionProvider), &notifier, nullptr);
  auto* fake = dynamic_cast<FakeCallTransport*>(&services.transport());
  CallSignalIn offer;
  offer.peerUserId = QStringLiteral("alice");
  offer.callId = newCallId(QDateTime::currentDateTime());
  offer.kind = CallSignalKind::offer;
  offer.sdp = QStringLiteral("v=0\r\n");
  offer.sentAt = QDateTime::currentDateTime();
  // The card takes over both parts of the alert: its headline becomes the title, and the body says
  // a caller is being put through. No identity is set, yet the title is not "Unknown number".
  offer.card = CallCard{.headline = QStringLiteral("Delivery")};
  fake->deliver(offer);
  ASSERT_EQ(notifier.shown.size(), 1);
  EXPECT_EQ(notifier.shown[0], QStringLiteral("Delivery | Putting a caller through to you"));
}

TEST(CallServices, TheAlertNamesTheCallerAsTheAppKnowsThem) {
  orlind::testing::DemoScope scope;
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
  RecordingNotifier notifier;
  CallServices services(scope.read(messagingSessionProvider), &notifier, nullptr);
  // Has to be set before the offer is delivered, because the alert is written as the offer
  // arrives. An id the lookup does not know gets an empty identity.
  services.setIdentity([](const QString& id) {
    return id == QLatin1String("alice") ? PeerIdentity{QStringLiteral("Alice"), QStringLiteral("+4930123456"), {}}
                                        : PeerIdentity{};
  });
  auto* fake = dynamic_cast<FakeCallTransport*>(&services.transport());
  CallSignalIn offer;
  offer.peerUserId = QStringLiteral("alice");
  offer.callId = newCallId(QDateTime::currentDateTime());
  offer.kind = CallSignalKind::offer;
  offer.sdp = QStringLiteral("v=0\r\n");
  offer.sentAt = QDateTime::currentDateTime();
  fake->deliver(offer);
  ASSERT_EQ(notifier.shown.size(), 1);
  // The expected number goes through formatPhone too, so the test does not depend on how numbers
  // are grouped.
  EXPECT_EQ(notifier.shown[0], QStringLiteral("Alice | Incoming audio call · ") + formatPhone("+4930123456"));
}

TEST(CallServices, NetworkReportsBecomeChangesOnlyWhenTheyChange) {
  // One filter runs through the whole table and remembers what it saw, so the order of the steps
  // matters. The first report is only a starting point and gives no change.
  NetworkChangeFilter f;
  struct Step {
    QStringList kinds;
    bool change;
  } steps[] = {
      {{"wifi"}, false},              // where the device stands
      {{"wifi"}, false},              // a repeat
      {{"ethernet", "wifi"}, true},   // names sorted and joined
      {{"wifi", "ethernet"}, false},  // the same set in another order
      {{"none"}, false},              // losing every network is no change to restart for
      {{"wifi"}, true},               // coming back is
      {{}, false},
  };
  for (const auto& s : steps) EXPECT_EQ(f.take(s.kinds), s.change) << s.kinds.join(',').toStdString();
}

TEST(CallServices, BrokenVerificationEndsAnOutgoingCallBeforeItConnects) {
  orlind::testing::DemoScope scope;
  scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider, demoMessagingRepositoryHolder);
  // Declared before the services, which keep using it through a pointer until they are destroyed.
  rtc::FakeRtcPlatform rtc(std::make_shared<rtc::FakeRtcNetwork>());
  CallServices services(scope.read(messagingSessionProvider), nullptr, &rtc);
  ASSERT_TRUE(services.controller().startCall(QStringLiteral("bob"), true));
  // Lets the outgoing call get under way first. Nobody accepts it, so it is still unconnected when
  // the verification events arrive.
  QCoreApplication::processEvents();
  rtc.drain();
  MessagingEvent other;
  other.kind = MessagingEvent::Kind::PeerVerificationBroken;
  other.peer = QStringLiteral("carol");
  // The event is sent for a different peer first, to show that the controller compares the peer
  // and does not end whatever call is live.
  emit scope.read(messagingSessionProvider).events().event(other);
  EXPECT_NE(services.controller().state()->phase, CallPhase::ended) << "another peer changes nothing";
  MessagingEvent e = other;
  e.peer = QStringLiteral("bob");
  emit scope.read(messagingSessionProvider).events().event(e);
  ASSERT_TRUE(services.controller().state());
  EXPECT_EQ(services.controller().state()->endReason, CallEndReason::failed);
  ASSERT_TRUE(services.controller().brokenRefusal());
  // The refusal outlives the call and keeps the peer and the video flag it was started with.
  EXPECT_EQ(services.controller().brokenRefusal()->peerUserId, QStringLiteral("bob"));
  EXPECT_TRUE(services.controller().brokenRefusal()->video);
}

// The app's calls go by the network checks: on the network they found blocking UDP a call
// starts on the relay over TCP.
TEST(CallServices, ACallOnANetworkBlockingUdpStartsOnTheTcpRelay) {
  // Answers inside the call itself, so the network is already known when the controller asks for
  // it.
  struct OnWifi : NetworkMonitor {
    void current(std::function<void(std::optional<NetworkType>, QString)> done) override { done(NetworkType::Wifi, {}); }
  };
  QTemporaryDir dir;
  // Sends anything written under the user's data directory to the temporary one. It must be set
  // before the scope builds its services.
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
  // Lives outside the inner block, so the scope and the call services in it are gone before the
  // platform is.
  rtc::FakeRtcPlatform rtc{std::make_shared<rtc::FakeRtcNetwork>()};
  {
    orlind::testing::DemoScope scope;
    rtc::useRtcPlatform(scope, rtc);
    // Keeps secrets in memory, so the test does not touch the system keychain.
    scope.overrideWith<SecureStorage>(secureStorageProvider, [](ProviderScope&) {
      return std::make_unique<SecureStorage>(std::make_unique<MemoryKeychain>());
    });
    scope.overrideWith<NetworkMonitor>(networkMonitorProvider, [](ProviderScope&) { return std::make_unique<OnWifi>(); });
    usePreferences(scope, orlind::testing::openTestPreferences(dir));
    // Stamped with the current time because a call goes only by a recent verdict. It is recorded
    // before the services are read, so the finding is there when the call starts.
    scope.read(netVerdictsProvider).verdicts().record("wifi", {"udp_blocked"}, QDateTime::currentMSecsSinceEpoch());
    auto& services = scope.read(callServicesProvider);
    auto* fake = dynamic_cast<FakeCallTransport*>(&services.transport());
    ASSERT_NE(fake, nullptr);
    // One STUN address and one relay address over UDP go in. Only the relay comes out, rewritten
    // from transport=udp to transport=tcp, since neither of the given forms would pass a network
    // that blocks UDP.
    fake->iceServers = {IceServer{{"stun:turn.test:3478", "turn:turn.test:3478?transport=udp"}, "u", "p"}};
    ASSERT_TRUE(services.controller().startCall("alice", false));
    // The connection is made some turns of the event loop after startCall returns, so the test
    // waits for it.
    ASSERT_TRUE(orlind::testing::QmlHarness::waitFor([&] { return !rtc.connections.empty(); }));
    EXPECT_TRUE(rtc.connections.front()->configuration().relayOnly);
    QStringList urls;
    for (const auto& server : rtc.connections.front()->configuration().iceServers) urls << server.urls;
    EXPECT_EQ(urls, QStringList{"turn:turn.test:3478?transport=tcp"});
    // The call ends and the scope is taken down while the platform, the preferences and the
    // directory still exist.
    services.controller().hangUp();
    scope.disposeAll();
  }
  // The preferences are shared by the whole process, so the next test must not find the ones that
  // live in this directory.
  SharedPreferences::resetForTests();
  qunsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace orlind::app::calls
