// Finishing and failing rows, resends to re-keyed devices, stuck devices and overdue sends.
#include <gtest/gtest.h>

#include <filesystem>

#include "messenger/pipelines/outbound/engine_step.h"
#include "outbound/support.h"
#include "store/tables.h"

namespace orlind::messenger::outbound::testing {
namespace {

// Runs the outbox steps that end a row, queue messages again, or look for stuck devices and
// overdue sends, then checks the tables, the reported events and the fake device layer. A test
// stores a message with add, usually with its outbox row, reads the row back with row_of and
// passes it to finish or fail; stored then shows what became of the message. Database handles are
// held only in helpers or short blocks, so they are gone before the next outbox call. The periodic
// steps keep their next run time in state, which tests reset or pass by moving the clock.
class FinishTest : public OutboxTest {
 protected:
  // Fields left empty are filled in, and a sent_at of 0 counts as unset and becomes the current
  // time. Without a row the message looks like one whose sending is already over, which the resend
  // tests need.
  std::string add(store::StoredMessage m, bool with_row = true) {
    if (m.id.empty()) m.id = util::Uuid::now_v7().to_string();
    if (m.peer.empty()) m.peer = "@bob";
    m.outgoing = true;
    if (m.sent_at == 0) m.sent_at = clock.wall_ms();
    auto db = shared->db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    if (with_row) {
      EXPECT_TRUE(
          store::outbox(*db).insert(m.id, message_outbox_item(m, kMe, std::nullopt), false));
    }
    return m.id;
  }
  // Returns a copy, so the entry stays usable after the table changes. A missing row is a nonfatal
  // failure and gives back an empty entry.
  store::OutboxEntry row_of(const std::string& id) {
    for (auto& r : rows())
      if (r.message_id == id) return r;
    ADD_FAILURE() << "no row";
    return {};
  }
  store::StoredMessage stored(const std::string& id) {
    auto db = shared->db();
    // The two dereferences unwrap the query result and then the optional message, so the id must
    // belong to a message still in the table.
    return **store::messages(*db).find(id);
  }
  // Sets the starting status directly in the table, without going through finish or fail. A failed
  // ASSERT here leaves only this helper, not the calling test.
  void set_status(const std::string& id, store::MessageStatus s) {
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).set_status(id, s));
  }
};

TEST_F(FinishTest, StatusOrderOnFinishAndFail) {
  using S = store::MessageStatus;
  struct Case {
    S before;
    bool finish;
    S after;
    bool event;
  } cases[] = {
      {S::sending, true, S::sent, true},       {S::delivered, true, S::delivered, false},
      {S::read, true, S::read, false},         {S::failed, true, S::sent, true},
      {S::sending, false, S::failed, true},    {S::delivered, false, S::failed, true},
      {S::failed, false, S::failed, false},
  };
  // Finishing lifts sending and failed to sent but never pulls delivered or read back. Failing
  // overrides even delivered, and a message that has already failed gives no second event.
  for (const auto& c : cases) {
    const std::string id = add({});
    set_status(id, c.before);
    events.clear();
    auto done = c.finish ? outbox->finish(row_of(id), 1'700'000'000'000) : outbox->fail(row_of(id));
    ASSERT_TRUE(done);
    EXPECT_EQ(stored(id).status, c.after);
    EXPECT_EQ(status_events().size(), c.event ? 1u : 0u);
  }
  // The row goes in all seven cases, including those where the status did not change.
  EXPECT_TRUE(rows().empty());
}

