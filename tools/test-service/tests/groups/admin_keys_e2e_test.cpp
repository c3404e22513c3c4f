// An admin's key work against the loopback service with real messengers: the epoch's
// member keys reach every member of the admin roster as wraps only that member opens, a
// removed member gets no wrap of the epoch that follows, a member's rotation request waits
// for its new key and then starts a new epoch, a member added later is served from its
// join on, and a restart or a crash in the middle repeats nothing and loses nothing.
//
// The group's states reach the admin's store directly here: the test stands in for the
// proposal of the next state, and reads what the service holds for each member.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "keys.pb.h"
#include "labels/labels.h"
#include "messenger/base/folders.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/group_engine/admin_keys.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/account_keys.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/pipelines/groups/roster.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/groups_v2.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "support/crash_device.h"
#include "support/messenger_config.h"
#include "support/on_engine.h"
#include "support/test_child.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using messenger::Engine;
using messenger::EngineError;
using messenger::group_engine::AdminHooks;
using messenger::group_log::Job;
using messenger::groups_v2::GroupV2State;
using messenger::groups_v2::V2Record;
namespace fs = std::filesystem;
namespace group_keys = messenger::group_keys;
namespace groups_v2 = messenger::groups_v2;
namespace group_engine = messenger::group_engine;

constexpr auto kLimit = 20s;
const std::string kGroup(16, '\x6b');
const std::string kChat = proto::group_chat_id(kGroup);

// The epoch key of epoch e, and the other per-epoch keys, as fixed test values.
std::string epoch_key(std::uint64_t e) {
  return std::string(32, static_cast<char>('A' + e));
}

std::string own_key(Engine& e) {
  const auto& ed = e.crypto().ed25519_key().bytes;
  return std::string(ed.begin(), ed.end());
}
groups_v2::Proposer proposer_of(Engine& e) {
  return {e.shared().config().user_id, e.shared().config().device_id, own_key(e), e.sign_fn(),
          e.shared().now_ms()};
}

void keep_epoch_keys(messenger::group_log::V2Keys& keys, std::uint64_t e) {
  auto& k = keys.epochs[e];
  k.k_e = crypto::SecretBytes::from_text(epoch_key(e));
  k.tag = crypto::SecretBytes::from_text(std::string(32, static_cast<char>('t' + e)));
  k.hk = crypto::SecretBytes::from_text(std::string(32, static_cast<char>('h' + e)));
  k.wrap_eph = crypto::SecretBytes::from_text(std::string(32, static_cast<char>('w' + e)));
}

// A roster delta of the admin log by this engine's device.
std::string roster_delta(Engine& e, const V2Record& record, const std::vector<GroupV2State>& chain,
                         std::int32_t op, const std::string& user, bool admin = false) {
  auto [admins, members] = group_engine::rosters(*e.gv2(), record, chain);
  v1::GroupRosterDeltaBody body;
  body.set_log(0);
  body.set_op(op);
  body.set_user_id(user);
  body.set_admin(admin);
  return groups_v2::build_delta(chain.back(), admins.tips(), admins.head, body, proposer_of(e))
      .SerializeAsString();
}

std::vector<GroupV2State> chain_of(Engine& e) {
  e.gv2()->clear_caches();
  return group_engine::chain(e.shared(), *e.gv2(), kChat).value_or(std::vector<GroupV2State>{});
}

