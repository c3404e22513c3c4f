// The restore step over a real store, with the device layer and the outbox's resend as
// scripted ports: the paced releases of the queue, the groups that replies brought, the
// answers to restoring peers with their limits, and what is written back when something
// fails, so that no ask and no group is lost.
#include "messenger/pipelines/restore_engine/restore_step.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "backup_content.pb.h"
#include "content.pb.h"
#include "crypto/device_keys.h"
#include "crypto/ed25519.h"
#include "labels/labels.h"
#include "legacy_groups.pb.h"
#include "messenger/base/holders.h"
#include "messenger/engine_fakes.h"
#include "messenger/pipelines/devices/notice_chats.h"
#include "messenger/pipelines/devices/user_cache.h"
#include "messenger/pipelines/restore/records.h"
#include "messenger/pipelines/restore_engine/answers.h"
#include "messenger/pipelines/restore_engine/engine_step.h"
#include "messenger/records/devices/user_record.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/safety/block_list.h"
#include "profile.pb.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"

namespace orlind::messenger::restore_engine {
namespace {

using restore::Ask;
using restore::Requester;
using namespace std::chrono_literals;

// One day in milliseconds, 24 × 60 × 60 × 1000, the unit of the wall clock and of the since values
// in the asks.
constexpr std::int64_t kDay = 86'400'000;

// One outbox row with its bytes parsed back, so a test can check who gets what and in which order.
struct Queued {
  std::string peer;
  v1::Content content;
};

// Runs the step against a real store while its ports answer from the maps and flags below. A test
// fills those, calls step(), then reads back the store, the deadline and the recorded port calls.
// The in-memory state and the due mark live in the fixture, so they carry over from one step() to
// the next.
class RestoreStepTest : public messenger::test::EngineTest {
 protected:
  void SetUp() override {
    // A late fixed time keeps "start minus 30 days" well above zero unless a test picks an early
    // start itself.
    clock.set_wall_ms(1'800'000'000'000);
    shared = make_shared_state();
    const auto& pk = own_key.public_key();
    own_ed25519.assign(pk.begin(), pk.end());
    // Hands out a pointer into a std::map, which stays valid while other users are added. An
    // unknown id gets a fresh record with no devices, and an id in user_error fails before a
    // record is made.
    ports.user = [this](const std::string& id) -> std::expected<devices::UserRecord*, EngineError> {
      if (user_error.contains(id))
        return std::unexpected(EngineError(store::StoreError::corrupt("user")));
      auto& r = users[id];
      r.user_id = id;
      return &r;
    };
    // Notes the answered mark as it stood at the moment of saving. The mere presence of a key also
    // tells that the step saved this user.
    ports.save_user = [this](store::Store&,
                             const std::string& id) -> std::expected<void, EngineError> {
      saved[id] = users[id].restore_answered;
      return {};
    };
    // The call is noted before it can fail, so `refreshed` counts tries, not successes.
    ports.refresh_devices = [this](const std::string& id) -> std::expected<void, EngineError> {
      refreshed.push_back(id);
      if (auto it = refresh_error.find(id); it != refresh_error.end())
        return std::unexpected(it->second);
      // A verdict changes only when the refresh succeeds, as when a newly fetched device list
      // confirms a signer's key.
      if (auto it = after_refresh.find(id); it != after_refresh.end()) verdicts[id] = it->second;
      return {};
    };
    // The verdict is looked up by the user named as actor inside the state. Without an entry it is
    // 0, which lets the group be applied; 1 makes the step refresh that user first.
    ports.actor_key = [this](std::string_view bytes) -> std::expected<std::uint8_t, EngineError> {
      v1::GroupState s;
      s.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
      // Stands for a check that breaks, as opposed to one that gives a verdict, so the step has to
      // keep the group for later.
      if (actor_error) return std::unexpected(EngineError::protocol_error("actor"));
      return verdicts.contains(s.actor_user_id()) ? verdicts[s.actor_user_id()] : 0;
    };
    ports.resend_undelivered = [this](const std::string& id,
                                      std::int64_t since) -> std::expected<void, EngineError> {
      resent.emplace_back(id, since);
      return {};
    };
    // Signs with the real own key, so a signature made by the step can be verified against
    // own_ed25519.
    ports.sign = [this](crypto::ByteView m) { return own_key.sign(m); };
    ports.view = [](store::Store&,
                    store::StoredMessage row) -> std::expected<MessageView, store::StoreError> {
      return MessageView{row.id, row.peer, nullptr};
    };
    // Keeps just the chat ids, enough to see that a line written into a restored group was also
    // announced.
    shared->listen([this](const Event& e) {
      if (std::holds_alternative<events::MessageAdded>(e))
        added.push_back(std::get<events::MessageAdded>(e).message.chat_id);
    });
  }

  // Builds a new run for each call around the fixture's lasting state. The step reports through
  // the run and through `state` and `due`, which tests read afterwards.
  std::expected<void, EngineError> step() {
    RestoreRun run{*shared, typing, *media, kUser, kDevice, own_ed25519, state, due, ports};
    auto r = restore_step(run);
    // The run's flags start anew with each call, so they are gathered here; once true they stay
    // true for the rest of the test.
    outbox_due = outbox_due || run.outbox_due;
    stash_due = stash_due || run.stash_replay_due;
    return r;
  }

