// A group's chain on the devices that join it later stands on what each was given: the owner
// key of the link it joined by, or the one the welcome of the admin who added it names. A
// member who seals a first state of its own under the group's id, met before the real one
// and posted after it, takes the group over on no joiner; and a person added after the owner
// replaced the device that made the group sees the group.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "groups/group_fixture.h"
#include "labels/labels.h"
#include "messenger/facade/devices.h"
#include "messenger/pipelines/group_engine/admission.h"
#include "messenger/pipelines/group_engine/agk_records.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/group_engine/own_admins.h"
#include "messenger/pipelines/group_engine/state_intake.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/groups_v2.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace group_e2e;
using messenger::Engine;
namespace group_engine = messenger::group_engine;
namespace groups_v2 = messenger::groups_v2;

// What a joiner holds of the group: its first state's owner and key, its tip's name, the
// pin and the fork mark of its record.
struct Held {
  std::string owner;
  std::string genesis_key;
  std::string tip_name;
  std::string pinned;
  bool fork = false;
  std::size_t states = 0;
};

class ChainAnchor : public GroupE2e {
 protected:
  void SetUp() override {
    GroupE2e::SetUp();
    alice_ = *service().add_device("+15550009001", "alice");
    bob_ = *service().add_device("+15550009002", "bob");
    carol_ = *service().add_device("+15550009003", "carol");
    dave_ = *service().add_device("+15550009004", "dave");
  }
  std::string own_key(messenger::Messenger& m) {
    return on_engine<std::string>(m,
                                  [](Engine& e) {
                                    const auto& k = e.crypto().ed25519_key().bytes;
                                    return std::string(k.begin(), k.end());
                                  })
        .value_or("");
  }
  Held held(messenger::Messenger& m, const std::string& chat) {
    return on_engine<Held>(m,
                           [chat](Engine& e) {
                             Held out;
                             auto chain = group_engine::chain(e.shared(), *e.gv2(), chat);
                             auto db = e.shared().db();
                             auto r = groups_v2::V2Record::load(*db, chat);
                             if (chain && !chain->empty()) {
                               out.owner = chain->front().state.owner_user_id();
                               out.genesis_key = chain->front().state.genesis_owner_ed25519();
                               out.tip_name = chain->back().state.name();
                               out.states = chain->size();
                             }
                             if (r && *r) {
                               out.pinned = (*r)->pinned_owner;
                               out.fork = (*r)->fork;
                             }
                             return out;
                           })
        .value_or(Held{});
  }

  // The member's own first state of the group, signed by its own listed device and carrying
  // the real one's keys and settings, queued into the group's log.
  std::optional<v1::PublicGroupState> post_own_genesis(messenger::Messenger& m,
                                                       const std::string& chat,
                                                       const std::string& name) {
    return run<std::optional<v1::PublicGroupState>>(
               m,
               [chat, name](Engine& e) -> std::optional<v1::PublicGroupState> {
                 auto chain = group_engine::chain(e.shared(), *e.gv2(), chat);
                 if (!chain || chain->empty()) return std::nullopt;
                 const auto me = group_engine::local_proposer(e);
                 v1::GroupStateV2 s = chain->front().state;
                 s.set_name(name);
                 s.set_genesis_owner_ed25519(me.ed25519);
                 s.set_owner_user_id(me.user_id);
                 s.clear_admins();
                 auto* a = s.add_admins();
                 a->set_user_id(me.user_id);
                 a->set_owner(true);
                 a->add_device_ed25519(me.ed25519);
                 a->set_since_version(1);
                 s.set_actor_user_id(me.user_id);
                 s.set_actor_device_id(me.device_id);
                 s.set_actor_ed25519(me.ed25519);
                 v1::PublicGroupState p;
                 p.set_signed_state(proto::encode(s));
                 p.set_signature(
                     groups_v2::sign_with(me.sign, labels::group_state_label, p.signed_state()));
                 if (!groups_v2::verify_genesis(p, me.ed25519)) return std::nullopt;
                 auto job = group_engine::state_job(e, chat, p);
                 if (!job) return std::nullopt;
                 auto db = e.shared().db();
                 if (!messenger::group_log::append_jobs(*db, chat, {*job})) return std::nullopt;
                 return p;
               })
        .value_or(std::nullopt);
  }

