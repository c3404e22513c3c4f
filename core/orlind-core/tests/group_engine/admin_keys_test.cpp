// An admin device's side of a group's keys: the waiting admin shares and what proves them,
// the hand-over of the admin keys to other admin devices, the epoch rotation members ask
// for, and the member key wraps of an epoch.
#include "messenger/pipelines/group_engine/admin_keys.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "group_engine/admin_group.h"
#include "group_engine/epoch_chain.h"
#include "group_engine/group_fixture.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/groups/account_keys.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/proposals.h"
#include "proto/device_keys.h"
#include "store/tables.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::Device;
using groups_v2::testing::GroupChain;

class AdminKeysTest : public GroupEngineTest {
 protected:
  std::string my_key() {
    const auto& ed = engine().crypto().ed25519_key().bytes;
    return std::string(ed.begin(), ed.end());
  }
  // A group of epoch `epoch` in which this device and g.admin are admin devices, g.admin
  // with a second device; the owner added `members` to the admin roster.
  void store_group(std::uint64_t epoch, std::vector<std::string> members = {},
                   std::int32_t mode = groups_v2::kModeGroup) {
    // Index 1 is the entry of g.admin, and second is a Device built with the same user name, so
    // one admin user ends up with two device keys. Both edits to the genesis must come before
    // epoch_chain, which builds the states from it and leaves the last one in tip.
    auto genesis = groups_v2::testing::genesis_state(g.owner, {&g.admin}, mode);
    genesis.mutable_admins(1)->add_device_ed25519(second.key());
    add_own_admin(genesis, engine());
    auto states = epoch_chain(genesis, g.owner, epoch, tip);
    ASSERT_TRUE(states);
    record = record_of(*states);
    for (const auto& m : members) add_member(m);
    save(record);
    // The record was written directly to the store, so whatever gv2 remembers of the group is
    // dropped before engine code reads it.
    gv2.clear_caches();
  }
  void add_member(const std::string& user, bool admin = false,
                  std::int32_t visibility = groups_v2::kVisible) {
    // Each delta is built on the tips and head of the roster as it stands, so repeated calls form
    // one chain and their order matters. Only the record in memory grows: a test that calls this
    // after store_group must save the record itself before the engine can see the new entry.
    const auto [admins, unused] = rosters(gv2, record, {tip});
    v1::GroupRosterDeltaBody body;
    body.set_log(0);
    body.set_op(groups_v2::kRosterAdd);
    body.set_user_id(user);
    body.set_admin(admin);
    body.set_visibility(visibility);
    record.admin_deltas.push_back(
        groups_v2::build_delta(tip, admins.tips(), admins.head, body, g.owner.proposer())
            .SerializeAsString());
  }
  void store_keys(std::uint64_t epoch) {
    group_log::V2Keys keys;
    keys.state_key = crypto::SecretBytes::from_text(key_of('s'));
    keys.roster_key = crypto::SecretBytes::from_text(key_of('r'));
    keys.admin_key = crypto::SecretBytes::from_text(key_of('a'));
    keys.invite_key = crypto::SecretBytes::from_text(key_of('i'));
    // Every epoch from 0 up to and including the given one gets keys. The epoch key is the digit
    // of its epoch, so epoch 1 holds key_of('1'), which is also what share(1) carries. The
    // group-wide keys use lower case letters where share() uses upper case, so a test can tell a
    // stored key from one taken out of a share.
    for (std::uint64_t e = 0; e <= epoch; ++e) {
      auto& k = keys.epochs[e];
      k.k_e = crypto::SecretBytes::from_text(key_of(static_cast<char>('0' + e)));
      k.tag = crypto::SecretBytes::from_text(key_of('t'));
      k.hk = crypto::SecretBytes::from_text(key_of(static_cast<char>('h' + e)));
      k.wrap_eph = crypto::SecretBytes::from_text(key_of('w'));
    }
    auto db = engine().shared().db();
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  group_log::V2Keys stored_keys() {
    auto db = engine().shared().db();
    return *group_log::V2Keys::load(*db, kChat);
  }
  std::optional<std::vector<AdminShare>> stored_shares() {
    auto db = engine().shared().db();
    return *load_admin_shares(*db);
  }
  // A share of epoch `epoch` as g.admin would send it.
  v1::GroupMembership share(std::uint64_t epoch) {
    // The epoch key must be the one the chain commits to for a share to be proven: share(1) with
    // key_of('1') is applied below, while the same share with key_of('9') is dropped. Tests spoil
    // single fields of this valid base.
    v1::GroupMembership m;
    m.set_group_id(kGroupId);
    m.set_epoch(epoch);
    m.set_epoch_key(key_of(static_cast<char>('0' + epoch)));
    m.set_history_key(key_of('H'));
    m.set_tag_key(key_of('T'));
    m.set_state_key(key_of('S'));
    m.set_admin_key(key_of('A'));
    m.set_wrap_eph(key_of('W'));
    return m;
  }
  static v1::GroupMembership membership_of(const store::OutboxEntry& e) {
    v1::Content c;
    EXPECT_TRUE(c.ParseFromArray(e.item.content.data(), static_cast<int>(e.item.content.size())));
    return c.group_membership();
  }
  std::vector<v1::GroupKeysUpload> uploads() {
    std::vector<v1::GroupKeysUpload> out;
    auto db = engine().shared().db();
    auto [head, tail] = *group_log::queue_ends(*db, kChat);
    // The queue covers head up to but not including tail. Numbers without a row and jobs of
    // another kind are passed over, so the result holds just the key uploads, in queue order.
    for (auto n = head; n < tail; ++n) {
      auto row = store::groups(*db).get(group_log::job_name(kChat, n));
      if (!row || !*row) continue;
      auto job = group_log::Job::parse(
          std::string_view(reinterpret_cast<const char*>((*row)->data()), (*row)->size()));
      if (!job || job->kind != group_log::Job::Kind::KeysUpload) continue;
      v1::GroupKeysUpload u;
      EXPECT_TRUE(u.ParseFromString(job->payload));
      out.push_back(std::move(u));
    }
    return out;
  }

  GroupChain g;
  Device second{"admin"};
  GroupV2State tip;
  groups_v2::V2Record record;
  Gv2 gv2;
};

TEST_F(AdminKeysTest, TheListKeepsTheNewest64AndReadsDamageAsAbsent) {
  std::vector<AdminShare> shares{{"u1", key_of('d'), "m1"}, {"u2", "", ""}};
  const auto text = admin_shares_to_json(shares);
  // Byte strings are written as arrays of numbers: the letter d is 100, so the first row opens
  // with the user id and then 100.
  EXPECT_EQ(std::string(text.as_text()).substr(0, 12), "[[\"u1\",[100,");
  EXPECT_EQ(admin_shares_from_json(text.as_text()), shares);

  // These cover text after the list, rows with two or four fields, a number above 255, a numeric
  // user id and a string in place of bytes. Each is also written raw to the store, where loading
  // must still succeed and report no list instead of returning an error.
  for (const char* bad : {"", "{}", "[[\"u\",[1],[2]]] x", "[[\"u\",[1]]]", "[[\"u\",[1],[2],[3]]]",
                          "[[\"u\",[256],[2]]]", "[[1,[1],[2]]]", "[[\"u\",\"AQ\",[2]]]"}) {
    EXPECT_FALSE(admin_shares_from_json(bad)) << bad;
    auto db = engine().shared().db();
    const std::string b(bad);
    ASSERT_TRUE(store::groups(*db).put(
        kAdminSharesKey, {reinterpret_cast<const std::uint8_t*>(b.data()), b.size()}));
    EXPECT_EQ(*load_admin_shares(*db), std::nullopt) << bad;
  }

  // No chain yet: every arriving share waits; the 65th pushes the first out.
  for (int i = 0; i < 65; ++i) {
    auto m = share(0);
    // The shares would otherwise be identical, so the index goes into the history key to tell them
    // apart. Indexes 0 to 64 are sent and 64 shares are kept, which leaves 1 at the front.
    m.set_history_key(std::to_string(i));
    ASSERT_TRUE(keep_admin_share(engine(), gv2, "admin", g.admin.key(), m));
  }
  auto kept = stored_shares();
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), kMaxAdminShares);
  v1::GroupMembership first;
  ASSERT_TRUE(first.ParseFromString(kept->front().membership));
  EXPECT_EQ(first.history_key(), "1");

  // A membership with a certificate, a short group id or an unknown device is not a share.
  auto with_cert = share(0);
  with_cert.mutable_cert()->set_user_id("x");
  auto short_id = share(0);
  short_id.set_group_id("short");
  ASSERT_TRUE(keep_admin_share(engine(), gv2, "admin", g.admin.key(), with_cert));
  ASSERT_TRUE(keep_admin_share(engine(), gv2, "admin", g.admin.key(), short_id));
  ASSERT_TRUE(keep_admin_share(engine(), gv2, "admin", "", share(0)));
  // keep_admin_share reports success for the ignored memberships too, so only the unchanged list
  // shows that none of them was taken.
  EXPECT_EQ(stored_shares(), kept);

  // A stored entry whose membership does not decode is dropped; the waiting ones stay.
  auto with_garbage = *kept;
  // The row is saved directly because keep_admin_share takes a membership message, which always
  // serializes to something that decodes again.
  with_garbage.push_back({"admin", g.admin.key(), "\xff\xff\xff"});
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(save_admin_shares(*db, with_garbage));
  }
  ASSERT_TRUE(try_admin_shares(engine(), gv2));
  EXPECT_EQ(stored_shares(), kept);
}

