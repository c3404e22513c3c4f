#include "messenger/records/expiry/sweep.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "expiry/expiry_fixture.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/transfer_progress.h"
#include "store/tables.h"
#include "util/thread.h"

namespace orlind::messenger::expiry {
namespace {

using namespace std::chrono_literals;
using testing::ExpiryTest;
using testing::variant;

class SweepTest : public ExpiryTest {
 protected:
  std::filesystem::path folder_of(const std::string& id) {
    auto f = dir.file("media") / id;
    std::filesystem::create_directories(f);
    std::ofstream(f / "copy.jpg") << "decrypted";
    return f;
  }
  ExpiryState state;
};

TEST_F(SweepTest, RemovesWhatRanOutWithItsFolderAndReportsRemovalThenChat) {
  const std::int64_t now = clock.wall_ms();
  auto gone = message(false, 30, now - 1);
  auto kept = message(false, 30, now + 60'000);
  put(gone);
  put(kept);
  const auto folder = folder_of(gone.id);
  auto swept = sweep(*shared, state);
  ASSERT_TRUE(swept) << swept.error().message();
  EXPECT_EQ(*swept, 1u);
  EXPECT_FALSE(exists(gone.id));
  EXPECT_TRUE(exists(kept.id));
  EXPECT_FALSE(std::filesystem::exists(folder));
  auto seen = taken_events();
  ASSERT_EQ(seen.size(), 2u);
  auto* removed = std::get_if<events::MessageRemoved>(&seen[0]);
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(removed->message_id, gone.id);
  EXPECT_EQ(removed->chat_id, testing::kPeer);
  EXPECT_EQ(removed->reason, 1);
  ASSERT_NE(std::get_if<events::ChatChanged>(&seen[1]), nullptr);
}

TEST_F(SweepTest, TimersThatNeverStartedGoAfterThirtyDaysOnlyWhereTheyWaitForAReader) {
  const std::int64_t now = clock.wall_ms();
  const std::int64_t old = now - kUnstartedLifeMs;
  struct Case {
    const char* what;
    bool outgoing;
    std::uint32_t expires_in;
    std::int64_t sent_at;
    bool removed;
  };
  const Case cases[] = {
      {"unread incoming, 1 h, 30 days old", false, 3600, old, true},
      {"unread incoming, 1 h, a day younger", false, 3600, old + 86'400'000, false},
      {"outgoing never read, 10 s", true, 10, old, true},
      {"outgoing, 2 h, starts at acceptance", true, 7200, old, false},
      {"no timer", false, 0, old, false},
  };
  std::vector<std::string> ids;
  for (const auto& k : cases) {
    auto m = message(k.outgoing, k.expires_in, std::nullopt, k.sent_at);
    put(m);
    ids.push_back(m.id);
  }
  ASSERT_TRUE(sweep(*shared, state));
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(exists(ids[i]), !cases[i].removed) << cases[i].what;
}

TEST_F(SweepTest, WorksInBatchesOfTwoHundred) {
  const std::int64_t now = clock.wall_ms();
  {
    auto db = shared->db();
    (void)store::chats(*db).ensure(testing::kPeer);
  }
  for (int i = 0; i < 450; ++i) put(message(false, 30, now - 1000 + i % 7));
  auto swept = sweep(*shared, state);
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, 450u);
  auto seen = taken_events();
  // One chat-changed event after each batch's removals: 200, 200, 50.
  std::vector<std::size_t> removed_before_chat;
  std::size_t run = 0;
  for (const auto& e : seen) {
    if (std::holds_alternative<events::MessageRemoved>(e)) ++run;
    if (std::holds_alternative<events::ChatChanged>(e))
      removed_before_chat.push_back(std::exchange(run, 0));
  }
  EXPECT_EQ(removed_before_chat, (std::vector<std::size_t>{200, 200, 50}));
}

TEST_F(SweepTest, AnOpenedViewOnceItemBecomesATombstoneThenGoesADayLater) {
  const std::int64_t now = clock.wall_ms();
  auto m = message(false, 0, now - 1);
  m.view_once = 2;
  m.text = "secret";
  put(m);
  const auto folder = folder_of(m.id);
  auto swept = sweep(*shared, state);
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, 0u);
  auto tomb = load(m.id);
  ASSERT_TRUE(tomb);
  EXPECT_EQ(tomb->view_once, 3);
  EXPECT_TRUE(tomb->text.empty());
  EXPECT_FALSE(std::filesystem::exists(folder));
  auto seen = taken_events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<events::MessageUpdated>(seen[0]));

