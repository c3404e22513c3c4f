// A group call's announcement and signals, called as the dispatcher calls them, over an open
// messenger whose engine cannot reach a service: the announcement stays in the outbox and the
// signals stay in the call-signal queue, where the tests read them back.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "api/bodies.h"
#include "content.pb.h"
#include "legacy_groups.pb.h"
#include "messenger/base/shared.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/call_signals.h"
#include "messenger/records/groups/legacy_record.h"
#include "store/store.h"
#include "store/tables.h"
#include "support/messenger_object.h"
#include "util/clock.h"
#include "util/uuid.h"

namespace orlind::ffi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The first name is this account, and store_group makes the first member the owner. The broadcast
// test relies on this order when it matches queue position i with kFour[i + 1].
constexpr const char* kMe = "@me";
const std::vector<std::string> kFour{kMe, "@a", "@b", "@c"};

// Thirty-two hex digits stand for the 16 bytes of a group id, so c has to be a hex digit for the
// chat to count as a group. The refusal table uses 'z' for the opposite.
std::string hex_chat(char c) {
  return "g:" + std::string(32, c);
}
// The parsed id is dereferenced without a check, so the chat must be a well-formed group chat, as
// hex_chat gives for a hex digit.
std::string gid_of(const std::string& chat) {
  return *messenger::groups::group_id(chat);
}

// Any length other than 16 makes an id that the calls must refuse. The fill byte is the one the
// content checks compare against.
wire::Bytes call_id(std::size_t n = 16) {
  return wire::Bytes(n, 0x5c);
}

GroupCallSignalOut signal_of(GroupCallSignalKind kind) {
  GroupCallSignalOut s;
  s.kind = kind;
  return s;
}

// Each test gets one open messenger for "@me" in a fresh temporary directory, driven by a clock
// the test moves by hand. The helpers make calls through fn::body and then read the outbox table
// and the signal queue directly, so a test sees what was stored and not only what was answered.
class GroupCallsTest : public ::testing::Test {
 protected:
  GroupCallsTest() { object_ = open_messenger("m", false); }
  ~GroupCallsTest() override {
    // The messengers go before their directory is deleted, so no store is still open in it. bot_
    // is null in tests that never open one, and resetting it is harmless. The error_code overload
    // reports a failed removal through its argument, not by an exception leaving the destructor.
    object_.reset();
    bot_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Opens a messenger in its own subdirectory, so two names give two separate stores under one
  // temporary directory. Failures abort because gtest's ASSERT macros cannot be used in a function
  // that returns a value.
  std::shared_ptr<objects::Messenger> open_messenger(const std::string& name, bool bot) {
    // Only the first call makes the directory. mkdtemp writes the final name over the six X
    // characters, so it needs the string's own mutable buffer.
    if (dir_.empty()) {
      std::string pattern = (fs::temp_directory_path() / "orlind-ffi-gcall-XXXXXX").string();
      if (::mkdtemp(pattern.data()) == nullptr) std::abort();
      dir_ = pattern;
    }
    messenger::MessengerConfig config;
    config.data_dir = dir_ / name;
    config.server_url = "ws://127.0.0.1:1/v1/ws";
    config.user_id = kMe;
    config.device_id = 1;
    config.device_token = "token";
    config.store_key = crypto::SecretBytes(std::vector<std::uint8_t>(32, 5));
    messenger::OpenOptions options;
    options.sweep_media = false;
    // Each opened messenger is handed a pointer to the fixture's clock, so one advance moves time
    // for all of them and the clock must outlive them.
    options.clock = &clock_;
    options.bot = bot;
    auto opened = messenger::Messenger::open(std::move(config), std::move(options));
    if (!opened) std::abort();
    // The shared part is fetched in a statement of its own because the next line moves the
    // messenger out of opened. Inside one argument list the order of the two would not be
    // guaranteed.
    auto shared = messenger::MessengerParts::shared(**opened);
    return std::make_shared<objects::Messenger>(shared, std::move(*opened));
  }

  messenger::Shared& shared() { return *object_->shared; }
  messenger::CallSignalQueue& calls() {
    return messenger::MessengerParts::call_signals(*object_->core);
  }

  // A group row on this device with `members` listed, the first as owner.
  void store_group(const std::string& chat, const std::vector<std::string>& members,
                   bool joining = false) {
    // The row goes to object_'s store whatever other messenger is open. Role 2 marks the owner and
    // role 0 the rest.
    v1::GroupState s;
    s.set_group_id(gid_of(chat));
    s.set_version(1);
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto* m = s.add_members();
      m->set_user_id(members[i]);
      m->set_role(i == 0 ? 2 : 0);
    }
    messenger::groups::Group g;
    g.chat = chat;
    // The state is kept twice in the group, serialized in the record and parsed beside it, and
    // both must describe the same members.
    const std::string bytes = s.SerializeAsString();
    g.record.state.assign(bytes.begin(), bytes.end());
    g.record.joining = joining;
    g.state = s;
    auto db = shared().db();
    // A failed ASSERT leaves only this helper, and the calling test goes on after recording the
    // failure.
    ASSERT_TRUE(g.save(*db).has_value());
  }