TEST_F(AdminKeysTest, OnlySharesTheChainProvesAreApplied) {
  store_group(1, {"u4", "u5"});
  const std::string csk_seed = key_of('c');
  struct Case {
    const char* name;
    std::string sender;
    std::string device;
    std::function<void(v1::GroupMembership&)> edit;
    // True when the share must still be on the list afterwards. A sender that is not an admin
    // device now, or an epoch the chain has not reached, may be proven by a later state, so such
    // shares wait. A share that the current state already contradicts is dropped at once. The last
    // case is well formed but names a group with no stored record, so it waits as well.
    bool waits;
  } cases[] = {
      {"a member's device", "member", g.member.key(), [](auto&) {}, true},
      {"an admin's key under another user", "owner", g.admin.key(), [](auto&) {}, true},
      {"a later epoch", "admin", g.admin.key(), [this](auto& m) { m = share(2); }, true},
      {"an older epoch", "admin", g.admin.key(), [this](auto& m) { m = share(0); }, false},
      {"a wrong epoch key", "admin", g.admin.key(), [](auto& m) { m.set_epoch_key(key_of('9')); },
       false},
      {"a 31-byte admin key", "admin", g.admin.key(),
       [](auto& m) { m.set_admin_key(std::string(31, 'A')); }, false},
      {"no wrap key", "admin", g.admin.key(), [](auto& m) { m.clear_wrap_eph(); }, false},
      {"a channel seed the state does not name", "admin", g.admin.key(),
       [&](auto& m) { m.set_csk_seed(csk_seed); }, false},
      {"undecodable", "admin", g.admin.key(), [](auto& m) { m.set_group_id(std::string(16, 'z')); },
       true},
  };
  // store_keys is not called in this test, so the comparison starts from a chat without stored
  // keys, and any key found later must have come out of a share.
  const auto keys_before = stored_keys();
  for (const auto& c : cases) {
    auto m = share(1);
    c.edit(m);
    ASSERT_TRUE(keep_admin_share(engine(), gv2, c.sender, c.device, m)) << c.name;
    EXPECT_EQ(stored_shares().has_value(), c.waits) << c.name;
    EXPECT_EQ(stored_keys(), keys_before) << c.name;
    EXPECT_EQ(load()->wrapped, std::set<std::string>{}) << c.name;
    auto db = engine().shared().db();
    // Empties the list, so that the check in the next round speaks of that case alone and not of a
    // share left waiting by this one.
    ASSERT_TRUE(save_admin_shares(*db, {}));
  }

  // A proven share from the admin's second device: its keys and deltas are taken and the
  // admin roster counts as served for its epoch; the list goes away, not "[]".
  auto m = share(1);
  v1::GroupRosterDelta extra;
  ASSERT_TRUE(extra.ParseFromString(record.admin_deltas[0]));
  *m.add_admin_deltas() = extra;
  ASSERT_TRUE(keep_admin_share(engine(), gv2, "admin", second.key(), m));
  EXPECT_EQ(stored_shares(), std::nullopt);
  {
    auto db = engine().shared().db();
    EXPECT_EQ(*store::groups(*db).get(kAdminSharesKey), std::nullopt);
  }
  const auto keys = stored_keys();
  EXPECT_EQ(keys.admin_key.as_text(), key_of('A'));
  EXPECT_EQ(keys.epochs.at(1).wrap_eph.as_text(), key_of('W'));
  EXPECT_EQ(load()->admin_deltas, record.admin_deltas) << "a delta held already is not doubled";
  EXPECT_EQ(load()->wrapped_epoch, 1u);
  // The roster deltas name u4 and u5, while kUser is added without one. Users in this set count as
  // served for wrapped_epoch, and wrap_step passes over them, so this device does not wrap the
  // same epoch for them a second time.
  EXPECT_EQ(load()->wrapped, std::set<std::string>({"u4", "u5", kUser}));
  EXPECT_TRUE(gv2.round_due);

  // The same share arriving again must leave both the keys and the record as they were. The record
  // is compared through its JSON form, which covers the stored fields together.
  const auto after = *load();
  ASSERT_TRUE(keep_admin_share(engine(), gv2, "admin", second.key(), m));
  EXPECT_EQ(stored_keys(), keys);
  EXPECT_EQ(load()->to_json(), after.to_json());
}