TEST_F(FinishTest, TimersStartAboveSixtySeconds) {
  store::StoredMessage short_timer, long_timer;
  // These two sit on either side of the limit: 60 seconds starts nothing when the send finishes,
  // while 61 sets expire_at to t plus 61,000 ms.
  short_timer.expires_in = 60;
  long_timer.expires_in = 61;
  const std::string a = add(short_timer), b = add(long_timer);
  const std::int64_t t = 1'700'000'500'000;
  ASSERT_TRUE(outbox->finish(row_of(a), t));
  ASSERT_TRUE(outbox->finish(row_of(b), t));
  EXPECT_FALSE(stored(a).expire_at);
  EXPECT_EQ(stored(b).expire_at, t + 61'000);
  // One status event for each message, plus a MessageUpdated for the one whose timer started.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<events::MessageUpdated>(events.back()));
}

TEST_F(FinishTest, ASentViewOnceMessageIsStrippedOnThisDevice) {
  store::StoredMessage m;
  m.view_once = 1;
  m.text = "secret";
  m.attachment = store::StoredAttachment{};
  m.attachment->kind = store::AttachmentKind::Video;
  m.attachment->duration_ms = 4000;
  m.attachment->file_name = "clip.mp4";
  m.attachment->thumbnail = std::vector<std::uint8_t>{1, 2, 3};
  // The two variants differ in who may delete the blob: finishing schedules "blob-own" for
  // deletion, while "blob-shared" must not be queued.
  store::StoredVariant own, shared_v;
  own.blob_id = "blob-own";
  own.quality = store::MediaQuality::Hd;
  own.size = 900'000;
  shared_v.blob_id = "blob-shared";
  shared_v.shared_blob = true;
  shared_v.size = 300'000;
  m.attachment->variants = {own, shared_v};
  const std::string id = add(m);
  // The media directory is created by hand so that its removal can be seen at the end.
  std::filesystem::create_directories(dir.file("media") / id);
  const std::int64_t t = 1'700'000'600'000;
  ASSERT_TRUE(outbox->finish(row_of(id), t));
  const store::StoredMessage after = stored(id);
  EXPECT_EQ(after.text, "");
  // The stub still says what it was (a video of that length and size), never what it showed.
  ASSERT_TRUE(after.attachment);
  EXPECT_EQ(after.attachment->kind, store::AttachmentKind::Video);
  EXPECT_EQ(after.attachment->duration_ms, 4000u);
  EXPECT_FALSE(after.attachment->file_name);
  EXPECT_FALSE(after.attachment->thumbnail);
  // One variant is left, with the quality and size of the own one but no blob id, so nothing can
  // be fetched through it.
  ASSERT_EQ(after.attachment->variants.size(), 1u);
  EXPECT_TRUE(after.attachment->variants[0].blob_id.empty());
  EXPECT_EQ(after.attachment->variants[0].size, 900'000u);
  EXPECT_EQ(after.attachment->variants[0].quality, store::MediaQuality::Hd);
  EXPECT_EQ(after.view_once, 1);
  // 604,800,000 ms is seven days, counted from the finish time and not from sent_at. The own blob
  // is due for deletion by that same moment.
  EXPECT_EQ(after.expire_at, t + 604'800'000);
  EXPECT_FALSE(std::filesystem::exists(dir.file("media") / id));
  auto db = shared->db();
  auto due = store::blob_deletes(*db).due(t + 604'800'000, 10);
  ASSERT_TRUE(due);
  ASSERT_EQ(due->size(), 1u);
  EXPECT_EQ((*due)[0].blob_id, "blob-own");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<events::MessageStatusChanged>(events[0]));
  EXPECT_TRUE(std::holds_alternative<events::MessageUpdated>(events[1]));
}

TEST_F(FinishTest, RowsWithoutAMessageEndSilently) {
  v1::Content body;
  body.mutable_receipt()->set_kind(1);
  {
    auto db = shared->db();
    ASSERT_TRUE(
        store::outbox(*db).insert(std::nullopt, outbox_item("@bob", body, false, false), true));
    ASSERT_TRUE(
        store::outbox(*db).insert(std::nullopt, outbox_item("@bob", body, false, false), true));
  }
  ASSERT_TRUE(outbox->finish(rows()[0], std::nullopt));
  // The rows are read again because finish removed the first one, so index 0 is now the second
  // row.
  ASSERT_TRUE(outbox->fail(rows()[0]));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(events.empty());
  // A message deleted meanwhile: the row still goes, nothing is reported.
  const std::string id = add({});
  // The entry is copied before the message is removed, so finish gets a row whose message id no
  // longer leads anywhere.
  const store::OutboxEntry r = row_of(id);
  {
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).remove(id));
  }
  ASSERT_TRUE(outbox->finish(r, std::nullopt));
  EXPECT_TRUE(events.empty());
}

