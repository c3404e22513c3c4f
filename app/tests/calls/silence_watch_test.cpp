#include "calls/rtc/silence_watch.h"

#include <gtest/gtest.h>

namespace orlind::app::calls::rtc {
namespace {

using State = RtcConnectionState;
constexpr qint64 kLook = SilenceWatch::kLookMs;

// A watch on a connected transport that looks every half second on a clock of its own.
struct Watched {
  SilenceWatch watch;
  qint64 now = 0;
  Arrivals arrived;
  std::vector<State> reported;

  Watched() { tell(State::connected); }
  void tell(State s) {
    if (auto r = watch.transport(s)) reported.push_back(*r);
  }
  // Looks for `ms`, `media` packets of media and `reports` control reports arriving before each.
  void run(qint64 ms, quint64 media, quint64 reports = 0) {
    for (qint64 end = now + ms; now < end;) {
      now += kLook;
      arrived.media += media;
      arrived.packets += media + reports;
      if (auto r = watch.look(now, arrived)) reported.push_back(*r);
    }
  }
  // How long the watch takes to report disconnected from here on, in silence; -1 if never within a
  // minute.
  qint64 untilDisconnected() {
    const qint64 from = now;
    while (now - from < 60'000) {
      run(kLook, 0);
      if (watch.reported() == State::disconnected) return now - from;
    }
    return -1;
  }
};

TEST(SilenceWatch, APacketsFirstTwoBytesTellMediaFromEverythingElse) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> head;
    bool media;
  };
  auto padded = [](std::initializer_list<std::uint8_t> first) {
    std::vector<std::uint8_t> v(first);
    v.resize(12, 0);
    return v;
  };
  const Case cases[] = {
      {"RTP, Opus", padded({0x80, 111}), true},
      {"RTP with the marker bit", padded({0x80, 0x80 | 111}), true},
      {"RTP with a CSRC count and an extension", padded({0x91, 96}), true},
      {"RTCP sender report", padded({0x80, 200}), false},
      {"RTCP receiver report with one block", padded({0x81, 201}), false},
      {"RTCP feedback", padded({0x81, 206}), false},
      {"the lowest and highest RTCP types", padded({0x80, 192}), false},
      {"", padded({0x80, 223}), false},
      {"DTLS record", padded({22, 0xfe, 0xfd}), false},
      {"STUN", padded({0x00, 0x01}), false},
      {"version 1", padded({0x40, 111}), false},
      {"version 3", padded({0xc0, 111}), false},
      {"shorter than an RTP header", {0x80, 111, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(carriesMedia(c.head.data(), c.head.size()), c.media) << c.what;
  EXPECT_FALSE(carriesMedia(nullptr, 12));
}

TEST(SilenceWatch, SilenceReadsAsDisconnectedAfterTheFarEndsOwnCadence) {
  struct Case {
    const char* what;
    quint64 media, reports;  // packets before each look while the far end lives
    qint64 after;            // the silence that reads as disconnected
  };
  const Case cases[] = {
      {"a voice, 25 packets a look", 25, 1, SilenceWatch::kQuietAfterMediaMs},
      {"a silent voice, one packet in 400 ms", 1, 0, SilenceWatch::kQuietAfterMediaMs},
      {"a listener, its reports only", 0, 1, SilenceWatch::kQuietAfterReportsMs},
  };
  for (const auto& c : cases) {
    Watched w;
    w.run(5'000, c.media, c.reports);
    EXPECT_EQ(w.reported, std::vector<State>{State::connected}) << c.what;
    EXPECT_EQ(w.untilDisconnected(), c.after) << c.what;
    EXPECT_EQ(w.reported.back(), State::disconnected) << c.what;
  }
}

TEST(SilenceWatch, AFarEndHeardOnlyByItsReportsIsNotTakenForGone) {
  // Control reports only, up to 7.5 s apart, and one of the longest gaps with its report
  // lost on the way (15 s, with the looks on either side of it): connected throughout. The
  // same for a voice that mutes and is heard by its reports from then on.
  for (quint64 before : {0, 25}) {
    Watched w;
    w.run(2'000, before);
    for (qint64 gap : std::initializer_list<qint64>{2'500, 7'500, 3'000, 7'500, 5'000, 2 * 7'500 + kLook, 7'500}) {
      w.run(gap - kLook, 0);
      w.run(kLook, 0, 1);
    }
    EXPECT_EQ(w.reported, std::vector<State>{State::connected}) << before;
    EXPECT_EQ(w.untilDisconnected(), SilenceWatch::kQuietAfterReportsMs) << before;
  }
}

TEST(SilenceWatch, AVoiceKilledMidStreamIsGoneAfterTheMediaLimitHoweverItsLastPacketsCame) {
  // However few of a stream's packets the last look catches, and however a busy machine
  // bunches them (a look that finds nothing between two that do), media it was.
  struct Case {
    const char* what;
    std::vector<std::pair<quint64, quint64>> lastLooks;  // media and reports before each
  };
  const Case cases[] = {
      {"the last look catches two packets", {{2, 0}}},
      {"one packet and a report", {{1, 1}}},
      {"an empty look, then two packets", {{0, 0}, {2, 0}}},
      {"a report alone, then one packet", {{0, 1}, {1, 0}}},
  };
  for (const auto& c : cases) {
    Watched w;
    w.run(3'000, 25, 1);
    for (auto [media, reports] : c.lastLooks) w.run(kLook, media, reports);
    EXPECT_EQ(w.untilDisconnected(), SilenceWatch::kQuietAfterMediaMs) << c.what;
  }
}

TEST(SilenceWatch, AGapThatEndsReadsAsConnectedAgain) {
  Watched w;
  w.run(2'000, 25);
  w.run(6'000, 0);  // a hiccup of six seconds
  w.run(kLook, 25);
  EXPECT_EQ(w.reported,
            (std::vector<State>{State::connected, State::disconnected, State::connected}));
  // A gap shorter than the limit is never seen.
  w.run(SilenceWatch::kQuietAfterMediaMs - kLook, 0);
  w.run(kLook, 25);
  EXPECT_EQ(w.reported.size(), 3u);
}

TEST(SilenceWatch, OnlyWhatArrivesAfterTheTransportConnectedIsJudged) {
  SilenceWatch watch;
  // Before the transport connects (and when it never hears anything after) nothing is told.
  EXPECT_EQ(watch.look(0, {40, 40}), std::nullopt);
  EXPECT_EQ(watch.transport(State::connecting), State::connecting);
  EXPECT_EQ(watch.transport(State::connected), State::connected);
  for (qint64 t = kLook; t <= 30'000; t += kLook) ASSERT_EQ(watch.look(t, {40, 40}), std::nullopt) << t;
  // Media once, then silence: disconnected, and the transport's own word follows as it is.
  EXPECT_EQ(watch.look(30'500, {80, 80}), std::nullopt);
  EXPECT_EQ(watch.look(34'500, {80, 80}), State::disconnected);
  EXPECT_EQ(watch.transport(State::disconnected), std::nullopt) << "told once";
  EXPECT_EQ(watch.transport(State::failed), State::failed);
  EXPECT_EQ(watch.look(40'000, {80, 80}), std::nullopt);
  // A restart connects the transport again: still silent, but not judged until heard anew.
  EXPECT_EQ(watch.transport(State::connecting), State::connecting);
  EXPECT_EQ(watch.transport(State::connected), State::connected);
  EXPECT_EQ(watch.look(40'500, {80, 80}), std::nullopt);
  EXPECT_EQ(watch.look(60'000, {80, 80}), std::nullopt);
  EXPECT_EQ(watch.transport(State::closed), State::closed);
  EXPECT_EQ(watch.look(61'000, {200, 200}), std::nullopt);
}

}  // namespace
}  // namespace orlind::app::calls::rtc