TEST_F(AdminKeysTest, AdminKeysGoOncePerDeviceAndEpochToTheAdminDevicesOnly) {
  store_group(1);
  store_keys(1);
  for (int i = 0; i < 300; ++i) add_member("m" + std::to_string(i));
  // This row does not parse and is skipped when the deltas are packed, so 300 of the 301 rows
  // travel: two messages of 150 for each user served.
  record.admin_deltas.push_back("not a delta");
  record.admin_shared_epoch = 1;
  // Only the first of the admin's two devices is marked as served for epoch 1. The second is still
  // missing, so the user gets messages again, and they are addressed to both devices. With the
  // owner that makes two users times two messages, four in all; this device sends nothing to
  // itself.
  record.admin_shared = {device_label("admin", g.admin.key())};
  save(record);

  ASSERT_TRUE(admin_share_step(engine(), gv2, kChat, tip));
  auto items = outbox();
  // The owner and the admin are served; 300 decodable deltas make two messages each.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].item.peer_user_id, "owner");
  EXPECT_EQ(items[2].item.peer_user_id, "admin");
  EXPECT_EQ(items[2].item.own_keys.size(), 2u) << "every admin device of the user is listed";
  EXPECT_EQ(membership_of(items[2]).admin_deltas_size(), 150);
  EXPECT_EQ(membership_of(items[3]).admin_deltas_size(), 150);
  const auto sent = membership_of(items[0]);
  EXPECT_FALSE(sent.has_cert());
  EXPECT_EQ(sent.epoch(), 1u);
  EXPECT_EQ(sent.epoch_key(), key_of('1'));
  EXPECT_EQ(sent.admin_key(), key_of('a'));
  // Service is recorded per device and not per user, and belongs to admin_shared_epoch. With all
  // three labels present the next call finds no device left to serve.
  EXPECT_EQ(load()->admin_shared, std::set<std::string>({device_label("admin", g.admin.key()),
                                                         device_label("admin", second.key()),
                                                         device_label("owner", g.owner.key())}));

  ASSERT_TRUE(admin_share_step(engine(), gv2, kChat, tip));
  EXPECT_EQ(outbox().size(), 4u) << "nothing new to share in the same epoch";

  // A group that was left does nothing at all.
  auto left = *load();
  left.left = true;
  save(left);
  AdminHooks none;
  ASSERT_TRUE(admin_step(engine(), gv2, none, kChat));
  EXPECT_EQ(outbox().size(), 4u);
}

