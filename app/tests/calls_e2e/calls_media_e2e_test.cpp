// A whole call between two app processes on the real core and the test service, with real
// media: each side's controller runs on GStreamer's webrtcbin over loopback, its microphone
// plays a chirp from a WAV file and its sinks keep what arrives. The callee is this program
// run again as a child, driven by lines on its standard input and output (lines meant for
// the other side start with "@@ "). Audio is checked by correlating what arrived with what
// the other side sent; every wait is bounded and waits on an event.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QTemporaryDir>
#include <iostream>
#include <string>

#include "bridge/core_loader.h"
#include "calls/call_controller.h"
#include "calls/call_peer.h"
#include "calls/ui/call_video_view.h"
#include "calls/gst_test_media.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "harness/image_checks.h"
#include "harness/parent_pipe.h"
#include "harness/qt_harness.h"
#include "harness/service_process.h"
#include "orlind_bridge_gen/api.h"

namespace orlind::app::calls {
namespace {

namespace gen = orlind::app::bridge;
using namespace rtc::gst::testmedia;
using namespace std::chrono_literals;

constexpr char kChildVariable[] = "ORLIND_CALLS_MEDIA_PEER";
constexpr std::chrono::milliseconds kBound = 60s;

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound = kBound) {
  return orlind::testing::QmlHarness::waitFor(done, bound);
}

// What each side's microphone plays: the caller a rising chirp, the callee a falling one, so
// each side can tell the other's voice from its own.
std::vector<qint16> callerVoice() {
  return repeated(chirp(12), 8);
}
std::vector<qint16> calleeVoice() {
  return repeated(chirp(12, 1400, 300), 8);
}

// Whether what arrived since `from` is `voice`: past the decoder's settling (2 s), the
// newest half second is correlated with it as the audio comes, until one scores. A loaded
// machine's glitch can spoil a half second; the voice goes on and the next one is heard. The
// best score goes to the report.
::testing::AssertionResult hears(TestDevices& d, const std::vector<qint16>& voice, size_t from) {
  const size_t half = kRate / 2;
  size_t next = from + size_t(2 * kRate);
  double best = -1;
  const bool heard = waitFor([&] {
    const size_t count = d.heardCount();
    if (count < next + half) return false;
    next = count - half;
    best = std::max(best, bestCorrelation(voice, d.heardSince(next, half)));
    next = count;
    return best > 0.6;
  });
  if (heard) return ::testing::AssertionSuccess();
  if (best < 0)
    return ::testing::AssertionFailure()
           << "only " << d.heardCount() - std::min(from, d.heardCount()) << " samples arrived";
  return ::testing::AssertionFailure() << "correlation " << best;
}

// The call's own preview and the peer's video drawn by the call's views in a window: each
// shows its camera's flat colour (coded video comes near the colour, not on it).
::testing::AssertionResult viewsShow(CallController& controller, QColor own, QColor peer, const QString& picture) {
  auto renderers = controller.videoRenderers();
  if (!renderers) return ::testing::AssertionFailure() << "the call has no renderers";
  orlind::testing::QmlHarness h;
  if (!h.loadText(R"(
import QtQuick
import Orlind.Calls
Rectangle {
    width: 340; height: 140; color: "#808080"
    Row {
        x: 10; y: 10; spacing: 10
        CallVideoView { objectName: "own"; width: 160; height: 120; preview: true }
        CallVideoView { objectName: "peer"; width: 160; height: 120 }
    }
}
)"))
    return ::testing::AssertionFailure() << h.error().toStdString();
  for (const char* v : {"own", "peer"})
    h.find(v)->setProperty("renderers", QVariant::fromValue<QObject*>(renderers.get()));
  const std::pair<const char*, QColor> views[] = {{"own", own}, {"peer", peer}};
  auto near = [&](const QImage& shot, const char* name, QColor want) {
    const QColor got = shot.pixelColor(orlind::testing::imageRectOf(shot, h.find(name)).center());
    return std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()) < 60;
  };
  if (!waitFor([&] { return h.find("own")->property("frameCount").toInt() >= 3 && h.find("peer")->property("frameCount").toInt() >= 3; }))
    return ::testing::AssertionFailure() << "frames: own " << h.find("own")->property("frameCount").toInt() << ", peer "
                                         << h.find("peer")->property("frameCount").toInt();
  // The first frames a decoder gives before the stream's first whole picture reached it (a
  // loaded machine loses or delays packets) are not yet the camera's: the views are looked at
  // until each shows its colour.
  waitFor([&] {
    const QImage shot = h.window()->grabWindow();
    return std::all_of(std::begin(views), std::end(views), [&](const auto& v) { return near(shot, v.first, v.second); });
  });
  if (auto saved = h.saveCheckedPng(picture); !saved) return saved;
  for (const auto& [name, want] : views)
    if (!near(h.lastImage(), name, want))
      return ::testing::AssertionFailure()
             << name << " shows "
             << h.lastImage().pixelColor(orlind::testing::imageRectOf(h.lastImage(), h.find(name)).center()).name().toStdString();
  return ::testing::AssertionSuccess();
}

// One app's side: its messenger on the service, the core-backed call transport, the call
// controller on GStreamer with test devices, and the controller's connection log.
struct Side {
  QTemporaryDir dir;
  std::shared_ptr<TestDevices> devices = std::make_shared<TestDevices>();
  rtc::gst::GstRtcPlatform rtc{devices, rtc::gst::GstRtcOptions{{QStringLiteral("127.0.0.1")}}};
  std::shared_ptr<gen::Messenger> messenger;
  std::unique_ptr<CoreCallTransport> transport;
  std::unique_ptr<CallController> controller;
  std::vector<std::pair<QString, QVariantMap>> log;

