#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cmath>
#include <complex>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "calls/call_peer.h"
#include "calls/call_quality.h"
#include "calls/ui/call_video_view.h"
#include "calls/gst_call_sounds.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "calls/rtc/silence_watch.h"
#include "calls/gst_test_media.h"
#include "data/media/gst_start.h"
#include "harness/image_checks.h"
#include "harness/qt_harness.h"

namespace orlind::app::calls::rtc::gst {
namespace {

using orlind::testing::QmlHarness;
using namespace testmedia;

// One side of a call: its platform on loopback, its connection and what the connection told.
struct Side {
  std::shared_ptr<TestDevices> devices;
  GstRtcPlatform rtc{devices, GstRtcOptions{{QStringLiteral("127.0.0.1")}}};
  std::shared_ptr<RtcPeerConnection> pc;
  std::vector<QString> candidates;  // gathered here
  std::vector<QString> pending;     // from the other side, before the remote description
  bool remoteSet = false;
  std::vector<RtcTrackEvent> tracks;
  RtcConnectionState state = RtcConnectionState::newState;
  std::vector<RtcConnectionState> states;
  size_t sent = 0;  // candidates of this side given to the other

  explicit Side(std::shared_ptr<TestDevices> d = std::make_shared<TestDevices>()) : devices(std::move(d)) {
    auto c = rtc.createPeerConnection(RtcConfiguration{});
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().toStdString());
    if (!c) return;
    pc = *c;
    pc->setOnIceCandidate([this](QString c) { candidates.push_back(c); });
    pc->setOnTrack([this](RtcTrackEvent e) { tracks.push_back(e); });
    pc->setOnConnectionState([this](RtcConnectionState s) {
      state = s;
      states.push_back(s);
    });
  }
  ~Side() {
    if (pc) {
      pc->close({});
      pc->dispose();
    }
  }
  std::shared_ptr<RtcStream> media(bool audio, bool video, RtcAudioConstraints voice = {}) {
    std::shared_ptr<RtcStream> out;
    RtcMediaConstraints c;
    if (audio) c.audio = voice;
    if (video) c.video = RtcVideoConstraints{160, 120, 15};
    bool got = false;
    rtc.getUserMedia(c, [&](auto r) {
      got = true;
      if (r) out = *r;
    });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return got; }));
    return out;
  }
};

template <class T>
std::optional<T> await(const std::function<void(std::function<void(T)>)>& start) {
  std::optional<T> out;
  start([&](T v) { out = std::move(v); });
  if (!QmlHarness::waitFor([&] { return out.has_value(); }, std::chrono::seconds(10))) return std::nullopt;
  return out;
}

RtcStatus setDesc(Side& s, bool local, const QString& type, const QString& sdp) {
  auto r = await<RtcStatus>([&](auto done) {
    if (local)
      s.pc->setLocalDescription(type, sdp, done);
    else
      s.pc->setRemoteDescription(type, sdp, done);
  });
  return r ? *r : RtcStatus(std::unexpected(QStringLiteral("no reply")));
}

QString offerOf(Side& s, bool restart = false) {
  auto r = await<RtcResult<QString>>([&](auto done) { s.pc->createOffer({true, restart}, done); });
  EXPECT_TRUE(r && *r) << (r && !*r ? r->error().toStdString() : "");
  return r && *r ? **r : QString();
}

// Offer and answer (both rewritten as the calls do) and trickled candidates until both
// sides are connected.
void connect(Side& a, Side& b, bool restart = false) {
  const QString offer = mungeOpus(offerOf(a, restart));
  ASSERT_TRUE(setDesc(a, true, QStringLiteral("offer"), offer));
  ASSERT_TRUE(setDesc(b, false, QStringLiteral("offer"), offer));
  auto answer = await<RtcResult<QString>>([&](auto done) { b.pc->createAnswer(done); });
  ASSERT_TRUE(answer && *answer) << (answer && !*answer ? answer->error().toStdString() : "");
  const QString munged = mungeOpus(**answer);
  ASSERT_TRUE(setDesc(b, true, QStringLiteral("answer"), munged));
  ASSERT_TRUE(setDesc(a, false, QStringLiteral("answer"), munged));
  auto trickle = [](Side& from, size_t& sent, Side& to) {
    for (; sent < from.candidates.size(); ++sent)
      to.pc->addIceCandidate({from.candidates[sent], QStringLiteral("0"), 0}, [](RtcStatus s) {
        EXPECT_TRUE(s) << (s ? "" : s.error().toStdString());
      });
  };
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        trickle(a, a.sent, b);
        trickle(b, b.sent, a);
        return a.state == RtcConnectionState::connected && b.state == RtcConnectionState::connected;
      },
      std::chrono::seconds(20)));
}