  std::expected<Unit, MessengerError> announce(const std::string& chat, wire::Bytes id,
                                               bool video = true,
                                               const std::string& fallback = "Ann started a call",
                                               std::shared_ptr<objects::Messenger> on = {}) {
    // An empty `on` selects the fixture's own messenger. Only the refusal test passes another one.
    auto c = test::call_on<fn::Messenger_announce_group_call>(on ? on : object_);
    c.a1 = chat;
    c.a2 = std::move(id);
    c.a3 = video;
    c.a4 = fallback;
    return fn::body(c);
  }
  std::expected<Unit, MessengerError> send(const std::string& chat, wire::Bytes id,
                                           std::vector<std::string> recipients,
                                           GroupCallSignalOut signal,
                                           std::shared_ptr<objects::Messenger> on = {}) {
    auto c = test::call_on<fn::Messenger_send_group_call_signal>(on ? on : object_);
    c.a1 = chat;
    c.a2 = std::move(id);
    c.a3 = std::move(recipients);
    c.a4 = std::move(signal);
    return fn::body(c);
  }

  // Walks the whole outbox one row at a time, handing each row's n back as the cursor for the next
  // query. An empty answer ends the walk, and a failed query also records a test failure.
  std::vector<store::OutboxEntry> outbox() {
    std::vector<store::OutboxEntry> out;
    auto db = shared().db();
    std::int64_t cursor = 0;
    for (;;) {
      auto row = store::outbox(*db).query(store::OutboxWalk::next_any, cursor);
      EXPECT_TRUE(row.has_value());
      if (!row || !*row) break;
      // The cursor is taken before the row is moved into the result.
      cursor = (*row)->n;
      out.push_back(std::move(**row));
    }
    return out;
  }
  // Returns a copy, so a test can look at the entries after the queue has been cleared or has
  // changed.
  std::vector<messenger::QueuedCallSignal> queued() {
    auto q = calls().signals();
    return {q->begin(), q->end()};
  }
  static v1::Content content_of(const store::Bytes& bytes) {
    v1::Content c;
    EXPECT_TRUE(c.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
    return c;
  }
  // The page is limited to 100 rows, so the count is exact only below that. A failed query counts
  // as 0 and fails the test as well.
  std::size_t messages_in(const std::string& chat) {
    auto db = shared().db();
    auto page = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 100);
    EXPECT_TRUE(page.has_value());
    return page ? page->size() : 0;
  }

  // Members are destroyed in reverse order, so the clock declared first outlives the messengers
  // that point at it.
  util::ManualClock clock_;
  fs::path dir_;
  std::shared_ptr<objects::Messenger> object_;
  std::shared_ptr<objects::Messenger> bot_;
};

