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