TEST_F(FinishTest, ResendQueuesTheFiftyNewestSentMessagesOldestFirst) {
  const std::int64_t now = clock.wall_ms();
  // None of these qualify.
  auto with = [&](auto edit) {
    // The base message would qualify, being sent, recent and for "@bob". Each edit breaks one
    // condition, so a count of zero shows that every one of them is enough to exclude a message.
    store::StoredMessage m;
    m.sent_at = now - 500;
    m.status = store::MessageStatus::sent;
    edit(m);
    add(m, false);
  };
  using S = store::MessageStatus;
  for (S s : {S::sending, S::delivered, S::failed, S::read}) with([&](auto& m) { m.status = s; });
  with([](auto& m) { m.expires_in = 5; });
  with([](auto& m) { m.view_once = 1; });
  with([](auto& m) { m.buttons = {{"1", "A", 0, false}}; });
  with([](auto& m) {
    m.attachment = store::StoredAttachment{};
    m.attachment->posted = false;
  });
  with([](auto& m) { m.system = store::StoredGroupEvent{}; });
  with([](auto& m) { m.peer = "g:000102030405060708090a0b0c0d0e0f"; });
  with([](auto& m) { m.sent_at = 1; });  // older than 30 days
  auto none = outbox->queue_resend("@bob", 0);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(devices.saves, std::vector<std::string>{"@bob"}) << "saved even when nothing goes";
  {
    auto db = shared->db();
    // Clears the excluded messages so that only the sixty below can be counted.
    ASSERT_TRUE(db->connection().prepare("DELETE FROM messages")->run());
  }

  for (int i = 0; i < 60; ++i) {
    store::StoredMessage m;
    // Message m0 is 60 seconds old and m59 one second old. The fifty newest are m10 to m59, and as
    // they are queued oldest first, row i holds the text "m" plus 10 + i.
    m.sent_at = now - 1000 * (60 - i);
    m.text = "m" + std::to_string(i);
    m.status = store::MessageStatus::sent;
    add(m, false);
  }
  auto queued = outbox->queue_resend("@bob", 0);
  ASSERT_TRUE(queued);
  EXPECT_EQ(*queued, 50u);
  const auto r = rows();
  ASSERT_EQ(r.size(), 50u);
  for (std::size_t i = 0; i < r.size(); ++i) {
    EXPECT_FALSE(r[i].message_id) << "a resend changes no status";
    EXPECT_FALSE(r[i].item.sync_own_devices);
    EXPECT_FALSE(r[i].item.urgent);
    auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>(r[i].item.content));
    EXPECT_EQ(c->chat_message().text().text(), "m" + std::to_string(10 + i));
  }

  // A floor 20 seconds back leaves out the older ones.
  {
    auto db = shared->db();
    ASSERT_TRUE(db->connection().prepare("DELETE FROM outbox")->run());
  }
  auto recent = outbox->queue_resend("@bob", now - 20'000);
  ASSERT_TRUE(recent);
  // The floor itself counts: m40 was sent exactly 20,000 ms ago and is included, which gives the
  // twenty messages m40 to m59.
  EXPECT_EQ(*recent, 20u);
}