  // ---- records ----
  void start(Requester s) {
    auto db = shared->db();
    ASSERT_TRUE(restore::save(*db, s));
  }
  // A missing or unreadable record fails the test but still gives an empty Requester, so the
  // checks that follow don't dereference nothing.
  Requester requester() {
    auto db = shared->db();
    auto s = restore::load(*db);
    EXPECT_TRUE(s && *s);
    return s && *s ? **s : Requester{};
  }
  void ask(std::vector<Ask> asks) {
    auto db = shared->db();
    ASSERT_TRUE(restore::save_json(*db, asks));
  }
  // Gives the askers in stored order, since the order of what is written back is part of what is
  // tested. No stored list counts as empty, while a failed load fails the test.
  std::vector<std::string> asks_left() {
    auto db = shared->db();
    auto l = restore::load_json(*db);
    EXPECT_TRUE(l);
    std::vector<std::string> out;
    if (l && *l)
      for (const auto& a : **l) out.push_back(a.user);
    return out;
  }
  // The stored text unparsed, for checking that a pass left a record exactly as it was; a missing
  // key gives an empty string.
  std::string raw(std::string_view key) {
    auto db = shared->db();
    auto v = db->meta(key);
    return v && *v ? store::testing::text_of(**v) : std::string();
  }
  // Parses the rows in the order the store lists them; several tests rely on the position of a
  // message, not just on its presence.
  std::vector<Queued> outbox() {
    auto db = shared->db();
    std::vector<Queued> out;
    for (auto& row : store::testing::outbox_rows(*db)) {
      Queued q{row.item.peer_user_id, {}};
      EXPECT_TRUE(q.content.ParseFromArray(row.item.content.data(),
                                           static_cast<int>(row.item.content.size())));
      out.push_back(std::move(q));
    }
    return out;
  }
  void clear_outbox() {
    auto db = shared->db();
    for (auto& row : store::testing::outbox_rows(*db))
      ASSERT_TRUE(store::outbox(*db).remove(row.n));
  }
  // Stores the own profile in the serialized form the step reads. Tests that skip this call run as
  // an account without a profile.
  void set_profile(std::string name) {
    v1::ProfileUpdate p;
    p.set_display_name(std::move(name));
    p.set_updated_at_ms(5);
    const std::string b = p.SerializeAsString();
    auto db = shared->db();
    ASSERT_TRUE(db->set_meta("my_profile",
                             std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size())));
  }
  void block(const std::string& user) {
    auto db = shared->db();
    ASSERT_TRUE(safety::apply_sync(*db, user, true, 1));
  }
  // Inserts an ordinary message by default. With `notice` or `call` the row is a system line or a
  // call record, which does not count as having chatted with the peer.
  void message(const std::string& chat, const std::string& id, bool notice = false,
               bool call = false) {
    auto m = store::testing::message(id, chat, 100);
    if (notice) m.notice = store::StoredNotice{5, chat, 0, 0, {}};
    if (call) m.call = store::CallRecord{};
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  // A peer whose refreshed list holds `device`, replaced once and not answered yet.
  void peer(const std::string& id, std::uint32_t device = 2, bool settled = true) {
    auto& r = users[id];
    r.user_id = id;
    devices::DeviceRecord d;
    d.device_id = device;
    // An unsettled device is on the list but its ask is not answered.
    d.settled = settled;
    r.devices = {d};
    // The answered mark starts at 0, so replacement 1 is still open. Answering raises the mark to
    // 1, and a further ask for the same replacement then gets nothing.
    r.replaced = 1;
  }

  // ---- groups ----
  v1::GroupState group_state(char id, const std::string& actor, std::vector<std::string> members,
                             std::uint32_t actor_device = 1,
                             std::string actor_key = std::string(32, 'k')) {
    v1::GroupState s;
    // The id is one character repeated 16 times, so groups made with different characters never
    // collide.
    s.set_group_id(std::string(16, id));
    s.set_version(1);
    s.set_name("crew");
    s.set_actor_user_id(actor);
    s.set_actor_device_id(actor_device);
    s.set_actor_ed25519(std::move(actor_key));
    for (std::size_t i = 0; i < members.size(); ++i) {
      auto* m = s.add_members();
      m->set_user_id(members[i]);
      // The first member listed gets role 2 and the others 0, so callers put the group's creator
      // first.
      m->set_role(i == 0 ? 2 : 0);
    }
    return s;
  }
  // Stores a group row as this device keeps it; gives its chat.
  std::string keep_group(const v1::GroupState& s, std::string signature = std::string(64, 's'),
                         bool joining = false) {
    // The signature is stored as given and not checked here, which lets tests keep broken or
    // made-up signatures.
    const std::string bytes = s.SerializeAsString();
    groups::GroupRecord record;
    record.state.assign(bytes.begin(), bytes.end());
    record.signature.assign(signature.begin(), signature.end());
    record.joining = joining;
    const std::string chat = groups::chat_id(s.group_id());
    const std::string row = record.to_json();
    auto db = shared->db();
    EXPECT_TRUE(store::chats(*db).ensure(chat));
    EXPECT_TRUE(store::groups(*db).set_record(
        chat, std::span(reinterpret_cast<const std::uint8_t*>(row.data()), row.size())));
    return chat;
  }
  // Builds the bytes a peer would return for a group: the state together with a signature over the
  // label followed by that state.
  std::vector<std::uint8_t> signed_update(const v1::GroupState& s, crypto::Ed25519KeyPair& key) {
    v1::GroupInfoUpdate u;
    u.set_group_id(s.group_id());
    u.set_signed_state(s.SerializeAsString());
    // The message is built from the very bytes put into the update, not from a second
    // serialization, because a signature holds only for identical bytes.
    const std::string msg = std::string(labels::legacy_group_state_label) + u.signed_state();
    auto sig =
        key.sign(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(msg.data()), msg.size()));
    u.set_signature(std::string(sig.begin(), sig.end()));
    const std::string b = u.SerializeAsString();
    return {b.begin(), b.end()};
  }
  // Looks for the notice of kind 5 that the step writes into a group it brought back, among at
  // most 50 messages of the chat.
  bool restored_in(const std::string& chat) {
    auto db = shared->db();
    auto page = store::messages(*db).page(chat, store::SubFilter::any(), std::nullopt, 50);
    EXPECT_TRUE(page);
    for (const auto& m : page.value())
      if (m.notice && m.notice->kind == 5) return true;
    return false;
  }
  // True only when the row exists and also loads as a group; a damaged row counts as not stored.
  bool group_stored(const v1::GroupState& s) {
    auto db = shared->db();
    auto g = groups::Group::load(*db, groups::chat_id(s.group_id()));
    return g && *g;
  }

