// Read marks with their receipts and read sync, typing signals and the receipt setting, over
// a real store in a private folder.
#include "messenger/features/read_marks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "content.pb.h"
#include "messenger/base/expiry_state.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/records/outbox/receipts.h"
#include "messenger/served_media.h"
#include "proto/codec.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace orlind::messenger {
namespace {

using namespace std::chrono_literals;

const std::string kMe = "@me";
const std::string kGroup = "g:000102030405060708090a0b0c0d0e0f";

// Receipts and the read sync carry ids as raw UUID bytes, while the messages table holds the text
// form, so expected ids pass through here first. The at(0) throws when nothing comes back, which
// stops a test before it compares against a made-up value.
std::string raw(const std::string& id) { return outbound::uuid_bytes_of({id}).at(0); }

// An outbox row as the tests look at it.
struct Row {
  std::string to;
  // Copied from the outbox row, not from the content. The tests expect it set on a receipt and
  // clear on a read sync.
  bool low = false;
  v1::Content content;
};

// Calls the read-mark and typing functions directly, with the fixture playing the messenger around
// them: it supplies the store, the clock, the closed flag and the wake callback, and collects the
// events. Tests then compare what reached the outbox, the event list and the wake counter. Time
// stands still unless a test advances the clock, so expected timestamps can be exact.
class ReadMarksTest : public ::testing::Test {
 protected:
  ReadMarksTest() {
    auto opened = store::Store::open(dir.file("profile.db"), store::testing::root_key(5));
    EXPECT_TRUE(opened) << opened.error().message();
    MessengerConfig config;
    config.user_id = kMe;
    config.device_id = 1;
    test_support::ContextOptions options;
    // Must come before the config is moved into the context two lines below.
    media = orlind::test::served_media(config);
    options.clock = &clock;
    shared = test_support::context(std::move(config), std::move(*opened), std::move(options));
    // Events are kept in the order they are raised, so a test can check the order as well as the
    // content.
    shared->listen([this](Event e) { events.push_back(std::move(e)); });
  }

  // Built anew for each call, but the two lambdas read the fixture itself: a test can set closed
  // between calls and the next one sees it, and wakes adds up until reset().
  outbound::SendPort port() {
    return {*shared, *media, expiry_state, [this] { return closed; }, [this] { ++wakes; }};
  }
  std::expected<void, MessengerError> mark_read(const std::string& chat) {
    return mark_read_with(port(), chat, is_member);
  }
  // The queue and the throttle state live in the fixture, so successive calls within one test
  // influence each other as they would in a running messenger.
  std::expected<void, MessengerError> typing(const std::string& chat, bool on) {
    return set_typing_with(port(), ephemeral, typing_sent, chat, on, is_member);
  }

  // An incoming message `age_ms` old; `tune` sets anything else.
  std::string incoming(const std::string& chat, std::int64_t age_ms,
                       const std::function<void(store::StoredMessage&)>& tune = {}) {
    store::StoredMessage m;
    m.id = util::Uuid::now_v7().to_string();
    m.peer = chat;
    m.text = "hi";
    // Counted back from the manual clock: a larger age means an older message, whatever the order
    // of insertion.
    m.sent_at = clock.wall_ms() - age_ms;
    // Runs after the defaults are set, so it can replace any of them, the id included. The id
    // returned below is the one actually stored.
    if (tune) tune(m);
    auto db = shared->db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    return m.id;
  }