TEST_F(AdminKeysTest, AShareCarriesTheNewest2000DeltasAndAnEmptyListStillShares) {
  store_group(0);
  store_keys(0);
  auto admin_key = stored_keys();
  admin_key.epochs[0].wrap_eph = crypto::SecretBytes::from_text(key_of('w'));
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(admin_key.save(*db, kChat));
  }
  // An admin entry of a revoked user is passed over, whatever devices it lists.
  GroupV2State revoked = tip;
  revoked.state.add_revoked_user_ids("admin");
  ASSERT_TRUE(admin_share_step(engine(), gv2, kChat, revoked));
  ASSERT_EQ(outbox().size(), 1u) << "one message for the owner, with no deltas";
  EXPECT_EQ(outbox()[0].item.peer_user_id, "owner");
  EXPECT_EQ(membership_of(outbox()[0]).admin_deltas_size(), 0);

  // Rows are only decoded here, not checked: numbered stand-ins show which ones travel.
  record = *load();
  record.admin_deltas.clear();
  for (int i = 0; i < 2500; ++i) {
    v1::GroupRosterDelta d;
    // The signature field carries the row number, which lets the test read from a message which
    // rows were chosen and in what order.
    d.set_signature(std::to_string(i));
    record.admin_deltas.push_back(d.SerializeAsString());
  }
  // The first call marked the owner's device as served for epoch 0. Without clearing the set only
  // the admin would get messages now, and the count below would be short by the owner's 14.
  record.admin_shared.clear();
  save(record);
  ASSERT_TRUE(admin_share_step(engine(), gv2, kChat, tip));
  auto items = outbox();
  // 2000 deltas at 150 a message are 13 full messages and one of 50, so 14 for each of two users,
  // after the one message sent earlier. Items 1 to 14 are the owner's. The oldest 500 of the 2500
  // rows are left out, so the first to travel is number 500.
  ASSERT_EQ(items.size(), 1u + 2 * 14);
  const auto first = membership_of(items[1]);
  ASSERT_EQ(first.admin_deltas_size(), 150);
  EXPECT_EQ(first.admin_deltas(0).signature(), "500");
  const auto last = membership_of(items[14]);
  ASSERT_EQ(last.admin_deltas_size(), 50);
  EXPECT_EQ(last.admin_deltas(49).signature(), "2499");
}