TEST(GstRtc, AudioFromAWavArrivesAtTheOtherSidesSink) {
  QTemporaryDir dir;
  const auto sent = repeated(chirp(12), 5);
  const QString wav = dir.filePath(QStringLiteral("voice.wav"));
  writeWav(wav, sent);
  Side a, b;
  ASSERT_TRUE(a.pc && b.pc);
  a.devices->wav = b.devices->wav = wav;
  // The plain voice path: the levels below read the WAV itself, not what gain control and
  // noise suppression made of it (their own test covers them).
  const RtcAudioConstraints plain{false, false, false};
  auto micA = a.media(true, false, plain), micB = b.media(true, false, plain);
  ASSERT_TRUE(micA && micB);
  auto senderA = a.pc->addTrack(micA->tracks().front(), micA);
  ASSERT_TRUE(senderA) << senderA.error().toStdString();
  ASSERT_TRUE(b.pc->addTrack(micB->tracks().front(), micB));
  connect(a, b);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return b.devices->heardCount() >= size_t(3 * kRate) && !b.tracks.empty(); },
                                  std::chrono::seconds(20)));
  ASSERT_EQ(b.tracks.size(), 1u);
  EXPECT_EQ(b.tracks.front().track->kind(), MediaKind::audio);

  std::vector<qint16> window;
  {
    std::lock_guard lock(b.devices->mutex);
    // Past the first second, where the decoder may still be settling.
    window.assign(b.devices->heard.begin() + 2 * kRate, b.devices->heard.begin() + 2 * kRate + kRate / 2);
  }
  EXPECT_GT(bestCorrelation(sent, window), 0.6);
  // Noise of the same loudness does not look like what was sent.
  std::vector<qint16> noise(window.size());
  quint32 x = 12345;
  for (auto& v : noise) v = qint16(((x = x * 1664525u + 1013904223u) >> 16) % 24000 - 12000);
  EXPECT_LT(bestCorrelation(sent, noise), 0.2);

  // Encoding limits go into the sender, and the statistics name the connection's parts.
  RtcSendParameters p;
  p.encodings.push_back(RtcEncoding{true, 24000, 20000, std::nullopt, 1, 1.0, RtcPriority::high});
  auto set = await<RtcStatus>([&](auto done) { (*senderA)->setParameters(p, done); });
  ASSERT_TRUE(set && *set);
  EXPECT_EQ((*senderA)->parameters(), p);
  auto stats = await<RtcResult<std::vector<RtcStatsReport>>>([&](auto done) { a.pc->getStats(done); });
  ASSERT_TRUE(stats && *stats);
  QStringList types;
  for (const auto& r : **stats) types << r.type;
  EXPECT_TRUE(types.contains(QStringLiteral("outbound-rtp"))) << types.join(',').toStdString();
  EXPECT_TRUE(types.contains(QStringLiteral("candidate-pair"))) << types.join(',').toStdString();
  // The readings the calls take from the statistics: the microphone's level on the sending
  // side, the heard level and the samples played on the receiving side.
  EXPECT_GT(callLiveStatsFrom(**stats).audioLevelOut.value_or(0), 0.05);
  auto heard = await<RtcResult<std::vector<RtcStatsReport>>>([&](auto done) { b.pc->getStats(done); });
  ASSERT_TRUE(heard && *heard);
  const auto in = callLiveStatsFrom(**heard);
  EXPECT_GT(in.audioLevelIn.value_or(0), 0.05);
  EXPECT_GT(in.samplesReceived.value_or(0), 48000);
  EXPECT_GT(in.packetsReceived.value_or(0), 0);

  // An ICE restart: new credentials, the connection goes through connecting again, the
  // same remote track stays, and the audio goes on.
  const QString before = a.pc->localDescription().value_or(QString());
  const size_t heardBefore = b.devices->heardCount();
  a.states.clear();
  a.state = b.state = RtcConnectionState::connecting;
  connect(a, b, true);
  const auto ufrag = [](const QString& sdp) {
    return QRegularExpression(QStringLiteral("a=ice-ufrag:(\\S+)")).match(sdp).captured(1);
  };
  EXPECT_NE(ufrag(a.pc->localDescription().value_or(QString())), ufrag(before));
  EXPECT_FALSE(ufrag(before).isEmpty());
  EXPECT_NE(std::find(a.states.begin(), a.states.end(), RtcConnectionState::connected), a.states.end());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return b.devices->heardCount() >= heardBefore + size_t(kRate); },
                                  std::chrono::seconds(20)));
  EXPECT_EQ(b.tracks.size(), 1u);
  std::vector<qint16> after;
  {
    std::lock_guard lock(b.devices->mutex);
    after.assign(b.devices->heard.end() - kRate / 2, b.devices->heard.end());
  }
  EXPECT_GT(bestCorrelation(sent, after), 0.6);
}

// A far end that vanishes without a word (its pipeline gone, as when its process is killed)
// sends nothing more: the connection reads as disconnected within the silence watch's time,
// long before the ICE agent's own checks would give up on it (close to a minute).
TEST(GstRtc, AFarEndThatVanishesReadsAsDisconnectedWithinSeconds) {
  Side a;
  auto b = std::make_unique<Side>();
  ASSERT_TRUE(a.pc && b->pc);
  auto micA = a.media(true, false), micB = b->media(true, false);
  ASSERT_TRUE(micA && micB);
  ASSERT_TRUE(a.pc->addTrack(micA->tracks().front(), micA));
  ASSERT_TRUE(b->pc->addTrack(micB->tracks().front(), micB));
  connect(a, *b);
  // Both ways heard first: until a's watch has had media from b since a's connection said it
  // connected, it waits for the longer quiet of a connection that has only seen control
  // reports. On a busy machine that state can come after the first second of media, which
  // then counts as part of the handshake, so a second more is heard after it.
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return b->devices->heardCount() >= size_t(kRate) && a.devices->heardCount() >= size_t(kRate);
      },
      std::chrono::seconds(20)));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.state == RtcConnectionState::connected; },
                                  std::chrono::seconds(20)));
  const auto heard = a.devices->heardCount();
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return a.devices->heardCount() >= heard + size_t(kRate); }, std::chrono::seconds(20)));
  a.states.clear();
  b.reset();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return a.state == RtcConnectionState::disconnected; },
                                  std::chrono::milliseconds(SilenceWatch::kQuietAfterMediaMs + 4'000)));
  EXPECT_EQ(a.states, std::vector<RtcConnectionState>{RtcConnectionState::disconnected});
}

TEST(GstRtc, VideoFromATestSourceArrivesAsFramesAndStills) {
  Side a, b;
  ASSERT_TRUE(a.pc && b.pc);
  auto cam = a.media(false, true);
  ASSERT_TRUE(cam && cam->tracks().size() == 1u);
  auto t = a.pc->addTransceiver(MediaKind::video, RtcDirection::sendRecv, {cam});
  ASSERT_TRUE(t) << t.error().toStdString();
  // The camera goes on by replacing the section's track, as the calls do.
  auto put = await<RtcStatus>([&](auto done) { (*t)->sender()->replaceTrack(cam->tracks().front(), done); });
  ASSERT_TRUE(put && *put) << (put && !*put ? put->error().toStdString() : "");
  connect(a, b);
  auto isVideo = [](const RtcTrackEvent& e) { return e.track->kind() == MediaKind::video; };
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return b.devices->frameCount() >= 5 && std::any_of(b.tracks.begin(), b.tracks.end(), isVideo); },
      std::chrono::seconds(20)));
  auto video = std::find_if(b.tracks.begin(), b.tracks.end(), isVideo);
  auto still = await<RtcResult<QByteArray>>([&](auto done) { video->track->captureFrame(done); });
  ASSERT_TRUE(still && *still) << (still && !*still ? still->error().toStdString() : "");
  EXPECT_TRUE((*still)->startsWith("\x89PNG"));
  auto stats = await<RtcResult<std::vector<RtcStatsReport>>>([&](auto done) { b.pc->getStats(done); });
  ASSERT_TRUE(stats && *stats);
  const auto live = callLiveStatsFrom(**stats);
  EXPECT_GE(live.framesDecoded.value_or(0), 5);
  EXPECT_EQ(live.frameHeight.value_or(0), 120);

  // A scaled-down encoding sends smaller frames: the receiver sees them at half height.
  RtcSendParameters half;
  half.encodings.push_back(RtcEncoding{true, 300000, std::nullopt, 10, 1, 2.0, RtcPriority::low});
  auto scaled = await<RtcStatus>([&](auto done) { (*t)->sender()->setParameters(half, done); });
  ASSERT_TRUE(scaled && *scaled);
  std::optional<qint64> height;
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        auto r = await<RtcResult<std::vector<RtcStatsReport>>>([&](auto done) { b.pc->getStats(done); });
        if (r && *r) height = callLiveStatsFrom(**r).frameHeight;
        return height == 60;
      },
      std::chrono::seconds(20)))
      << "height " << height.value_or(-1);

  // Taking the track off stops the frames without a new negotiation.
  auto off = await<RtcStatus>([&](auto done) { (*t)->sender()->replaceTrack(nullptr, done); });
  ASSERT_TRUE(off && *off);
  EXPECT_EQ((*t)->sender()->track(), nullptr);
}