// This device's genesis of the group at epoch 0, the group created at the service with
// the given members, who are also put on the admin roster.
bool seed_group(Engine& e, const std::vector<std::string>& members,
                const std::vector<std::pair<std::string, std::string>>& admins = {}) {
  v1::GroupStateV2 s;
  s.set_group_id(kGroup);
  s.set_version(1);
  s.set_genesis_owner_ed25519(own_key(e));
  s.set_name("Team");
  s.set_mode(groups_v2::kModeGroup);
  s.set_owner_user_id(e.shared().config().user_id);
  auto* me = s.add_admins();
  me->set_user_id(e.shared().config().user_id);
  me->set_owner(true);
  me->add_device_ed25519(own_key(e));
  me->set_since_version(1);
  for (const auto& [user, key] : admins) {
    auto* a = s.add_admins();
    a->set_user_id(user);
    a->add_device_ed25519(key);
    a->set_since_version(1);
  }
  s.set_epoch(0);
  s.set_epoch_commitment(group_keys::epoch_commitment(epoch_key(0), kGroup, 0));
  s.set_actor_user_id(e.shared().config().user_id);
  s.set_actor_device_id(e.shared().config().device_id);
  s.set_actor_ed25519(own_key(e));
  s.set_changed_at_ms(e.shared().now_ms());
  s.add_changes()->set_kind(groups_v2::kCreated);
  const std::string encoded = proto::encode(s);
  V2Record record;
  record.group_id = kGroup;
  record.states.emplace_back(encoded,
                             groups_v2::sign_with(e.sign_fn(), labels::group_state_label, encoded));
  {
    auto db = e.shared().db();
    if (!record.save(*db, kChat)) return false;
  }
  auto chain = chain_of(e);
  if (chain.size() != 1) return false;
  // The roster's admin flag follows the state.
  for (const auto& m : members)
    record.admin_deltas.push_back(roster_delta(
        e, record, chain, groups_v2::kRosterAdd, m,
        std::any_of(admins.begin(), admins.end(), [&](const auto& a) { return a.first == m; })));
  v1::GroupControl create;
  create.set_group_id(kGroup);
  create.mutable_group_create();
  v1::GroupControl add;
  add.set_group_id(kGroup);
  for (const auto& m : members) add.mutable_group_set_members()->add_add_user_ids(m);
  record.new_jobs = {Job::control(create.SerializeAsString()), Job::control(add.SerializeAsString())};
  messenger::group_log::V2Keys keys;
  keys.state_key = crypto::SecretBytes::from_text(std::string(32, 's'));
  keys.roster_key = crypto::SecretBytes::from_text(std::string(32, 'r'));
  keys.admin_key = crypto::SecretBytes::from_text(std::string(32, 'a'));
  keep_epoch_keys(keys, 0);
  auto db = e.shared().db();
  return record.save(*db, kChat) && keys.save(*db, kChat);
}

// Stands in for the proposal of the next state with a fresh epoch: signs it, keeps it and
// its keys.
std::expected<void, EngineError> next_epoch(Engine& e, const std::string&) {
  auto chain = chain_of(e);
  if (chain.empty()) return std::unexpected(EngineError::protocol_error("no chain"));
  const std::uint64_t epoch = chain.back().state.epoch() + 1;
  auto next = groups_v2::propose_many(
      chain.back(),
      {groups_v2::edit::NewEpoch{epoch, group_keys::epoch_commitment(epoch_key(epoch), kGroup, epoch),
                                 std::nullopt}},
      proposer_of(e));
  if (!next) return std::unexpected(EngineError::protocol_error(next.error().display()));
  auto db = e.shared().db();
  auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
    auto loaded = V2Record::load(s, kChat);
    if (!loaded) return std::unexpected(loaded.error());
    V2Record r = loaded->value_or(V2Record{});
    r.states.emplace_back(next->signed_state(), next->signature());
    auto keys = messenger::group_log::V2Keys::load(s, kChat);
    if (!keys) return std::unexpected(keys.error());
    keep_epoch_keys(*keys, epoch);
    if (auto w = keys->save(s, kChat); !w) return w;
    return r.save(s, kChat);
  });
  e.gv2()->clear_caches();
  if (!done) return std::unexpected(EngineError(done.error()));
  return {};
}

// The admin step as the round runs it, with the test's proposal in place.
void use_test_proposals(Engine& e) {
  AdminHooks hooks;
  hooks.peer_agk = group_engine::peer_agk;
  hooks.rotate = next_epoch;
  e.gv2()->steps.admin_step = [hooks](Engine& engine, const std::string& chat) {
    return group_engine::admin_step(engine, *engine.gv2(), hooks, chat);
  };
}

// A member publishes its account group key with its device keys, as its key step does.
bool publish_agk(messenger::Messenger& m, const group_keys::AccountGroupSecret& secret) {
  return on_engine<bool>(m, [&secret](Engine& e) {
           v1::ClientFrame f;
           auto* up = f.mutable_keys_upload();
           *up->mutable_device_keys() = e.crypto().device_keys();
           *up->mutable_account_group_key() =
               secret.publish(e.shared().config().user_id, e.shared().config().device_id,
                              e.sign_fn(), own_key(e));
           auto answer = e.request_inner(std::move(f));
           return answer && answer->has_keys_count();
         })
      .value_or(false);
}