  crypto::Ed25519KeyPair own_key = crypto::Ed25519KeyPair::generate();
  std::vector<std::uint8_t> own_ed25519;
  // What the step remembers between passes: the deadline, the signers already refreshed and the
  // asks already answered. Clearing it stands for a restart, as the store is kept.
  RestoreState state;
  Typing typing;
  // Set at first so that the first step() runs without a deadline; later passes need it set again
  // or the deadline reached.
  bool due = true;
  bool outbox_due = false, stash_due = false;
  RestorePorts ports;
  std::map<std::string, devices::UserRecord> users;
  // Users whose record cannot be read, to make the handling of an ask fail in the store.
  std::set<std::string> user_error;
  std::map<std::string, std::uint32_t> saved;
  std::map<std::string, EngineError> refresh_error;
  // Verdicts per actor now, and those that replace them once that user's refresh succeeds.
  std::map<std::string, std::uint8_t> verdicts, after_refresh;
  bool actor_error = false;
  std::vector<std::string> refreshed;
  // Each resend with the since value handed over, in call order.
  std::vector<std::pair<std::string, std::int64_t>> resent;
  std::vector<std::string> added;
};

// Pads to two digits so that text order equals number order: numbered("u", 3) gives u00, u01, u02.
std::vector<std::string> numbered(const std::string& prefix, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
  return out;
}

// ---- the gate ----

TEST_F(RestoreStepTest, AnIdlePassReadsNothingAndABotAccountChangesNothing) {
  // Records that cannot be read fail every phase that reads them: an idle pass succeeds.
  {
    auto db = shared->db();
    const std::string junk = "{not json";
    ASSERT_TRUE(
        db->set_meta(restore::kStateKey,
                     std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size())));
  }
  // Neither due nor given a deadline, so success here shows that the damaged record was not
  // touched.
  due = false;
  EXPECT_TRUE(step());
  // A deadline that is set but not reached must not run the step either.
  state.at = clock.monotonic() + 1s;
  EXPECT_TRUE(step());
  // Moves exactly onto the deadline: reaching it counts as passed.
  clock.advance(1s);
  EXPECT_FALSE(step()) << "the deadline passed: the step runs and meets the damaged record";
  // The deadline is used up even though the step failed, so a stale one does not remain behind.
  EXPECT_FALSE(state.at);

  // A bot account leaves everything as it is, the due mark included.
  MessengerConfig config;
  config.user_id = kUser;
  auto bot = test_support::context(std::move(config), store::testing::open_ok(dir.file("bot.db")),
                                   {.clock = &clock, .bot = true});
  {
    auto db = bot->db();
    // A queue that an ordinary account would release at once, so an empty outbox below is down to
    // the bot account alone.
    ASSERT_TRUE(restore::save(*db, Requester{.started_ms = 1, .asked = {"a"}, .queue = {"a"}}));
  }
  due = true;
  // Built by hand because step() would run on the fixture's own context instead of the bot's.
  RestoreRun run{*bot, typing, *media, kUser, kDevice, own_ed25519, state, due, ports};
  EXPECT_TRUE(restore_step(run));
  EXPECT_TRUE(due);
  auto db = bot->db();
  EXPECT_TRUE(store::testing::outbox_rows(*db).empty());
}

// ---- releasing the queue ----

TEST_F(RestoreStepTest, TheQueueIsReleasedTwentyAtATimeAtLeastAPauseApart) {
  set_profile("me");
  auto users25 = numbered("u", 25);
  // Started a day ago, so the since value to expect is 31 days before now: 1,797,321,600,000.
  const std::int64_t started = clock.wall_ms() - kDay;
  start(Requester{.started_ms = started, .asked = users25, .queue = users25});
  ASSERT_TRUE(step());
  auto sent = outbox();
  // Twenty users with two messages each, the profile and then the ask.
  ASSERT_EQ(sent.size(), 40u);
  // Rows come in pairs, so row i and row i + 1 both belong to user i / 2; the profile has to go
  // before the ask.
  for (std::size_t i = 0; i < 40; i += 2) {
    EXPECT_EQ(sent[i].peer, users25[i / 2]);
    EXPECT_EQ(sent[i].content.profile_update().display_name(), "me");
    EXPECT_EQ(sent[i + 1].peer, users25[i / 2]);
    EXPECT_EQ(sent[i + 1].content.restore_request().since_ms(), started - 30 * kDay);
  }
  EXPECT_TRUE(outbox_due);
  // Only the users already asked leave the queue; the last five keep their order.
  EXPECT_EQ(requester().queue, std::vector<std::string>(users25.begin() + 20, users25.end()));
  EXPECT_EQ(requester().last_release_ms, clock.wall_ms());
  ASSERT_TRUE(state.at);
  EXPECT_EQ(*state.at, clock.monotonic() + 60s);

  // Woken 10 s later: nothing released or written; the deadline counts from now.
  const std::string before = raw(restore::kStateKey);
  clock.advance(10s);
  due = true;
  ASSERT_TRUE(step());
  EXPECT_EQ(raw(restore::kStateKey), before);
  EXPECT_EQ(outbox().size(), 40u);
  ASSERT_TRUE(state.at);
  // 70 s after the release at the start, but 60 s after the early wake-up.
  EXPECT_EQ(*state.at, clock.monotonic() + 60s);

  // Not due and before the deadline, nothing runs; once it passes the last five go and no
  // deadline is left.
  clock.advance(50s);
  ASSERT_TRUE(step());
  EXPECT_EQ(outbox().size(), 40u);
  clock.advance(10s);
  ASSERT_TRUE(step());
  // The 40 rows from before plus five users with two rows each.
  EXPECT_EQ(outbox().size(), 50u);
  EXPECT_TRUE(requester().queue.empty());
  EXPECT_FALSE(state.at);
  // `asked` keeps everyone after the queue has drained; it is the record of who was asked, not of
  // who is still waiting.
  EXPECT_EQ(requester().asked, users25);
}