// A video section offered before its camera runs, the camera put on after the connection
// is up (as a call turns video on): the offer reads as video to a peer, and the frames reach
// the other side's video sink, not its voice.
TEST(GstRtc, AVideoSectionOfferedBeforeItsCameraReadsAsVideoAndCarriesItsFrames) {
  Side a, b;
  ASSERT_TRUE(a.pc && b.pc);
  auto micA = a.media(true, false), micB = b.media(true, false);
  ASSERT_TRUE(micA && micB);
  ASSERT_TRUE(a.pc->addTrack(micA->tracks().front(), micA));
  auto section = a.pc->addTransceiver(MediaKind::video, RtcDirection::sendRecv, {micA});
  ASSERT_TRUE(section) << section.error().toStdString();
  ASSERT_TRUE(b.pc->addTrack(micB->tracks().front(), micB));
  const QString offer = offerOf(a);
  EXPECT_TRUE(sdpHasVideo(offer)) << offer.toStdString();
  EXPECT_FALSE(offer.contains(QStringLiteral("a=bundle-only")));
  // Every sending section names its stream, media or not.
  EXPECT_EQ(offer.count(QRegularExpression(QStringLiteral("^a=ssrc:\\d+ cname:"), QRegularExpression::MultilineOption)), 2)
      << offer.toStdString();
  ASSERT_NO_FATAL_FAILURE(connect(a, b));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return b.devices->heardCount() > 0; }, std::chrono::seconds(20)));
  auto cam = a.media(false, true);
  ASSERT_TRUE(cam);
  auto put = await<RtcStatus>([&](auto done) { (*section)->sender()->replaceTrack(cam->tracks().front(), done); });
  ASSERT_TRUE(put && *put);
  auto isVideo = [](const RtcTrackEvent& e) { return e.track->kind() == MediaKind::video; };
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return b.devices->frameCount() >= 5 && std::any_of(b.tracks.begin(), b.tracks.end(), isVideo); },
      std::chrono::seconds(20)))
      << b.devices->frameCount() << " frames";
  const size_t heard = b.devices->heardCount();
  EXPECT_TRUE(QmlHarness::waitFor([&] { return b.devices->heardCount() > heard + kRate; }, std::chrono::seconds(20)))
      << "the voice goes on beside the frames";
}

// One side's loudspeaker is heard by its microphone: the other side gets its own voice back.
// With echo cancellation asked for, that echo comes back far weaker than without; either
// way the voice still reaches the echoing side.
TEST(GstRtc, EchoCancellationTakesTheFarVoiceOutOfTheMicrophone) {
  QTemporaryDir dir;
  const auto voice = repeated(chirp(12), 5);
  const QString wav = dir.filePath(QStringLiteral("voice.wav"));
  writeWav(wav, voice);
  // The echo's level over the last two seconds that `a` heard. Without cancellation it is
  // read once 10 s arrived; with it, it is read as the audio comes until it falls below
  // `settled` (the canceller finds the echo's delay at a pace a loaded machine slows down).
  auto echoBack = [&](bool cancel, double settled) -> double {
    Side a, b;
    EXPECT_TRUE(a.pc && b.pc);
    if (!a.pc || !b.pc) return -1;
    a.devices->wav = wav;
    b.devices->echo = true;
    auto open = [](Side& s, RtcAudioConstraints c) {
      std::shared_ptr<RtcStream> out;
      bool got = false;
      s.rtc.getUserMedia({c, std::nullopt}, [&](auto r) {
        got = true;
        if (r) out = *r;
      });
      EXPECT_TRUE(QmlHarness::waitFor([&] { return got; }));
      return out;
    };
    auto micA = open(a, {false, false, false});
    auto micB = open(b, {cancel, false, false});
    EXPECT_TRUE(micA && micB);
    if (!micA || !micB) return -1;
    EXPECT_TRUE(a.pc->addTrack(micA->tracks().front(), micA));
    EXPECT_TRUE(b.pc->addTrack(micB->tracks().front(), micB));
    connect(a, b);
    EXPECT_TRUE(QmlHarness::waitFor([&] { return a.devices->heardCount() >= size_t(10 * kRate); },
                                    std::chrono::seconds(60)));
    auto level = [&] { return rms(a.devices->heardSince(a.devices->heardCount() - 2 * kRate, 2 * kRate)); };
    double now = level();
    if (cancel) {
      size_t read = a.devices->heardCount();
      QmlHarness::waitFor([&] {
        if (a.devices->heardCount() < read + kRate / 2) return false;
        read = a.devices->heardCount();
        now = level();
        return now < settled;
      }, std::chrono::seconds(60));
    }
    EXPECT_GT(bestCorrelation(voice, b.devices->heardSince(b.devices->heardCount() - kRate / 2, kRate / 2)), 0.6);
    return now;
  };
  const double plain = echoBack(false, 0);
  const double cancelled = echoBack(true, plain / 4);
  EXPECT_GT(plain, 2000) << "the echo comes back without cancellation";
  EXPECT_LT(cancelled, plain / 4) << plain << " without cancellation, " << cancelled << " with it";
}