TEST_F(AdminKeysTest, RotationWaitsForTheMembersNewKeysAndTheCoolDown) {
  store_group(1);
  // The highest serial that each user's key look-up shows. A rotation_wait entry pairs the serial
  // a member asked with and the time of the request, and it is ready once the look-up shows that
  // serial or a newer one.
  std::map<std::string, std::uint32_t> published{{"u2", 3}};
  int rotations = 0;
  AdminHooks hooks;
  hooks.peer_agk = [&](Engine&, const std::string& user)
      -> std::expected<std::optional<v1::AccountGroupKey>, EngineError> {
    auto it = published.find(user);
    if (it == published.end()) return std::nullopt;
    v1::AccountGroupKey k;
    k.set_serial(it->second);
    return k;
  };
  hooks.rotate = [&](Engine&, const std::string&) -> std::expected<void, EngineError> {
    ++rotations;
    return {};
  };
  auto set_wait = [&](std::map<std::string, std::pair<std::uint32_t, std::int64_t>> wait,
                      std::int64_t rotated) {
    // Sets the requests and the time of the last rotation together, so each step below starts from
    // a known state whatever the step before it left behind.
    auto r = *load();
    r.rotation_wait = std::move(wait);
    r.rotated_ms = rotated;
    save(r);
  };
  // Read once and compared to the millisecond further down, which holds only while the engine's
  // clock stands still during the test.
  const std::int64_t now = engine().shared().now_ms();

  set_wait({{kUser, {1, now}}}, 0);
  ASSERT_TRUE(rotation_step(engine(), gv2, hooks, kChat));
  EXPECT_EQ(rotations, 1) << "the own request needs no key look-up";
  EXPECT_TRUE(load()->rotation_wait.empty());
  EXPECT_EQ(load()->rotated_ms, now);

  // Exactly the cool-down has passed, so the only thing that can hold the rotation back is the
  // serial: 3 is published and 4 is awaited.
  set_wait({{"u2", {4, now}}}, now - kRotationCooldownMs);
  ASSERT_TRUE(rotation_step(engine(), gv2, hooks, kChat));
  EXPECT_EQ(rotations, 1) << "the member's serial 4 is not visible yet";
  EXPECT_EQ(load()->rotation_wait.size(), 1u);
  published["u2"] = 4;
  // A request older than a day whose member never published does not hold it back.
  set_wait({{"u2", {4, now}}, {"u3", {9, now - kRotationWaitMs - 1}}},
           now - kRotationCooldownMs + 1);
  // The request of u2 is now ready and that of u3 has expired by 1 ms, so only the cool-down, 1 ms
  // short, stops the step.
  ASSERT_TRUE(rotation_step(engine(), gv2, hooks, kChat));
  EXPECT_EQ(rotations, 1) << "9 min 59.999 s after the last rotation";
  // The same requests with the cool-down exactly over: the bound is inclusive, and the one
  // rotation clears both requests, the expired one too.
  set_wait({{"u2", {4, now}}, {"u3", {9, now - kRotationWaitMs - 1}}}, now - kRotationCooldownMs);
  ASSERT_TRUE(rotation_step(engine(), gv2, hooks, kChat));
  EXPECT_EQ(rotations, 2);
  EXPECT_TRUE(load()->rotation_wait.empty());

  // A failed proposal leaves the requests for the next round.
  hooks.rotate = [](Engine&, const std::string&) -> std::expected<void, EngineError> {
    return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
  };
  set_wait({{kUser, {2, now}}}, 0);
  EXPECT_FALSE(rotation_step(engine(), gv2, hooks, kChat));
  EXPECT_EQ(load()->rotation_wait.size(), 1u);
  // The time of the last rotation is not moved by a failure, so the next attempt does not have to
  // sit out a cool-down for a rotation that never happened.
  EXPECT_EQ(load()->rotated_ms, 0);
}