TEST_F(RestoreStepTest, BlockedUsersAreSkippedUncountedAndWithoutAProfileOnlyTheAskGoes) {
  // With two of the 22 blocked exactly twenty remain, so a single release must empty the queue.
  // Counting the blocked ones would leave u20 and u21 behind.
  auto queue = numbered("u", 22);
  block("u00");
  block("u05");
  start(Requester{.started_ms = 10 * kDay, .asked = queue, .queue = queue});  // early: since 0
  ASSERT_TRUE(step());
  auto sent = outbox();
  ASSERT_EQ(sent.size(), 20u);  // no profile, no stub on a fresh account
  std::set<std::string> peers;
  for (const auto& q : sent) {
    EXPECT_TRUE(q.content.has_restore_request());
    // The start is day 10 and the reach 30 days, which would give day -20; the value stops at 0.
    EXPECT_EQ(q.content.restore_request().since_ms(), 0);
    peers.insert(q.peer);
  }
  EXPECT_FALSE(peers.contains("u00"));
  EXPECT_FALSE(peers.contains("u05"));
  EXPECT_TRUE(peers.contains("u21")) << "blocked users do not count towards the twenty";
  EXPECT_TRUE(requester().queue.empty());

  // A release of blocked users only still counts as a release.
  start(Requester{.started_ms = 1, .asked = {"u00"}, .queue = {"u00"}});
  due = true;
  ASSERT_TRUE(step());
  // Still the twenty rows from before: the blocked user got nothing.
  EXPECT_EQ(outbox().size(), 20u);
  EXPECT_EQ(requester().last_release_ms, clock.wall_ms());
}

// ---- returned groups ----

TEST_F(RestoreStepTest, ReturnedGroupsAreAppliedWrittenIntoAndTheirMembersNoted) {
  auto signer = crypto::Ed25519KeyPair::generate();
  const auto& spk = signer.public_key();
  const std::string skey(spk.begin(), spk.end());
  // Two groups by the same signer, one with the own user in it and one without.
  const auto mine = group_state('a', "o", {"o", kUser, "m1", "m2"}, 1, skey);
  const auto other = group_state('b', "o", {"o", "x"}, 1, skey);
  v1::GroupInfoUpdate no_state;
  // Bytes that do not parse as a group state, inside an update that itself parses.
  no_state.set_signed_state("\xff\xff");
  const std::string no_state_bytes = no_state.SerializeAsString();
  // Four entries: bytes that are no update at all, an update with an unreadable state, and the two
  // properly signed groups. The bad ones come first, so they must not hold up those behind them.
  start(Requester{.started_ms = clock.wall_ms(),
                  .asked = {"o"},
                  .groups = {{"o", {0xff, 0x01}},
                             {"o", {no_state_bytes.begin(), no_state_bytes.end()}},
                             {"o", signed_update(mine, signer)},
                             {"o", signed_update(other, signer)}}});
  ASSERT_TRUE(step());
  // Unreadable entries are dropped too, not put back, as they would fail again on each pass.
  EXPECT_TRUE(requester().groups.empty());
  EXPECT_TRUE(group_stored(mine));
  const std::string chat = groups::chat_id(mine.group_id());
  EXPECT_TRUE(restored_in(chat));
  EXPECT_NE(std::find(added.begin(), added.end(), chat), added.end());
  EXPECT_FALSE(restored_in(groups::chat_id(other.group_id())))
      << "a group without the own user gets no line and notes nobody";
  // Of o, the own user, m1 and m2 only the last two are new: o was asked already, and the own user
  // is never asked.
  EXPECT_EQ(requester().queue, (std::vector<std::string>{"m1", "m2"}));
  // Counts the users queued because of a group, here m1 and m2.
  EXPECT_EQ(requester().group_asks, 2u);
  EXPECT_TRUE(due) << "noted members are asked on the next pass";
  EXPECT_TRUE(stash_due);
  // Members known by id only are asked for their profiles.
  std::set<std::string> asked_profiles;
  for (const auto& q : outbox())
    if (q.content.has_profile_request()) asked_profiles.insert(q.peer);
  EXPECT_TRUE(asked_profiles.contains("m1"));
}