// One camera shown to two peers (as in a group call) is opened once and reaches both.
// Both sides send a flat-coloured camera; each side's preview and its view of the peer draw
// those frames in the call's views, each in the colour it should.
TEST(GstRtc, RenderersHandTheirFramesToTheCallsViews) {
  Side a, b;
  ASSERT_TRUE(a.pc && b.pc);
  a.devices->pattern = QStringLiteral("red");
  b.devices->pattern = QStringLiteral("blue");
  auto camA = a.media(false, true), camB = b.media(false, true);
  ASSERT_TRUE(camA && camB);
  for (auto [side, cam] : {std::pair{&a, camA}, std::pair{&b, camB}}) {
    auto t = side->pc->addTransceiver(MediaKind::video, RtcDirection::sendRecv, {cam});
    ASSERT_TRUE(t) << t.error().toStdString();
    auto put = await<RtcStatus>([&](auto done) { (*t)->sender()->replaceTrack(cam->tracks().front(), done); });
    ASSERT_TRUE(put && *put);
  }
  ASSERT_NO_FATAL_FAILURE(connect(a, b));
  auto isVideo = [](const RtcTrackEvent& e) { return e.track->kind() == MediaKind::video; };
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        return std::any_of(a.tracks.begin(), a.tracks.end(), isVideo) &&
               std::any_of(b.tracks.begin(), b.tracks.end(), isVideo);
      },
      std::chrono::seconds(20)));

  // The renderers as a call makes them: the preview on the camera's stream, the peer's
  // video on a stream made for its track.
  auto renderersOf = [&](Side& side, const std::shared_ptr<RtcStream>& cam) {
    auto out = std::make_unique<CallVideoRenderers>();
    auto local = await<RtcResult<std::shared_ptr<RtcRenderer>>>([&](auto done) { side.rtc.createRenderer(done); });
    auto remote = await<RtcResult<std::shared_ptr<RtcRenderer>>>([&](auto done) { side.rtc.createRenderer(done); });
    EXPECT_TRUE(local && *local && remote && *remote);
    if (!local || !*local || !remote || !*remote) return out;
    out->local = **local;
    out->remote = **remote;
    out->local->setSource(cam);
    auto stream = side.rtc.createLocalStream(QStringLiteral("call-remote"));
    stream->addTrack(std::find_if(side.tracks.begin(), side.tracks.end(), isVideo)->track);
    out->remote->setSource(stream);
    out->remoteLive = true;
    return out;
  };
  auto ra = renderersOf(a, camA), rb = renderersOf(b, camB);
  ASSERT_TRUE(ra->local && rb->local);

  QmlHarness h;
  ASSERT_TRUE(h.loadText(R"(
import QtQuick
import Orlind.Calls
Rectangle {
    width: 680; height: 140; color: "#808080"
    Row {
        x: 10; y: 10; spacing: 10
        CallVideoView { objectName: "a-own"; width: 160; height: 120; preview: true }
        CallVideoView { objectName: "a-peer"; width: 160; height: 120 }
        CallVideoView { objectName: "b-own"; width: 160; height: 120; preview: true }
        CallVideoView { objectName: "b-peer"; width: 160; height: 120 }
    }
}
)")) << h.error().toStdString();
  struct View {
    const char* name;
    CallVideoRenderers* renderers;
    QColor want;
  } views[] = {{"a-own", ra.get(), Qt::red}, {"a-peer", ra.get(), Qt::blue},
               {"b-own", rb.get(), Qt::blue}, {"b-peer", rb.get(), Qt::red}};
  for (auto& v : views) h.find(v.name)->setProperty("renderers", QVariant::fromValue<QObject*>(v.renderers));
  // Each view is one flat colour: the picture is checked at their middles. Coded video is
  // near the colour, not on it.
  auto shows = [&](const QImage& shot, const View& v) {
    const QColor got = shot.pixelColor(orlind::testing::imageRectOf(shot, h.find(v.name)).center());
    return std::abs(got.red() - v.want.red()) + std::abs(got.green() - v.want.green()) +
           std::abs(got.blue() - v.want.blue());
  };
  // The first frames a decoder gives before the stream's first whole picture reached it (a
  // loaded machine loses or delays packets) are not yet the camera's: the views are looked
  // at until each shows its colour.
  QmlHarness::waitFor(
      [&] {
        if (!std::all_of(std::begin(views), std::end(views),
                         [&](const View& v) { return h.find(v.name)->property("frameCount").toInt() >= 3; }))
          return false;
        const QImage shot = h.window()->grabWindow();
        return std::all_of(std::begin(views), std::end(views), [&](const View& v) { return shows(shot, v) < 60; });
      },
      std::chrono::seconds(20));
  for (auto& v : views) EXPECT_EQ(h.find(v.name)->property("frameSize").toSize(), QSize(160, 120)) << v.name;

  ASSERT_TRUE(h.saveCheckedPng(QStringLiteral("call_video_real_frames")));
  for (auto& v : views) {
    SCOPED_TRACE(v.name);
    const QRect r = orlind::testing::imageRectOf(h.lastImage(), h.find(v.name));
    EXPECT_LT(shows(h.lastImage(), v), 60) << h.lastImage().pixelColor(r.center()).name().toStdString();
  }

  // While the app's loop is busy the frames do not pile up: the view gets the latest one.
  QQuickItem* peer = h.find("b-peer");
  const int shown = peer->property("frameCount").toInt();
  const int decoded = b.devices->frameCount();
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (b.devices->frameCount() < decoded + 8 && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  ASSERT_GE(b.devices->frameCount(), decoded + 8);
  QCoreApplication::processEvents();
  EXPECT_LE(peer->property("frameCount").toInt(), shown + 2);
  EXPECT_GT(peer->property("frameCount").toInt(), shown);

  // A disposed renderer draws nothing more.
  rb->remote->dispose();
  QCoreApplication::processEvents();
  const int last = peer->property("frameCount").toInt();
  const int now = b.devices->frameCount();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return b.devices->frameCount() >= now + 5; }, std::chrono::seconds(20)));
  EXPECT_EQ(peer->property("frameCount").toInt(), last);
  for (auto* r : {ra.get(), rb.get()})
    for (auto& x : {r->local, r->remote}) x->dispose();
}

TEST(GstRtc, ACameraSentToTwoPeersOpensOnce) {
  Side a1, b1, a2, b2;
  ASSERT_TRUE(a1.pc && b1.pc && a2.pc && b2.pc);
  auto cam = a1.media(false, true);
  ASSERT_TRUE(cam);
  auto track = cam->tracks().front();
  ASSERT_TRUE(a1.pc->addTrack(track, cam));
  ASSERT_TRUE(a2.pc->addTrack(track, cam));
  connect(a1, b1);
  connect(a2, b2);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return b1.devices->frameCount() >= 5 && b2.devices->frameCount() >= 5; },
                                  std::chrono::seconds(20)));
  EXPECT_EQ(a1.devices->cameraOpens, 1);
  // Stopping the track gives the camera back; sending it again is refused.
  track->stop();
  auto sender = (*a1.pc->senders()).front();
  auto again = await<RtcStatus>([&](auto done) { sender->replaceTrack(track, done); });
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);
}