TEST_F(FinishTest, ResendUndeliveredOncePerReplacement) {
  devices.add_device("@bob", 1);
  store::StoredMessage m;
  m.status = store::MessageStatus::sent;
  add(m, false);
  // A resend happens only while replaced is ahead of resent. With 3 against 2 the message is
  // queued and resent catches up to 3; with 2 against 2 that replacement has already been served.
  struct Case {
    std::uint32_t replaced, resent;
    std::size_t rows;
  } cases[] = {{0, 0, 0}, {2, 2, 0}, {3, 2, 1}};
  for (const auto& c : cases) {
    {
      auto db = shared->db();
      ASSERT_TRUE(db->connection().prepare("DELETE FROM outbox")->run());
    }
    devices.saves.clear();
    auto& record = devices.cache.at("@bob");
    record.replaced = c.replaced;
    record.resent = c.resent;
    ASSERT_TRUE(outbox->resend_undelivered("@bob", 0));
    EXPECT_EQ(rows().size(), c.rows) << c.replaced;
    EXPECT_EQ(devices.saves.size(), c.rows) << "no write without a resend";
    EXPECT_EQ(record.resent, c.replaced == 0 ? 0 : c.replaced);
  }
}

TEST_F(FinishTest, TheDeviceLayersResendHooksQueueThroughTheOutbox) {
  devices.add_device("@bob", 1);
  store::StoredMessage m;
  m.status = store::MessageStatus::sent;
  add(m, false);
  devices::DeviceHooks hooks;
  // The hooks get a factory instead of an Outbox. What it builds refers to the same store, devices
  // and state as the fixture, so rows queued through a hook show up in rows().
  serve_resends(hooks, [this] { return Outbox(*shared, devices, my_identity(), state); });
  ASSERT_TRUE(hooks.queue_resend("@bob", 0));
  EXPECT_EQ(rows().size(), 1u);
  // This puts replaced ahead of resent. The message still has the status sent, so it is queued a
  // second time and two rows exist.
  devices.cache.at("@bob").replaced = 1;
  ASSERT_TRUE(hooks.resend_undelivered("@bob"));
  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(devices.cache.at("@bob").resent, 1u);
}