  ~Side() {
    controller.reset();
    if (transport) transport->dispose();
    transport.reset();
    messenger.reset();
  }

  // `device` is "phone userId deviceId token".
  void open(const QString& wsUrl, const QString& signingKey, const QStringList& device,
            const std::vector<qint16>& voice) {
    ASSERT_TRUE(rtc.ready()) << rtc.initError().toStdString();
    ASSERT_EQ(device.size(), 4);
    qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
    auto loaded = gen::ensureCore();
    ASSERT_TRUE(loaded.wait(30000));
    ASSERT_TRUE(loaded.result()->has_value());
    devices->wav = dir.filePath(QStringLiteral("voice.wav"));
    ASSERT_NO_FATAL_FAILURE(writeWav(devices->wav, voice));
    gen::MessengerConfig c;
    c.dataDir = dir.path();
    c.serverUrl = wsUrl;
    c.phone = device[0];
    c.userId = device[1];
    c.deviceId = device[2].toUInt();
    c.deviceToken = device[3];
    c.storeKey = QByteArray(32, 0x42);
    c.signingKey = signingKey;
    c.appVersion = QStringLiteral("1.0.0+1");
    auto opened = gen::Messenger::open(c);
    ASSERT_TRUE(opened.wait(30000));
    ASSERT_TRUE(opened.result()->has_value())
        << gen::errorText(opened.result()->error()).toStdString();
    messenger = **opened.result();
    ASSERT_TRUE(waitFor([&] {
      const auto now = messenger->isConnected();
      return now && *now;
    }));
    transport = std::make_unique<CoreCallTransport>(MessengerOpening::ready(messenger));
    CallControllerParts parts;
    parts.transport = transport.get();
    parts.peerFactory = webRtcPeerFactory(&rtc);
    parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(&rtc);
    parts.connLog = [this](const QString& event, const QVariantMap& fields) {
      log.emplace_back(event, fields);
    };
    controller = std::make_unique<CallController>(parts);
  }