  std::vector<Row> rows() {
    std::vector<Row> out;
    auto db = shared->db();
    for (const auto& r : store::testing::outbox_rows(*db)) {
      auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>(r.item.content));
      EXPECT_TRUE(c);
      // A row that does not decode has already failed the expectation. It is still added, with
      // empty content, so the positions of the other rows stay right.
      out.push_back({r.item.peer_user_id, r.low, c ? *c : v1::Content{}});
    }
    return out;
  }
  std::vector<Row> receipt_rows() {
    std::vector<Row> out;
    for (auto& r : rows())
      if (r.content.has_receipt()) out.push_back(std::move(r));
    return out;
  }
  static std::vector<std::string> ids_of(const Row& r) {
    return {r.content.receipt().message_ids().begin(), r.content.receipt().message_ids().end()};
  }
  store::StoredMessage message(const std::string& id) {
    auto db = shared->db();
    // The result has two layers: the lookup may fail, or succeed without finding a row. Both fail
    // the expectation and give back an empty message, so the caller never dereferences nothing.
    auto m = store::messages(*db).find(id);
    EXPECT_TRUE(m && *m);
    return m && *m ? **m : store::StoredMessage{};
  }
  std::uint32_t unread(const std::string& chat) {
    auto db = shared->db();
    auto s = store::chats(*db).read_state(chat);
    EXPECT_TRUE(s && *s);
    // The 0 for a missing state cannot pass for a chat that was read, because the expectation
    // above has failed by then.
    return s && *s ? (*s)->unread : 0;
  }
  template <class E>
  std::vector<E> events_of() {
    std::vector<E> out;
    for (const auto& e : events)
      if (auto* x = std::get_if<E>(&e)) out.push_back(*x);
    return out;
  }
  // Clears the outbox, the events and the wake counter only. Messages, read marks, the clock and
  // the typing throttle carry on, and the late-message check below depends on the read mark
  // surviving.
  void reset() {
    auto db = shared->db();
    ASSERT_TRUE(db->connection().prepare("DELETE FROM outbox")->run());
    events.clear();
    wakes = 0;
  }

  // Members are destroyed in reverse order, so the folder and the clock outlive the context, which
  // has its store file in the one and holds the address of the other.
  store::testing::TempDir dir;
  util::ManualClock clock;
  std::unique_ptr<Shared> shared;
  // The media state a handle would give.
  std::shared_ptr<media::MediaState> media;
  // The expiry wake-ups the calls under test give.
  expiry::ExpiryState expiry_state;
  std::vector<Event> events;
  // Left unset it stands for an account without a group layer, which the typing test expects to be
  // treated as not being a member.
  MemberCheck is_member;
  bool closed = false;
  int wakes = 0;
  EphemeralQueue ephemeral;
  TypingOut typing_sent;
};

TEST_F(ReadMarksTest, ReadsTheChatQueuesReceiptAndSyncThenNothingWhenNothingIsUnread) {
  const std::string old = incoming("@bob", 5000, [](auto& m) { m.expires_in = 3600; });
  const std::string mid = incoming("@bob", 4000);
  // Not receipted: deleted, a call line, a notice, an outgoing one, an id that is no UUID.
  incoming("@bob", 3500, [](auto& m) { m.deleted = true; });
  incoming("@bob", 3400, [](auto& m) { m.call = store::CallRecord{}; });
  incoming("@bob", 3300, [](auto& m) { m.notice = store::StoredNotice{}; });
  incoming("@bob", 3200, [](auto& m) { m.outgoing = true; });
  incoming("@bob", 3100, [](auto& m) { m.id = "legacy-7"; });
  const std::string last = incoming("@bob", 3000);
  // Without this check the zero after the call would prove nothing.
  ASSERT_GT(unread("@bob"), 0u);

  ASSERT_TRUE(mark_read("@bob"));
  EXPECT_EQ(unread("@bob"), 0u);
  // The hour runs from the moment of reading, not from when the message was sent 5 seconds
  // earlier.
  EXPECT_EQ(message(old).expire_at, clock.wall_ms() + 3600 * 1000);
  const auto all = rows();
  // Eight stored messages lead to just two rows: one read sync and one receipt holding three ids.
  ASSERT_EQ(all.size(), 2u);
  // The read sync tells the own devices up to the newest incoming message.
  EXPECT_EQ(all[0].to, kMe);
  EXPECT_FALSE(all[0].low);
  ASSERT_TRUE(all[0].content.has_read_sync());
  EXPECT_EQ(all[0].content.read_sync().conversation().user_id(), "@bob");
  EXPECT_EQ(all[0].content.read_sync().up_to_message_id(), raw(last));
  EXPECT_EQ(all[0].content.read_sync().up_to_ms(), clock.wall_ms() - 3000);
  // One receipt to the peer, newest first.
  EXPECT_EQ(all[1].to, "@bob");
  EXPECT_TRUE(all[1].low);
  ASSERT_TRUE(all[1].content.has_receipt());
  EXPECT_EQ(all[1].content.receipt().kind(), outbound::kReceiptRead);
  EXPECT_EQ(ids_of(all[1]), (std::vector<std::string>{raw(last), raw(mid), raw(old)}));
  // The started timer is announced before the read chat; one wake after both.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<events::MessageUpdated>(events[0]).message.message_id, old);
  EXPECT_EQ(std::get<events::ChatRead>(events[1]).chat_id, "@bob");
  EXPECT_EQ(wakes, 1);

  // A disappearing message older than the read mark arrives later: nothing is unread, yet
  // its timer starts.
  reset();
  const std::string late = incoming("@bob", 60000, [](auto& m) { m.expires_in = 30; });
  ASSERT_EQ(unread("@bob"), 0u);
  // Moves the clock past the moment of arrival, so the expiry checked below can only match if the
  // timer starts at the call.
  clock.advance(1s);
  ASSERT_TRUE(mark_read("@bob"));
  EXPECT_EQ(message(late).expire_at, clock.wall_ms() + 30000);
  // With nothing unread there is neither a receipt nor a read sync, and with nothing queued there
  // is no wake either, although an event is still raised for the started timer.
  EXPECT_TRUE(rows().empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<events::MessageUpdated>(events[0]).message.message_id, late);
  EXPECT_EQ(wakes, 0);
}