TEST_F(AdminKeysTest, EachServedMemberGetsItsOwnWrapAndCertificate) {
  store_group(2, {}, groups_v2::kModeChannel);
  // A channel's members are hidden; admins are shown.
  add_member("u4", false, groups_v2::kHidden);
  add_member("u5", false, groups_v2::kHidden);
  add_member(kUser, true);
  add_member("u6", false, groups_v2::kHidden);
  // u6 is revoked in the state: never a candidate.
  auto revoke =
      groups_v2::propose_many(tip, {groups_v2::edit::RevokeUsers{{"u6"}}}, g.owner.proposer());
  ASSERT_TRUE(revoke) << revoke.error().display();
  record.states.emplace_back(revoke->signed_state(), revoke->signature());
  // The new state adds no epoch, so the upload below is still for epoch 2. Tip must follow the
  // appended state, and the record must be saved and the caches cleared again, because store_group
  // saved a record without it.
  tip = *groups_v2::verify_inner(tip, *revoke);
  // An admission epoch above the current one shows the clamp: the smaller of 7 and 2 ends up in
  // the certificate of u4.
  record.admitted = {{"u4", 7}};
  save(record);
  gv2.clear_caches();
  store_keys(2);

  // u6 has a key here although it is revoked, so its missing wrap can only come from the
  // revocation. u5 has none, which is the other way to go without a wrap.
  std::map<std::string, group_keys::AccountGroupSecret> secrets;
  for (const char* u : {"u4", "u6", kUser})
    secrets.emplace(u, group_keys::AccountGroupSecret::generate(1));
  std::vector<std::string> looked_up;
  int own_devices = 0;
  AdminHooks hooks;
  hooks.peer_agk = [&](Engine&, const std::string& user)
      -> std::expected<std::optional<v1::AccountGroupKey>, EngineError> {
    looked_up.push_back(user);
    auto it = secrets.find(user);
    if (it == secrets.end()) return std::nullopt;  // u5 has no key yet
    v1::AccountGroupKey k;
    k.set_serial(1);
    k.set_x25519(group_keys::x25519_public(it->second.secret()));
    return k;
  };
  hooks.own_admin_devices = [&](Engine&, const std::string&, const GroupV2State&) {
    ++own_devices;
    return std::expected<void, EngineError>{};
  };

  ASSERT_TRUE(wrap_step(engine(), gv2, hooks, kChat));
  // The roster entries are looked up in order. The revoked u6 is left out before any look-up, and
  // the owner and the other admin, who have no roster delta, are not asked for.
  EXPECT_EQ(looked_up, std::vector<std::string>({"u4", "u5", kUser}));
  auto ups = uploads();
  ASSERT_EQ(ups.size(), 1u);
  EXPECT_EQ(ups[0].epoch(), 2u);
  ASSERT_EQ(ups[0].wraps_size(), 2);
  // u5 is not recorded as served, which is what makes the next call try it again.
  EXPECT_EQ(load()->wrapped, std::set<std::string>({"u4", kUser}));
  v1::GroupEpochBundle bundle;
  ASSERT_TRUE(bundle.ParseFromString(ups[0].epoch_bundle()));
  EXPECT_FALSE(bundle.history_link().empty()) << "epoch 2 links back to epoch 1";

  // Each member opens its own wrap, and only its own.
  auto open_for = [&](const std::string& user) -> std::optional<v1::GroupMembership> {
    const auto& secret = secrets.at(user).secret();
    // Tries the user's secret on each wrap in turn and takes the first that opens and parses. User
    // id, group id, epoch and the bundle's public key all go into the opening, so they must match
    // what the wrap was made with.
    for (const auto& w : ups[0].wraps()) {
      auto opened =
          group_keys::unwrap_payload(secret, user, kGroupId, 2, bundle.eph_public(), w.wrap());
      if (!opened) continue;
      v1::GroupMembership m;
      if (m.ParseFromString(std::string(opened->as_text()))) return m;
    }
    return std::nullopt;
  };
  auto u4 = open_for("u4");
  ASSERT_TRUE(u4);
  EXPECT_EQ(u4->epoch_key(), key_of('2'));
  // A member's wrap leaves the admin key and the wrap key empty, whereas a share between admin
  // devices fills both.
  EXPECT_TRUE(u4->admin_key().empty());
  EXPECT_TRUE(u4->wrap_eph().empty());
  EXPECT_EQ(u4->cert().epoch_from(), 2u) << "admitted at 7, but not above the epoch";
  EXPECT_FALSE(u4->cert().visible()) << "a channel's plain member is not shown";
  EXPECT_EQ(u4->cert().user_id(), "u4");
  auto mine = open_for(kUser);
  ASSERT_TRUE(mine);
  EXPECT_TRUE(mine->cert().admin());
  EXPECT_TRUE(mine->cert().visible());
  EXPECT_EQ(mine->cert().epoch_from(), 1u) << "not admitted: from epoch 1";
  EXPECT_FALSE(open_for("u6")) << "a revoked member gets no wrap";

  // u5 is tried again; with every member served and a job waiting, nothing more happens.
  looked_up.clear();
  ASSERT_TRUE(wrap_step(engine(), gv2, hooks, kChat));
  EXPECT_EQ(looked_up, std::vector<std::string>({"u5"}));
  secrets.emplace("u5", group_keys::AccountGroupSecret::generate(1));
  ASSERT_TRUE(wrap_step(engine(), gv2, hooks, kChat));
  // The wraps made for u4 and kUser are not repeated: once u5 has a key it gets a second upload of
  // its own beside the first.
  EXPECT_EQ(uploads().size(), 2u);
  ASSERT_TRUE(wrap_step(engine(), gv2, hooks, kChat));
  EXPECT_EQ(own_devices, 0) << "jobs still wait";
  {
    auto db = engine().shared().db();
    auto [head, tail] = *group_log::queue_ends(*db, kChat);
    // Moving the head up to the tail makes the queue count as empty without running its jobs. Only
    // then, with every member served, does wrap_step go on to the own_admin_devices hook.
    ASSERT_TRUE(group_log::set_queue_ends(*db, kChat, tail, tail));
  }
  ASSERT_TRUE(wrap_step(engine(), gv2, hooks, kChat));
  EXPECT_EQ(own_devices, 1);

  // A key that does not match the state's commitment stores nothing.
  auto keys = stored_keys();
  keys.epochs[2].k_e = crypto::SecretBytes::from_text(key_of('x'));
  auto r = *load();
  // With the served set belonging to epoch 1, the members count as unserved for epoch 2. Otherwise
  // wrap_step would have nobody to wrap for and would not reach the check of the altered key.
  r.wrapped_epoch = 1;
  save(r);
  {
    auto db = engine().shared().db();
    ASSERT_TRUE(keys.save(*db, kChat));
  }
  auto refused = wrap_step(engine(), gv2, hooks, kChat);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text().find("own epoch key does not match"), std::string::npos);
  EXPECT_EQ(load()->wrapped_epoch, 1u);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test