  std::optional<CallPhase> phase() const {
    auto& s = controller->state();
    return s ? std::optional<CallPhase>(s->phase) : std::nullopt;
  }
  // How often the peer connection reported connected: once per connect, again after a restart.
  int connects() const {
    int n = 0;
    for (const auto& [event, fields] : log)
      n += event == QLatin1String("call_state") &&
           fields.value(QStringLiteral("state")) == QLatin1String("connected");
    return n;
  }
  int logged(const QString& event) const {
    return int(
        std::count_if(log.begin(), log.end(), [&](const auto& e) { return e.first == event; }));
  }
};

// ---- the callee: this program run again ----

void tellParent(const QString& line) {
  std::cout << "@@ " << line.toStdString() << std::endl;
}

std::optional<QString> fromParent() { return orlind::testing::lineFromParent(kBound); }

// The second app's side opened as the parent's "open" line says, until the caller's first
// call rings here.
void ringAsCallee(Side& bob) {
  const auto opening = fromParent();
  ASSERT_TRUE(opening && opening->startsWith(QStringLiteral("open ")))
      << opening.value_or("none").toStdString();
  const QStringList words = opening->split(QLatin1Char(' '));
  ASSERT_EQ(words.size(), 8);
  ASSERT_NO_FATAL_FAILURE(bob.open(words[1], words[2], words.mid(4), calleeVoice()));
  tellParent(QStringLiteral("ready"));
  ASSERT_TRUE(waitFor([&] { return bob.phase() == CallPhase::incoming; }));
  EXPECT_EQ(bob.controller->state()->peerUserId, words[3]);
  tellParent(QStringLiteral("ringing"));
}

TEST(CallsMediaPeerApp, AnswersAsTheSecondApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by CallsWithMedia as its second app";
  // The audio call rings here, is answered, and the caller's voice arrives.
  Side bob;
  ASSERT_NO_FATAL_FAILURE(ringAsCallee(bob));
  EXPECT_FALSE(bob.controller->state()->video);
  bob.controller->accept();
  ASSERT_TRUE(waitFor([&] { return bob.phase() == CallPhase::active; }));
  EXPECT_TRUE(hears(*bob.devices, callerVoice(), 0));
  tellParent(QStringLiteral("heard"));

  // The caller's network changed: its restart offer moves the call onto a new connection
  // here too, and the voice goes on over it.
  ASSERT_EQ(fromParent(), QStringLiteral("restarted?"));
  ASSERT_TRUE(waitFor([&] { return bob.connects() >= 2; })) << "no second connect";
  EXPECT_EQ(bob.phase(), CallPhase::active);
  EXPECT_TRUE(hears(*bob.devices, callerVoice(), bob.devices->heardCount()));
  tellParent(QStringLiteral("heard after restart"));

  ASSERT_TRUE(waitFor([&] { return bob.phase() == CallPhase::ended; }));
  EXPECT_EQ(bob.controller->state()->endReason, CallEndReason::remoteHungUp);
  ASSERT_TRUE(waitFor([&] { return !bob.phase(); })) << "the ended call lingers on";
  tellParent(QStringLiteral("ended"));

  // A video call: answered with the camera, the caller's test pattern arrives as frames.
  ASSERT_TRUE(waitFor([&] { return bob.phase() == CallPhase::incoming; }));
  EXPECT_TRUE(bob.controller->state()->video);
  const int framesBefore = bob.devices->frameCount();
  bob.devices->pattern = QStringLiteral("blue");
  bob.controller->accept(true);
  ASSERT_TRUE(waitFor([&] { return bob.phase() == CallPhase::active; }));
  ASSERT_TRUE(waitFor([&] { return bob.devices->frameCount() >= framesBefore + 10; }))
      << bob.devices->frameCount() - framesBefore << " frames";
  EXPECT_TRUE(bob.controller->state()->remoteVideo);
  EXPECT_TRUE(bob.controller->state()->localVideo);
  EXPECT_TRUE(viewsShow(*bob.controller, Qt::blue, Qt::red, QStringLiteral("call_e2e_views_callee")));
  tellParent(QStringLiteral("frames"));
  ASSERT_TRUE(waitFor([&] { return bob.phase() == CallPhase::ended; }));
  EXPECT_EQ(bob.controller->state()->endReason, CallEndReason::remoteHungUp);
  tellParent(QStringLiteral("ended"));
}

// Declines the call that rings here when the caller says so.
TEST(CallsMediaPeerApp, DeclinesAsTheSecondApp) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by CallsWithMedia as its second app";
  Side bob;
  ASSERT_NO_FATAL_FAILURE(ringAsCallee(bob));
  ASSERT_EQ(fromParent(), QStringLiteral("decline"));
  bob.controller->decline();
  EXPECT_EQ(bob.connects(), 0);
  tellParent(QStringLiteral("declined"));
  // Kept open until the caller is done: the hangup is still on its way out.
  EXPECT_EQ(fromParent(), std::nullopt);
}

// ---- the caller: the test itself ----