  clock.advance(std::chrono::hours(24) + 1s);
  ASSERT_EQ(*sweep(*shared, state), 1u);
  EXPECT_FALSE(exists(m.id));
}

// Whatever the two clocks say, no message goes before its timer has run on this computer.
// Each row sets the service's clock against this machine's, lets a message arrive stamped by
// the service (a view-once item) or be read here (an hour's timer), moves the clocks again,
// and the message stays until its timer has run here, then goes.
TEST_F(SweepTest, NoMessageGoesBeforeItsTimerHasRunHere) {
  constexpr std::int64_t kDay = 86'400'000;
  constexpr std::int64_t kWeek = 7 * kDay;
  constexpr std::int64_t kHour = 3'600'000;
  const std::int64_t start = clock.wall_ms();
  auto& c = shared->server_clock();
  struct Row {
    const char* what;
    std::int64_t service_ahead;  // the service's time minus this machine's
    bool view_once;              // else a message read here with an hour's timer
    std::int64_t stamped_ago;    // how long before its own time the service stamps the item
    std::int64_t wall_moved;     // the person moves this machine's clock after it came
    std::int64_t hello_after;    // a hello afterwards asking this offset, if not 0
    std::int64_t life;
  };
  const Row rows[] = {
      {"a view-once the service stamps a week and a day ago", 0, true, 8 * kDay, 0, 0, kWeek},
      {"a machine 60 days fast with a correct service", -60 * kDay, true, 0, 0, 0, kWeek},
      {"a machine 60 days slow, set right once the item came", 60 * kDay, true, 0, 60 * kDay, 0,
       kWeek},
      {"a message read here, then a hello a day ahead", 0, false, 0, 0, kDay, kHour},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    clock.set_wall_ms(start);
    {
      auto db = shared->db();
      ASSERT_TRUE(c.load(*db));  // a fresh clock: no record is saved here
    }
    // A correct service, its far offset held for an hour.
    c.set_server_time(clock.wall_ms() + row.service_ahead);
    clock.advance(1h);
    c.set_server_time(clock.wall_ms() + row.service_ahead);
    store::StoredMessage m;
    if (row.view_once) {
      const std::int64_t t = c.stamp_or_now(clock.wall_ms() + row.service_ahead - row.stamped_ago);
      m = message(false, 0, t + kWeek, t);
      m.view_once = 1;
    } else {
      m = message(false, 3600, c.now_ms() + kHour);
    }
    arrive(m);
    ASSERT_TRUE(sweep(*shared, state));
    EXPECT_TRUE(exists(m.id)) << "at once";
    if (row.wall_moved) clock.set_wall_ms(clock.wall_ms() + row.wall_moved);
    if (row.hello_after) c.set_server_time(clock.wall_ms() + row.hello_after);
    ASSERT_TRUE(sweep(*shared, state));
    EXPECT_TRUE(exists(m.id)) << "once the clocks moved";
    clock.advance(std::chrono::milliseconds(row.life - 1000));
    ASSERT_TRUE(sweep(*shared, state));
    EXPECT_TRUE(exists(m.id)) << "a second before its timer ran here";
    clock.advance(2s);
    ASSERT_TRUE(sweep(*shared, state));
    EXPECT_FALSE(exists(m.id)) << "once it ran";
  }
}

