// The own voice of a group call on GStreamer, as the meeting assistant hears it: members on
// webrtcbin over loopback, the speaker's microphone a spoken English line with pauses between
// its repeats. What the controller's voice listeners get is 16 kHz mono that follows the line,
// nothing while muted, nothing after a listener lets go, and the tap goes with the call.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>
#include <cmath>

#include "calls/gst_test_media.h"
#include "calls/rtc/gst/gst_rtc.h"
#include "calls/rtc/gst/gst_voice_tap.h"
#include "group_calls/counting_devices.h"
#include "group_calls/group_mesh.h"
#include "harness/qt_harness.h"
#include "secretary/spoken_clip.h"

namespace orlind::app::calls::testing {
namespace {

using orlind::testing::QmlHarness;
using namespace std::chrono_literals;
using rtc::gst::liveVoiceTaps;

constexpr int kClipRate = 8000;  // the spoken line and the WAV files
constexpr int kTapRate = 16000;  // what the listeners get
constexpr int kFrameMs = 20;

// The speaker's line followed by a pause, as 20 ms frames of the WAV file.
struct Spoken {
  std::vector<qint16> period;  // the line, then silence; a whole number of frames
  QString wav;                 // the period again and again
  QString silentWav;           // the other members' microphones
};

std::optional<Spoken> speak(const QTemporaryDir& dir) {
  const auto line =
      secretary::spokenClip(QStringLiteral("Let us go over the roadmap for the next quarter."));
  if (line.empty()) return std::nullopt;
  Spoken s;
  s.period = line;
  const size_t frame = kClipRate * kFrameMs / 1000;
  const size_t pause = kClipRate * 3 / 2;
  s.period.resize((line.size() + pause + frame - 1) / frame * frame, 0);
  s.wav = dir.filePath("line.wav");
  s.silentWav = dir.filePath("silence.wav");
  rtc::gst::testmedia::writeWav(s.wav, rtc::gst::testmedia::repeated(s.period, 60));
  rtc::gst::testmedia::writeWav(s.silentWav, std::vector<qint16>(size_t(kClipRate) * 200, 0));
  return s;
}

// The root mean square of each 20 ms frame.
std::vector<double> envelope(const std::vector<qint16>& samples, int rate) {
  const size_t frame = size_t(rate) * kFrameMs / 1000;
  std::vector<double> out;
  for (size_t i = 0; i + frame <= samples.size(); i += frame)
    out.push_back(rtc::gst::testmedia::rms(
        {samples.begin() + qsizetype(i), samples.begin() + qsizetype(i + frame)}));
  return out;
}

double pearson(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = double(a.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i] / n, mb += b[i] / n;
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Whether the tapped voice follows the spoken line: its loudness (in dB, frame by frame)
// correlates with the line's at some lag, and there the frames well inside the pauses are
// near silence while the spoken ones are not.
void expectFollows(const std::vector<qint16>& tapped, const std::vector<qint16>& period) {
  const auto ref = envelope(period, kClipRate);
  const auto got = envelope(tapped, kTapRate);
  ASSERT_GE(got.size(), 2 * ref.size()) << "two repeats of the line";
  const auto db = [](const std::vector<double>& e) {
    std::vector<double> out;
    for (double v : e) out.push_back(20 * std::log10(v + 1));
    return out;
  };
  const auto refDb = db(ref), gotDb = db(got);
  size_t bestLag = 0;
  double best = -1;
  for (size_t lag = 0; lag < ref.size(); ++lag) {
    std::vector<double> aligned;
    for (size_t i = 0; i < got.size(); ++i) aligned.push_back(refDb[(i + lag) % ref.size()]);
    if (const double c = pearson(gotDb, aligned); c > best) best = c, bestLag = lag;
  }
  EXPECT_GT(best, 0.8) << "the tapped loudness follows the line's";

  const double peak = *std::max_element(ref.begin(), ref.end());
  double speech = 0, pause = 0;
  int speechFrames = 0, pauseFrames = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const size_t at = (i + bestLag) % ref.size();
    bool quiet = true;  // the frame and five on each side are silent in the line
    for (int d = -5; d <= 5; ++d)
      quiet = quiet && ref[(at + ref.size() + size_t(d)) % ref.size()] == 0;
    if (quiet) pause += got[i], ++pauseFrames;
    if (ref[at] > 0.1 * peak) speech += got[i], ++speechFrames;
  }
  ASSERT_GT(pauseFrames, 0);
  ASSERT_GT(speechFrames, 0);
  speech /= speechFrames, pause /= pauseFrames;
  EXPECT_GT(speech, 300) << "speech where the line speaks";
  EXPECT_LT(pause, 0.02 * speech) << "near silence in its pauses";
}

// A listener of the own voice: what it got, and whether every piece came on the UI thread.
struct Heard {
  std::shared_ptr<std::vector<qint16>> samples = std::make_shared<std::vector<qint16>>();
  std::shared_ptr<int> offThread = std::make_shared<int>(0);
  CallVoiceListener listener() const {
    return [s = samples, off = offThread](std::span<const std::int16_t> pcm) {
      if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++*off;
      s->insert(s->end(), pcm.begin(), pcm.end());
    };
  }
  size_t count() const { return samples->size(); }
};

bool addMembers(GroupMesh& mesh, const std::vector<GroupCallParticipant>& who,
                const Spoken& spoken) {
  for (size_t i = 0; i < who.size(); ++i) {
    auto d = std::make_shared<CountingDevices>();
    d->wav = i == 0 ? spoken.wav : spoken.silentWav;
    auto platform = std::make_unique<rtc::gst::GstRtcPlatform>(
        d, rtc::gst::GstRtcOptions{{QStringLiteral("127.0.0.1")}});
    if (!platform->ready()) return false;
    mesh.add(who[i], std::move(platform));
    mesh[i].calls.iceServers.clear();
  }
  return true;
}

// Pumps the mesh until `done`, for at most `limit`.
bool until(GroupMesh& mesh, const std::function<bool()>& done,
           std::chrono::milliseconds limit = 60s) {
  return QmlHarness::waitFor(
      [&] {
        mesh.pump();
        return done();
      },
      limit);
}

// Pumps the mesh for `span`, whatever happens.
void during(GroupMesh& mesh, std::chrono::milliseconds span) {
  until(
      mesh, [] { return false; }, span);
}

// Pumps the mesh until what a listener heard stays the same for half a second.
bool settles(GroupMesh& mesh, const Heard& heard) {
  size_t last = heard.count();
  auto since = std::chrono::steady_clock::now();
  return until(
      mesh,
      [&] {
        const auto now = std::chrono::steady_clock::now();
        if (heard.count() != last) last = heard.count(), since = now;
        return now - since >= 500ms;
      },
      20s);
}

TEST(GroupCallOwnVoice, FollowsTheSpokenLineAt16kHzMonoAndGivesNothingMutedOrAfterCancel) {
  QTemporaryDir dir;
  const auto spoken = speak(dir);
  if (!spoken) GTEST_SKIP() << "no speech synthesiser here";
  GroupMesh mesh;
  const std::vector<GroupCallParticipant> who{{"ann", 1}, {"bob", 1}};
  if (!addMembers(mesh, who, *spoken)) GTEST_SKIP() << "no call media here";
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  mesh[1].controller->join(false);
  ASSERT_TRUE(until(mesh, [&] { return mesh.fullMesh(); }));
  EXPECT_EQ(liveVoiceTaps(), 0) << "nothing is tapped while nobody listens";

  Heard a, b;
  auto cancelA = mesh[0].controller->listenOwnVoice(a.listener());
  auto cancelB = mesh[0].controller->listenOwnVoice(b.listener());
  EXPECT_EQ(liveVoiceTaps(), 1);
  const size_t wanted =
      (2 * spoken->period.size() + spoken->period.size() / 4) * kTapRate / kClipRate;
  ASSERT_TRUE(until(mesh, [&] { return a.count() >= wanted; })) << a.count();
  expectFollows(*a.samples, spoken->period);
  EXPECT_EQ(*a.offThread, 0);

  // Muted: once what was under way has come, nothing more.
  mesh[0].controller->setMic(false);
  ASSERT_TRUE(settles(mesh, a)) << "voice kept coming while muted";
  const size_t seen = a.count();
  during(mesh, 1500ms);
  EXPECT_EQ(a.count(), seen) << "voice came while muted";
  mesh[0].controller->setMic(true);
  EXPECT_TRUE(until(mesh, [&] { return a.count() > seen + kTapRate / 2; }))
      << "the voice is back after the mute";

  // A listener that let go gets nothing more, while the other one goes on hearing.
  cancelA();
  const size_t atCancel = a.count(), bAtCancel = b.count();
  EXPECT_TRUE(until(mesh, [&] { return b.count() >= bAtCancel + kTapRate; }));
  EXPECT_EQ(a.count(), atCancel);
  cancelA();
  EXPECT_EQ(liveVoiceTaps(), 1);
  cancelB();
  EXPECT_EQ(liveVoiceTaps(), 0) << "the last listener's going takes the tap away";

  for (size_t i = mesh.members.size(); i-- > 0;) mesh[i].controller->leave();
  mesh.pump();
}

// The tap sits on the sender of the first peer: when that peer leaves, the sender of the next
// one takes over. A listener that was there before the call hears it from the start, and the
// tap goes with the call though the listener stays.
TEST(GroupCallOwnVoice, MovesToTheNextSenderWhenItsPeerLeavesAndGoesWithTheCall) {
  QTemporaryDir dir;
  const auto spoken = speak(dir);
  if (!spoken) GTEST_SKIP() << "no speech synthesiser here";
  GroupMesh mesh;
  const std::vector<GroupCallParticipant> who{{"ann", 1}, {"bob", 1}, {"cat", 1}};
  if (!addMembers(mesh, who, *spoken)) GTEST_SKIP() << "no call media here";
  Heard heard;
  auto cancel = mesh[0].controller->listenOwnVoice(heard.listener());
  mesh[0].controller->start(mesh.chat, "n", false);
  mesh.pump();
  EXPECT_EQ(liveVoiceTaps(), 0) << "no sender yet";
  // Bob first, so that Ann's first sender is the one to him.
  mesh[1].controller->join(false);
  ASSERT_TRUE(until(
      mesh, [&] { return mesh[0].controller->pairState(who[1]) == CallPeerState::connected; }));
  ASSERT_TRUE(until(mesh, [&] { return heard.count() >= size_t(kTapRate); }));
  mesh[2].controller->join(false);
  ASSERT_TRUE(until(mesh, [&] { return mesh.fullMesh(); }));
  EXPECT_EQ(liveVoiceTaps(), 1) << "one tap, though two senders send the voice";

  mesh[1].controller->leave();
  ASSERT_TRUE(until(mesh, [&] { return !mesh[0].controller->pairState(who[1]); }));
  const size_t atLeave = heard.count();
  EXPECT_TRUE(until(mesh, [&] { return heard.count() >= atLeave + kTapRate; }))
      << "the voice comes on through Cat";
  EXPECT_EQ(liveVoiceTaps(), 1);

  for (size_t i : {2u, 0u}) mesh[i].controller->leave();
  mesh.pump();
  EXPECT_TRUE(QmlHarness::waitFor([] { return liveVoiceTaps() == 0; }, 5s))
      << "the tap went with the call";
  const size_t atEnd = heard.count();
  during(mesh, 500ms);
  EXPECT_EQ(heard.count(), atEnd);
  EXPECT_EQ(*heard.offThread, 0);
  mesh.members.clear();
  cancel();  // after the controller and its media are gone
}

}  // namespace
}  // namespace orlind::app::calls::testing