class CallsWithMedia : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!qEnvironmentVariableIsEmpty(kChildVariable))
      GTEST_SKIP() << "the child runs only its own side";
    ASSERT_TRUE(_service.ready());
    for (const QStringList& words : _service.startLines())
      if (words[0] == QLatin1String("device") && words.size() > 4)
        _devices.push_back({words[1], words[2], words[3], words[4]});
    ASSERT_EQ(_devices.size(), 2u);
  }
  // Starts the second app on its side of the test, `test` of CallsMediaPeerApp.
  void startSecondApp(const QString& test) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, QStringLiteral("1"));
    _child.setProcessEnvironment(env);
    _child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _child.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=CallsMediaPeerApp.") + test});
    ASSERT_TRUE(_child.waitForStarted(30000));
  }
  // Both apps' messengers open on the service, their keys published.
  void openBoth(Side& alice) {
    const QString ws = _service.value(QStringLiteral("ws")),
                  signing = _service.value(QStringLiteral("signing-key"));
    const QStringList& mine = _devices[0];
    const QStringList& theirs = _devices[1];
    toChild(QStringLiteral("open %1 %2 %3 %4").arg(ws, signing, mine[1], theirs.join(QLatin1Char(' '))));
    ASSERT_NO_FATAL_FAILURE(alice.open(ws, signing, mine, callerVoice()));
    ASSERT_EQ(fromChild(), QStringLiteral("ready"));
    ASSERT_TRUE(keys(mine) && keys(theirs));
  }
  // The second app's end and its own checks.
  void awaitSecondApp() {
    _child.closeWriteChannel();
    // Generous: a sanitizer's report from the second app takes long to symbolize.
    ASSERT_TRUE(_child.waitForFinished(300000));
    for (const QByteArray& line : _child.readAllStandardOutput().split('\n'))
      if (!line.trimmed().isEmpty())
        std::cout << "  [second app] " << line.toStdString() << std::endl;
    EXPECT_EQ(_child.exitCode(), 0) << "the second app's own checks";
  }
  void TearDown() override {
    if (_child.state() == QProcess::NotRunning) return;
    _child.closeWriteChannel();
    if (!_child.waitForFinished(300000)) _child.kill();
  }
  // The child's next protocol line; its other output (its own test report) goes to ours.
  std::optional<QString> fromChild() {
    while (true) {
      const bool ok = waitFor(
          [&] { return _child.canReadLine() || _child.state() == QProcess::NotRunning; }, 180s);
      if (!ok || !_child.canReadLine()) return std::nullopt;
      const QString line = QString::fromUtf8(_child.readLine()).trimmed();
      if (line.startsWith(QStringLiteral("@@ "))) return line.mid(3);
      std::cout << "  [second app] " << line.toStdString() << std::endl;
    }
  }
  void toChild(const QString& line) { _child.write((line + QLatin1Char('\n')).toUtf8()); }
  bool keys(const QStringList& device) {
    const auto answer =
        _service.ask(QStringLiteral("keys ") + device[1] + QLatin1Char(' ') + device[2]);
    return answer && answer->startsWith(QStringLiteral("keys "));
  }

  orlind::testing::ServiceProcess _service{
      QStringLiteral(ORLIND_E2E_SERVICE),
      {QStringLiteral("+15550007401"), QStringLiteral("+15550007402")}};
  std::vector<QStringList> _devices;  // phone, user id, device id, token
  QProcess _child;
};