  // Keeps the device from reading any group's log until `let_read`; it still fetches it.
  void hold_reading(messenger::Messenger& m) {
    ASSERT_TRUE(on_engine<bool>(m, [this, &m](Engine& e) {
                  drains_[&m] = std::exchange(e.gv2()->steps.drain, nullptr);
                  return true;
                }).value_or(false));
  }
  // Once the service holds `wraps` key wraps of the group's first epoch: the device takes the
  // welcome left for it, then meets `state` before anything of the log, and reads the log.
  bool meet_first_then_read(messenger::Messenger& m, const MadeGroup& g, std::size_t wraps,
                            const v1::PublicGroupState& state, const std::string& from) {
    if (!service().wait_until(
            [&](const Hub& h) {
              const ServiceGroup* sg = h.group(g.gid);
              if (!sg) return false;
              auto it = sg->epochs.find(1);
              return it != sg->epochs.end() &&
                     static_cast<std::size_t>(it->second.wraps_size()) >= wraps;
            },
            kLimit))
      return false;
    const std::string chat = g.chat;
    return run<bool>(m,
                     [&, chat](Engine& e) {
                       auto* gv2 = e.gv2();
                       gv2->keys_asked_at.clear();
                       if (!gv2->steps.fetch_keys || !gv2->steps.fetch_keys(e, chat, 1))
                         return false;
                       if (!group_engine::take_state(e, *gv2, chat, state, from)) return false;
                       gv2->steps.drain = drains_[&m];
                       gv2->mark_due(chat);
                       return true;
                     })
        .value_or(false);
  }

  v1::DeviceCredentials alice_, bob_, carol_, dave_;
  std::map<messenger::Messenger*, group_engine::RoundSteps::ChatStep> drains_;
};

TEST_F(ChainAnchor, AMembersOwnFirstStateTakesNoJoinerOver) {
  Texts ta, tb, tc, td;
  auto a = open(alice_, ta);
  auto b = open(bob_, tb);
  auto c = open(carol_, tc);
  auto d = open(dave_, td);
  ASSERT_TRUE(a && b && c && d);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_, &carol_, &dave_}));
  ASSERT_TRUE(group_key_published(alice_) && group_key_published(carol_) &&
              group_key_published(dave_));
  hold_reading(*c);
  hold_reading(*d);

  const std::string bob = bob_.user_id();
  auto made = run<std::expected<std::string, messenger::GroupError>>(*a, [bob](Engine& e) {
    group_engine::CreateRequest req;
    req.name = "Team";
    req.members = {bob};
    req.invite_open = true;
    return group_engine::gv2_create(e, *e.gv2(), req);
  });
  ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "engine");
  const MadeGroup g{**made, *proto::parse_group_chat_id(**made)};
  ta.chat = tb.chat = tc.chat = td.chat = g.chat;
  ASSERT_TRUE(queue(*a, g.chat, text_post("hello", 'h')));
  ASSERT_TRUE(tb.wait_for("hello"));
  const std::string alice_key = own_key(*a);

  // Bob's own first state goes into the log before anyone joins.
  const auto before = post_own_genesis(*b, g.chat, "Bob's before");
  ASSERT_TRUE(before);
  auto link = a->group_v2_link(g.chat);
  ASSERT_TRUE(link && *link);
  auto joined = c->group_v2_join(**link);
  ASSERT_TRUE(joined) << joined.error().text();
  const std::string dave = dave_.user_id();
  ASSERT_TRUE(run<bool>(*a, [chat = g.chat, dave](Engine& e) {
                return group_engine::admit(e, *e.gv2(), chat, {dave}).has_value();
              }).value_or(false));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) {
        const ServiceGroup* sg = h.group(g.gid);
        return sg && sg->members.contains(carol_.user_id()) && sg->members.contains(dave);
      },
      kLimit));

  // Each joiner meets Bob's first state before the real one, then reads the log.
  ASSERT_TRUE(meet_first_then_read(*d, g, 4, *before, bob));
  ASSERT_TRUE(meet_first_then_read(*c, g, 4, *before, bob));
  ASSERT_TRUE(queue(*a, g.chat, text_post("to the joiners", 'j')));
  ASSERT_TRUE(tc.wait_for("to the joiners"));
  ASSERT_TRUE(td.wait_for("to the joiners"));

  // And posts another once they hold the real one.
  ASSERT_TRUE(post_own_genesis(*b, g.chat, "Bob's after"));
  ASSERT_TRUE(queue(*a, g.chat, text_post("after bob", 'k')));
  ASSERT_TRUE(tc.wait_for("after bob"));
  ASSERT_TRUE(td.wait_for("after bob"));
  using Joiner = std::pair<messenger::Messenger*, const char*>;
  for (const auto& [m, who] :
       {Joiner{c.get(), "the joiner by link"}, Joiner{d.get(), "the one an admin added"}}) {
    SCOPED_TRACE(who);
    const Held h = held(*m, g.chat);
    EXPECT_EQ(h.owner, alice_.user_id());
    EXPECT_EQ(h.genesis_key, alice_key);
    EXPECT_EQ(h.pinned, alice_key);
    EXPECT_EQ(h.tip_name, "Team");
    EXPECT_EQ(h.states, 1u);
    EXPECT_FALSE(h.fork);
  }
  a->close();
  b->close();
  c->close();
  d->close();
}