bool on_alice(messenger::Messenger& m, std::function<bool(Engine&)> f) {
  return on_engine<bool>(m, [f](Engine& e) {
           const bool ok = f(e);
           e.gv2()->round_due = true;
           return ok;
         })
      .value_or(false);
}

class AdminKeys : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550004001", "alice");
    bob_ = *service().add_device("+15550004002", "bob");
    carol_ = *service().add_device("+15550004003", "carol");
    dave_ = *service().add_device("+15550004004", "dave");
  }
  fs::path dir_of(const v1::DeviceCredentials& c) { return dir_.path() / (case_ + c.user_id()); }
  std::unique_ptr<messenger::Messenger> open(const v1::DeviceCredentials& c) {
    auto m = messenger::Messenger::open(config_for(service(), c, dir_of(c)), quick_options());
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    return m ? std::move(*m) : nullptr;
  }
  // What the service holds of an epoch: its bundle and wraps.
  std::optional<v1::GroupKeysUpload> held_epoch(std::uint64_t epoch) {
    std::optional<v1::GroupKeysUpload> out;
    EXPECT_TRUE(service().inspect([&](const Hub& h) {
      if (const ServiceGroup* g = h.group(kGroup))
        if (auto it = g->epochs.find(epoch); it != g->epochs.end()) out = it->second;
    }));
    return out;
  }
  bool wraps_reach(std::uint64_t epoch, int n) {
    return service().wait_until(
        [&](const Hub& h) {
          const ServiceGroup* g = h.group(kGroup);
          if (!g) return false;
          auto it = g->epochs.find(epoch);
          return it != g->epochs.end() && it->second.wraps_size() >= n;
        },
        kLimit);
  }
  // The member's welcome of an epoch, found by its blinded id and opened with its secret.
  std::optional<v1::GroupMembership> welcome(std::uint64_t epoch, const std::string& user,
                                             const group_keys::AccountGroupSecret& secret) {
    auto held = held_epoch(epoch);
    if (!held) return std::nullopt;
    v1::GroupEpochBundle bundle;
    if (!bundle.ParseFromString(held->epoch_bundle())) return std::nullopt;
    auto blinded =
        group_keys::blinded_user_id(secret.secret(), bundle.eph_public(), kGroup, epoch);
    if (!blinded) return std::nullopt;
    for (const auto& w : held->wraps()) {
      if (w.blinded_user_id() != *blinded) continue;
      auto opened = group_keys::unwrap_payload(secret.secret(), user, kGroup, epoch,
                                               bundle.eph_public(), w.wrap());
      v1::GroupMembership m;
      if (opened && m.ParseFromString(std::string(opened->as_text()))) return m;
    }
    return std::nullopt;
  }

  test_support::TempDir dir_;
  std::string case_;
  v1::DeviceCredentials alice_, bob_, carol_, dave_;
  group_keys::AccountGroupSecret alice_key_ = group_keys::AccountGroupSecret::generate(1);
  group_keys::AccountGroupSecret bob_key_ = group_keys::AccountGroupSecret::generate(1);
  group_keys::AccountGroupSecret carol_key_ = group_keys::AccountGroupSecret::generate(1);
  group_keys::AccountGroupSecret dave_key_ = group_keys::AccountGroupSecret::generate(1);
};