// Many rows of the table break two rules at once, and the refusal they expect shows which rule is
// checked first. For a signal the order is id length, bot, chat form, own membership, then
// recipients.
TEST_F(GroupCallsTest, RefusalsComeInOrderAndLeaveOutboxAndQueueAlone) {
  const std::string group = hex_chat('a');
  store_group(group, kFour);
  // Group b is stored but its join is unfinished, group c does not list this account, and group d,
  // used below, is never stored. All three must give the same refusal.
  store_group(hex_chat('b'), kFour, /*joining=*/true);
  store_group(hex_chat('c'), {"@a", "@b"});
  // The groups above were stored only for object_, so the bot has no row for them. Its refusal for
  // a good group chat is still about bots, which puts that check ahead of the membership lookup.
  bot_ = open_messenger("bot", true);
  // A signal whose life is over: a refused call must not even prune it.
  ASSERT_TRUE(send(group, call_id(), {}, signal_of(GroupCallSignalKind::ring)));
  clock_.advance(20s);
  const auto outbox_before = outbox().size();
  // One ring to a group of four queues three entries, one for each other member.
  ASSERT_EQ(queued().size(), 3u);

  const auto ring = signal_of(GroupCallSignalKind::ring);
  struct Case {
    bool announcement;
    std::string chat;
    std::size_t id_len;
    std::vector<std::string> recipients;
    GroupCallSignalKind kind;
    bool bot;
    std::string refusal;
  } cases[] = {
      {true, "@a", 15, {}, ring.kind, false, "call_id must be 16 bytes"},
      {true, group, 17, {}, ring.kind, false, "call_id must be 16 bytes"},
      {true, "@a", 16, {}, ring.kind, false, "not a group chat"},
      {true, "g:1234", 16, {}, ring.kind, false, "not a group chat"},
      {true, "g:" + std::string(32, 'z'), 16, {}, ring.kind, false, "not a group chat"},
      {true, hex_chat('d'), 16, {}, ring.kind, false, "not a member of this group"},
      {true, hex_chat('b'), 16, {}, ring.kind, false, "not a member of this group"},
      {true, hex_chat('c'), 16, {}, ring.kind, false, "not a member of this group"},
      {false, "@a", 15, {}, ring.kind, false, "call_id must be 16 bytes"},
      {false, group, 17, {}, ring.kind, true, "call_id must be 16 bytes"},
      {false, "@a", 16, {}, ring.kind, true, "bots cannot make calls"},
      {false, group, 16, {}, ring.kind, true, "bots cannot make calls"},
      {false, "@a", 16, {}, ring.kind, false, "not a group chat"},
      {false, group + "0", 16, {}, ring.kind, false, "not a group chat"},
      {false, hex_chat('d'), 16, {}, ring.kind, false, "not a member of this group"},
      {false, hex_chat('b'), 16, {}, ring.kind, false, "not a member of this group"},
      {false, hex_chat('c'), 16, {"@a"}, ring.kind, false, "not a member of this group"},
      {false, group, 16, {kMe}, ring.kind, false, "recipient is not a member of this group"},
      {false,
       group,
       16,
       {"@a", "@z"},
       GroupCallSignalKind::offer,
       false,
       "recipient is not a member of this group"},
      {false,
       group,
       16,
       {},
       GroupCallSignalKind::offer,
       false,
       "this group call signal needs recipients"},
      {false,
       group,
       16,
       {},
       GroupCallSignalKind::answer,
       false,
       "this group call signal needs recipients"},
      {false,
       group,
       16,
       {},
       GroupCallSignalKind::ice,
       false,
       "this group call signal needs recipients"},
      {false,
       group,
       16,
       {},
       GroupCallSignalKind::media,
       false,
       "this group call signal needs recipients"},
  };
  // A row whose recipients are "@a" and "@z" must fail as a whole: queuing for "@a" before finding
  // "@z" would show up in the final count.
  for (const auto& c : cases) {
    auto on = c.bot ? bot_ : object_;
    auto r = c.announcement ? announce(c.chat, call_id(c.id_len), true, "x", on)
                            : send(c.chat, call_id(c.id_len), c.recipients, signal_of(c.kind), on);
    ASSERT_FALSE(r.has_value()) << c.refusal;
    EXPECT_EQ(r.error().kind, MessengerErrorKind::invalid) << c.refusal;
    EXPECT_EQ(r.error().message, "invalid argument: " + c.refusal) << c.chat;
  }
  EXPECT_EQ(outbox().size(), outbox_before);
  // Still three, although the clock has passed the end of their life: pruning must come after all
  // the checks.
  EXPECT_EQ(queued().size(), 3u);
}