TEST_F(RestoreStepTest, AnUnconfirmedSignerIsRefreshedOnceAndRetryAfterPutsTheRestBack) {
  auto signer = crypto::Ed25519KeyPair::generate();
  const auto& spk = signer.public_key();
  const std::string skey(spk.begin(), spk.end());
  const auto g1 = group_state('a', "s", {"s", kUser}, 1, skey);
  const auto g2 = group_state('b', "s", {"s", kUser}, 1, skey);
  const auto g3 = group_state('c', "t", {"t", kUser}, 1, skey);
  const auto g4 = group_state('d', "s", {"s", kUser}, 1, skey);
  // Both signers start unconfirmed. A refresh would confirm either of them, but the one for t is
  // refused with a delay of 30 s.
  verdicts["s"] = 1;
  verdicts["t"] = 1;
  after_refresh["s"] = 0;
  after_refresh["t"] = 0;
  refresh_error.emplace("t", EngineError::retry(30s));
  ask({Ask{"p", 2, 0}});
  peer("p");
  message("p", "m-1");
  // The order matters: s, s, t, s. The third entry stops the work on groups, so the fourth is held
  // back although its signer is confirmed by then.
  start(Requester{.started_ms = clock.wall_ms(),
                  .asked = {"s"},
                  .groups = {{"s", signed_update(g1, signer)},
                             {"s", signed_update(g2, signer)},
                             {"t", signed_update(g3, signer)},
                             {"s", signed_update(g4, signer)}}});
  ASSERT_TRUE(step());
  EXPECT_EQ(refreshed, (std::vector<std::string>{"s", "t", "p"}))
      << "one refresh for the two groups of s; the asks are answered all the same";
  // t is missing because its refresh failed; were it noted here, its group could not get another
  // refresh later.
  EXPECT_EQ(state.synced_actors, std::set<std::string>{"s"});
  ASSERT_TRUE(state.at);
  EXPECT_LE(*state.at, clock.monotonic() + 30s);
  const auto back = requester().groups;
  ASSERT_EQ(back.size(), 2u) << "t's group and the one after it go back, in order";
  EXPECT_EQ(back[0].first, "t");
  // The entry comes back byte for byte, so its signature still holds on the next try.
  EXPECT_EQ(back[1].second, signed_update(g4, signer));
  EXPECT_TRUE(asks_left().empty());
  EXPECT_FALSE(outbox().empty());

  // The next run refreshes t, and s is never refreshed again.
  refresh_error.clear();
  refreshed.clear();
  due = true;
  ASSERT_TRUE(step());
  // The second group of s needs no refresh now, as s is already among the synced actors.
  EXPECT_EQ(refreshed, std::vector<std::string>{"t"});
  EXPECT_TRUE(group_stored(g3));
  EXPECT_TRUE(group_stored(g4));
  EXPECT_TRUE(requester().groups.empty());
}

TEST_F(RestoreStepTest, AGroupThatFailsToApplyGoesBackWithTheRest) {
  auto signer = crypto::Ed25519KeyPair::generate();
  const auto g1 = group_state('a', "s", {"s", kUser});
  const auto g2 = group_state('b', "s", {"s", kUser});
  start(Requester{.started_ms = clock.wall_ms(),
                  .groups = {{"s", signed_update(g1, signer)}, {"s", signed_update(g2, signer)}}});
  // The check of the signer's key fails outright, which ends the step with an error rather than
  // with a delay.
  actor_error = true;
  EXPECT_FALSE(step());
  // The failing group and the one never tried are both kept.
  EXPECT_EQ(requester().groups.size(), 2u);
  actor_error = false;
  due = true;
  ASSERT_TRUE(step());
  EXPECT_TRUE(requester().groups.empty());
}

TEST_F(RestoreStepTest, ReturnGroupsPutsEntriesInFrontAndKeepsSixtyFour) {
  std::vector<restore::ReturnedGroup> held;
  // One below the limit of 64, so two returned entries push the list one over.
  for (int i = 0; i < 63; ++i)
    held.emplace_back("h" + std::to_string(i), std::vector<std::uint8_t>{});
  start(Requester{.started_ms = 1, .groups = held});
  std::vector<restore::TakenGroup> back;
  v1::GroupInfoUpdate u;
  u.set_group_id("x");
  back.emplace_back("r1", u);
  back.emplace_back("r2", u);
  {
    auto db = shared->db();
    ASSERT_TRUE(restore::return_groups(*db, back));
  }
  const auto groups = requester().groups;
  ASSERT_EQ(groups.size(), 64u);
  EXPECT_EQ(groups[0].first, "r1");
  EXPECT_EQ(groups[1].first, "r2");
  // r1 and r2 take places 0 and 1, h0 to h61 fill 2 to 63, and h62 is cut off the end.
  EXPECT_EQ(groups[63].first, "h61") << "the oldest held entries fall off";
}

// ---- answering asks ----

