// Three group call controllers on GStreamer's webrtcbin in one process, over loopback: they
// form a full mesh through the in-process carrier, and each hears the other two (decoded
// audio counted per remote connection, not just connection states).

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <mutex>

#include "calls/rtc/gst/gst_rtc.h"
#include "group_calls/counting_devices.h"
#include "group_calls/group_mesh.h"
#include "group_calls/loopback_turn.h"
#include "harness/qt_harness.h"

namespace orlind::app::calls::testing {
namespace {

using orlind::testing::QmlHarness;
using namespace rtc;
using namespace rtc::gst;

// Members on GStreamer over loopback; with `relay`, each is given a TURN server that
// nobody answers (host candidates still connect).
bool addMembers(GroupMesh& mesh, std::vector<std::shared_ptr<CountingDevices>>& devices,
                const std::vector<GroupCallParticipant>& who, bool relay) {
  for (size_t i = 0; i < who.size(); ++i) {
    auto d = std::make_shared<CountingDevices>();
    d->frequency = 300 + 200 * int(i);
    devices.push_back(d);
    auto platform = std::make_unique<GstRtcPlatform>(d, GstRtcOptions{{QStringLiteral("127.0.0.1")}});
    if (!platform->ready()) return false;
    mesh.add(who[i], std::move(platform));
    mesh[i].calls.iceServers.clear();
    if (relay)
      mesh[i].calls.iceServers = {IceServer{{QStringLiteral("turn:127.0.0.1:9?transport=udp")}, QStringLiteral("u-1"),
                                            QStringLiteral("s3cret-turn-pass")}};
  }
  return true;
}

// Every member after the first joins the call it rings with; true once every pair is
// connected. The members' logs go to the test's output.
bool joinAndMesh(GroupMesh& mesh) {
  for (size_t i = 1; i < mesh.members.size(); ++i) mesh[i].controller->join(false);
  const bool meshed = QmlHarness::waitFor(
      [&] {
        mesh.pump();
        return mesh.fullMesh();
      },
      std::chrono::seconds(60));
  for (auto& m : mesh.members) std::cerr << m->logged.join("\n").toStdString();
  return meshed;
}

// Whether every member decodes a second of audio (48 kHz) from each of the others.
bool allHearTheOthers(GroupMesh& mesh, const std::vector<std::shared_ptr<CountingDevices>>& devices) {
  const int others = int(mesh.members.size()) - 1;
  return QmlHarness::waitFor(
      [&] {
        mesh.pump();
        for (auto& d : devices)
          if (d->streamsWith(48'000) < others) return false;
        return true;
      },
      std::chrono::seconds(60));
}

TEST(GroupCallOnWebRtc, ThreeMembersFormAMeshAndEachHearsTheOtherTwo) {
  GroupMesh mesh;
  std::vector<std::shared_ptr<CountingDevices>> devices;
  const std::vector<GroupCallParticipant> who{{"ann", 1}, {"bob", 1}, {"cat", 1}};
  if (!addMembers(mesh, devices, who, false)) GTEST_SKIP() << "no call media here";
  mesh[0].controller->start(mesh.chat, "Ann started a call", false);
  mesh.pump();
  ASSERT_EQ(mesh[1].controller->phase(), GroupCallPhase::ringing);
  ASSERT_TRUE(joinAndMesh(mesh));
  // A second of audio (48 kHz) from each of the two others, at every member.
  const bool heard = allHearTheOthers(mesh, devices);
  for (size_t i = 0; i < devices.size(); ++i) {
    std::lock_guard lock(devices[i]->mutex);
    for (auto& h : devices[i]->heard) std::cerr << who[i].id().toStdString() << " heard " << *h << "\n";
  }
  EXPECT_TRUE(heard);
  for (auto& m : mesh.members) EXPECT_EQ(m->controller->participants().size(), 3);

  // One leaves: the others keep hearing each other and drop the pair with the one who left.
  mesh[2].controller->leave();
  mesh.pump();
  for (size_t i : {0u, 1u}) {
    EXPECT_FALSE(mesh[i].controller->pairState(who[2])) << i;
    EXPECT_EQ(mesh[i].controller->pairState(who[1 - i]), CallPeerState::connected) << i;
  }
  for (size_t i = mesh.members.size(); i-- > 0;) mesh[i].controller->leave();
  mesh.pump();
  for (auto& m : mesh.members) EXPECT_EQ(m->mic->holders(), 0);
  // With the controllers and platforms gone, no pipeline or webrtcbin of the mesh is left.
  mesh.members.clear();
  for (size_t i = 0; i < devices.size(); ++i) {
    auto& w = *devices[i]->pipelines;
    EXPECT_GE(w.seen().webrtcbins, 2) << i;
    EXPECT_TRUE(QmlHarness::waitFor([&] { return w.alive().pipelines == 0 && w.alive().webrtcbins == 0; },
                                    std::chrono::seconds(5)))
        << i << " still has " << w.alive().pipelines << " pipelines, " << w.alive().webrtcbins << " webrtcbins";
  }
}

// Ann has no microphone and offers to both others: she still hears them, and they each other.
TEST(GroupCallOnWebRtc, AMemberWithoutAMicrophoneStillHearsTheOthers) {
  GroupMesh mesh;
  std::vector<std::shared_ptr<CountingDevices>> devices;
  const std::vector<GroupCallParticipant> who{{"ann", 1}, {"bob", 1}, {"cat", 1}};
  if (!addMembers(mesh, devices, who, false)) GTEST_SKIP() << "no call media here";
  devices[0]->micMissing = true;
  mesh[1].controller->start(mesh.chat, "n", false);
  mesh.pump();
  mesh[0].controller->join(false);
  mesh[2].controller->join(false);
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        mesh.pump();
        return mesh.fullMesh();
      },
      std::chrono::seconds(60)));
  EXPECT_TRUE(mesh[0].controller->micFailed());
  const qint64 second = 48'000;
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] {
        mesh.pump();
        return devices[0]->streamsWith(second) == 2 && devices[1]->streamsWith(second) >= 1 &&
               devices[2]->streamsWith(second) >= 1;
      },
      std::chrono::seconds(60)));
  for (size_t i = 0; i < devices.size(); ++i) {
    std::lock_guard lock(devices[i]->mutex);
    for (auto& h : devices[i]->heard) std::cerr << who[i].id().toStdString() << " heard " << *h << "\n";
  }
  EXPECT_TRUE(mesh[1].controller->muted(who[0]));
  EXPECT_TRUE(mesh[2].controller->muted(who[0]));
  for (size_t i = mesh.members.size(); i-- > 0;) mesh[i].controller->leave();
  mesh.pump();
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(300));
}