// A row that cannot be read must not pass for a missing group, which would answer "not a member of
// this group" with kind invalid.
TEST_F(GroupCallsTest, ADamagedGroupRowIsAStorageErrorAndChangesNothing) {
  const std::string chat = hex_chat('e');
  {
    // The inner block ends this database handle's life before the calls below open their own work
    // on the store.
    auto db = shared().db();
    // The JSON stops right after a key, so decoding has to fail.
    const std::string junk = "{\"state\":";
    ASSERT_TRUE(
        store::groups(*db).set_record(chat, messenger::groups::RowBytes(junk.begin(), junk.end())));
  }
  for (bool announcement : {true, false}) {
    auto r = announcement ? announce(chat, call_id())
                          : send(chat, call_id(), {}, signal_of(GroupCallSignalKind::ring));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, MessengerErrorKind::storage);
    EXPECT_EQ(r.error().message, "stored value failed to decrypt or decode: group");
  }
  EXPECT_TRUE(outbox().empty());
  EXPECT_TRUE(queued().empty());
}

// Every argument here is bad too: "@a" is no group, the id has 3 bytes and the offer names no
// recipients. Getting closed and not invalid proves that the state of the messenger is checked
// first.
TEST_F(GroupCallsTest, AClosedMessengerRefusesBeforeLookingAtTheArguments) {
  // Only the core is closed. The handle object stays alive, so the calls still reach the function
  // bodies.
  object_->core->close();
  for (bool announcement : {true, false}) {
    auto r = announcement ? announce("@a", call_id(3))
                          : send("@a", call_id(3), {}, signal_of(GroupCallSignalKind::offer));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, MessengerErrorKind::closed);
    EXPECT_EQ(r.error().message, "messenger is closed");
  }
}

// The group is addressed as one peer, its chat id, and the row lists no recipients of its own.
// With no local message behind it, the row also has no message id.
TEST_F(GroupCallsTest, TheAnnouncementIsOneOutboxRowToTheGroupAndNoMessageHere) {
  const std::string chat = hex_chat('a');
  store_group(chat, kFour);
  ASSERT_TRUE(announce(chat, call_id(), true, "Ann started a group call"));

  const auto rows = outbox();
  ASSERT_EQ(rows.size(), 1u);
  const auto& row = rows[0];
  EXPECT_FALSE(row.message_id.has_value());
  EXPECT_FALSE(row.low);
  EXPECT_EQ(row.item.peer_user_id, chat);
  EXPECT_TRUE(row.item.recipients.empty());
  EXPECT_TRUE(row.item.own_keys.empty());
  EXPECT_FALSE(row.item.sync_own_devices);
  EXPECT_FALSE(row.item.urgent);
  EXPECT_EQ(row.item.salt.size(), 16u);

  const v1::Content c = content_of(row.item.content);
  EXPECT_EQ(c.version(), 1u);
  EXPECT_EQ(c.fallback_text(), "Ann started a group call");
  EXPECT_FALSE(c.quiet_if_unknown());
  // The conversation is named inside the chat message and not on the outer content.
  EXPECT_FALSE(c.has_conversation());
  ASSERT_TRUE(c.has_chat_message());
  const auto& m = c.chat_message();
  // The message id must be 16 raw bytes forming a version 7 UUID, made for the announcement and
  // separate from the call id.
  auto id = util::Uuid::from_bytes(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(m.message_id().data()), m.message_id().size()));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->version(), 7);
  EXPECT_EQ(m.conversation().group_id(), gid_of(chat));
  // Exact equality works because this test never advances the clock given to the messenger.
  EXPECT_EQ(m.sent_at_ms(), shared().now_ms());
  ASSERT_TRUE(m.has_group_call());
  EXPECT_EQ(m.group_call().call_id(), std::string(16, 0x5c));
  EXPECT_TRUE(m.group_call().video());
  // The caller's sentence travels only as fallback text, never as the text of the message.
  EXPECT_FALSE(m.has_text());

  EXPECT_EQ(messages_in(chat), 0u);
  EXPECT_TRUE(queued().empty());
  // A second call is a second row with its own salt.
  ASSERT_TRUE(announce(chat, call_id(), false));
  // Both announcements carry the same call id, so this also shows that rows are not merged by
  // call.
  const auto again = outbox();
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(again[0].item.salt, again[1].item.salt);
}