// Every event of one messenger, to wait on a condition checked after each.
struct Events {
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t count = 0;
  void add(const messenger::Event&) {
    std::lock_guard lock(mutex);
    ++count;
    cv.notify_all();
  }
};

TEST_F(ChainAnchor, AJoinerSeesAGroupWhoseOwnerReplacedTheDeviceThatMadeIt) {
  const auto laptop = *service().add_device("+15550009001", "alice laptop");
  Texts t1, td;
  Events e2;
  auto first = open(alice_, t1);
  auto second = open(laptop, e2);
  auto d = open(dave_, td);
  ASSERT_TRUE(first && second && d);
  ASSERT_TRUE(all_keys_published({&alice_, &laptop, &dave_}));
  ASSERT_TRUE(group_key_published(dave_));
  auto made = make_group(*first, "Team", false, {});
  ASSERT_TRUE(made);
  td.chat = made->chat;
  const std::string first_key = own_key(*first);
  const std::string second_key = own_key(*second);

  // The person binds the laptop; the first device makes its key an admin key of the group,
  // and the laptop comes to hold the group and its admin keys.
  ASSERT_TRUE(
      messenger::facade::request_decision(*first, laptop.device_id(), true).value_or(false));
  const std::string chat = made->chat;
  ASSERT_TRUE(run<bool>(*first, [chat](Engine& e) {
                auto held = group_engine::chain(e.shared(), *e.gv2(), chat);
                return held && !held->empty() &&
                       group_engine::own_admin_devices_step(e, *e.gv2(), chat,
                                                            held->back().state.admins())
                           .has_value();
              }).value_or(false));
  // What the account's devices hand on between them reaches the laptop: the account's group
  // key and, as an admin's share, the group's admin keys.
  const auto agk = on_engine<std::string>(*first, [](Engine& e) {
                     auto db = e.shared().db();
                     auto r = group_engine::load_agk(*db);
                     return r && *r ? std::string((*r)->to_json().as_text()) : std::string();
                   }).value_or("");
  ASSERT_FALSE(agk.empty());
  const auto keys = on_engine<std::string>(*first, [chat](Engine& e) {
                      auto db = e.shared().db();
                      auto k = messenger::group_log::V2Keys::load(*db, chat);
                      return k ? std::string(k->to_json().as_text()) : std::string();
                    }).value_or("");
  ASSERT_TRUE(run<bool>(*second, [agk, keys, chat](Engine& e) {
                auto r = group_engine::AgkRecord::from_json(agk);
                auto k = messenger::group_log::V2Keys::from_json(keys);
                auto db = e.shared().db();
                return r && k && group_engine::save_agk(*db, *r).has_value() &&
                       k->save(*db, chat).has_value();
              }).value_or(false));
  // Each check asks both devices for a round of the group: the laptop fetches what it lacks,
  // the first device hands on what the laptop needs.
  auto laptop_is_admin = [&] {
    (void)run<bool>(*first, [chat](Engine& e) {
      e.gv2()->mark_due(chat);
      return true;
    });
    return run<bool>(*second,
                     [chat, second_key](Engine& e) {
                       e.gv2()->mark_due(chat);
                       e.gv2()->keys_asked_at.clear();
                       auto held = group_engine::chain(e.shared(), *e.gv2(), chat);
                       auto db = e.shared().db();
                       auto keys = messenger::group_log::V2Keys::load(*db, chat);
                       const std::string me = e.shared().config().user_id;
                       return held && !held->empty() &&
                              held->back().is_admin_device(me, second_key) && keys &&
                              keys->admin_key.size() == 32;
                     })
        .value_or(false);
  };
  {
    std::unique_lock lock(e2.mutex);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    bool ready = false;
    while (!ready) {
      const std::uint64_t seen = e2.count;
      lock.unlock();
      ready = laptop_is_admin();
      lock.lock();
      if (!ready && !e2.cv.wait_until(lock, deadline, [&] { return e2.count != seen; })) break;
    }
    ASSERT_TRUE(ready) << "the laptop never became an admin device of the group";
  }

  // The first device is gone; the laptop adds Dave.
  first->close();
  ASSERT_TRUE(service().remove_device(Address{alice_.user_id(), alice_.device_id()}));
  const std::string dave = dave_.user_id();
  ASSERT_TRUE(run<bool>(*second, [chat, dave](Engine& e) {
                return group_engine::admit(e, *e.gv2(), chat, {dave}).has_value();
              }).value_or(false));
  ASSERT_TRUE(queue(*second, chat, text_post("from the laptop", 'l')));
  ASSERT_TRUE(td.wait_for("from the laptop"));
  const Held h = held(*d, chat);
  EXPECT_EQ(h.owner, alice_.user_id());
  EXPECT_EQ(h.genesis_key, first_key);
  EXPECT_EQ(h.pinned, first_key);
  second->close();
  d->close();
}

}  // namespace
}  // namespace orlind::testsvc
