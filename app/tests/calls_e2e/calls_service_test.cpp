// Two call controllers over the core-backed call transport, on the real core against the test
// service (a process of its own): the signals of a whole call travel as the messenger carries
// them. The media side is the fake WebRTC pair, which connects once the candidates crossed.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "bridge/bridge_service.h"
#include "bridge/core_loader.h"
#include "calls/call_controller.h"
#include "harness/fake_rtc.h"
#include "harness/qt_harness.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app::calls {
namespace {

namespace gen = orlind::app::bridge;
using namespace std::chrono_literals;

// Waits up to 60 s unless told otherwise, because what is waited for here depends on an exchange
// with another process.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = 60s) {
  return orlind::testing::QmlHarness::waitFor(done, bound);
}

using gen::testing::ServiceDevice;
using Service = gen::testing::BridgeService;

// One end of the call. The controller is handed a raw pointer to the transport, and its factories
// one to rtc, so both have to outlive it; destruction in reverse order of declaration gives that
// as well.
struct Party {
  explicit Party(std::shared_ptr<rtc::FakeRtcNetwork> net) : rtc(std::move(net)) {}
  ServiceDevice device;
  QTemporaryDir dir;
  std::shared_ptr<gen::Messenger> messenger;
  rtc::FakeRtcPlatform rtc;
  std::unique_ptr<CoreCallTransport> transport;
  std::unique_ptr<CallController> controller;
  std::vector<CallSignalIn> received;

  // Empty while the controller has no call, so a comparison such as phase() == CallPhase::incoming
  // is simply false before the offer arrives.
  std::optional<CallPhase> phase() const {
    auto& s = controller->state();
    return s ? std::optional<CallPhase>(s->phase) : std::nullopt;
  }
};

class CallsOverTheService : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    auto loaded = gen::ensureCore();
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(loaded.result()->has_value());
    ASSERT_TRUE(service.ready());
    ASSERT_EQ(service.devices.size(), 2);
    alice.device = service.devices[0];
    bob.device = service.devices[1];
    // A failed ASSERT inside open() leaves open() alone; the wrapper is what stops SetUp() too.
    for (Party* p : {&alice, &bob}) ASSERT_NO_FATAL_FAILURE(open(*p));
    for (Party* p : {&alice, &bob}) {
      ASSERT_TRUE(waitFor([&] {
        const auto now = p->messenger->isConnected();
        return now && *now;
      }));
      const auto keys = service.ask(QStringLiteral("keys ") + p->device.address());
      ASSERT_TRUE(keys && keys->startsWith(QStringLiteral("keys "))) << keys.value_or("no answer").toStdString();
    }
  }

  // GoogleTest runs this after a failed SetUp() as well, when a party may have no transport yet,
  // hence the check. The controller goes first because it works through the transport, and the
  // messenger last because the transport was built on it.
  void TearDown() override {
    for (Party* p : {&alice, &bob}) {
      p->controller.reset();
      if (p->transport) p->transport->dispose();
      p->transport.reset();
      p->messenger.reset();
    }
  }

  void open(Party& p) {
    auto opened =
        gen::Messenger::open(gen::testing::messengerConfig(p.device, p.dir.path(), service));
    ASSERT_TRUE(opened.wait(30000));
    ASSERT_TRUE(opened.result()->has_value()) << gen::errorText(opened.result()->error()).toStdString();
    p.messenger = **opened.result();
    p.transport = std::make_unique<CoreCallTransport>(MessengerOpening::ready(p.messenger));
    // Recording starts before the controller exists, so the offer is in the record. The transport
    // is also the context object, which ends the connection together with it.
    QObject::connect(p.transport.get(), &CallTransport::signalReceived, p.transport.get(),
                     [&p](const CallSignalIn& s) { p.received.push_back(s); });
    CallControllerParts parts;
    parts.transport = p.transport.get();
    parts.peerFactory = webRtcPeerFactory(&p.rtc);
    parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(&p.rtc);
    p.controller = std::make_unique<CallController>(parts);
  }

  // Declared before the parties because members are initialised in order and both parties take
  // this one network.
  std::shared_ptr<rtc::FakeRtcNetwork> net = std::make_shared<rtc::FakeRtcNetwork>();
  Service service{{QStringLiteral("+15550007101"), QStringLiteral("+15550007102")}};
  Party alice{net}, bob{net};
};

TEST_F(CallsOverTheService, ACallIsPlacedRungAnsweredConnectedAndHungUp) {
  ASSERT_TRUE(alice.controller->startCall(bob.device.userId, false));
  // Bob's state is empty until the offer arrives, so this wait has to come before the lines that
  // dereference it.
  ASSERT_TRUE(waitFor([&] { return bob.phase() == CallPhase::incoming; }));
  EXPECT_EQ(bob.controller->state()->peerUserId, alice.device.userId);
  EXPECT_EQ(bob.controller->state()->callId, alice.controller->state()->callId);
  ASSERT_TRUE(waitFor([&] { return alice.phase() == CallPhase::ringing; }));

  bob.controller->accept();
  ASSERT_TRUE(waitFor([&] { return alice.phase() == CallPhase::active && bob.phase() == CallPhase::active; }));
  // The offer came with its device, and candidates crossed as ice signals.
  ASSERT_FALSE(bob.received.empty());
  EXPECT_EQ(bob.received.front().kind, CallSignalKind::offer);
  EXPECT_EQ(bob.received.front().peerDevice, alice.device.deviceId);
  // Candidates may still be trickling in when both sides count the call as connected.
  EXPECT_TRUE(waitFor([&] {
    return std::any_of(bob.received.begin(), bob.received.end(),
                       [](const CallSignalIn& s) { return s.kind == CallSignalKind::ice && !s.candidates.isEmpty(); });
  }));

  // Alice ends the call by her own act and Bob by her signal, so the two sides give different
  // reasons for the same end.
  alice.controller->hangUp();
  ASSERT_TRUE(waitFor([&] { return bob.phase() == CallPhase::ended; }));
  EXPECT_EQ(bob.controller->state()->endReason, CallEndReason::remoteHungUp);
  EXPECT_EQ(alice.controller->state()->endReason, CallEndReason::hungUp);
}

TEST_F(CallsOverTheService, LinkSignalsRideAsIceAndArriveAsLinks) {
  // The signal goes straight through the transport with a fresh call id; no controller has placed
  // a call.
  CallSignalOut link;
  link.kind = CallSignalKind::link;
  link.level = CallLinkLevel::poor;
  link.leg = true;
  const QByteArray id = newCallId(QDateTime::currentDateTime());
  std::optional<CallTransportError> error;
  // The callback reports success and failure alike: sent ends the wait, and error stays empty when
  // the signal went out.
  bool sent = false;
  alice.transport->send(bob.device.userId, id, link, [&](TransportResult<std::monostate> r) {
    sent = true;
    if (!r) error = r.error();
  });
  ASSERT_TRUE(waitFor([&] { return sent; }));
  ASSERT_FALSE(error) << error->text().toStdString();
  // The sender's callback is no proof that Bob has the signal, so its arrival is waited for
  // separately.
  ASSERT_TRUE(waitFor([&] { return !bob.received.empty(); }));
  EXPECT_EQ(bob.received.back().kind, CallSignalKind::link);
  EXPECT_EQ(bob.received.back().level, CallLinkLevel::poor);
  EXPECT_TRUE(bob.received.back().leg);
  EXPECT_TRUE(bob.received.back().candidates.isEmpty());
}

}  // namespace
}  // namespace orlind::app::calls