TEST_F(RestoreStepTest, AnAskIsAnsweredWithProfileChatPeerProfileAndSharedGroupsThenResends) {
  set_profile("me");
  peer("p");
  message("p", "m-1");
  {
    auto db = shared->db();
    ASSERT_TRUE(store::contacts(*db).set_profile("p", "Pat", std::nullopt, 7));
  }
  // A state this device signed whose stored signature is broken, one signed by another.
  const auto own_state = group_state('a', kUser, {kUser, "p"}, kDevice,
                                     std::string(own_ed25519.begin(), own_ed25519.end()));
  // Signed by this device according to the state, but the stored signature is 64 times x. The step
  // can sign such a state again because it holds the key.
  keep_group(own_state, std::string(64, 'x'));
  keep_group(group_state('b', "o", {"o", kUser, "p"}), std::string(64, 'o'));
  keep_group(group_state('c', "o", {"o", kUser, "p"}), std::string(64, 'j'), true);  // joining
  keep_group(group_state('d', "o", {"o", kUser}));                                   // p not in it
  // The since value 12345 must reach the resend unchanged.
  ask({Ask{"p", 2, 12345}});
  ASSERT_TRUE(step());

  const auto sent = outbox();
  // One reply with the chat flag and the own profile, one with the asker's profile, and one for
  // each of groups a and b. The group still being joined and the one without p are left out.
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& q : sent) EXPECT_EQ(q.peer, "p");
  EXPECT_TRUE(sent[0].content.restore_reply().has_chat());
  EXPECT_EQ(sent[0].content.restore_reply().profile().display_name(), "me");
  EXPECT_EQ(sent[1].content.restore_reply().your_profile().display_name(), "Pat");
  EXPECT_FALSE(sent[1].content.restore_reply().has_chat());
  // Collected by group id, as the order of the two group replies is not fixed here.
  std::map<std::string, std::string> signatures;
  for (std::size_t i = 2; i < 4; ++i) {
    const auto& g = sent[i].content.restore_reply().group();
    signatures[g.group_id()] = g.signature();
  }
  ASSERT_EQ(signatures.size(), 2u);
  const std::string own_bytes = own_state.SerializeAsString();
  const std::string msg = std::string(labels::legacy_group_state_label) + own_bytes;
  EXPECT_TRUE(crypto::verify_ed25519(own_ed25519, crypto::bytes_of(msg),
                                     crypto::bytes_of(signatures[std::string(16, 'a')])))
      << "a broken own signature is made afresh";
  EXPECT_EQ(signatures[std::string(16, 'b')], std::string(64, 'o'))
      << "others' signatures go as stored";

  // The mark now equals the replacement count of 1, which closes this replacement.
  EXPECT_EQ(users["p"].restore_answered, 1u);
  EXPECT_EQ(saved["p"], 1u);
  EXPECT_EQ(resent, (std::vector<std::pair<std::string, std::int64_t>>{{"p", 12345}}));
  EXPECT_TRUE(outbox_due);
  EXPECT_TRUE(asks_left().empty());

  // The same device asking again in this engine's life, or for the same replacement after a
  // restart, gets nothing.
  clear_outbox();
  // Stopped by the in-memory set of answered asks, which still holds p with device 2.
  ask({Ask{"p", 2, 0}});
  due = true;
  ASSERT_TRUE(step());
  // Emptying the set stands for a restart; now only the mark on the user record stops the ask.
  state.answered_asks.clear();
  ask({Ask{"p", 2, 0}});
  due = true;
  ASSERT_TRUE(step());
  EXPECT_TRUE(outbox().empty());
  EXPECT_EQ(resent.size(), 1u);
}