namespace orlind::messenger::group_engine::test {
namespace {

// The account group key of a keys query reply counts only when one of the user's own
// devices, whose keys verify, signed it for that user.
class PeerAgkTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    // The answer is built when a query arrives, from the members as they are at that moment, so a
    // test changes them between calls without attaching again. An error code takes precedence over
    // other_reply, and both over the normal reply.
    attach([this](const v1::ClientFrame& f, FakeLink& l) {
      if (!f.has_keys_query()) return;
      auto a = answer_to(f);
      if (error_code)
        a.mutable_error()->set_code(*error_code);
      else if (other_reply)
        a.mutable_group_control_ok();
      else
        *a.mutable_keys_queried() = reply;
      l.push(std::move(a));
    });
    reply.set_user_id("u2");
    *reply.add_devices() = device_keys("u2", 1);
    // The key has serial 4 and is signed for u2 as device 1 with the same key pair that the listed
    // device entry carries.
    secret.emplace(group_keys::AccountGroupSecret::generate(4));
    *reply.mutable_account_group_key() = secret->publish(
        "u2", 1, [this](crypto::ByteView m) { return device.sign(m); }, key());
  }
  std::string key() const {
    const auto& pub = device.public_key();
    return std::string(pub.begin(), pub.end());
  }
  v1::DeviceKeys device_keys(const std::string& user, std::uint32_t id) const {
    v1::DeviceKeys k;
    k.set_user_id(user);
    k.set_device_id(id);
    k.set_curve25519(std::string(32, 'c'));
    k.set_ed25519(key());
    // The signature covers the fields set above, so it has to be made last. Any user id gets a
    // properly signed entry, which is why the case with a device of u3 is refused for its user and
    // not for a broken signature.
    const auto sig = device.sign(crypto::bytes_of(proto::device_keys_signing_bytes(k)));
    k.set_signature(std::string(sig.begin(), sig.end()));
    return k;
  }