// These four kinds accept an empty recipient list and take it to mean everyone else in the group.
// Offer, answer, ice and media refuse it.
TEST_F(GroupCallsTest, ABroadcastGoesToEveryOtherMemberWithOneOwnCopy) {
  const std::string chat = hex_chat('a');
  store_group(chat, kFour);
  for (auto kind : {GroupCallSignalKind::ring, GroupCallSignalKind::join,
                    GroupCallSignalKind::leave, GroupCallSignalKind::decline}) {
    // Clearing first leaves only this kind's entries, so the count of three holds on each pass.
    calls().signals()->clear();
    ASSERT_TRUE(send(chat, call_id(), {}, signal_of(kind)));
    const auto q = queued();
    ASSERT_EQ(q.size(), 3u);
    std::set<store::Bytes> salts;
    for (std::size_t i = 0; i < q.size(); ++i) {
      // Entries follow the member order of the group. The account itself stands at index 0 and is
      // skipped, hence i + 1.
      EXPECT_EQ(q[i].item.peer_user_id, kFour[i + 1]);
      // Only the first entry asks for a copy to the account's own devices. If each did, those
      // devices would get the same signal three times.
      EXPECT_EQ(q[i].item.sync_own_devices, i == 0);
      EXPECT_EQ(q[i].ring, kind == GroupCallSignalKind::ring);
      EXPECT_TRUE(q[i].non_ice);
      EXPECT_TRUE(q[i].item.recipients.empty());
      EXPECT_EQ(q[i].queued_at, clock_.monotonic());
      // A broadcast leaves the peer empty in its content, while a signal with named recipients
      // fills it in.
      EXPECT_EQ(content_of(q[i].item.content).call_signal().peer_user_id(), "");
      salts.insert(q[i].item.salt);
    }
    // A set drops equal values, so three left means each entry got its own salt.
    EXPECT_EQ(salts.size(), 3u);
  }
  EXPECT_TRUE(outbox().empty());
}

// With nobody else to carry the own-device copy, a single entry addressed to the account itself
// takes its place.
TEST_F(GroupCallsTest, ABroadcastInAGroupOfOneGoesToTheOwnDevicesOnly) {
  const std::string chat = hex_chat('a');
  store_group(chat, {kMe});
  ASSERT_TRUE(send(chat, call_id(), {}, signal_of(GroupCallSignalKind::ring)));
  const auto q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].item.peer_user_id, kMe);
  EXPECT_TRUE(q[0].item.sync_own_devices);
  EXPECT_EQ(content_of(q[0].item.content).call_signal().peer_user_id(), "");
  // A targeted signal has nobody to go to.
  auto r = send(chat, call_id(), {"@a"}, signal_of(GroupCallSignalKind::offer));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "invalid argument: recipient is not a member of this group");
}