TEST_F(ReadMarksTest, WithReceiptsOffOnlyShortDisappearingMessagesGetOne) {
  ASSERT_TRUE(set_read_receipts_of(*shared, false));
  ASSERT_EQ(read_receipts_of(*shared), false);
  // Of the four messages only this one qualifies: 30 seconds counts as short, 61 does not, a
  // view-once message is left out despite its 30 seconds, and the last one has no timer at all.
  const std::string short_one = incoming("@bob", 4000, [](auto& m) { m.expires_in = 30; });
  incoming("@bob", 3000, [](auto& m) { m.expires_in = 61; });
  incoming("@bob", 2500, [](auto& m) {
    m.expires_in = 30;
    m.view_once = 1;
  });
  incoming("@bob", 2000);
  ASSERT_TRUE(mark_read("@bob"));
  const auto receipts = receipt_rows();
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(ids_of(receipts[0]), std::vector<std::string>{raw(short_one)});
  EXPECT_EQ(rows().size(), 2u);  // and the read sync
}

TEST_F(ReadMarksTest, OnlyTheNewest500GetReceipts) {
  std::vector<std::string> ids;
  // Ages fall from 600000 ms to 594010 ms in steps of 10, so a higher index is always a newer
  // message and no two share a time.
  for (int i = 0; i < 600; ++i) ids.push_back(incoming("@bob", 600000 - i * 10));
  ASSERT_TRUE(mark_read("@bob"));
  const auto receipts = receipt_rows();
  ASSERT_EQ(receipts.size(), 1u);
  std::vector<std::string> newest;
  // Indexes 599 down to 100 make exactly 500 ids, newest first. The 100 oldest messages are read
  // as well but get no receipt.
  for (int i = 599; i >= 100; --i) newest.push_back(raw(ids[static_cast<std::size_t>(i)]));
  EXPECT_EQ(ids_of(receipts[0]), newest);
}