// The sweeper sleeps until the next message is due by both clocks: a message held here past
// its expire_at wakes it when the hold ends, not every 20 ms.
TEST_F(SweepTest, AHeldMessageIsWaitedForByItsHold) {
  const std::int64_t now = clock.wall_ms();
  auto late = message(false, 0, now - 60'000, now - 8 * 86'400'000LL);
  late.view_once = 1;
  arrive(late);
  ASSERT_TRUE(sweep(*shared, state));
  auto db = shared->db();
  const auto wait = store::messages(*db).next_expiry_wait(
      shared->now_ms(), shared->server_clock().here_ms(), kUnstartedLifeMs, kPeerReadTimerMaxS);
  ASSERT_TRUE(wait && *wait);
  EXPECT_EQ(**wait, 7 * 86'400'000LL);
}

// What a worker last showed goes with what it showed it for: both ways for a removed
// message, the download for a wiped view-once one; a message that stays keeps its own.
TEST_F(SweepTest, WhatItRemovesOrWipesShowsNoTransferAnyMore) {
  using store::TransferState;
  const std::int64_t now = clock.wall_ms();
  auto gone = message(false, 30, now - 1);
  auto wiped = message(false, 0, now - 1);
  wiped.view_once = 2;
  auto kept = message(false, 30, now + 60'000);
  for (const auto* m : {&gone, &wiped, &kept}) {
    put(*m);
    shared->transfer_progress().set(m->id, false, TransferState::running, 0.5);
  }
  shared->transfer_progress().set(gone.id, true, TransferState::paused, 0.25);
  ASSERT_TRUE(sweep(*shared, state));
  auto& progress = shared->transfer_progress();
  EXPECT_EQ(progress.at(gone.id, false), std::nullopt);
  EXPECT_EQ(progress.at(gone.id, true), std::nullopt);
  EXPECT_EQ(progress.at(wiped.id, false), std::nullopt);
  EXPECT_EQ(progress.at(kept.id, false), (store::LiveTransfer{TransferState::running, 0.5}));
}

TEST_F(SweepTest, ASentAttachmentQueuesItsOwnBlobsButNotASharedOne) {
  const std::int64_t now = clock.wall_ms();
  auto m = message(true, 3600, now - 1);
  m.attachment = store::StoredAttachment{};
  m.attachment->mime_type = "image/jpeg";
  m.attachment->variants = {variant("blob-own"), variant("blob-shared", true), variant("")};
  put(m);
  ASSERT_TRUE(sweep(*shared, state));
  EXPECT_EQ(blob_rows(),
            (std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>{{"blob-own", 0, 0}}));
}

TEST_F(SweepTest, AQuoteOfAnExpiredMessageGoesEmptyOnce) {
  const std::int64_t now = clock.wall_ms();
  auto quoted = message(false, 30, now - 1);
  put(quoted);
  auto reply = message(true, 0, std::nullopt);
  reply.text = "my answer";
  reply.reply_to = quoted.id;
  reply.quote = store::StoredQuote{"hello", false, testing::kPeer};
  put(reply);
  auto already = message(true, 0, std::nullopt);
  already.reply_to = quoted.id;
  already.quote_expired = true;
  already.quote = store::StoredQuote{};
  put(already);
  ASSERT_TRUE(sweep(*shared, state));
  auto after = load(reply.id);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->text, "my answer");
  ASSERT_TRUE(after->quote);
  EXPECT_TRUE(after->quote->text.empty());
  EXPECT_EQ(after->quote->author, testing::kPeer);
  EXPECT_TRUE(after->quote_expired);
  std::size_t updated = 0;
  for (const auto& e : taken_events())
    if (auto* u = std::get_if<events::MessageUpdated>(&e)) {
      ++updated;
      EXPECT_EQ(u->message.message_id, reply.id);
    }
  EXPECT_EQ(updated, 1u);
}

TEST_F(SweepTest, AFailingWriteLeavesTheWholeBatchAndEmitsNothing) {
  const std::int64_t now = clock.wall_ms();
  auto first = message(false, 30, now - 2);
  auto second = message(false, 30, now - 1);
  put(first);
  put(second);
  {
    auto db = shared->db();
    ASSERT_TRUE(db->connection().exec(
        "CREATE TEMP TRIGGER refuse BEFORE DELETE ON messages WHEN old.id = '" + second.id +
        "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  }
  EXPECT_FALSE(sweep(*shared, state));
  EXPECT_TRUE(exists(first.id));
  EXPECT_TRUE(exists(second.id));
  EXPECT_TRUE(taken_events().empty());
}

TEST_F(SweepTest, ClosingStopsASweepBeforeItStarts) {
  auto m = message(false, 30, clock.wall_ms() - 1);
  put(m);
  shared->stop.store(true);
  auto swept = sweep(*shared, state);
  ASSERT_TRUE(swept);
  EXPECT_EQ(*swept, 0u);
  EXPECT_TRUE(exists(m.id));
}

TEST_F(SweepTest, TheThreadSweepsWhenWokenAndEndsOnClose) {
  auto thread = util::spawn("orlind-expiry",
                            [this](std::stop_token stop) { run_expiry(*shared, state, stop); });
  ASSERT_TRUE(thread);
  // A message read now whose timer ends in 40 s: the thread sleeps at most 30 s, so only
  // the wake-up after the clock moved can make it go in time.
  auto m = message(false, 40, clock.wall_ms() + 40'000);
  put(m);
  state.notify();
  clock.advance(41s);
  state.notify();
  EXPECT_TRUE(wait_events([&](const std::vector<Event>& seen) {
    for (const auto& e : seen)
      if (auto* r = std::get_if<events::MessageRemoved>(&e); r && r->message_id == m.id)
        return true;
    return false;
  }));
  shared->stop.store(true);
  state.notify();
  EXPECT_TRUE(thread->join());
}

}  // namespace
}  // namespace orlind::messenger::expiry