// Only neighbours are compared: a, a, b becomes a, b, but a, b, a stays at three entries. The list
// is neither sorted nor searched for earlier repeats, so the caller's order is kept.
TEST_F(GroupCallsTest, OnlyRepeatsNextToEachOtherMerge) {
  const std::string chat = hex_chat('a');
  store_group(chat, kFour);
  struct Case {
    std::vector<std::string> recipients, targets;
  } cases[] = {
      {{"@a", "@a", "@b"}, {"@a", "@b"}},
      {{"@a", "@b", "@a"}, {"@a", "@b", "@a"}},
      {{"@c"}, {"@c"}},
  };
  for (const auto& c : cases) {
    calls().signals()->clear();
    ASSERT_TRUE(send(chat, call_id(), c.recipients, signal_of(GroupCallSignalKind::media)));
    std::vector<std::string> got, peers;
    for (const auto& s : queued()) {
      got.push_back(s.item.peer_user_id);
      // The content names its own target, so entries of one call differ in content as well as in
      // address.
      peers.push_back(content_of(s.item.content).call_signal().peer_user_id());
      EXPECT_FALSE(s.item.sync_own_devices);
    }
    EXPECT_EQ(got, c.targets);
    EXPECT_EQ(peers, c.targets);
  }
}

// Every field is filled in for every kind, so a field that belongs to another kind would show up
// if it were copied across.
TEST_F(GroupCallsTest, EachKindIsSentWithOnlyItsOwnFields) {
  const std::string chat = hex_chat('a');
  store_group(chat, kFour);
  GroupCallSignalOut full;
  full.sdp = "v=0";
  full.ice_restart = true;
  full.candidates = {"candidate:1", "candidate:2"};
  full.video = true;
  full.participants = {{"@a", 3}, {"@b", 4}};
  full.to_device_id = 9;
  // The loop needs the kinds to run without gaps from 0 and media to be the last. A kind added
  // after media would need a new bound here and a case in the switch below.
  for (int k = 0; k <= static_cast<int>(GroupCallSignalKind::media); ++k) {
    const auto kind = static_cast<GroupCallSignalKind>(k);
    GroupCallSignalOut s = full;
    s.kind = kind;
    calls().signals()->clear();
    // Naming a recipient is allowed for every kind, including those that can broadcast.
    ASSERT_TRUE(send(chat, call_id(), {"@b"}, s));
    const auto q = queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].ring, kind == GroupCallSignalKind::ring) << k;
    // Ice is the one kind with this flag off, and ring the one kind with the ring flag on.
    EXPECT_EQ(q[0].non_ice, kind != GroupCallSignalKind::ice) << k;
    // Signals are urgent, while the announcement's outbox row is not.
    EXPECT_TRUE(q[0].item.urgent);
    const v1::Content c = content_of(q[0].item.content);
    EXPECT_EQ(c.version(), 1u);
    EXPECT_TRUE(c.fallback_text().empty());
    EXPECT_FALSE(c.has_conversation());
    ASSERT_TRUE(c.has_call_signal()) << k;
    const auto& cs = c.call_signal();
    EXPECT_EQ(cs.call_id(), std::string(16, 0x5c));
    EXPECT_EQ(cs.peer_user_id(), "@b");
    ASSERT_TRUE(cs.has_group_call()) << k;
    const auto& g = cs.group_call();
    EXPECT_EQ(g.group_id(), gid_of(chat));
    EXPECT_EQ(g.to_device_id(), 9u);
    switch (kind) {
      case GroupCallSignalKind::ring:
        ASSERT_TRUE(g.has_ring());
        EXPECT_TRUE(g.ring().video());
        break;
      case GroupCallSignalKind::join:
        ASSERT_TRUE(g.has_join());
        EXPECT_TRUE(g.join().video());
        ASSERT_EQ(g.join().participants_size(), 2);
        EXPECT_EQ(g.join().participants(1).user_id(), "@b");
        EXPECT_EQ(g.join().participants(1).device_id(), 4u);
        break;
      case GroupCallSignalKind::leave:
        ASSERT_TRUE(g.has_leave());
        // The message is present but takes zero bytes, so none of the filled fields leaked into
        // it. Decline is checked the same way.
        EXPECT_EQ(g.leave().ByteSizeLong(), 0u);
        break;
      case GroupCallSignalKind::decline:
        ASSERT_TRUE(g.has_decline());
        EXPECT_EQ(g.decline().ByteSizeLong(), 0u);
        break;
      case GroupCallSignalKind::offer:
        ASSERT_TRUE(g.has_offer());
        EXPECT_EQ(g.offer().sdp(), "v=0");
        EXPECT_TRUE(g.offer().video());
        EXPECT_TRUE(g.offer().ice_restart());
        EXPECT_FALSE(g.offer().has_card());
        break;
      case GroupCallSignalKind::answer:
        ASSERT_TRUE(g.has_answer());
        EXPECT_EQ(g.answer().sdp(), "v=0");
        EXPECT_TRUE(g.answer().video());
        EXPECT_TRUE(g.answer().video_capable());
        break;
      case GroupCallSignalKind::ice:
        // Both candidates must arrive, in the caller's order, in a single signal.
        ASSERT_TRUE(g.has_ice());
        EXPECT_EQ(
            std::vector<std::string>(g.ice().candidates().begin(), g.ice().candidates().end()),
            full.candidates);
        break;
      case GroupCallSignalKind::media:
        ASSERT_TRUE(g.has_media());
        EXPECT_TRUE(g.media().video());
        break;
    }
  }
  // An answer carries video_capable even when the sender's camera is off; decline and leave
  // keep their own field numbers on the wire.
  GroupCallSignalOut answer = signal_of(GroupCallSignalKind::answer);
  // The loop's last entry is removed so that queued()[0] is the answer sent next.
  calls().signals()->clear();
  ASSERT_TRUE(send(chat, call_id(), {"@a"}, answer));
  EXPECT_TRUE(
      content_of(queued()[0].item.content).call_signal().group_call().answer().video_capable());
  // A protobuf tag is the field number shifted left by three plus the wire type, which is 2 for a
  // nested message. Field 13 gives 106 and field 12 gives 98, each in one byte, so the first byte
  // is enough to tell them apart.
  v1::GroupCall probe;
  probe.mutable_decline();
  EXPECT_EQ(static_cast<unsigned char>(probe.SerializeAsString()[0]), (13u << 3) | 2u);
  probe.mutable_leave();
  EXPECT_EQ(static_cast<unsigned char>(probe.SerializeAsString()[0]), (12u << 3) | 2u);
}