TEST_F(FinishTest, StuckDevicesForceASyncOnlyPastTheThresholds) {
  devices.add_device("@bob", 1);
  const std::int64_t t = clock.wall_ms();
  // A sync needs at least two unanswered messages, the first at least 600,000 ms (ten minutes)
  // ago, no rekey pending and no rekey within the last hour. The cases at 599,999 ms and 59
  // minutes fall just short.
  struct Case {
    std::uint32_t unanswered;
    std::int64_t since_ago, rekeyed_ago;
    bool rekey, forced;
  } cases[] = {
      {1, 10'000'000, 0, false, false},        {2, 599'999, 0, false, false},
      {2, 600'000, 0, false, true},            {2, 600'000, 59 * 60'000, false, false},
      {2, 600'000, 60 * 60'000, false, true},  {5, 600'000, 0, true, false},
  };
  for (const auto& c : cases) {
    auto& d = devices.cache.at("@bob").devices[0];
    d.unanswered = c.unanswered;
    d.unanswered_since_ms = t - c.since_ago;
    // A rekeyed_ago of 0 means there was no rekey, so 0 is stored instead of the current time,
    // which would count as a rekey just now.
    d.rekeyed_at_ms = c.rekeyed_ago == 0 ? 0 : t - c.rekeyed_ago;
    d.rekey = c.rekey;
    state.unanswered_users = {"@bob"};
    // Without this reset the check time set by the previous case would hold the step back and
    // nothing would be tested.
    state.stuck_check_at.reset();
    devices.synced.clear();
    ASSERT_TRUE(outbox->stuck_step());
    EXPECT_EQ(devices.synced.size(), c.forced ? 1u : 0u) << c.unanswered << " " << c.since_ago;
  }
  // Nothing unanswered any more: the user leaves the set. Then the step waits a minute.
  devices.cache.at("@bob").devices[0].unanswered = 0;
  state.stuck_check_at.reset();
  ASSERT_TRUE(outbox->stuck_step());
  EXPECT_TRUE(state.unanswered_users.empty());
  ASSERT_TRUE(state.stuck_check_at);
  EXPECT_EQ(*state.stuck_check_at - clock.monotonic(), std::chrono::seconds(60));
}

TEST_F(FinishTest, StuckSyncAnswersBlockedAndRetryAfter) {
  devices.add_device("@bob", 1);
  auto& d = devices.cache.at("@bob").devices[0];
  // Three unanswered messages over 700 seconds are past both thresholds, so each case really
  // reaches the sync and its answer.
  d.unanswered = 3;
  d.unanswered_since_ms = clock.wall_ms() - 700'000;
  struct Case {
    EngineError answer;
    bool stays;
    std::chrono::seconds next;
  } cases[] = {{EngineError::of(EngineErrorKind::blocked), false, std::chrono::seconds(60)},
               {EngineError::retry(std::chrono::seconds(5)), true, std::chrono::seconds(60)},
               {EngineError::retry(std::chrono::seconds(300)), true, std::chrono::seconds(300)}};
  // Being blocked takes the user out of the set, while a retry answer keeps them in. The next
  // check waits the longer of 60 seconds and the requested delay, so 5 gives 60 and 300 gives 300.
  // The step itself succeeds in each case.
  for (const auto& c : cases) {
    devices.sync_answers["@bob"] = [&](const std::string&) -> std::expected<void, EngineError> {
      return std::unexpected(c.answer);
    };
    state.unanswered_users = {"@bob"};
    state.stuck_check_at.reset();
    ASSERT_TRUE(outbox->stuck_step());
    EXPECT_EQ(state.unanswered_users.contains("@bob"), c.stays);
    EXPECT_EQ(*state.stuck_check_at - clock.monotonic(), c.next);
  }
}

TEST_F(FinishTest, OverdueAfterOneDayCountedFromTheRetryTime) {
  const std::int64_t now = clock.wall_ms();
  const std::int64_t day = 86'400'000;
  using S = store::MessageStatus;
  // The age counts from sent_at unless the clock was restarted. A message three days old but
  // restarted an hour ago (3,600,000 ms) is left alone, and one already sent never fails, however
  // old.
  struct Case {
    std::int64_t sent_ago;
    std::optional<std::int64_t> since_ago;
    S status;
    bool fails;
  } cases[] = {
      {day - 1, std::nullopt, S::sending, false}, {day + 1, std::nullopt, S::sending, true},
      {3 * day, 3'600'000, S::sending, false},    {3 * day, day + 1, S::sending, true},
      {3 * day, std::nullopt, S::sent, false},
  };
  std::vector<std::string> ids;
  for (const auto& c : cases) {
    store::StoredMessage m;
    m.sent_at = now - c.sent_ago;
    m.status = c.status;
    ids.push_back(add(m));
    if (c.since_ago) {
      auto db = shared->db();
      ASSERT_TRUE(store::outbox(*db).restart_clock(ids.back(), now - *c.since_ago));
    }
  }
  outbox->overdue_step();
  for (std::size_t i = 0; i < ids.size(); ++i)
    EXPECT_EQ(stored(ids[i]).status == S::failed, cases[i].fails) << i;
  // Two of the five cases are overdue. Their rows are kept, so a send that succeeds late can still
  // finish, as the end of this test shows.
  EXPECT_EQ(status_events().size(), 2u);
  EXPECT_EQ(rows().size(), ids.size()) << "the rows stay";

  // Not again within the minute; a failed message later sent ends as sent.
  set_status(ids[0], S::sending);
  // Now ids[0] is well over a day old by wall time, but the pause between checks runs on the
  // monotonic clock, which has not moved. The step therefore does nothing until the clock advances
  // by 60 seconds.
  clock.set_wall_ms(now + day);
  outbox->overdue_step();
  EXPECT_EQ(stored(ids[0]).status, S::sending);
  clock.advance(std::chrono::seconds(60));
  outbox->overdue_step();
  EXPECT_EQ(stored(ids[0]).status, S::failed);
  events.clear();
  ASSERT_TRUE(outbox->finish(row_of(ids[1]), std::nullopt));
  EXPECT_EQ(stored(ids[1]).status, S::sent);
  EXPECT_EQ(status_events().size(), 1u);
}

}  // namespace
}  // namespace orlind::messenger::outbound::testing