TEST_F(AdminKeys, MembersAreServedPerEpochARemovedOneNoMoreAndALateOneFromItsJoin) {
  auto a = open(alice_);
  auto b = open(bob_);
  auto c = open(carol_);
  ASSERT_TRUE(a && b && c);
  for (const auto* who : {&alice_, &bob_, &carol_})
    ASSERT_TRUE(keys_published(service(), *who, kLimit));
  ASSERT_TRUE(publish_agk(*a, alice_key_));
  ASSERT_TRUE(publish_agk(*b, bob_key_));
  ASSERT_TRUE(publish_agk(*c, carol_key_));
  ASSERT_TRUE(on_alice(*a, [&](Engine& e) {
    use_test_proposals(e);
    return seed_group(e, {bob_.user_id(), carol_.user_id()});
  }));

  // Epoch 0: everyone on the roster, the admin's own account included, opens its wrap.
  ASSERT_TRUE(wraps_reach(0, 3));
  using Member = std::pair<std::string, const group_keys::AccountGroupSecret*>;
  for (const auto& [user, key] : {Member{bob_.user_id(), &bob_key_},
                                  Member{carol_.user_id(), &carol_key_},
                                  Member{alice_.user_id(), &alice_key_}}) {
    auto w = welcome(0, user, *key);
    ASSERT_TRUE(w) << user;
    EXPECT_EQ(w->epoch_key(), epoch_key(0));
    EXPECT_EQ(w->cert().user_id(), user);
    EXPECT_TRUE(w->admin_key().empty()) << "member wraps carry no admin key";
  }
  EXPECT_FALSE(welcome(0, bob_.user_id(), carol_key_)) << "a wrap opens for its member only";

  // Carol is removed, and the removal starts epoch 1: she gets no wrap of it.
  ASSERT_TRUE(on_alice(*a, [&](Engine& e) {
    auto chain = chain_of(e);
    auto db = e.shared().db();
    auto r = V2Record::load(*db, kChat).value().value();
    r.admin_deltas.push_back(
        roster_delta(e, r, chain, groups_v2::kRosterRemove, carol_.user_id()));
    v1::GroupControl remove;
    remove.set_group_id(kGroup);
    remove.mutable_group_set_members()->add_remove_user_ids(carol_.user_id());
    r.new_jobs = {Job::control(remove.SerializeAsString())};
    r.rotation_wait[e.shared().config().user_id] = {1, e.shared().now_ms()};
    return r.save(*db, kChat).has_value();
  }));
  ASSERT_TRUE(wraps_reach(1, 2));
  auto bob1 = welcome(1, bob_.user_id(), bob_key_);
  ASSERT_TRUE(bob1);
  EXPECT_EQ(bob1->epoch_key(), epoch_key(1));
  EXPECT_FALSE(welcome(1, carol_.user_id(), carol_key_));
  EXPECT_EQ(held_epoch(1)->wraps_size(), 2);

  // Bob asks for a rotation for his new key: it waits until that key is visible.
  const auto bob_new = group_keys::AccountGroupSecret::generate(2);
  ASSERT_TRUE(on_alice(*a, [&](Engine& e) {
    auto db = e.shared().db();
    auto r = V2Record::load(*db, kChat).value().value();
    r.rotated_ms = 1;  // long ago: no cool-down
    r.rotation_wait[bob_.user_id()] = {2, e.shared().now_ms()};
    return r.save(*db, kChat).has_value();
  }));
  auto waiting = on_engine<std::size_t>(*a, [](Engine& e) {
    auto st = group_engine::rotation_step(e, *e.gv2(),
                                          AdminHooks{group_engine::peer_agk, next_epoch, {}}, kChat);
    auto db = e.shared().db();
    return st ? V2Record::load(*db, kChat).value().value().rotation_wait.size() : 99;
  });
  EXPECT_EQ(waiting, 1u) << "serial 2 is not published yet";
  EXPECT_FALSE(held_epoch(2));
  ASSERT_TRUE(publish_agk(*b, bob_new));
  ASSERT_TRUE(on_alice(*a, [](Engine&) { return true; }));
  ASSERT_TRUE(wraps_reach(2, 2));
  EXPECT_TRUE(welcome(2, bob_.user_id(), bob_new)) << "wrapped for the new key";
  EXPECT_FALSE(welcome(2, bob_.user_id(), bob_key_));

  // Dave joins at epoch 2: served from there, with nothing of the epochs before.
  auto d = open(dave_);
  ASSERT_TRUE(d);
  ASSERT_TRUE(keys_published(service(), dave_, kLimit));
  ASSERT_TRUE(publish_agk(*d, dave_key_));
  ASSERT_TRUE(on_alice(*a, [&](Engine& e) {
    auto chain = chain_of(e);
    auto db = e.shared().db();
    auto r = V2Record::load(*db, kChat).value().value();
    r.admin_deltas.push_back(roster_delta(e, r, chain, groups_v2::kRosterAdd, dave_.user_id()));
    r.admitted[dave_.user_id()] = 2;
    v1::GroupControl add;
    add.set_group_id(kGroup);
    add.mutable_group_set_members()->add_add_user_ids(dave_.user_id());
    r.new_jobs = {Job::control(add.SerializeAsString())};
    return r.save(*db, kChat).has_value();
  }));
  ASSERT_TRUE(wraps_reach(2, 3));
  auto dave2 = welcome(2, dave_.user_id(), dave_key_);
  ASSERT_TRUE(dave2);
  EXPECT_EQ(dave2->cert().epoch_from(), 2u);
  EXPECT_EQ(dave2->epoch_key(), epoch_key(2));
  EXPECT_FALSE(welcome(1, dave_.user_id(), dave_key_));
  EXPECT_FALSE(welcome(0, dave_.user_id(), dave_key_));

  // What the rounds still have queued (the admission's control post) goes out before
  // the restart, so a job queued after it could only be a second serving.
  const auto drained_by = std::chrono::steady_clock::now() + kLimit;
  bool drained = false;
  while (!drained && std::chrono::steady_clock::now() < drained_by) {
    drained = on_engine<bool>(*a, [](Engine& e) {
                auto db = e.shared().db();
                return !messenger::group_log::has_jobs(*db, kChat).value_or(true);
              }) == true;
    if (!drained) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(drained) << "the queued jobs never went out";

  // A restart serves nobody twice.
  a->close();
  a = open(alice_);
  ASSERT_TRUE(a);
  auto again = on_engine<bool>(*a, [](Engine& e) {
    auto st = group_engine::admin_step(e, *e.gv2(),
                                       AdminHooks{group_engine::peer_agk, next_epoch, {}}, kChat);
    auto db = e.shared().db();
    return st && !messenger::group_log::has_jobs(*db, kChat).value_or(true);
  });
  EXPECT_EQ(again, true);
  EXPECT_EQ(held_epoch(2)->wraps_size(), 3);
  EXPECT_FALSE(held_epoch(3));
  a->close();
  b->close();
  c->close();
  d->close();
}

TEST_F(AdminKeys, TheAdminKeysReachTheOtherAdminOnlyFromAnAdminDevice) {
  auto a = open(alice_);
  auto b = open(bob_);
  auto c = open(carol_);
  ASSERT_TRUE(a && b && c);
  for (const auto* who : {&alice_, &bob_, &carol_})
    ASSERT_TRUE(keys_published(service(), *who, kLimit));
  const auto bob_device = on_engine<std::string>(*b, [](Engine& e) { return own_key(e); });
  ASSERT_TRUE(bob_device);
  auto applied = std::make_shared<std::promise<void>>();
  auto once = std::make_shared<std::once_flag>();
  b->listen([applied, once](messenger::Event e) {
    if (auto* g = std::get_if<messenger::events::GroupChanged>(&e); g && g->chat_id == kChat)
      std::call_once(*once, [&] { applied->set_value(); });
  });

  // Bob holds the group's states, and is an admin, but no keys yet; the step is off on
  // Alice's side until Carol's forgery is in.
  using States = std::vector<std::pair<std::string, std::string>>;
  auto states = on_engine<States>(*a, [&](Engine& e) {
    e.gv2()->steps.admin_step = nullptr;
    if (!seed_group(e, {bob_.user_id(), carol_.user_id()}, {{bob_.user_id(), *bob_device}}))
      return States{};
    auto db = e.shared().db();
    return V2Record::load(*db, kChat).value().value().states;
  });
  ASSERT_TRUE(states && !states->empty());
  ASSERT_TRUE(on_engine<bool>(*b, [&](Engine& e) {
                V2Record r;
                r.group_id = kGroup;
                r.states = *states;
                auto db = e.shared().db();
                return r.save(*db, kChat).has_value();
              }).value_or(false));

  const Address bob_address{bob_.user_id(), bob_.device_id()};
  std::size_t delivered = 0;
  ASSERT_TRUE(service().inspect([&](const Hub& h) {
    delivered = h.device(bob_address)->accepted_envelopes.size();
  }));
  // Carol, a member who knows the epoch key, sends Bob keys of her own as an admin share.
  ASSERT_TRUE(on_engine<bool>(*c, [&](Engine& e) {
                v1::Content content;
                auto* m = content.mutable_group_membership();
                m->set_group_id(kGroup);
                m->set_epoch(0);
                m->set_epoch_key(epoch_key(0));
                m->set_admin_key(std::string(32, 'X'));
                m->set_wrap_eph(std::string(32, 'X'));
                auto db = e.shared().db();
                auto r = store::outbox(*db).insert(
                    std::nullopt,
                    messenger::outbound::outbox_item(bob_.user_id(), content, false, false), false);
                e.mark_outbox_due();
                return r.has_value();
              }).value_or(false));
  // Bob took it in (and acknowledged it) before Alice's share is on its way.
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) {
        const DeviceState* d = h.device(bob_address);
        return d->accepted_envelopes.size() > delivered && d->inbox.empty();
      },
      kLimit));

  // Alice's round shares the admin keys with Bob's admin device, and Bob takes them.
  ASSERT_TRUE(on_alice(*a, [](Engine& e) {
    use_test_proposals(e);
    return true;
  }));
  ASSERT_EQ(applied->get_future().wait_for(kLimit), std::future_status::ready);
  struct BobHolds {
    std::string admin_key;
    std::string wrap_eph;
    std::size_t waiting = 0;
    std::string waiting_from;
    std::set<std::string> wrapped;
  };
  auto held = on_engine<BobHolds>(*b, [](Engine& e) {
    BobHolds out;
    auto db = e.shared().db();
    auto keys = messenger::group_log::V2Keys::load(*db, kChat).value();
    out.admin_key = std::string(keys.admin_key.as_text());
    if (keys.epochs.contains(0)) out.wrap_eph = std::string(keys.epochs.at(0).wrap_eph.as_text());
    auto shares = group_engine::load_admin_shares(*db).value();
    if (shares) {
      out.waiting = shares->size();
      if (!shares->empty()) out.waiting_from = shares->front().user_id;
    }
    out.wrapped = V2Record::load(*db, kChat).value().value().wrapped;
    return out;
  });
  ASSERT_TRUE(held);
  EXPECT_EQ(held->admin_key, std::string(32, 'a')) << "Alice's key, not Carol's";
  EXPECT_EQ(held->wrap_eph, "") << "epoch 0 has no wrap key to share";
  EXPECT_EQ(held->waiting, 1u) << "the forgery waits for a state that makes Carol an admin";
  EXPECT_EQ(held->waiting_from, carol_.user_id());
  EXPECT_EQ(held->wrapped, std::set<std::string>({bob_.user_id(), carol_.user_id()}))
      << "Alice served the roster already";
  a->close();
  b->close();
  c->close();
}