// What reaches webrtcbin as a description: the rewritten offer is taken; text that is not
// a whole description is refused before it is applied, and nothing is gathered or sent.
TEST(GstRtc, DescriptionsAreCheckedBeforeTheyAreApplied) {
  Side a;
  ASSERT_TRUE(a.pc);
  auto mic = a.media(true, false);
  ASSERT_TRUE(mic && a.pc->addTrack(mic->tracks().front(), mic));
  const QString offer = offerOf(a);
  ASSERT_TRUE(offer.contains(QLatin1String("a=rtpmap:111 OPUS/48000"), Qt::CaseInsensitive));
  const QString munged = mungeOpus(offer);
  EXPECT_TRUE(munged.contains(QLatin1String("useinbandfec=1;usedtx=1;maxaveragebitrate=32000;stereo=0")));

  struct Case {
    const char* name;
    QString type;
    QString sdp;
  };
  QString noMedia = munged.left(munged.indexOf(QLatin1String("m=")));
  QString noVersion = munged.mid(munged.indexOf(QLatin1Char('\n')) + 1);
  QString badLine = munged;
  badLine.insert(munged.indexOf(QLatin1String("m=")), QStringLiteral("not a line\r\n"));
  QString lf = munged;
  lf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QString nul = munged;
  nul.insert(10, QChar(0));
  const std::vector<Case> refused = {
      {"empty", QStringLiteral("offer"), QString()},
      {"garbage", QStringLiteral("offer"), QStringLiteral("hello\r\nworld")},
      {"no version line", QStringLiteral("offer"), noVersion},
      {"no media section", QStringLiteral("offer"), noMedia},
      {"a line without its letter", QStringLiteral("offer"), badLine},
      {"a NUL inside", QStringLiteral("offer"), nul},
      {"an unknown type", QStringLiteral("pranswer"), munged},
      {"a stray carriage return", QStringLiteral("offer"), lf.replace(QLatin1String("s=-"), QLatin1String("s=-\r"))},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(setDesc(a, true, c.type, c.sdp));
    EXPECT_FALSE(setDesc(a, false, c.type, c.sdp));
  }
  EXPECT_FALSE(a.pc->localDescription().has_value());
  EXPECT_TRUE(a.candidates.empty());
  EXPECT_EQ(a.state, RtcConnectionState::newState);
  // An answer without an offer is webrtcbin's to refuse, and it says so.
  EXPECT_FALSE(setDesc(a, false, QStringLiteral("answer"), munged));
  // The rewritten offer itself is taken.
  EXPECT_TRUE(setDesc(a, true, QStringLiteral("offer"), munged));
  ASSERT_TRUE(a.pc->localDescription().has_value());
  EXPECT_TRUE(a.pc->localDescription()->contains(QLatin1String("a=ptime:40")));

  // A sender kept past its connection's end refuses work instead of touching freed media.
  auto sender = (*a.pc->senders()).front();
  a.pc->close({});
  a.pc->dispose();
  auto set = await<RtcStatus>([&](auto done) { sender->setParameters({}, done); });
  ASSERT_TRUE(set);
  EXPECT_FALSE(*set);
  auto put = await<RtcStatus>([&](auto done) { sender->replaceTrack(mic->tracks().front(), done); });
  ASSERT_TRUE(put);
  EXPECT_FALSE(*put);
  a.pc.reset();
}