// Media to "@a" is queued at 0 s, to "@b" at 10 s and to "@c" at 15 s. A signal is dropped as soon
// as its age reaches 15 s, so queuing the third removes the first, and the other two stay in
// order.
TEST_F(GroupCallsTest, ExpiredSignalsArePrunedWhenTheNextCallQueues) {
  const std::string chat = hex_chat('a');
  store_group(chat, kFour);
  ASSERT_TRUE(send(chat, call_id(), {"@a"}, signal_of(GroupCallSignalKind::media)));
  clock_.advance(10s);
  ASSERT_TRUE(send(chat, call_id(), {"@b"}, signal_of(GroupCallSignalKind::media)));
  clock_.advance(5s);  // the first one's deadline is now
  ASSERT_TRUE(send(chat, call_id(), {"@c"}, signal_of(GroupCallSignalKind::media)));
  std::vector<std::string> left;
  for (const auto& s : queued()) left.push_back(s.item.peer_user_id);
  EXPECT_EQ(left, (std::vector<std::string>{"@b", "@c"}));
  // The time is now 30 s, which makes "@b" 20 s old and "@c" exactly 15 s old. Both go, and an ice
  // signal triggers the pruning just as media did.
  clock_.advance(15s);
  ASSERT_TRUE(send(chat, call_id(), {"@a"}, signal_of(GroupCallSignalKind::ice)));
  ASSERT_EQ(queued().size(), 1u);
  EXPECT_EQ(queued()[0].item.peer_user_id, "@a");
}

}  // namespace
}  // namespace orlind::ffi