TEST_F(ReadMarksTest, ReceiptsByChatKindAndMembership) {
  struct Case {
    const char* name;
    std::string chat;
    bool member;
    // (recipient, number of ids) of each receipt row, in order.
    std::vector<std::pair<std::string, int>> receipts;
  } cases[] = {
      {"the own chat gets none", kMe, true, {}},
      {"a member reads a group: one receipt per sender, in order of first appearance",
       kGroup, true, {{"@carol", 1}, {"@bob", 2}}},
      {"a group the account left gets none", kGroup, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    {
      // reset() leaves messages and chats alone. Both group cases use the same chat, so without
      // this the second would start from the first one's messages and read mark.
      auto db = shared->db();
      ASSERT_TRUE(db->connection().prepare("DELETE FROM messages")->run());
      ASSERT_TRUE(db->connection().prepare("DELETE FROM chats")->run());
    }
    // The expectations inside also cover the own chat: if membership were asked for it, the chat
    // id would not match and the case would fail.
    is_member = [&](store::Store&, const std::string& chat,
                    const std::string& user) -> std::expected<bool, store::StoreError> {
      EXPECT_EQ(chat, kGroup);
      EXPECT_EQ(user, kMe);
      return c.member;
    };
    // Seen from the newest, the senders are @carol, @bob, none, @bob. That gives @carol first with
    // one id and @bob second with two, while the message without a sender adds to no receipt.
    incoming(c.chat, 4000, [](auto& m) { m.sender = "@bob"; });
    incoming(c.chat, 3500);  // no sender
    incoming(c.chat, 3000, [](auto& m) { m.sender = "@bob"; });
    incoming(c.chat, 2000, [](auto& m) { m.sender = "@carol"; });
    ASSERT_TRUE(mark_read(c.chat));
    std::vector<std::pair<std::string, int>> got;
    for (const auto& r : receipt_rows())
      got.emplace_back(r.to, r.content.receipt().message_ids_size());
    EXPECT_EQ(got, c.receipts);
    // The read mark reaches the own devices in every case.
    const auto all = rows();
    ASSERT_FALSE(all.empty());
    EXPECT_TRUE(all[0].content.has_read_sync());
    EXPECT_EQ(events_of<events::ChatRead>().size(), 1u);
    EXPECT_EQ(unread(c.chat), 0u);
  }
}

TEST_F(ReadMarksTest, AStoreFailureRollsEverythingBack) {
  const std::string id = incoming("@bob", 4000, [](auto& m) { m.expires_in = 3600; });
  {
    auto db = shared->db();
    // Makes every insert into the outbox fail inside the database, so the error strikes while the
    // read mark is being handled and not when the store is opened.
    ASSERT_TRUE(db->connection()
                    .prepare("CREATE TRIGGER no_outbox BEFORE INSERT ON outbox "
                             "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                    ->run());
  }
  auto r = mark_read("@bob");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::storage);
  EXPECT_EQ(unread("@bob"), 1u);
  // The timer must be undone together with the read mark. Otherwise the message could expire while
  // its chat still shows it as unread.
  EXPECT_FALSE(message(id).expire_at);
  EXPECT_TRUE(rows().empty());
  // Listeners hear nothing about a change that was rolled back.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(wakes, 0);
  // The store is usable again afterwards.
  {
    auto db = shared->db();
    ASSERT_TRUE(db->connection().prepare("DROP TRIGGER no_outbox")->run());
  }
  // The same call now succeeds, so the failed one left no transaction open and the message was
  // still there to be read.
  ASSERT_TRUE(mark_read("@bob"));
  EXPECT_EQ(unread("@bob"), 0u);
}

TEST_F(ReadMarksTest, TypingIsThrottledAndNeverQueuedOffline) {
  shared->connected = true;
  struct Step {
    const char* name;
    std::chrono::milliseconds wait;
    bool online, typing;
    int queued;  // signals in the queue afterwards
  } steps[] = {
      {"first typing goes out", 0ms, true, true, 1},
      {"again within 4 s is held back", 3999ms, true, true, 1},
      {"4 s after the first goes out", 1ms, true, true, 2},
      {"stopped goes out", 0ms, true, false, 3},
      {"stopped again is nothing", 0ms, true, false, 3},
      {"offline typing is not queued", 0ms, false, true, 3},
      {"back online within 4 s of it: still held back", 3s, true, true, 3},
      {"after 4 s it goes out", 1s, true, true, 4},
  };
  // Waits add up over the steps. Typing is queued at 0 ms, held back at 3999 and queued at 4000;
  // the stop follows at once, unthrottled. The offline signal at 4000 is dropped, typing at 7000
  // is held back, and at 8000 it goes out. The queue is not emptied between steps, so each count
  // is a running total.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    clock.advance(s.wait);
    shared->connected = s.online;
    ASSERT_TRUE(typing("@bob", s.typing));
    EXPECT_EQ(static_cast<int>(ephemeral.items()->size()), s.queued);
  }
  std::vector<bool> said;
  for (const auto& item : *ephemeral.items()) {
    EXPECT_EQ(item.peer_user_id, "@bob");
    EXPECT_FALSE(item.sync_own_devices || item.urgent);
    auto c = proto::decode<v1::Content>(std::span<const std::uint8_t>(item.content));
    ASSERT_TRUE(c && c->has_typing());
    EXPECT_EQ(c->typing().conversation().user_id(), "@bob");
    EXPECT_FALSE(c->typing().recording_voice());
    said.push_back(c->typing().typing());
  }
  EXPECT_EQ(said, (std::vector<bool>{true, true, false, true}));
  // Typing signals live in the in-memory queue alone: they leave no outbox row and cause no wake.
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(wakes, 0);
}

TEST_F(ReadMarksTest, TypingRefusalsAndGroups) {
  shared->connected = true;
  // An empty id and the own chat are refused with the same error, unlike a group the account is
  // not in, which is passed over silently.
  for (const std::string& chat : {std::string(), kMe}) {
    auto r = typing(chat, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "invalid argument: peer_user_id");
  }
  // Not a member (no group layer): nothing, and no error.
  ASSERT_TRUE(typing(kGroup, true));
  EXPECT_TRUE(ephemeral.items()->empty());
  is_member = [](store::Store&, const std::string&,
                 const std::string&) -> std::expected<bool, store::StoreError> { return true; };
  // The stop is queued although the start before it queued nothing.
  ASSERT_TRUE(typing(kGroup, false));
  ASSERT_EQ(ephemeral.items()->size(), 1u);
  auto c =
      proto::decode<v1::Content>(std::span<const std::uint8_t>(ephemeral.items()->front().content));
  ASSERT_TRUE(c && c->has_typing());
  // The 32 hex digits after "g:" become 16 raw bytes. The length is given explicitly because the
  // first byte is zero and would otherwise end the string at once.
  EXPECT_EQ(c->typing().conversation().group_id(), std::string("\x00\x01\x02\x03\x04\x05\x06\x07"
                                                               "\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f",
                                                               16));
  EXPECT_FALSE(c->typing().typing());
  is_member = [](store::Store&, const std::string&,
                 const std::string&) -> std::expected<bool, store::StoreError> {
    return std::unexpected(store::StoreError::database("disk I/O error"));
  };
  // Steps over the 4-second throttle, so the call gets as far as the membership check and its
  // store error instead of being held back.
  clock.advance(5s);
  EXPECT_EQ(typing(kGroup, true).error().kind, MessengerErrorKind::storage);
  closed = true;
  EXPECT_EQ(typing("@bob", true).error().text(), "messenger is closed");
  // Still the one signal from before: neither the store error nor the closed messenger queued
  // anything.
  EXPECT_EQ(ephemeral.items()->size(), 1u);
}

TEST_F(ReadMarksTest, ReceiptSettingIsOffOnlyForZero) {
  EXPECT_EQ(read_receipts_of(*shared), true);  // absent
  ASSERT_TRUE(set_read_receipts_of(*shared, false));
  EXPECT_EQ(read_receipts_of(*shared), false);
  ASSERT_TRUE(set_read_receipts_of(*shared, true));
  EXPECT_EQ(read_receipts_of(*shared), true);
  // None of these turns receipts off, not even "00" or " 0", which a lenient number parser would
  // take for zero. An empty value counts as on, like an absent one.
  for (const char* stored : {"", "00", "no", "false", " 0"}) {
    {
      auto db = shared->db();
      ASSERT_TRUE(db->set_meta("read_receipts", store::testing::bytes(stored)));
    }
    EXPECT_EQ(read_receipts_of(*shared), true) << '"' << stored << '"';
  }
}

}  // namespace
}  // namespace orlind::messenger