TEST(GstRtc, RemoteCandidatesOfHostileFormAreRefused) {
  Side a;
  ASSERT_TRUE(a.pc);
  auto mic = a.media(true, false);
  ASSERT_TRUE(mic && a.pc->addTrack(mic->tracks().front(), mic));
  const QString good = QStringLiteral("candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host");
  struct Case {
    QString text;
    int mline;
    bool ok;
  };
  const std::vector<Case> cases = {
      {good, 0, true},
      {QStringLiteral("a=") + good, 0, true},
      {QString(), 0, true},  // the end of the candidates
      {QStringLiteral("garbage"), 0, false},
      {QStringLiteral("candidate:1 1 UDP"), 0, false},
      {good + QStringLiteral("\r\na=fingerprint:sha-256 00"), 0, false},
      {good + QString(2000, QLatin1Char('x')), 0, false},
      {good, 7, false},
      {good, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.left(60).toStdString());
    auto r = await<RtcStatus>([&](auto done) { a.pc->addIceCandidate({c.text, QStringLiteral("0"), c.mline}, done); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r->has_value(), c.ok) << (*r ? "" : r->error().toStdString());
  }
}

TEST(GstRtc, IceServerUrlsCarryEscapedCredentials) {
  struct Case {
    QString url, user, pass;
    std::optional<QString> out;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("stun:stun.example.org:3478"), {}, {}, QStringLiteral("stun://stun.example.org:3478")},
      {QStringLiteral("turn:t.example.org:3478?transport=tcp"), QStringLiteral("u:1"), QStringLiteral("p@ss/w"),
       QStringLiteral("turn://u%3A1:p%40ss%2Fw@t.example.org:3478?transport=tcp")},
      {QStringLiteral("TURNS:t.example.org:443"), QStringLiteral("u"), QStringLiteral("p"),
       QStringLiteral("turns://u:p@t.example.org:443")},
      {QStringLiteral("http://example.org"), {}, {}, std::nullopt},
      {QStringLiteral("turn:evil@host:1"), QStringLiteral("u"), QStringLiteral("p"), std::nullopt},
      {QStringLiteral("turn:"), QStringLiteral("u"), QStringLiteral("p"), std::nullopt},
      {QStringLiteral("stun:host/path"), {}, {}, std::nullopt},
      {QStringLiteral("stun:ho st:1"), {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.toStdString());
    auto r = gstIceServerUrl(c.url, c.user, c.pass);
    ASSERT_EQ(r.has_value(), c.out.has_value());
    if (r) {
      EXPECT_EQ(*r, *c.out);
    }
    // A refusal never repeats the credential.
    if (!r && !c.pass.isEmpty()) {
      EXPECT_FALSE(r.error().contains(c.pass));
    }
  }
  // A connection takes the servers; a malformed one is refused by name of the fault.
  Side a;
  ASSERT_TRUE(a.pc);
  RtcConfiguration conf;
  conf.iceServers.push_back({{QStringLiteral("turn:t.example.org:3478")}, QStringLiteral("u"), QStringLiteral("p")});
  conf.relayOnly = true;
  EXPECT_TRUE(a.pc->setConfiguration(conf));
  conf.iceServers.push_back({{QStringLiteral("ftp://x")}, {}, {}});
  EXPECT_FALSE(a.pc->setConfiguration(conf));
}

TEST(GstRtc, AMissingMicrophoneIsReportedAsUnavailable) {
  Side a;
  a.devices->micMissing = true;
  std::optional<std::expected<std::shared_ptr<RtcStream>, RtcMediaError>> r;
  RtcMediaConstraints c;
  c.audio = RtcAudioConstraints{};
  a.rtc.getUserMedia(c, [&](auto v) { r = v; });
  EXPECT_FALSE(r.has_value());  // never inside the call
  ASSERT_TRUE(QmlHarness::waitFor([&] { return r.has_value(); }));
  ASSERT_FALSE(r->has_value());
  EXPECT_EQ(r->error().kind, RtcMediaError::Kind::unavailable);
}

// GStreamer's criticals, kept while one of these lives.
class GstCriticals {
 public:
  GstCriticals()
      : _id(g_log_set_handler(
            "GStreamer", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
            [](const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
              auto* c = static_cast<GstCriticals*>(self);
              std::lock_guard lock(c->_mutex);
              c->_seen << QString::fromUtf8(message);
            },
            this)) {}
  ~GstCriticals() { g_log_remove_handler("GStreamer", _id); }
  QStringList seen() {
    std::lock_guard lock(_mutex);
    return _seen;
  }

 private:
  std::mutex _mutex;
  QStringList _seen;
  guint _id;
};

// A microphone whose stream ends before it said what it gives, as one that fails as it starts.
struct EndingMicrophone : TestDevices {
  GstElement* source = nullptr;  // a reference of ours
  ~EndingMicrophone() override {
    if (source) gst_object_unref(source);
  }
  GstElement* makeSource(MediaKind kind, const RtcMediaConstraints& c) override {
    if (kind != MediaKind::audio) return TestDevices::makeSource(kind, c);
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    g_object_set(src, "is-live", TRUE, "format", GST_FORMAT_TIME, nullptr);
    if (source) gst_object_unref(source);
    source = GST_ELEMENT(gst_object_ref(src));
    return src;
  }
};

// The first element under `bin` (at any depth) whose name starts with `prefix`, referenced.
GstElement* elementNamed(GstBin* bin, const char* prefix) {
  GstElement* found = nullptr;
  GstIterator* it = gst_bin_iterate_recurse(bin);
  GValue v = G_VALUE_INIT;
  while (!found && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
    auto* e = GST_ELEMENT(g_value_get_object(&v));
    if (g_str_has_prefix(GST_OBJECT_NAME(e), prefix)) found = GST_ELEMENT(gst_object_ref(e));
    g_value_reset(&v);
  }
  g_value_unset(&v);
  gst_iterator_free(it);
  return found;
}

// A microphone that ends before it gave anything reaches the sending chain's level meter
// with no rate known: the end goes on to the connection, and GStreamer logs no critical for
// a reading over a rate of zero.
TEST(GstRtc, AMicrophoneThatEndsBeforeItGaveAnythingTripsNoGStreamerCritical) {
  GstCriticals criticals;
  auto devices = std::make_shared<EndingMicrophone>();
  Side a(devices);
  ASSERT_TRUE(a.pc);
  auto mic = a.media(true, false);
  ASSERT_TRUE(mic);
  ASSERT_TRUE(a.pc->addTrack(mic->tracks().front(), mic));
  ASSERT_TRUE(setDesc(a, true, QStringLiteral("offer"), mungeOpus(offerOf(a))));
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    GstState state = GST_STATE_NULL;
    return devices->source && gst_element_get_state(devices->source, &state, nullptr, 0) != GST_STATE_CHANGE_FAILURE &&
           state == GST_STATE_PLAYING;
  }));
  GstObject* top = GST_OBJECT(gst_object_ref(devices->source));
  while (GstObject* parent = gst_object_get_parent(top)) {
    gst_object_unref(top);
    top = parent;
  }
  GstElement* meter = elementNamed(GST_BIN(top), "meter-mic-");
  gst_object_unref(top);
  ASSERT_NE(meter, nullptr);
  auto passed = std::make_shared<std::atomic<bool>>(false);
  GstPad* out = gst_element_get_static_pad(meter, "src");
  gst_pad_add_probe(
      out, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS)
          **static_cast<std::shared_ptr<std::atomic<bool>>*>(data) = true;
        return GST_PAD_PROBE_OK;
      },
      new std::shared_ptr<std::atomic<bool>>(passed),
      [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data); });
  gst_object_unref(out);
  gst_object_unref(meter);

  gst_app_src_end_of_stream(GST_APP_SRC(devices->source));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return passed->load(); }));
  EXPECT_TRUE(criticals.seen().isEmpty()) << criticals.seen().join(QLatin1Char('\n')).toStdString();
}

// What the terminal got while `step` ran.
std::string stderrDuring(const std::function<void()>& step) {
  QTemporaryDir dir;
  const QByteArray path = dir.filePath(QStringLiteral("stderr")).toLocal8Bit();
  fflush(stderr);
  const int kept = dup(STDERR_FILENO);
  FILE* f = fopen(path.constData(), "w+");
  dup2(fileno(f), STDERR_FILENO);
  step();
  fflush(stderr);
  dup2(kept, STDERR_FILENO);
  close(kept);
  fclose(f);
  QFile read(QString::fromLocal8Bit(path));
  return read.open(QIODevice::ReadOnly) ? read.readAll().toStdString() : std::string("(unread)");
}

TEST(DesktopSound, ACardListingNamesItsCards) {
  const struct {
    const char* listing;
    bool card;
  } cases[] = {
      {"", false},
      {"--- no soundcards ---\n", false},
      {" 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n                      HDA Intel PCH at 0xf7f10000 irq 32\n", true},
      {" 0 [NVidia         ]: HDA-Intel - HDA NVidia\n 1 [Device         ]: USB-Audio - USB Audio Device\n", true},
  };
  for (const auto& c : cases) EXPECT_EQ(alsaListsACard(c.listing), c.card) << c.listing;
}

// A computer with neither a sound card nor a sound server: looking for the microphone and
// making the call's loudspeaker print nothing on the terminal (GStreamer's fallbacks through
// ALSA each printed a screenful), and the microphone is said to be missing instead of opening
// one that gives nothing.
TEST(DesktopSound, WithoutACardOrAServerNothingIsPrintedAndTheMicrophoneIsMissing) {
  QTemporaryDir dir;
  const QByteArray nowhere = "unix:" + dir.filePath(QStringLiteral("no-server")).toLocal8Bit();
  const QByteArray kept = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", nowhere);
  ASSERT_TRUE(startGstreamer());
  leaveOutAlsaOnlySound("--- no soundcards ---\n");
  DesktopMediaDevices devices;
  std::expected<void, RtcMediaError> checked;
  bool sinkReady = false;
  const std::string printed = stderrDuring([&] {
    checked = devices.check(MediaKind::audio);
    GstElement* sink = devices.makeSink(MediaKind::audio);
    gst_object_ref_sink(sink);
    sinkReady = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
  });
  if (kept.isNull()) qunsetenv("PULSE_SERVER");
  else qputenv("PULSE_SERVER", kept);
  EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("AL lib"), std::string::npos) << printed;
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind, RtcMediaError::Kind::missing);
  // The loudspeaker plays into nothing rather than failing the call.
  EXPECT_TRUE(sinkReady);
}