TEST_F(CallsWithMedia,
       AnAudioCallCarriesVoiceBothWaysSurvivesANetworkChangeAndAVideoCallShowsFrames) {
  ASSERT_NO_FATAL_FAILURE(startSecondApp(QStringLiteral("AnswersAsTheSecondApp")));
  const QStringList& theirs = _devices[1];
  Side alice;
  ASSERT_NO_FATAL_FAILURE(openBoth(alice));

  // Placed, rung, answered: both sides connect and each hears the other.
  ASSERT_TRUE(alice.controller->startCall(theirs[1], false));
  ASSERT_EQ(fromChild(), QStringLiteral("ringing"));
  ASSERT_TRUE(waitFor([&] { return alice.phase() == CallPhase::active; }));
  EXPECT_TRUE(hears(*alice.devices, calleeVoice(), 0));
  ASSERT_EQ(fromChild(), QStringLiteral("heard"));
  // Each side only hears the other: the caller's own chirp is not what arrived here. The two
  // chirps share part of their band, so a loaded machine's glitches can lift the score a
  // little; an echo of the own voice scores like hearing it (above 0.6).
  EXPECT_LT(bestCorrelation(callerVoice(), alice.devices->heardSince(
                                               alice.devices->heardCount() - kRate / 2, kRate / 2)),
            0.45);

  // A network change restarts ICE from this side; the call stays up and the voice goes on.
  const size_t before = alice.devices->heardCount();
  alice.controller->onNetworkChange();
  ASSERT_TRUE(waitFor([&] { return alice.connects() >= 2; })) << "no second connect";
  EXPECT_EQ(alice.logged(QStringLiteral("call_restart")), 1);
  toChild(QStringLiteral("restarted?"));
  EXPECT_EQ(alice.phase(), CallPhase::active);
  EXPECT_TRUE(hears(*alice.devices, calleeVoice(), std::max(before, alice.devices->heardCount())));
  ASSERT_EQ(fromChild(), QStringLiteral("heard after restart"));

  // Hung up here: ended on both sides, as hung up here and by the peer there.
  alice.controller->hangUp();
  ASSERT_TRUE(alice.phase() == CallPhase::ended);
  EXPECT_EQ(alice.controller->state()->endReason, CallEndReason::hungUp);
  ASSERT_EQ(fromChild(), QStringLiteral("ended"));
  ASSERT_TRUE(waitFor([&] { return !alice.phase(); }));

  // A video call: the callee's test pattern arrives here as frames, and ours there; each
  // side's views draw its own camera and the other's.
  alice.devices->pattern = QStringLiteral("red");
  ASSERT_TRUE(alice.controller->startCall(theirs[1], true));
  ASSERT_TRUE(waitFor([&] { return alice.phase() == CallPhase::active; }));
  const int framesBefore = alice.devices->frameCount();
  ASSERT_TRUE(waitFor([&] { return alice.devices->frameCount() >= framesBefore + 10; }))
      << alice.devices->frameCount() - framesBefore << " frames";
  EXPECT_TRUE(alice.controller->state()->remoteVideo);
  EXPECT_TRUE(viewsShow(*alice.controller, Qt::red, Qt::blue, QStringLiteral("call_e2e_views_caller")));
  ASSERT_EQ(fromChild(), QStringLiteral("frames"));
  alice.controller->hangUp();
  ASSERT_TRUE(alice.phase() == CallPhase::ended);
  EXPECT_EQ(alice.controller->state()->endReason, CallEndReason::hungUp);
  ASSERT_EQ(fromChild(), QStringLiteral("ended"));
  awaitSecondApp();
}

// Declined while it rang, before any media flowed: the caller's microphone was open and sent
// into a connection that never connected. The caller's app takes the decline on its loop and
// goes on answering, and the declined call is in its history.
TEST_F(CallsWithMedia, ACallDeclinedBeforeAnyMediaFlowedEndsWithoutHoldingTheCallersLoop) {
  ASSERT_NO_FATAL_FAILURE(startSecondApp(QStringLiteral("DeclinesAsTheSecondApp")));
  const QStringList& theirs = _devices[1];
  Side alice;
  ASSERT_NO_FATAL_FAILURE(openBoth(alice));

  {
    // From the call's start: any step of the caller that blocks its loop ends the run.
    LoopWatchdog watch("the caller's side of a declined call", 90s);
    ASSERT_TRUE(alice.controller->startCall(theirs[1], false));
    ASSERT_EQ(fromChild(), QStringLiteral("ringing"));
    ASSERT_TRUE(waitFor([&] { return alice.phase() == CallPhase::ringing; }));
    // The microphone gives well past what its sending chain holds while the call rings
    // (bounded well within the ring's own time).
    EXPECT_TRUE(waitFor([&] { return alice.devices->micGivenMs() >= 3000; }, 20s))
        << "the microphone gave only " << alice.devices->micGivenMs() << " ms";
    EXPECT_EQ(alice.connects(), 0);
    toChild(QStringLiteral("decline"));
    ASSERT_TRUE(waitFor([&] { return alice.logged(QStringLiteral("call_end")) == 1; }));
    // The loop goes on: a timer set now fires, and the call is gone from the screen.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(waitFor([&] { return ticked && !alice.phase(); }));
    watch.done();
  }
  ASSERT_EQ(fromChild(), QStringLiteral("declined"));
  const auto end = std::find_if(alice.log.begin(), alice.log.end(),
                                [](const auto& e) { return e.first == QLatin1String("call_end"); });
  EXPECT_EQ(end->second.value(QStringLiteral("reason")).toString(), QStringLiteral("declined"));
  EXPECT_TRUE(alice.rtc.settled(30000)) << "the call's media did not go down";

  // In the caller's history: an outgoing call, declined.
  bool recorded = false;
  ASSERT_TRUE(waitFor([&] {
    auto page = alice.messenger->listMessages(theirs[1], std::nullopt, 20);
    if (!page.wait(30000) || !page.result()->has_value()) return false;
    for (const auto& m : **page.result())
      recorded = recorded || (m.call && m.call->outgoing && m.call->outcome == gen::CallOutcome::declined);
    return recorded;
  }));
  awaitSecondApp();
}

}  // namespace
}  // namespace orlind::app::calls