TEST_F(RestoreStepTest, AsksThatMayNotBeAnsweredAreDroppedWithoutAReply) {
  // `raises_mark` tells how far the checks got: true when the asker was accepted as having a
  // replaced, settled device and was only then denied a reply.
  struct Case {
    const char* what;
    std::function<void()> setup;
    Ask ask;
    bool raises_mark;
  };
  const std::vector<Case> cases = {
      {"the own user", [] {}, Ask{kUser, 9, 0}, false},
      {"a device the list does not hold",
       [this] {
         peer("p", 7);
         message("p", "m");
       },
       Ask{"p", 2, 0}, false},
      {"an unsettled device",
       [this] {
         peer("p", 2, false);
         message("p", "m");
       },
       Ask{"p", 2, 0}, false},
      {"a list never replaced",
       [this] {
         peer("p");
         // The device is listed and settled, but with no replacement there is nothing to restore.
         users["p"].replaced = 0;
         message("p", "m");
       },
       Ask{"p", 2, 0}, false},
      {"refused as blocked by the service",
       [this] {
         peer("p");
         message("p", "m");
         // This refusal drops the ask for good, unlike a retry delay, which would write it back.
         refresh_error.emplace("p", EngineError::of(EngineErrorKind::blocked));
       },
       Ask{"p", 2, 0}, false},
      {"a blocked asker",
       [this] {
         peer("p");
         message("p", "m");
         block("p");
       },
       Ask{"p", 2, 0}, true},
      {"a stranger: only lines and calls in the chat, no shared group",
       [this] {
         // The chat exists, but neither row is a message between the two, so the asker counts as a
         // stranger.
         peer("p");
         message("p", "n", true);
         message("p", "c", false, true);
       },
       Ask{"p", 2, 0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh profile folder per case.
    users.clear();
    saved.clear();
    refresh_error.clear();
    state = {};
    MessengerConfig config;
    config.user_id = kUser;
    config.device_id = kDevice;
    shared = test_support::context(std::move(config),
                                   store::testing::open_ok(dir.file(std::string(c.what) + ".db")),
                                   {.clock = &clock});
    // Has to follow the new context, because the helpers write through `shared` at the time they
    // are called.
    c.setup();
    ask({c.ask});
    due = true;
    ASSERT_TRUE(step());
    EXPECT_TRUE(outbox().empty());
    // This list is not cleared between cases, so it shows that none so far led to a resend.
    EXPECT_TRUE(resent.empty());
    EXPECT_TRUE(asks_left().empty());
    EXPECT_EQ(saved.contains(c.ask.user), c.raises_mark)
        << "a checked asker is marked answered for this replacement, replies or not";
  }
}

TEST_F(RestoreStepTest, FiveRefreshesPerCallAndAGroupIsEnoughWithoutAChat) {
  std::vector<Ask> asks;
  for (const auto& id : numbered("p", 7)) {
    peer(id);
    asks.push_back(Ask{id, 2, 0});
  }
  // p00 shares a group but never chatted: the first reply still goes, with has_chat false.
  keep_group(group_state('a', "o", {"o", kUser, "p00"}));
  ask(asks);
  ASSERT_TRUE(step());
  // Each ask takes one refresh, so the limit of five handles p00 to p04 and leaves two asks.
  EXPECT_EQ(refreshed, numbered("p", 5));
  EXPECT_EQ(asks_left(), (std::vector<std::string>{"p05", "p06"}));
  // The leftover asks wait for no deadline; the step asks to be run again at once.
  EXPECT_TRUE(due);
  const auto sent = outbox();
  // Both replies are for p00. The other four share neither a chat nor a group, so they are dropped
  // without a reply.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].content.restore_reply().has_chat());
  EXPECT_TRUE(sent[1].content.restore_reply().has_group());
  // Runs without setting `due` by hand, which relies on the mark left by the pass before.
  ASSERT_TRUE(step());
  EXPECT_EQ(refreshed.size(), 7u);
  EXPECT_TRUE(asks_left().empty());
}

TEST_F(RestoreStepTest, AnAskerSharingManyGroupsGetsThirty) {
  peer("p");
  // 35 groups with ids from A upwards, five more than the limit.
  for (int i = 0; i < 35; ++i)
    keep_group(group_state(static_cast<char>('A' + i), "o", {"o", kUser, "p"}));
  ask({Ask{"p", 2, 0}});
  ASSERT_TRUE(step());
  // The first reply plus 30 group replies; the limit counts groups, not messages.
  EXPECT_EQ(outbox().size(), 31u);
}

TEST_F(RestoreStepTest, RetryAfterAndFailuresWriteTheAsksBackAndLoseNone) {
  for (const auto& id : {"a", "b", "c", "d"}) {
    peer(id);
    message(id, std::string("m-") + id);
  }
  refresh_error.emplace("c", EngineError::retry(40s));
  ask({Ask{"a", 2, 0}, Ask{"b", 2, 0}, Ask{"c", 2, 0}, Ask{"d", 2, 0}});
  ASSERT_TRUE(step());
  // a and b were answered before the delay came; c goes back together with d, which was never
  // tried.
  EXPECT_EQ(asks_left(), (std::vector<std::string>{"c", "d"}));
  ASSERT_TRUE(state.at);
  EXPECT_LE(*state.at, clock.monotonic() + 40s);
  EXPECT_FALSE(due) << "the service's delay holds: the step waits for the deadline";
  // An ask that was put back must not be remembered as answered, or its next try would be dropped
  // as a repeat.
  EXPECT_FALSE(state.answered_asks.contains({"c", 2}));

  // A failing store read while answering c: c and d go back and the step fails.
  refresh_error.clear();
  user_error.insert("c");
  // Reaches the deadline exactly, so the step runs although `due` is false.
  clock.advance(40s);
  EXPECT_FALSE(step());
  EXPECT_EQ(asks_left(), (std::vector<std::string>{"c", "d"}));
  // Once it reads again both are answered.
  user_error.clear();
  due = true;
  ASSERT_TRUE(step());
  EXPECT_TRUE(asks_left().empty());
  // One resend each for a, b, c and d over all the passes: nothing lost and nothing answered
  // twice.
  EXPECT_EQ(resent.size(), 4u);

  // Asks that came in while some were taken keep their place behind those written back.
  {
    auto db = shared->db();
    ASSERT_TRUE(restore::save_json(*db, {Ask{"b", 1, 0}, Ask{"e", 1, 0}}));
    // b is in both lists. The returned ask for device 2 stays and the stored one for device 1
    // goes, so the list holds one ask per user, with e behind.
    ASSERT_TRUE(restore::return_asks(*db, {Ask{"a", 2, 0}, Ask{"b", 2, 0}}));
    auto l = restore::load_json(*db);
    ASSERT_TRUE(l && *l);
    EXPECT_EQ(**l, (std::vector<Ask>{{"a", 2, 0}, {"b", 2, 0}, {"e", 1, 0}}));
  }
}

// An ask whose handling keeps failing goes back with its failures counted, and the step
// comes back after a pause that doubles; the sixth failure drops it with a log line, and
// the asks behind it are answered on the next pass without another try for it.
TEST_F(RestoreStepTest, AnAskThatKeepsFailingIsTriedWithPausesThenDroppedWithALogLine) {
  const auto log_file = dir.path() / "diagnostics.log";
  ASSERT_TRUE(shared->diag().open(log_file));
  for (const auto& id : {"x", "y"}) {
    peer(id);
    message(id, std::string("m-") + id);
  }
  // An error without a delay from the service, so the step has to set the pause itself.
  refresh_error.emplace("x", EngineError::protocol_error("garbled device list"));
  ask({Ask{"x", 2, 7}, Ask{"y", 2, 7}});
  // Gives the failure count of x only while x is at the front; otherwise a value that matches no
  // real count, so the comparison fails.
  const auto failures_of_x = [&] {
    auto db = shared->db();
    auto l = restore::load_json(*db);
    return l && *l && !(*l)->empty() && (*l)->front().user == "x" ? (*l)->front().failures
                                                                  : 0xffffffffu;
  };

  // 60 s doubled each time: the pause after failure n is 60 × 2^(n - 1), so the fifth is 60 × 16 =
  // 960 s.
  const std::vector<std::chrono::seconds> pauses{60s, 120s, 240s, 480s, 960s};
  for (std::uint32_t n = 1; n <= pauses.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(step());
    // x stays in front and y behind it is not tried, as the step ends at the failure.
    EXPECT_EQ(asks_left(), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(failures_of_x(), n);
    EXPECT_EQ(failure_pause(n), pauses[n - 1]);
    ASSERT_TRUE(state.at);
    EXPECT_EQ(*state.at, clock.monotonic() + pauses[n - 1]);
    EXPECT_FALSE(due);
    // Before the pause is over a pass does nothing.
    const std::size_t tries = refreshed.size();
    // Stops one second short of the deadline to show that the full pause is kept, then takes the
    // last second so the next round runs on the deadline.
    clock.advance(pauses[n - 1] - 1s);
    ASSERT_TRUE(step());
    EXPECT_EQ(refreshed.size(), tries);
    clock.advance(1s);
  }

  EXPECT_FALSE(step()) << "the failure itself still ends the step";
  EXPECT_EQ(asks_left(), std::vector<std::string>{"y"});
  // Five tries in the loop and the sixth just now.
  EXPECT_EQ(std::count(refreshed.begin(), refreshed.end(), "x"), 6);
  EXPECT_TRUE(resent.empty());
  {
    std::ifstream in(log_file);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(log.find("restore ask of device 2 of x dropped after 6 failed tries: protocol: "
                       "garbled device list"),
              std::string::npos)
        << log;
  }

  // y was never tried: the pass after the pause answers it, and x costs nothing any more.
  clock.advance(kFirstFailurePause);
  ASSERT_TRUE(step());
  EXPECT_TRUE(asks_left().empty());
  EXPECT_EQ(resent, (std::vector<std::pair<std::string, std::int64_t>>{{"y", 7}}));
  due = true;
  ASSERT_TRUE(step());
  EXPECT_EQ(std::count(refreshed.begin(), refreshed.end(), "x"), 6);
}

TEST_F(RestoreStepTest, AFailedReplyTransactionLeavesTheAskAnswerableLater) {
  peer("p");
  message("p", "m-1");
  // A group row that does not load fails the transaction after the checks.
  const std::string chat = groups::chat_id(std::string(16, 'e'));
  {
    auto db = shared->db();
    ASSERT_TRUE(store::chats(*db).ensure(chat));
    const std::string junk = "nope";
    ASSERT_TRUE(store::groups(*db).set_record(
        chat, std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size())));
  }
  ask({Ask{"p", 2, 0}});
  // The checks pass and the transaction begins, then loading the groups fails, so nothing of the
  // reply may remain.
  EXPECT_FALSE(step());
  EXPECT_EQ(asks_left(), std::vector<std::string>{"p"});
  EXPECT_EQ(users["p"].restore_answered, 0u) << "the rolled-back answer is not marked";
  EXPECT_TRUE(outbox().empty());
  // Overwrites the damaged row, as the id is the same. The group now loads but does not hold p, so
  // it adds no reply.
  keep_group(group_state('e', "o", {"o", kUser}));
  // Set by hand so that the test need not wait out the pause after the failure.
  due = true;
  ASSERT_TRUE(step());
  // Just the first reply, sent because of the chat; there is no profile and no shared group to
  // add.
  EXPECT_EQ(outbox().size(), 1u);
  EXPECT_EQ(users["p"].restore_answered, 1u);
}

// ---- the step among the engine's steps ----

// What the step queues goes out on the next pass, even while the outbox waits out the pause
// of a chat it held for want of a device: the step has just dealt with those peers.
TEST_F(RestoreStepTest, WhatTheStepQueuesIsFlushedWithoutWaitingForAHeldChat) {
  auto layer = std::make_shared<devices::DeviceLayer>();
  auto outbox_parts = std::make_shared<outbound::OutboxParts>();
  std::function<std::expected<void, EngineError>(Engine&)> restore;
  Engine engine = make_engine(shared, [&](EngineParts& parts) {
    install(parts, layer, outbox_parts);
    // Takes the last step that install added, so the restore step must stay at the end of the list
    // for this test to drive it.
    restore = parts.steps.back();
  });
  Requester s;
  s.started_ms = clock.wall_ms();
  s.asked = {"p"};
  s.queue = {"p"};
  start(s);
  engine.set_outbox_due(false);
  // The outbox is neither due nor past its retry time, and the check that follows makes sure of
  // that before the step runs.
  engine.set_outbox_retry_at(clock.monotonic() + std::chrono::seconds(30));
  ASSERT_FALSE(engine.outbox_flush_due());
  ASSERT_TRUE(restore(engine));
  EXPECT_EQ(outbox().size(), 1u) << "the ask to p";
  // Queuing has to lift the 30 s wait as well as set the due mark; the mark alone would not be
  // enough, as the end of this test shows.
  EXPECT_TRUE(engine.outbox_flush_due());

  // An idle pass leaves the outbox's own waits alone.
  engine.set_outbox_due(false);
  engine.set_outbox_retry_at(clock.monotonic() + std::chrono::seconds(30));
  // The queue is empty by now, so this pass has nothing to send.
  ASSERT_TRUE(restore(engine));
  // Marking the outbox due does not override its retry time. A flush being due here would mean
  // that the idle pass had cleared that time.
  engine.mark_outbox_due();
  EXPECT_FALSE(engine.outbox_flush_due());
}

// ---- where notices about a peer go ----

TEST_F(RestoreStepTest, NoticesGoToTheDirectChatElseTheFirstTenSharedGroups) {
  // The only row in this chat is a system line. That is enough for a notice to go there, though it
  // would not make the peer known when answering an ask.
  message("lined", "n-1", true);
  for (int i = 0; i < 12; ++i)
    keep_group(group_state(static_cast<char>('a' + i), "o", {"o", kUser, "g"}));
  auto db = shared->db();
  // Notices about the own user go to the chat with oneself.
  EXPECT_EQ(notice_chats(*db, kUser, kUser).value(), std::vector<std::string>{kUser});
  EXPECT_EQ(notice_chats(*db, kUser, "lined").value(), std::vector<std::string>{"lined"})
      << "a direct chat with only a system line is still the chat";
  const auto all = groups::shared_groups(*db, kUser, "g").value();
  ASSERT_EQ(all.size(), 12u);
  // The first ten in the order shared_groups gives them; the last two of the twelve get no notice.
  EXPECT_EQ(notice_chats(*db, kUser, "g").value(),
            std::vector<std::string>(all.begin(), all.begin() + 10));
  // No direct chat and no shared group gives an empty list, not an error.
  EXPECT_TRUE(notice_chats(*db, kUser, "nobody").value().empty());
}

}  // namespace
}  // namespace orlind::messenger::restore_engine