  crypto::Ed25519KeyPair device = crypto::Ed25519KeyPair::generate();
  std::optional<group_keys::AccountGroupSecret> secret;
  v1::KeysQueried reply;
  std::optional<v1::Error::Code> error_code;
  bool other_reply = false;
};

TEST_F(PeerAgkTest, OnlyAKeySignedByOneOfTheUsersVerifiedDevicesCounts) {
  auto got = peer_agk(engine(), "u2");
  ASSERT_TRUE(got);
  // The outer result tells whether the query worked, the inner optional whether a key counted. A
  // refused key is therefore an empty success, not an error.
  ASSERT_TRUE(*got);
  EXPECT_EQ((*got)->serial(), 4u);
  EXPECT_EQ((*got)->x25519(), group_keys::x25519_public(secret->secret()));

  const v1::KeysQueried good = reply;
  struct Case {
    const char* name;
    std::function<void(v1::KeysQueried&)> edit;
  } refused[] = {
      {"a flipped signature",
       [](auto& q) { (*q.mutable_account_group_key()->mutable_signature())[0] ^= 1; }},
      {"a raised serial", [](auto& q) { q.mutable_account_group_key()->set_serial(5); }},
      {"another key",
       [](auto& q) { q.mutable_account_group_key()->set_x25519(std::string(32, 'k')); }},
      {"a signer the reply does not list", [](auto& q) { q.clear_devices(); }},
      {"a signer under another device number",
       [](auto& q) { q.mutable_account_group_key()->set_signer_device_id(2); }},
      {"device keys that do not verify",
       [](auto& q) { (*q.mutable_devices(0)->mutable_signature())[0] ^= 1; }},
      {"a device of another user",
       [this](auto& q) { *q.mutable_devices(0) = device_keys("u3", 1); }},
      {"a reply for another user", [](auto& q) { q.set_user_id("u3"); }},
      {"no key", [](auto& q) { q.clear_account_group_key(); }},
  };
  for (const auto& c : refused) {
    // Every case starts again from the good reply, so exactly one edit is in force at a time.
    reply = good;
    c.edit(reply);
    auto r = peer_agk(engine(), "u2");
    ASSERT_TRUE(r) << c.name;
    EXPECT_FALSE(*r) << c.name;
  }

  reply = good;
  // These four codes count as an answer that there is no key, while Internal below is returned as
  // an error that asks for a later retry.
  for (auto code :
       {v1::Error::BadRequest, v1::Error::NotFound, v1::Error::TooLarge, v1::Error::Blocked}) {
    error_code = code;
    auto r = peer_agk(engine(), "u2");
    ASSERT_TRUE(r) << code;
    EXPECT_FALSE(*r) << code;
  }
  error_code = v1::Error::Internal;
  auto busy = peer_agk(engine(), "u2");
  ASSERT_FALSE(busy);
  EXPECT_TRUE(busy.error().is(EngineErrorKind::retry_after));
  // The responder looks at the error code first, so it must be cleared for the other kind of reply
  // to be sent at all.
  error_code.reset();
  other_reply = true;
  auto odd = peer_agk(engine(), "u2");
  ASSERT_FALSE(odd);
  EXPECT_NE(odd.error().text().find("unexpected keys query reply"), std::string::npos);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