// --- a rotation ended by a crash ---

constexpr int kCrashExit = 44;

// The child: opens the admin's messenger with the test's proposals and ends the process at
// the named point of its admin step.
TEST(AdminKeysCrashChild, EndsAtTheFaultPoint) {
  auto config = crash_config("ORLIND_ADMIN_CRASH");
  if (!config) GTEST_SKIP() << "run by AdminKeys.ARotationEndedByACrashResumesAndConverges";
  const std::string point = crash_point("ORLIND_ADMIN_CRASH");
  messenger::EngineParts parts;
  parts.fault_point = [point](std::string_view p) {
    if (p == point) ::_exit(kCrashExit);
  };
  auto m = messenger::MessengerParts::open(std::move(*config), quick_options(), std::move(parts));
  ASSERT_TRUE(m.has_value());
  ASSERT_TRUE(on_alice(**m, [](Engine& e) {
    use_test_proposals(e);
    return true;
  }));
  std::this_thread::sleep_for(kLimit);  // the fault point ends the process first
  FAIL() << "the admin step never reached " << point;
}

TEST_F(AdminKeys, ARotationEndedByACrashResumesAndConverges) {
  // Each step of the admin step in turn: the admin share queued (inside its transaction),
  // the new epoch proposed, the member wraps queued.
  for (const char* point : {"gv2_admin_share_queued", "gv2_rotated", "gv2_wraps_queued"}) {
    SCOPED_TRACE(point);
    TearDown();
    SetUp();
    case_ = std::string(point) + "-";
    auto b = open(bob_);
    auto c = open(carol_);
    ASSERT_TRUE(b && c);
    ASSERT_TRUE(keys_published(service(), bob_, kLimit) && keys_published(service(), carol_, kLimit));
    ASSERT_TRUE(publish_agk(*b, bob_key_));
    ASSERT_TRUE(publish_agk(*c, carol_key_));
    const auto bob_device = on_engine<std::string>(*b, [](Engine& e) { return own_key(e); });
    ASSERT_TRUE(bob_device);
    auto applied = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    b->listen([applied, once](messenger::Event e) {
      if (auto* g = std::get_if<messenger::events::GroupChanged>(&e); g && g->chat_id == kChat)
        std::call_once(*once, [&] { applied->set_value(); });
    });
    using States = std::vector<std::pair<std::string, std::string>>;
    std::optional<States> states;
    {
      auto a = open(alice_);
      ASSERT_TRUE(a);
      ASSERT_TRUE(keys_published(service(), alice_, kLimit));
      ASSERT_TRUE(publish_agk(*a, alice_key_));
      // Seeded with the step off, so that the child's round does all of the work. Bob is
      // the second admin.
      states = on_engine<States>(*a, [&](Engine& e) {
        e.gv2()->steps.admin_step = nullptr;
        if (!seed_group(e, {bob_.user_id(), carol_.user_id()}, {{bob_.user_id(), *bob_device}}))
          return States{};
        auto db = e.shared().db();
        auto r = V2Record::load(*db, kChat).value().value();
        r.rotation_wait[e.shared().config().user_id] = {1, e.shared().now_ms()};
        if (!r.save(*db, kChat)) return States{};
        return r.states;
      });
      a->close();
    }
    ASSERT_TRUE(states && !states->empty());
    ASSERT_TRUE(on_engine<bool>(*b, [&](Engine& e) {
                  V2Record r;
                  r.group_id = kGroup;
                  r.states = *states;
                  auto db = e.shared().db();
                  return r.save(*db, kChat).has_value();
                }).value_or(false));
    auto child = TestChild::start(
        "AdminKeysCrashChild.EndsAtTheFaultPoint",
        crash_vars("ORLIND_ADMIN_CRASH", service(), alice_, dir_of(alice_), point));
    ASSERT_TRUE(child);
    ASSERT_EQ(child->exit_code(2 * kLimit), kCrashExit);

    auto a = open(alice_);
    ASSERT_TRUE(a);
    ASSERT_TRUE(on_alice(*a, [](Engine& e) {
      use_test_proposals(e);
      return true;
    }));
    // Converged: the newest epoch is wrapped for all three, each once, and nothing waits.
    auto settled = [&]() -> std::optional<std::uint64_t> {
      std::optional<std::uint64_t> newest;
      EXPECT_TRUE(service().wait_until(
          [&](const Hub& h) {
            const ServiceGroup* g = h.group(kGroup);
            if (!g || g->epochs.empty()) return false;
            const auto& [epoch, held] = *g->epochs.rbegin();
            if (epoch == 0 || held.wraps_size() < 3) return false;
            newest = epoch;
            return true;
          },
          kLimit));
      return newest;
    };
    auto epoch = settled();
    ASSERT_TRUE(epoch);
    auto quiet = on_engine<bool>(*a, [](Engine& e) {
      auto st = group_engine::admin_step(e, *e.gv2(),
                                         AdminHooks{group_engine::peer_agk, next_epoch, {}}, kChat);
      auto db = e.shared().db();
      auto r = V2Record::load(*db, kChat).value().value();
      return st && r.rotation_wait.empty();
    });
    EXPECT_EQ(quiet, true);
    const auto held = held_epoch(*epoch);
    EXPECT_EQ(held->wraps_size(), 3);
    EXPECT_TRUE(welcome(*epoch, bob_.user_id(), bob_key_));
    EXPECT_TRUE(welcome(*epoch, carol_.user_id(), carol_key_));
    // The other admin got the admin keys too.
    ASSERT_EQ(applied->get_future().wait_for(kLimit), std::future_status::ready);
    auto bob_admin_key = on_engine<std::string>(*b, [](Engine& e) {
      auto db = e.shared().db();
      auto keys = messenger::group_log::V2Keys::load(*db, kChat).value();
      return std::string(keys.admin_key.as_text());
    });
    EXPECT_EQ(bob_admin_key, std::string(32, 'a'));
    a->close();
    b->close();
    c->close();
  }
}

}  // namespace
}  // namespace orlind::testsvc
