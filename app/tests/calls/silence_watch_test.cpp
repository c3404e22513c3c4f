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
  quint64 arrived = 0;
  std::vector<State> reported;

  Watched() { tell(State::connected); }
  void tell(State s) {
    if (auto r = watch.transport(s)) reported.push_back(*r);
  }
  // Looks for `ms`, `perLook` packets arriving before each look.
  void run(qint64 ms, quint64 perLook) {
    for (qint64 end = now + ms; now < end;) {
      now += kLook;
      arrived += perLook;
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

TEST(SilenceWatch, SilenceReadsAsDisconnectedAfterTheFarEndsOwnCadence) {
  struct Case {
    const char* what;
    quint64 perLook;  // packets before each look while the far end lives
    qint64 after;     // the silence that reads as disconnected
  };
  const Case cases[] = {
      {"a voice, 25 packets a look", 25, SilenceWatch::kQuietAfterMediaMs},
      {"a paused voice (one packet in 400 ms)", 1, SilenceWatch::kQuietAfterReportsMs},
  };
  for (const auto& c : cases) {
    Watched w;
    w.run(5'000, c.perLook);
    EXPECT_EQ(w.reported, std::vector<State>{State::connected}) << c.what;
    EXPECT_EQ(w.untilDisconnected(), c.after) << c.what;
    EXPECT_EQ(w.reported.back(), State::disconnected) << c.what;
  }
}

TEST(SilenceWatch, AFarEndHeardOnlyByItsReportsIsNotTakenForGone) {
  // Control reports only, up to 7.5 s apart, and one of the longest gaps with its report
  // lost on the way (15 s, with the looks on either side of it): connected throughout.
  Watched w;
  for (qint64 gap : std::initializer_list<qint64>{2'500, 7'500, 3'000, 7'500, 5'000, 2 * 7'500 + kLook, 7'500}) {
    w.run(gap - kLook, 0);
    w.run(kLook, 1);
  }
  EXPECT_EQ(w.reported, std::vector<State>{State::connected});
}

TEST(SilenceWatch, AStreamsLastFewPacketsStillCountAsMedia) {
  // Killed just after a look: the last look catches only two packets of the stream.
  Watched w;
  w.run(3'000, 25);
  w.run(kLook, 2);
  EXPECT_EQ(w.untilDisconnected(), SilenceWatch::kQuietAfterMediaMs);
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
  EXPECT_EQ(watch.look(0, 40), std::nullopt);
  EXPECT_EQ(watch.transport(State::connecting), State::connecting);
  EXPECT_EQ(watch.transport(State::connected), State::connected);
  for (qint64 t = kLook; t <= 30'000; t += kLook) ASSERT_EQ(watch.look(t, 40), std::nullopt) << t;
  // Media once, then silence: disconnected, and the transport's own word follows as it is.
  EXPECT_EQ(watch.look(30'500, 80), std::nullopt);
  EXPECT_EQ(watch.look(34'500, 80), State::disconnected);
  EXPECT_EQ(watch.transport(State::disconnected), std::nullopt) << "told once";
  EXPECT_EQ(watch.transport(State::failed), State::failed);
  EXPECT_EQ(watch.look(40'000, 80), std::nullopt);
  // A restart connects the transport again: still silent, but not judged until heard anew.
  EXPECT_EQ(watch.transport(State::connecting), State::connecting);
  EXPECT_EQ(watch.transport(State::connected), State::connected);
  EXPECT_EQ(watch.look(40'500, 80), std::nullopt);
  EXPECT_EQ(watch.look(60'000, 80), std::nullopt);
  EXPECT_EQ(watch.transport(State::closed), State::closed);
  EXPECT_EQ(watch.look(61'000, 200), std::nullopt);
}

}  // namespace
}  // namespace orlind::app::calls::rtc