// The call peers of the calls over this platform: a caller with its microphone and a
// listen-only callee that takes its microphone once the call runs, without a new offer.
TEST(GstRtc, CallPeersConnectAndALateMicrophoneIsHeard) {
  QTemporaryDir dir;
  // Each side's own voice, so that what the caller hears is told from an echo of its own.
  const auto sent = repeated(chirp(12), 5), answered = repeated(chirp(12, 1400, 300), 5);
  auto devA = std::make_shared<TestDevices>(), devB = std::make_shared<TestDevices>();
  devA->wav = dir.filePath(QStringLiteral("caller.wav"));
  devB->wav = dir.filePath(QStringLiteral("callee.wav"));
  writeWav(devA->wav, sent);
  writeWav(devB->wav, answered);
  GstRtcPlatform rtcA{devA, GstRtcOptions{{QStringLiteral("127.0.0.1")}}};
  GstRtcPlatform rtcB{devB, GstRtcOptions{{QStringLiteral("127.0.0.1")}}};
  auto open = [](CallPeerFactory factory) {
    Later<QList<IceServer>> servers;
    std::shared_ptr<CallPeer> peer;
    factory(servers, false, [&](PeerOpenResult r) {
      if (r) peer = *r;
    });
    servers.complete({});
    EXPECT_TRUE(QmlHarness::waitFor([&] { return peer != nullptr; }));
    return peer;
  };
  auto caller = open(webRtcPeerFactory(&rtcA));
  auto callee = open(webRtcListenOnlyPeerFactory(&rtcB));
  ASSERT_TRUE(caller && callee);
  std::vector<QString> fromCaller, fromCallee;
  std::optional<CallPeerState> stateA, stateB;
  caller->candidates().listen([&](const QString& c) { fromCaller.push_back(c); });
  callee->candidates().listen([&](const QString& c) { fromCallee.push_back(c); });
  caller->states().listen([&](const CallPeerState& s) { stateA = s; });
  callee->states().listen([&](const CallPeerState& s) { stateB = s; });

  auto offer = await<std::expected<QString, QString>>([&](auto done) { caller->createOffer(false, done); });
  ASSERT_TRUE(offer && *offer);
  const QString o = mungeOpus(**offer);
  auto step = [](std::function<void(PeerDone)> f) {
    auto r = await<PeerStatus>([&](auto done) { f(done); });
    return r && *r;
  };
  ASSERT_TRUE(step([&](PeerDone d) { caller->setLocal(QStringLiteral("offer"), o, d); }));
  ASSERT_TRUE(step([&](PeerDone d) { callee->setRemote(QStringLiteral("offer"), o, d); }));
  auto answer = await<std::expected<QString, QString>>([&](auto done) { callee->createAnswer(done); });
  ASSERT_TRUE(answer && *answer);
  const QString a = mungeOpus(**answer);
  ASSERT_TRUE(step([&](PeerDone d) { callee->setLocal(QStringLiteral("answer"), a, d); }));
  ASSERT_TRUE(step([&](PeerDone d) { caller->setRemote(QStringLiteral("answer"), a, d); }));
  size_t sentA = 0, sentB = 0;
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        for (; sentA < fromCaller.size(); ++sentA) callee->addCandidate(fromCaller[sentA], [](PeerStatus) {});
        for (; sentB < fromCallee.size(); ++sentB) caller->addCandidate(fromCallee[sentB], [](PeerStatus) {});
        return stateA == CallPeerState::connected && stateB == CallPeerState::connected;
      },
      std::chrono::seconds(20)));
  // The caller's voice reaches the callee; the callee's caller hears nothing yet.
  ASSERT_TRUE(QmlHarness::waitFor([&] { return devB->heardCount() >= size_t(kRate); }, std::chrono::seconds(20)));
  EXPECT_EQ(devA->heardCount(), 0u);

  std::optional<bool> attached;
  callee->attachMicrophone([&](bool ok) { attached = ok; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return attached.has_value(); }));
  ASSERT_TRUE(*attached);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return devA->heardCount() >= size_t(2 * kRate); }, std::chrono::seconds(20)));
  std::vector<qint16> window;
  {
    std::lock_guard lock(devA->mutex);
    window.assign(devA->heard.end() - kRate / 2, devA->heard.end());
  }
  EXPECT_GT(bestCorrelation(answered, window), 0.6);

  bool capped = false;
  caller->setMaxBitrate(24000, [&] { capped = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return capped; }));
  std::optional<CallLiveStats> live;
  callee->liveStats([&](CallLiveStats s) { live = s; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return live.has_value(); }));
  EXPECT_GT(live->samplesReceived.value_or(0), 48000);
  EXPECT_GT(live->audioLevelOut.value_or(0), 0.0);

  bool closedA = false, closedB = false;
  caller->close([&] { closedA = true; });
  callee->close([&] { closedB = true; });
  EXPECT_TRUE(QmlHarness::waitFor([&] { return closedA && closedB; }));
}

// A connection's pipeline and webrtcbin are freed when it is disposed, and the pipeline an
// ICE restart replaces is freed at once; neither stays behind for the rest of the run.
TEST(GstRtc, DisposedAndReplacedPipelinesAreFreed) {
  std::shared_ptr<PipelineWatch> watchA, watchB;
  {
    auto a = std::make_unique<Side>(), b = std::make_unique<Side>();
    ASSERT_TRUE(a->pc && b->pc);
    watchA = a->devices->pipelines;
    watchB = b->devices->pipelines;
    auto micA = a->media(true, false), micB = b->media(true, false);
    ASSERT_TRUE(micA && micB);
    ASSERT_TRUE(a->pc->addTrack(micA->tracks().front(), micA));
    ASSERT_TRUE(b->pc->addTrack(micB->tracks().front(), micB));
    connect(*a, *b);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return b->devices->heardCount() >= size_t(kRate) && a->devices->heardCount() > 0; },
                                    std::chrono::seconds(20)));
    ASSERT_EQ(watchA->seen().pipelines, 1);
    ASSERT_EQ(watchA->seen().webrtcbins, 1);

    const size_t heard = a->devices->heardCount();
    a->state = b->state = RtcConnectionState::connecting;
    connect(*a, *b, true);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return a->devices->heardCount() >= heard + size_t(kRate); },
                                    std::chrono::seconds(20)));
    // Both sides replaced theirs: the offerer when it restarted, the answerer on the offer.
    for (auto* w : {watchA.get(), watchB.get()}) {
      EXPECT_EQ(w->seen().pipelines, 2);
      EXPECT_TRUE(QmlHarness::waitFor([&] { return w->alive().pipelines == 1 && w->alive().webrtcbins == 1; },
                                      std::chrono::seconds(5)))
          << "alive after the restart: " << w->alive().pipelines << " pipelines, " << w->alive().webrtcbins
          << " webrtcbins";
    }

    // Closed and disposed as the calls do, the tracks stopped and let go.
    for (auto* s : {a.get(), b.get()}) {
      bool closed = false;
      s->pc->close([&](RtcStatus) { closed = true; });
      ASSERT_TRUE(QmlHarness::waitFor([&] { return closed; }));
      s->pc->dispose();
      s->pc.reset();
      s->tracks.clear();
    }
    for (auto& m : {micA, micB})
      for (auto& t : m->tracks()) t->stop();
  }
  for (auto* w : {watchA.get(), watchB.get()}) {
    EXPECT_TRUE(QmlHarness::waitFor([&] { return w->alive().pipelines == 0 && w->alive().webrtcbins == 0; },
                                    std::chrono::seconds(5)))
        << "still alive: " << w->alive().pipelines << " pipelines, " << w->alive().webrtcbins << " webrtcbins";
  }
}

