#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "expiry/expiry_fixture.h"
#include "messenger/base/expiry_clock.h"
#include "messenger/base/expiry_state.h"

namespace orlind::messenger::expiry {
namespace {

using namespace std::chrono_literals;
using testing::ExpiryTest;

// One server time a clock is given: how long after the one before it comes, the offset it
// asks for (server time minus wall time), and whether a hello or an acceptance brings it.
struct Step {
  std::chrono::milliseconds after;
  std::int64_t asked;
  bool hello = true;
};

class ClockTest : public ExpiryTest {
 protected:
  void take(Clock& c, const Step& step) {
    clock.advance(step.after);
    const std::int64_t server = clock.wall_ms() + step.asked;
    if (step.hello)
      EXPECT_TRUE(c.set_server_time(server));
    else
      c.note_server_time(server);
  }
  std::optional<store::Bytes> record() {
    auto db = shared->db();
    return db->meta(kClockMeta).value_or(std::nullopt);
  }
  void put_record(const store::Bytes& bytes) {
    auto db = shared->db();
    ASSERT_TRUE(db->set_meta(kClockMeta, bytes));
  }
  // The record as it is saved: the offset and the mark, 8 bytes big-endian each.
  void put_record(std::int64_t offset, std::int64_t mark) {
    store::Bytes r(16);
    const auto o = static_cast<std::uint64_t>(offset);
    const auto high = static_cast<std::uint64_t>(mark);
    for (int i = 0; i < 8; ++i) {
      r[7 - i] = static_cast<std::uint8_t>((o >> (8 * i)) & 0xff);
      r[15 - i] = static_cast<std::uint8_t>((high >> (8 * i)) & 0xff);
    }
    put_record(r);
  }
};

TEST_F(ClockTest, NeverRunsBackWhenTheWallClockIsSetBack) {
  Clock c(clock);
  const std::int64_t start = clock.wall_ms();
  EXPECT_EQ(c.now_ms(), start);
  clock.advance(10s);
  EXPECT_EQ(c.now_ms(), start + 10'000);
  clock.set_wall_ms(start - 3'600'000);  // an hour back
  EXPECT_EQ(c.now_ms(), start + 10'000);
  clock.set_wall_ms(start + 20'000);
  EXPECT_EQ(c.now_ms(), start + 20'000);
  clock.set_wall_ms(-5);  // before the epoch reads as 0, the high mark still holds
  EXPECT_EQ(c.now_ms(), start + 20'000);
}

TEST_F(ClockTest, LearnsTheServersOffsetAndRunsOnFromIt) {
  Clock c(clock);
  const std::int64_t server = clock.wall_ms() + 300'000;  // the machine is 5 min behind
  c.set_server_time(server);
  EXPECT_EQ(c.offset_ms(), 300'000);
  clock.advance(2s);
  EXPECT_EQ(c.now_ms(), server + 2'000);
  // Asleep: the wall clock moves, the monotonic one does not; the offset carries it.
  clock.sleep(60s);
  EXPECT_EQ(c.now_ms(), server + 62'000);
}

TEST_F(ClockTest, ANotedServerTimeRaisesTheClockButNotTheOffset) {
  Clock c(clock);
  const std::int64_t ahead = clock.wall_ms() + 300'000;
  c.note_server_time(ahead);
  EXPECT_EQ(c.offset_ms(), 0);
  clock.advance(1500ms);
  EXPECT_EQ(c.now_ms(), ahead + 1'500);
}

TEST_F(ClockTest, ServerTimesMoveTheClockOnlyWithinBounds) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  const std::int64_t wall = clock.wall_ms();
  // Garbage is never learned: the clock and its offset stay as they were.
  for (std::int64_t garbage :
       {kTop, kTop - 1000, std::int64_t{4'102'444'800'001}, std::int64_t{0}, std::int64_t{-5}}) {
    SCOPED_TRACE(garbage);
    Clock c(clock);
    EXPECT_FALSE(c.set_server_time(garbage));
    c.note_server_time(garbage);
    EXPECT_EQ(c.offset_ms(), 0);
    EXPECT_EQ(c.now_ms(), wall);
    EXPECT_EQ(c.stamp_or_now(garbage), wall);
  }
  // A hello years ahead moves the clock one day at most.
  Clock c(clock);
  EXPECT_TRUE(c.set_server_time(wall + 10 * 365 * 86'400'000LL));
  EXPECT_EQ(c.offset_ms(), 86'400'000);
  EXPECT_EQ(c.now_ms(), wall + 86'400'000);
  // A later hello with the right time sets the offset right; the day already given holds the
  // clock for minutes at most, and nothing more was added.
  EXPECT_TRUE(c.set_server_time(wall + 2'000));
  EXPECT_EQ(c.offset_ms(), 2'000);
  clock.advance(std::chrono::milliseconds(86'400'000));
  EXPECT_EQ(c.now_ms(), wall + 86'400'000 + 2'000);

  // Acceptances far ahead raise it ten minutes past the corrected time, however many come.
  Clock d(clock);
  const std::int64_t now = clock.wall_ms();
  for (int i = 0; i < 5; ++i) d.note_server_time(now + 30 * 86'400'000LL);
  EXPECT_EQ(d.now_ms(), now + 600'000);
  EXPECT_EQ(d.offset_ms(), 0);
  EXPECT_EQ(d.stamp_or_now(now + 30 * 86'400'000LL), now + 1'200'000);
  EXPECT_EQ(d.stamp_or_now(now - 5'000), now - 5'000);  // a plausible stamp is kept
}

TEST_F(ClockTest, AFarOffsetIsTakenOnlyOnceItHasHeldAndNeverPastTwoWeeks) {
  constexpr std::int64_t kDay = 86'400'000;
  constexpr auto kHour = std::chrono::hours(1);
  // Each row steps through server times and ends with the offset learned.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::int64_t learned;
  } cases[] = {
      {"near: taken", {{0ms, -3'600'000}}, -3'600'000},
      {"far: one day toward it", {{0ms, -7 * kDay}}, -kDay},
      {"far twice within the hour: still one day", {{0ms, -7 * kDay}, {59min, -7 * kDay}}, -kDay},
      {"far, and again an hour later: taken",
       {{0ms, -7 * kDay}, {kHour, -7 * kDay + 30'000}},
       -7 * kDay + 30'000},
      {"an acceptance an hour later agrees: taken",
       {{0ms, -7 * kDay}, {kHour, -7 * kDay, false}},
       -7 * kDay},
      {"a year ahead twice at once: one day", {{0ms, 365 * kDay}, {0ms, 365 * kDay}}, kDay},
      {"a year ahead for an hour: two weeks at most",
       {{0ms, 365 * kDay}, {kHour, 365 * kDay}},
       14 * kDay},
      {"a day further at each hello: one day",
       {{0ms, 2 * kDay}, {0ms, 3 * kDay}, {0ms, 4 * kDay}, {0ms, 5 * kDay}},
       kDay},
      {"not quite the same an hour later: one day",
       {{0ms, -7 * kDay}, {kHour, -7 * kDay + 120'000}},
       -kDay},
      {"another answer in between starts the wait again",
       {{0ms, -7 * kDay}, {30min, 7 * kDay}, {30min, -7 * kDay}},
       -kDay},
      {"an acceptance that disagrees starts it again",
       {{0ms, -7 * kDay}, {30min, 0, false}, {30min, -7 * kDay}},
       -kDay},
      {"a near one in between forgets the far one",
       {{0ms, -7 * kDay}, {30min, -kDay}, {30min, -7 * kDay}},
       -kDay},
      {"a held far offset stays until the next one holds",
       {{0ms, -7 * kDay}, {kHour, -7 * kDay}, {0ms, 10 * kDay}},
       -7 * kDay},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Clock c(clock);
    for (const auto& step : k.steps) take(c, step);
    EXPECT_EQ(c.offset_ms(), k.learned);
  }
}

// What a hostile service asks for until an offset has held is neither learned nor kept: the
// clock reads at most a day ahead, and a restart does not bring more back.
TEST_F(ClockTest, AFarAskNotYetHeldRaisesNoMarkAndIsNotSaved) {
  constexpr std::int64_t kDay = 86'400'000;
  const std::int64_t wall = clock.wall_ms();
  {
    Clock c(clock);
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(c.set_server_time(clock.wall_ms() + 365 * kDay));
      c.note_server_time(clock.wall_ms() + 365 * kDay);
      clock.advance(5min);
    }
    EXPECT_LE(c.now_ms(), clock.wall_ms() + kDay + 600'000);
    auto db = shared->db();
    ASSERT_TRUE(c.save(*db));
  }
  Clock again(clock);
  auto db = shared->db();
  ASSERT_TRUE(again.load(*db));
  EXPECT_EQ(again.offset_ms(), kDay);
  EXPECT_LE(again.now_ms(), wall + 25 * 60'000 + kDay + 600'000);
}

TEST_F(ClockTest, AMachineAWeekFastKeepsTheServersTimeAndAViewOnceItsWeek) {
  constexpr std::int64_t kWeek = 604'800'000;
  const std::int64_t server = clock.wall_ms() - kWeek;  // this machine runs a week fast
  {
    Clock c(clock);
    EXPECT_TRUE(c.set_server_time(server));
    EXPECT_EQ(c.offset_ms(), -86'400'000);
    // Garbage in between is refused and does not count as the answer seen again.
    EXPECT_FALSE(c.set_server_time(std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(c.set_server_time(0));
    clock.advance(5s);
    EXPECT_TRUE(c.set_server_time(server + 5'000));
    EXPECT_EQ(c.offset_ms(), -86'400'000) << "asked again at once: not held yet";
    clock.advance(std::chrono::hours(1));
    EXPECT_TRUE(c.set_server_time(server + 3'605'000));
    EXPECT_EQ(c.offset_ms(), -kWeek);
    // The step toward it learned no time past the server's: the clock reads the server's
    // time, and an item the service stamped now lives its week.
    EXPECT_EQ(c.now_ms(), server + 3'605'000);
    EXPECT_LT(c.now_ms(), server + 3'605'000 + kWeek);
    auto db = shared->db();
    ASSERT_TRUE(c.save(*db));
  }
  // A restart keeps the learned offset.
  Clock again(clock);
  auto db = shared->db();
  ASSERT_TRUE(again.load(*db));
  EXPECT_EQ(again.offset_ms(), -kWeek);
  clock.advance(1s);
  EXPECT_EQ(again.now_ms(), server + 3'606'000);
}

// A record whose offset no rule learns now (damaged, or left by a build that took a far
// answer whole), or whose mark such a build raised far, loads as the machine's own clock, its
// mark believed a day and ten minutes ahead at most; a correct service then sets it right
// within minutes.
TEST_F(ClockTest, ARecordPastTheBoundsLoadsAsTheMachinesClock) {
  constexpr std::int64_t kTop = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kYear = 365 * std::int64_t{86'400'000};
  const std::pair<std::int64_t, std::int64_t> records[] = {
      {kTop, kTop}, {-kTop, kTop}, {kYear, kTop}, {0, clock.wall_ms() + kYear}};
  for (const auto& [offset, mark] : records) {
    SCOPED_TRACE(offset);
    put_record(offset, mark);
    Clock c(clock);
    auto db = shared->db();
    ASSERT_TRUE(c.load(*db));
    EXPECT_EQ(c.offset_ms(), 0);
    const std::int64_t first = c.now_ms();
    EXPECT_EQ(first, clock.wall_ms() + kLoadedMarkLeadMs);
    clock.advance(1s);  // runs on without overflowing
    EXPECT_GE(c.now_ms(), first);
    EXPECT_TRUE(c.set_server_time(clock.wall_ms()));  // and a hello still moves it
    EXPECT_LE(c.now_ms(), clock.wall_ms() + kMarkLeadMs);
    clock.advance(10min);
    EXPECT_EQ(c.now_ms(), clock.wall_ms());
  }
}

// What hostile or far answers leave behind, and what a correct service then makes of it. Each
// row may load a saved record (offset, mark ahead of the wall clock), then steps through
// hellos and acceptances asking for offsets (server time minus wall time), and ends with the
// offset learned, the reading's distance from the wall clock and the distance told.
TEST_F(ClockTest, NoAnswerFreezesOrRatchetsTheClock) {
  constexpr std::int64_t kDay = 86'400'000;
  constexpr std::int64_t kMin = 60'000;
  constexpr auto kHour = std::chrono::hours(1);
  struct Row {
    const char* what;
    std::optional<std::pair<std::int64_t, std::int64_t>> record;
    std::vector<Step> steps;
    std::int64_t offset;
    std::int64_t reading;
    std::int64_t told = 0;
  };
  std::vector<Step> climb{{0ms, kDay}};
  for (int i = 1; i <= 20'000; ++i) climb.push_back({1250ms, kDay + i * kMin});  // ~7 h
  const Row rows[] = {
      {"an old record (0, a year ahead), then a correct service",
       std::pair{std::int64_t{0}, 365 * kDay},
       {{0ms, 0}, {10min, 0}},
       0,
       0},
      {"a hello-by-hello climb a minute at a time", std::nullopt, climb, kDay, kDay},
      {"a year ahead held for an hour, then a correct service",
       std::nullopt,
       {{0ms, 365 * kDay}, {kHour, 365 * kDay}, {0ms, 0}, {10min, 0}},
       0,
       0},
      {"a machine 60 days fast with a correct service",
       std::nullopt,
       {{0ms, -60 * kDay},
        {kHour, -60 * kDay},
        {1min, -60 * kDay, false},
        {1min, -60 * kDay},
        {10min, -60 * kDay}},
       -14 * kDay,
       -14 * kDay,
       -60 * kDay},
      {"a machine 60 days slow with a correct service",
       std::nullopt,
       {{0ms, 60 * kDay}, {kHour, 60 * kDay}, {1min, 60 * kDay}},
       14 * kDay,
       14 * kDay,
       60 * kDay},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.record) put_record(row.record->first, clock.wall_ms() + row.record->second);
    Clock c(clock);
    if (row.record) {
      auto db = shared->db();
      ASSERT_TRUE(c.load(*db));
    }
    for (const auto& step : row.steps) {
      take(c, step);
      EXPECT_LE(c.now_ms(),
                clock.wall_ms() + std::max(c.offset_ms(), std::int64_t{0}) + kMarkLeadMs);
    }
    EXPECT_EQ(c.offset_ms(), row.offset);
    EXPECT_EQ(c.now_ms() - clock.wall_ms(), row.reading);
    EXPECT_EQ(c.machine_off_ms(), row.told);
  }
}

TEST_F(ClockTest, LoadsOnlyARecordOfSixteenBytes) {
  const std::int64_t wall = clock.wall_ms();
  struct Case {
    std::size_t size;
    bool used;
  };
  for (const Case k : {Case{15, false}, Case{17, false}, Case{0, false}, Case{16, true}}) {
    SCOPED_TRACE(k.size);
    // offset 1000 and high-water wall + 1 h, padded or cut to the size
    store::Bytes r(16);
    const std::uint64_t offset = 1000;
    for (int i = 0; i < 8; ++i) r[7 - i] = static_cast<std::uint8_t>((offset >> (8 * i)) & 0xff);
    const std::uint64_t high = static_cast<std::uint64_t>(wall + 3'600'000);
    for (int i = 0; i < 8; ++i) r[15 - i] = static_cast<std::uint8_t>((high >> (8 * i)) & 0xff);
    r.resize(k.size, 0);
    put_record(r);
    Clock c(clock);
    auto db = shared->db();
    ASSERT_TRUE(c.load(*db));
    EXPECT_EQ(c.offset_ms(), k.used ? 1000 : 0);
    EXPECT_EQ(c.now_ms(), k.used ? wall + 3'600'000 : wall);
  }
}

TEST_F(ClockTest, ARestartContinuesFromTheLastReadingEvenWithTheWallClockBack) {
  const std::int64_t wall = clock.wall_ms();
  std::int64_t last = 0;
  {
    Clock c(clock);
    c.note_server_time(wall + 50'000);
    clock.advance(5s);
    last = c.now_ms();
    auto db = shared->db();
    ASSERT_TRUE(c.save(*db));
  }
  clock.set_wall_ms(wall - 86'400'000);
  Clock again(clock);
  auto db = shared->db();
  ASSERT_TRUE(again.load(*db));
  EXPECT_GE(again.now_ms(), last);
}

TEST_F(ClockTest, TheThrottledSaveWritesOnceAMinuteUnlessForcedAndNotWhileClosing) {
  auto offset_saved = [&]() -> std::int64_t {
    auto r = record();
    if (!r || r->size() != 16) return -1;
    std::int64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | (*r)[i];
    return v;
  };
  const std::int64_t wall = clock.wall_ms();
  ExpiryState state;
  auto& c = shared->server_clock();
  c.set_server_time(wall + 1000);
  save_clock(*shared, state, false);
  EXPECT_EQ(offset_saved(), 1000);
  c.set_server_time(clock.wall_ms() + 2000);
  clock.advance(30s);
  save_clock(*shared, state, false);  // within the minute: nothing written
  EXPECT_EQ(offset_saved(), 1000);
  save_clock(*shared, state, true);
  EXPECT_EQ(offset_saved(), 2000);
  c.set_server_time(clock.wall_ms() + 3000);
  clock.advance(61s);
  shared->stop.store(true);
  save_clock(*shared, state, false);  // closing: not written, but the stamp moves
  EXPECT_EQ(offset_saved(), 2000);
  shared->stop.store(false);
  clock.advance(30s);
  save_clock(*shared, state, false);
  EXPECT_EQ(offset_saved(), 2000);
}

}  // namespace
}  // namespace orlind::messenger::expiry