TEST(GroupCallOnWebRtc, GStreamersOwnDebugOutputCarriesNoRelayCredentials) {
  struct Case {
    QByteArray in, out;
  };
  const std::vector<Case> cases{
      {"Adding turn server: turn://u-1:pa%40ss@10.0.0.1:3478?transport=tcp",
       "Adding turn server: turn://***@10.0.0.1:3478?transport=tcp"},
      {"a TURNS://x:y@h b turn://p:q@g", "a TURNS://***@h b turn://***@g"},
      {"stun://stun.test:3478 and https://user@example.test", "stun://stun.test:3478 and https://user@example.test"},
      {"turn://relay.test:3478 no user", "turn://relay.test:3478 no user"},
      {"turn://", "turn://"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutIceSecrets(c.in), c.out) << c.in.toStdString();

  // At DEBUG level webrtcbin and its ICE agent name each TURN server they are given.
  QTemporaryDir dir;
  const QString file = dir.filePath("gst.log");
  qputenv("GST_DEBUG_FILE", QFile::encodeName(file));
  GroupMesh mesh;
  std::vector<std::shared_ptr<CountingDevices>> devices;
  const bool ready = addMembers(mesh, devices, {{"ann", 1}, {"bob", 1}}, true);
  gst_debug_set_active(TRUE);
  gst_debug_set_threshold_from_string("webrtc*:6", FALSE);
  if (ready) {
    mesh[0].controller->start(mesh.chat, "n", false);
    mesh.pump();
    mesh[1].controller->join(false);
    EXPECT_TRUE(QmlHarness::waitFor(
        [&] {
          mesh.pump();
          return mesh.fullMesh();
        },
        std::chrono::seconds(60)));
    for (size_t i = 0; i < 2; ++i) mesh[i].controller->leave();
    mesh.pump();
  }
  gst_debug_unset_threshold_for_name("webrtc*");
  qunsetenv("GST_DEBUG_FILE");
  if (!ready) GTEST_SKIP() << "no call media here";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray log = f.readAll();
  EXPECT_TRUE(log.contains("turn://***@127.0.0.1:9")) << "the server was logged, without its credentials";
  EXPECT_FALSE(log.contains("s3cret"));
  EXPECT_FALSE(log.contains("u-1:"));
  for (auto& m : mesh.members) EXPECT_FALSE(m->loggedWith("s3cret"));
}

// Every member may reach the others only through the relay: the three still form a mesh and
// hear each other, every candidate they exchange is a relayed one, and the credentials reach
// none of our logs, GStreamer's own output included.
TEST(GroupCallOnWebRtc, RelayOnlyThroughALoopbackTurnServerTheThreeStillHearEachOther) {
  LoopbackTurn turn;
  if (const QString why = turn.start(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  QTemporaryDir dir;
  const QString file = dir.filePath("gst.log");
  qputenv("GST_DEBUG_FILE", QFile::encodeName(file));
  gst_debug_set_active(TRUE);
  gst_debug_set_threshold_from_string("webrtc*:6,nice*:6", FALSE);
  struct Quiet {
    ~Quiet() {
      gst_debug_unset_threshold_for_name("webrtc*");
      gst_debug_unset_threshold_for_name("nice*");
      qunsetenv("GST_DEBUG_FILE");
    }
  } quiet;

  GroupMesh mesh;
  mesh.relayOnly = true;
  std::vector<std::shared_ptr<CountingDevices>> devices;
  const std::vector<GroupCallParticipant> who{{"ann", 1}, {"bob", 1}, {"cat", 1}};
  if (!addMembers(mesh, devices, who, false)) GTEST_SKIP() << "no call media here";
  for (auto& m : mesh.members) m->calls.iceServers = {turn.server()};
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  ASSERT_TRUE(joinAndMesh(mesh));
  EXPECT_TRUE(allHearTheOthers(mesh, devices));
  int candidates = 0;
  for (auto& m : mesh.members)
    for (const auto& ice : m->sentOf(GroupCallSignalKind::ice))
      for (const QString& c : ice.candidates) {
        if (!c.contains(QStringLiteral("candidate:"))) continue;  // the microphone marker
        ++candidates;
        EXPECT_TRUE(c.contains(QStringLiteral(" typ relay"))) << c.toStdString();
      }
  // Relayed candidates come from the one relay given: it carried the audio heard above, on
  // an address of its own for each end of the three connections.
  EXPECT_GT(candidates, 0);
  EXPECT_GE(turn.allocations(), 6) << turn.log().right(3000).toStdString();

  for (size_t i = mesh.members.size(); i-- > 0;) mesh[i].controller->leave();
  mesh.pump();
  QmlHarness::waitFor([] { return false; }, std::chrono::milliseconds(300));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray gstLog = f.readAll();
  EXPECT_FALSE(gstLog.isEmpty());
  EXPECT_FALSE(gstLog.contains(turn.password.toUtf8()));
  for (auto& m : mesh.members) {
    EXPECT_FALSE(m->loggedWith(turn.password));
    EXPECT_FALSE(m->loggedWith(turn.user));
  }
}

}  // namespace
}  // namespace orlind::app::calls::testing