// A call declined while it rang: the microphone was sent, but nothing drained its sending
// chain, as the connection never connected. Stopping the microphone and closing the
// connection leave the app's loop at once; the media's own thread takes both down.
TEST(GstRtc, AMicrophoneThatNothingDrainedStopsWithoutHoldingTheLoop) {
  Side a;
  ASSERT_TRUE(a.pc);
  auto mic = a.media(true, false);
  ASSERT_TRUE(mic);
  ASSERT_TRUE(a.pc->addTrack(mic->tracks().front(), mic));
  ASSERT_TRUE(setDesc(a, true, QStringLiteral("offer"), mungeOpus(offerOf(a))));
  // Well past what the chain holds: a source left waiting for room gives no more.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return a.devices->micGivenMs() >= 3000; }, std::chrono::seconds(30)))
      << "the microphone gave only " << a.devices->micGivenMs() << " ms";
  {
    LoopWatchdog watch("stopping a microphone and closing its connection", std::chrono::seconds(30));
    mic->tracks().front()->stop();
    bool closed = false;
    a.pc->close([&](RtcStatus) { closed = true; });
    EXPECT_TRUE(QmlHarness::waitFor([&] { return closed; }));
    a.pc->dispose();
    watch.done();
  }
  EXPECT_TRUE(a.rtc.settled(30000));
}

QByteArray wavBytes(const std::vector<qint16>& samples) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("x.wav"));
  writeWav(path, samples);
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

TEST(CallTones, WavFilesAreReadOrRefusedWithTheirFault) {
  const QByteArray good = wavBytes(std::vector<qint16>(100, 7));
  auto ok = parseWav(good);
  ASSERT_TRUE(ok) << ok.error().toStdString();
  EXPECT_EQ(ok->rate, kRate);
  EXPECT_EQ(ok->channels, 1);
  EXPECT_EQ(ok->samples.size(), 200);
  // An odd-sized chunk before the samples is padded to an even size.
  QByteArray padded = good.left(12) + QByteArray("LIST\x03\0\0\0abc\0", 12) + good.mid(12);
  auto p = parseWav(padded);
  ASSERT_TRUE(p) << p.error().toStdString();
  EXPECT_EQ(p->samples.size(), 200);

  auto patch = [&](qsizetype at, QByteArray bytes) {
    QByteArray b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  struct Case {
    const char* name;
    QByteArray file;
  };
  const std::vector<Case> refused = {
      {"empty", QByteArray()},
      {"not RIFF", patch(0, "RIFX")},
      {"not WAVE", patch(8, "AVI ")},
      {"floating point", patch(20, QByteArray("\x03\0", 2))},
      {"8-bit", patch(34, QByteArray("\x08\0", 2))},
      {"three channels", patch(22, QByteArray("\x03\0", 2))},
      {"96 kHz", patch(24, QByteArray("\0\x77\x01\0", 4))},
      {"samples past the end", patch(40, QByteArray("\xff\xff\xff\x7f", 4))},
      {"format past the end", patch(16, QByteArray("\xff\xff\xff\xff", 4))},
      {"no samples", good.left(36)},
      {"samples before the format", good.left(12) + good.mid(36) + good.mid(12, 24)},
      {"cut inside the header", good.left(30)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(parseWav(c.file).has_value());
  }
}

TEST(CallTones, OneToneAtATimeLoopedOrOnce) {
  auto devices = std::make_shared<TestDevices>();
  AssetCallSounds sounds(devices);
  int started = 0;
  // The ring-back loops: more comes out than the clip holds.
  sounds.ringback([&] { ++started; });
  EXPECT_EQ(sounds.playing(), QStringLiteral("sounds/ringback.wav"));
  const auto ringback = parseWav([] {
    QFile f(QStringLiteral(":/sounds/ringback.wav"));
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }());
  ASSERT_TRUE(ringback);
  const size_t clip = size_t(ringback->samples.size() / 2);
  ASSERT_TRUE(QmlHarness::waitFor([&] { return started == 1 && devices->heardCount() > 2 * clip; }));
  // The busy tone plays once and is done at its end. The test's sink takes samples as fast
  // as they come, so the ring-back is stopped and the sink emptied before the busy tone
  // starts.
  sounds.stop();
  {
    std::lock_guard lock(devices->mutex);
    devices->heard.clear();
  }
  sounds.busy([&] { ++started; });
  EXPECT_EQ(sounds.playing(), QStringLiteral("sounds/busy.wav"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !sounds.playing().has_value(); }));
  EXPECT_EQ(started, 2);
  EXPECT_GT(devices->heardCount(), 0u);
  EXPECT_LE(devices->heardCount(), size_t(3 * kRate));
  sounds.ringtone();
  sounds.stop();
  EXPECT_FALSE(sounds.playing().has_value());
}

TEST(CallTones, AToneThatCannotBeReadLeavesTheCallSilent) {
  auto devices = std::make_shared<TestDevices>();
  AssetCallSounds sounds(devices, [](const QString&) -> std::expected<QByteArray, QString> {
    return QByteArray("RIFF\x04\0\0\0WAVE", 12);
  });
  bool started = false;
  sounds.ended([&] { started = true; });
  EXPECT_FALSE(sounds.playing().has_value());
  ASSERT_TRUE(QmlHarness::waitFor([&] { return started; }));
  EXPECT_EQ(devices->heardCount(), 0u);
}

}  // namespace
}  // namespace orlind::app::calls::rtc::gst
