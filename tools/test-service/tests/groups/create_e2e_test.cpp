// A group made by one messenger reaches the members it admits through the service alone:
// the service learns the group and its members from the queued jobs, the members take the
// keys the admin wraps for them, verify the genesis and the later states, and read posts,
// edits and reactions, also after an epoch rotation and after a member admitted later.
// States that a member forges or is not allowed to make change nothing for the others, and
// a rival of the tip marks the group forked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "content.pb.h"
#include "crypto/random.h"
#include "group_log.pb.h"
#include "groups/group_fixture.h"
#include "labels/labels.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/group_engine/admin_keys.h"
#include "messenger/pipelines/group_engine/admission.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/consent.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/groups_v2.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "support/messenger_config.h"
#include "support/on_engine.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using messenger::Engine;
namespace group_engine = messenger::group_engine;
namespace groups_v2 = messenger::groups_v2;

constexpr auto kLimit = 30s;

// What one messenger announced of one group.
struct Heard {
  std::mutex mutex;
  std::condition_variable cv;
  std::string chat;
  std::vector<std::string> texts;
  std::vector<std::string> updates;
  std::size_t changes = 0;
  std::vector<std::uint8_t> statuses;  // status codes of own posts, in order
  std::vector<bool> typing;            // typing changes, in order

  void add(const messenger::Event& e) {
    std::lock_guard lock(mutex);
    if (auto* s = std::get_if<messenger::events::MessageStatusChanged>(&e)) {
      if (s->chat_id == chat) statuses.push_back(s->status);
    } else if (auto* t = std::get_if<messenger::events::TypingChanged>(&e)) {
      if (t->chat_id == chat) typing.push_back(t->typing);
    } else if (auto* g = std::get_if<messenger::events::GroupChanged>(&e)) {
      if (g->chat_id == chat) ++changes;
    } else if (auto* u = std::get_if<messenger::events::MessageUpdated>(&e)) {
      if (u->message.chat_id == chat && u->message.message)
        updates.push_back(u->message.message->text);
    } else if (auto* m = std::get_if<messenger::events::MessageAdded>(&e)) {
      if (m->message.chat_id == chat && m->message.message)
        texts.push_back(m->message.message->text);
    }
    cv.notify_all();
  }
  bool wait_for(const std::string& text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit,
                       [&] { return std::find(texts.begin(), texts.end(), text) != texts.end(); });
  }
  bool wait_for_update(const std::string& text, std::size_t count = 1) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] {
      return static_cast<std::size_t>(std::count(updates.begin(), updates.end(), text)) >= count;
    });
  }
  bool wait_for_status(std::uint8_t status) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] {
      return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    });
  }
  bool wait_for_typing(bool on) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit,
                       [&] { return std::find(typing.begin(), typing.end(), on) != typing.end(); });
  }
  bool wait_for_changes(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] { return changes >= n; });
  }
};

using group_e2e::uuid_text;

class GroupCreate : public group_e2e::GroupE2e {
 protected:
  void SetUp() override {
    GroupE2e::SetUp();
    alice_ = *service().add_device("+15550005001", "alice");
    bob_ = *service().add_device("+15550005002", "bob");
    carol_ = *service().add_device("+15550005003", "carol");
  }
  bool send(messenger::Messenger& m, const std::string& chat, v1::Content body) {
    return queue(m, chat, body);
  }
  bool send_text(messenger::Messenger& m, const std::string& chat, const std::string& text, char id,
                 bool keep_own = false) {
    if (keep_own && !run<bool>(m, [chat, text, id](Engine& e) {
                       store::StoredMessage row;
                       row.id = uuid_text(id);
                       row.peer = chat;
                       row.outgoing = true;
                       row.text = text;
                       row.sent_at = 1;
                       auto db = e.shared().db();
                       return store::messages(*db).insert(row).has_value();
                     }).value_or(false))
      return false;
    v1::Content body;
    body.mutable_chat_message()->set_message_id(std::string(16, id));
    body.mutable_chat_message()->mutable_text()->set_text(text);
    return send(m, chat, body);
  }
  std::vector<groups_v2::GroupV2State> chain(messenger::Messenger& m, const std::string& chat) {
    return on_engine<std::vector<groups_v2::GroupV2State>>(
               m,
               [chat](Engine& e) {
                 return group_engine::chain(e.shared(), *e.gv2(), chat)
                     .value_or(std::vector<groups_v2::GroupV2State>{});
               })
        .value_or(std::vector<groups_v2::GroupV2State>{});
  }
  std::optional<std::string> group_of(const std::string& chat) {
    return proto::parse_group_chat_id(chat);
  }
  bool acked(const v1::DeviceCredentials& c, const std::string& gid, std::uint64_t gseq) {
    const std::string label = c.user_id() + ":" + std::to_string(c.device_id());
    return service().wait_until(
        [&](const Hub& h) {
          const ServiceGroup* g = h.group(gid);
          if (!g) return false;
          auto it = g->acked.find(label);
          return it != g->acked.end() && it->second >= gseq;
        },
        kLimit);
  }
  std::size_t log_size(const std::string& gid) {
    std::size_t n = 0;
    EXPECT_TRUE(service().inspect([&](const Hub& h) {
      if (const ServiceGroup* g = h.group(gid)) n = g->log.size();
    }));
    return n;
  }

  v1::DeviceCredentials alice_, bob_, carol_;
};

TEST_F(GroupCreate, MembersFollowTheGroupThroughAdmissionRotationsForgeriesAndARival) {
  Heard ha, hb, hc;
  auto a = open(alice_, ha);
  auto b = open(bob_, hb);
  auto c = open(carol_, hc);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_, &carol_}));

  const std::string bob = bob_.user_id();
  auto made = run<std::expected<std::string, messenger::GroupError>>(*a, [bob](Engine& e) {
    group_engine::CreateRequest req;
    req.name = "Team";
    req.members = {bob};
    return group_engine::gv2_create(e, *e.gv2(), req);
  });
  ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "engine");
  const std::string chat = **made;
  const std::string gid = *group_of(chat);
  ha.chat = hb.chat = hc.chat = chat;

  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->members.size() == 2; }, kLimit));
  ASSERT_TRUE(send_text(*a, chat, "hello", 'h', true));
  ASSERT_TRUE(hb.wait_for("hello"));
  const auto at_bob = chain(*b, chat);
  ASSERT_EQ(at_bob.size(), 1u);
  EXPECT_EQ(at_bob[0].state.name(), "Team");

  // An edit by its author.
  v1::Content edit;
  edit.mutable_edit()->set_message_id(std::string(16, 'h'));
  edit.mutable_edit()->mutable_new_text()->set_text("hello, edited");
  ASSERT_TRUE(send(*a, chat, edit));
  ASSERT_TRUE(hb.wait_for_update("hello, edited"));
  // A member's reaction to it reaches the author (whose own row kept its first text here).
  v1::Content reaction;
  reaction.mutable_reaction()->set_message_id(std::string(16, 'h'));
  reaction.mutable_reaction()->set_emoji("\xF0\x9F\x91\x8D");
  ASSERT_TRUE(send(*b, chat, reaction));
  ASSERT_TRUE(ha.wait_for_update("hello"));
  const std::string reactor = bob_.user_id();
  const auto reacted = on_engine<std::string>(*a, [reactor](Engine& e) {
    auto db = e.shared().db();
    const std::vector<std::string> users{reactor};
    auto by = store::reactions(*db).by(uuid_text('h'), users);
    return by && by->size() == 1 ? (*by)[0].first : std::string();
  });
  EXPECT_EQ(reacted.value_or(""), bob_.user_id());

  // A member admitted later, a rename and a rotation.
  const std::string carol = carol_.user_id();
  ASSERT_TRUE(run<bool>(*a, [chat, carol](Engine& e) {
                return group_engine::admit(e, *e.gv2(), chat, {carol}).has_value();
              }).value_or(false));
  auto renamed = run<bool>(*a, [chat](Engine& e) {
    return group_engine::propose_and_post(e, *e.gv2(), chat, {groups_v2::edit::SetName{"Renamed"}},
                                          true)
        .has_value();
  });
  ASSERT_TRUE(renamed.value_or(false));
  ASSERT_TRUE(send_text(*a, chat, "after the rotation", 'r'));
  ASSERT_TRUE(hb.wait_for("after the rotation"));
  ASSERT_TRUE(hc.wait_for("after the rotation"));
  for (auto* m : {b.get(), c.get()}) {
    const auto held = chain(*m, chat);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back().state.name(), "Renamed");
    EXPECT_EQ(held.back().state.epoch(), 2u);
  }
  // The roster change of Carol's admission reached Bob.
  const auto bob_sees_carol = on_engine<bool>(*b, [chat, carol](Engine& e) {
    auto held = group_engine::chain(e.shared(), *e.gv2(), chat);
    auto db = e.shared().db();
    auto r = groups_v2::V2Record::load(*db, chat);
    if (!held || !r || !*r) return false;
    const auto members = group_engine::rosters(*e.gv2(), **r, *held).second;
    return groups_v2::Roster::entry(members.entries, carol) != nullptr;
  });
  EXPECT_TRUE(bob_sees_carol.value_or(false));

  // Bob is no admin: his own state, one with a forged signature and one that skips a
  // version are refused by the others, who keep the chain they hold.
  const std::size_t before = chain(*a, chat).size();
  const std::size_t logged = log_size(gid) + 3;
  auto hostile = run<bool>(*b, [chat](Engine& e) {
    auto held = group_engine::chain(e.shared(), *e.gv2(), chat);
    if (!held || held->empty()) return false;
    const auto& tip = held->back();
    const auto me = group_engine::local_proposer(e);
    auto sign = [&](v1::GroupStateV2 s) {
      v1::PublicGroupState p;
      p.set_signed_state(proto::encode(s));
      p.set_signature(groups_v2::sign_with(me.sign, labels::group_state_label, p.signed_state()));
      return p;
    };
    v1::GroupStateV2 next = tip.state;
    next.set_version(tip.state.version() + 1);
    next.set_previous_hash(tip.hash);
    next.set_name("Taken by bob");
    next.set_actor_user_id(me.user_id);
    next.set_actor_device_id(me.device_id);
    next.set_actor_ed25519(me.ed25519);
    auto own = sign(next);
    v1::PublicGroupState forged;
    forged.set_signed_state(own.signed_state());
    std::string sig = own.signature();
    sig[0] = static_cast<char>(sig[0] ^ 1);
    forged.set_signature(sig);
    next.set_version(tip.state.version() + 2);
    auto skipped = sign(next);
    std::vector<messenger::group_log::Job> jobs;
    for (const auto& p : {own, forged, skipped}) {
      auto job = group_engine::state_job(e, chat, p);
      if (!job) return false;
      jobs.push_back(std::move(*job));
    }
    auto db = e.shared().db();
    return messenger::group_log::append_jobs(*db, chat, jobs).has_value();
  });
  ASSERT_TRUE(hostile.value_or(false));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->log.size() >= logged; }, kLimit));
  // A post logged after them shows when the others have judged them.
  ASSERT_TRUE(send_text(*a, chat, "after the forgeries", 'f'));
  ASSERT_TRUE(hc.wait_for("after the forgeries"));
  for (auto* m : {a.get(), c.get()}) {
    const auto held = chain(*m, chat);
    ASSERT_EQ(held.size(), before);
    EXPECT_EQ(held.back().state.name(), "Renamed");
  }

  // A rival of the tip, signed by the admin's own device (as a second device of hers that
  // saw only the state before it would): the members keep their tip and mark the fork.
  auto rival = run<bool>(*a, [chat](Engine& e) {
    auto held = group_engine::chain(e.shared(), *e.gv2(), chat);
    if (!held || held->size() < 2) return false;
    auto p = groups_v2::propose_many((*held)[held->size() - 2], {groups_v2::edit::SetName{"Rival"}},
                                     group_engine::local_proposer(e));
    if (!p) return false;
    auto job = group_engine::state_job(e, chat, *p);
    if (!job) return false;
    auto db = e.shared().db();
    return messenger::group_log::append_jobs(*db, chat, {*job}).has_value();
  });
  ASSERT_TRUE(rival.value_or(false));
  ASSERT_TRUE(send_text(*a, chat, "after the rival", 'v'));
  ASSERT_TRUE(hb.wait_for("after the rival"));
  const auto forked = on_engine<bool>(*b, [chat](Engine& e) {
    auto db = e.shared().db();
    auto r = groups_v2::V2Record::load(*db, chat);
    return r && *r && (*r)->fork;
  });
  EXPECT_TRUE(forked.value_or(false));
  const auto at_bob_now = chain(*b, chat);
  ASSERT_EQ(at_bob_now.size(), before);
  EXPECT_EQ(at_bob_now.back().state.name(), "Renamed");

  // A member's request to rotate, as its key step sends it, is served by the admin's next
  // round: a new epoch that the members read.
  const std::string bob_id = bob_.user_id();
  std::size_t changes_before = 0;
  {
    std::lock_guard lock(ha.mutex);
    changes_before = ha.changes;
  }
  ASSERT_TRUE(run<bool>(*a, [chat, bob_id](Engine& e) {
                auto db = e.shared().db();
                auto r = groups_v2::V2Record::load(*db, chat);
                if (!r || !*r) return false;
                (*r)->note_rotation_request(bob_id, 0, e.shared().now_ms());
                e.gv2()->mark_due(chat);
                return (*r)->save(*db, chat).has_value();
              }).value_or(false));
  ASSERT_TRUE(ha.wait_for_changes(changes_before + 1));
  ASSERT_EQ(chain(*a, chat).back().state.epoch(), 3u);
  ASSERT_TRUE(send_text(*a, chat, "after the served rotation", 'w'));
  ASSERT_TRUE(hb.wait_for("after the served rotation"));
  ASSERT_TRUE(hc.wait_for("after the served rotation"));
  EXPECT_EQ(chain(*b, chat).back().state.epoch(), 3u);
  a->close();
  b->close();
  c->close();
}

// A member admitted just before a rename that rotates the epoch may be wrapped for the
// rotated epoch only: it still catches up with the states and reads the next post. In a
// channel, whose new members read its history, it also reads the epoch it was admitted in
// through the rotated epoch's history link.
TEST_F(GroupCreate, AMemberAdmittedRightBeforeARotationReadsTheNextPost) {
  Heard ha, hb, hc;
  auto a = open(alice_, ha);
  auto b = open(bob_, hb);
  auto c = open(carol_, hc);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_, &carol_}));
  const std::string bob = bob_.user_id(), carol = carol_.user_id();
  for (const bool channel : {false, true}) {
    SCOPED_TRACE(channel ? "channel" : "group");
    const std::string tag = channel ? " (channel)" : " (group)";
    auto made =
        run<std::expected<std::string, messenger::GroupError>>(*a, [bob, channel](Engine& e) {
          group_engine::CreateRequest req;
          req.name = "Team";
          req.channel = channel;
          req.members = {bob};
          return group_engine::gv2_create(e, *e.gv2(), req);
        });
    ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "engine");
    const std::string chat = **made;
    ha.chat = hb.chat = hc.chat = chat;
    ASSERT_TRUE(send_text(*a, chat, "before" + tag, channel ? 'c' : 'b'));
    ASSERT_TRUE(hb.wait_for("before" + tag));

    // Admission, rename with rotation and the post, in one engine job, so that no round of
    // the admin runs between them.
    auto queued = run<bool>(*a, [chat, carol, tag, channel](Engine& e) {
      if (!group_engine::admit(e, *e.gv2(), chat, {carol})) return false;
      if (!group_engine::propose_and_post(e, *e.gv2(), chat,
                                          {groups_v2::edit::SetName{"Renamed"}}, true))
        return false;
      v1::Content body;
      body.mutable_chat_message()->set_message_id(std::string(16, channel ? 's' : 'r'));
      body.mutable_chat_message()->mutable_text()->set_text("after the rotation" + tag);
      auto db = e.shared().db();
      return store::outbox(*db)
          .insert(std::nullopt, messenger::outbound::outbox_item(chat, body, false, false), false)
          .has_value();
    });
    ASSERT_TRUE(queued.value_or(false));
    ASSERT_TRUE(hb.wait_for("after the rotation" + tag));
    ASSERT_TRUE(hc.wait_for("after the rotation" + tag));
    const auto held = chain(*c, chat);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back().state.name(), "Renamed");
    EXPECT_EQ(held.back().state.epoch(), 2u);
    if (channel) EXPECT_TRUE(hc.wait_for("before" + tag));
  }
  a->close();
  b->close();
  c->close();
}

// A member admitted before two rotations whose account key reaches the admin only after
// them is wrapped for the newest epoch alone. In a channel, whose new members read its
// history, the history links lead it back through every epoch down to the ones before its
// admission, and it reads every post once and in order, also when it restarts between the
// rotations. In a group without that history it can open none of the older epochs: their
// posts are given up once, and it goes on with the newest epoch.
TEST_F(GroupCreate, AMemberWrappedOnlyAfterTwoRotationsReadsEveryEpochItMay) {
  Heard ha, hb, hc;
  auto a = open(alice_, ha);
  auto b = open(bob_, hb);
  auto c = open(carol_, hc);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_, &carol_}));
  const std::string bob = bob_.user_id(), carol = carol_.user_id();
  struct Case {
    bool channel;
    bool restart;
    std::vector<std::string> read;  // what the member reads, in order
  };
  const std::vector<Case> cases = {
      {true, false, {"before", "one", "two", "three", "four"}},
      {true, true, {"before", "one", "two", "three", "four"}},
      {false, true, {"three", "four"}},
  };
  char id = 'A';
  for (const auto& k : cases) {
    const std::string tag =
        std::string(k.channel ? " (channel" : " (group") + (k.restart ? ", restart)" : ")");
    SCOPED_TRACE(tag);
    auto made = run<std::expected<std::string, messenger::GroupError>>(*a, [bob, k](Engine& e) {
      group_engine::CreateRequest req;
      req.name = "Team";
      req.channel = k.channel;
      req.members = {bob};
      return group_engine::gv2_create(e, *e.gv2(), req);
    });
    ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "engine");
    const std::string chat = **made;
    ha.chat = hb.chat = chat;
    {
      std::lock_guard lock(hc.mutex);
      hc.chat = chat;
      hc.texts.clear();
    }
    auto post = [&](const std::string& text) {
      ASSERT_TRUE(send_text(*a, chat, text + tag, id++));
      ASSERT_TRUE(hb.wait_for(text + tag));
    };
    post("before");

    // Until the admin's step is given back, it wraps everyone but the new member.
    group_engine::RoundSteps::ChatStep saved;
    ASSERT_TRUE(
        run<bool>(*a, [&saved, chat, carol](Engine& e) {
          saved = e.gv2()->steps.admin_step;
          e.gv2()->steps.admin_step = [carol](Engine& en, const std::string& ch) {
            group_engine::AdminHooks hooks;
            hooks.peer_agk = [carol](Engine& en2, const std::string& user)
                -> std::expected<std::optional<v1::AccountGroupKey>, messenger::EngineError> {
              if (user == carol) return std::optional<v1::AccountGroupKey>{};
              return group_engine::peer_agk(en2, user);
            };
            return group_engine::admin_step(en, *en.gv2(), hooks, ch);
          };
          return group_engine::admit(e, *e.gv2(), chat, {carol}).has_value();
        }).value_or(false));
    post("one");
    for (const char* text : {"two", "three"}) {
      if (k.restart && std::string(text) == "three") {
        c->close();
        c.reset();
      }
      ASSERT_TRUE(run<bool>(*a, [chat, text](Engine& e) {
                    return group_engine::propose_and_post(e, *e.gv2(), chat,
                                                          {groups_v2::edit::SetName{text}}, true)
                        .has_value();
                  }).value_or(false));
      post(text);
    }
    ASSERT_TRUE(run<bool>(*a, [&saved](Engine& e) {
                  e.gv2()->steps.admin_step = std::move(saved);
                  return true;
                }).value_or(false));
    if (!c) {
      c = open(carol_, hc);
      ASSERT_TRUE(c);
    }
    ASSERT_TRUE(hc.wait_for("three" + tag));
    post("four");
    ASSERT_TRUE(hc.wait_for("four" + tag));
    std::vector<std::string> want;
    for (const auto& t : k.read) want.push_back(t + tag);
    {
      std::lock_guard lock(hc.mutex);
      EXPECT_EQ(hc.texts, want);
    }
    const auto held = chain(*c, chat);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held.back().state.epoch(), 3u);
  }
  a->close();
  b->close();
  c->close();
}

// Polls the engine-side predicate until it holds, at most kLimit.
template <class F>
bool until(F f) {
  const auto by = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < by) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return f();
}

// A consent answer signed by the engine's own device.
v1::GroupConsent signed_consent(Engine& e, const std::string& group_id, std::uint64_t version,
                                bool stay) {
  const auto nonce = crypto::random_bytes(16);
  const auto& ed = e.crypto().ed25519_key().bytes;
  v1::GroupConsent c;
  c.set_group_id(group_id);
  c.set_switch_state_version(version);
  c.set_nonce(std::string(nonce.begin(), nonce.end()));
  c.set_stay(stay);
  c.set_device_ed25519(std::string(ed.begin(), ed.end()));
  c.set_signature(groups_v2::sign_with(
      e.sign_fn(), {}, groups_v2::consent_bytes(group_id, version, c.nonce(), stay)));
  return c;
}

// A channel that becomes a group asks its subscribers' consent: they are muted and hidden
// until they answer; one who stays is shown, may post again and is read by the admin; one
// who declines leaves the group and the service. Answers that are malformed, for another
// group or switch, signed by another device, sent to a device that is no admin, or seen
// before change nothing.
TEST_F(GroupCreate, SubscribersAnswerTheConsentOfAChannelTurnedIntoAGroup) {
  Heard ha, hb, hc;
  auto a = open(alice_, ha);
  auto b = open(bob_, hb);
  auto c = open(carol_, hc);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_, &carol_}));
  const std::string bob = bob_.user_id(), carol = carol_.user_id();
  auto made = run<std::expected<std::string, messenger::GroupError>>(*a, [bob, carol](Engine& e) {
    group_engine::CreateRequest req;
    req.name = "News";
    req.channel = true;
    req.members = {bob, carol};
    return group_engine::gv2_create(e, *e.gv2(), req);
  });
  ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "engine");
  const std::string chat = **made;
  const std::string gid = *group_of(chat);
  ha.chat = hb.chat = hc.chat = chat;
  ASSERT_TRUE(until([&] { return !chain(*b, chat).empty() && !chain(*c, chat).empty(); }));

  auto pending = [&](messenger::Messenger& m) {
    return on_engine<std::uint64_t>(m, [chat](Engine& e) {
             auto db = e.shared().db();
             auto r = groups_v2::V2Record::load(*db, chat);
             return r && *r ? (*r)->consent_version : std::uint64_t{0};
           })
        .value_or(0);
  };
  auto answer = [&](messenger::Messenger& m, bool stay) {
    return run<std::string>(m, [chat, stay](Engine& e) {
             auto r = group_engine::answer_consent(e, *e.gv2(), chat, stay);
             return r ? std::string() : r.error().message;
           })
        .value_or("engine");
  };
  EXPECT_EQ(answer(*b, true), "nothing to answer");

  auto switched = run<std::string>(*a, [chat](Engine& e) {
    auto r = group_engine::set_mode(e, *e.gv2(), chat, false);
    return r ? std::string() : r.error().message;
  });
  ASSERT_EQ(switched.value_or("engine"), "");
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->muted.size() == 2; }, kLimit));
  ASSERT_TRUE(until([&] { return pending(*b) != 0 && pending(*c) != 0; }));
  const std::uint64_t version = pending(*b);
  const auto tip = chain(*a, chat);
  ASSERT_FALSE(tip.empty());
  ASSERT_EQ(tip.back().state.version(), version);

  // Hostile answers, made by Bob's device and Carol's, reach Alice's admin device and the
  // member Carol's: nothing changes.
  auto made_by = [&](messenger::Messenger& m, std::string group, std::uint64_t v) {
    return on_engine<v1::GroupConsent>(
               m, [group, v](Engine& e) { return signed_consent(e, group, v, true); })
        .value_or(v1::GroupConsent{});
  };
  const v1::GroupConsent good = made_by(*b, gid, version);
  const v1::GroupConsent by_carol = made_by(*c, gid, version);
  const std::string other_group(16, '\x07');
  std::vector<std::pair<std::string, v1::GroupConsent>> hostile;
  {
    auto x = good;
    x.set_group_id(gid.substr(0, 15));
    hostile.emplace_back("short group id", x);
    hostile.emplace_back("another group", made_by(*b, other_group, version));
    x = good;
    x.set_nonce(good.nonce().substr(0, 15));
    hostile.emplace_back("short nonce", x);
    x = good;
    x.set_signature(good.signature().substr(0, 63));
    hostile.emplace_back("short signature", x);
    x = good;
    x.set_stay(false);
    hostile.emplace_back("answer changed after signing", x);
    hostile.emplace_back("another device's answer", by_carol);
    x = by_carol;
    x.set_device_ed25519(good.device_ed25519());
    hostile.emplace_back("signed by another device", x);
    hostile.emplace_back("another switch", made_by(*b, gid, version - 1));
  }
  auto snapshot = [chat](Engine& e) {
    auto db = e.shared().db();
    auto r = groups_v2::V2Record::load(*db, chat);
    auto ends = messenger::group_log::queue_ends(*db, chat);
    return (r && *r ? (*r)->to_json() : std::string("none")) + "|" +
           (ends ? std::to_string(ends->second) : std::string("?"));
  };
  const std::string bob_key = good.device_ed25519();
  auto unchanged = on_engine<std::string>(*a, [&, bob, bob_key](Engine& e) {
    const std::string before = snapshot(e);
    std::string out;
    for (const auto& [why, consent] : hostile) {
      if (auto r = group_engine::take_consent(e, *e.gv2(), bob, bob_key, consent); !r)
        out += why + ": error; ";
      if (snapshot(e) != before) out += why + ": changed; ";
    }
    return out;
  });
  EXPECT_EQ(unchanged.value_or("engine"), "");
  auto at_member = on_engine<bool>(*c, [&, bob, bob_key](Engine& e) {
    const std::string before = snapshot(e);
    return group_engine::take_consent(e, *e.gv2(), bob, bob_key, good).has_value() &&
           snapshot(e) == before;
  });
  EXPECT_TRUE(at_member.value_or(false)) << "a member's device is no admin";

  // Bob stays: his answer goes to Alice, whose device shows him, lets him post again and
  // wraps him a certificate that says so.
  ASSERT_EQ(answer(*b, true), "");
  EXPECT_EQ(answer(*b, true), "nothing to answer");
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && !h.group(gid)->muted.contains(bob); }, kLimit));
  auto entries = [&](messenger::Messenger& m, const std::string& user) {
    return on_engine<std::pair<int, bool>>(m, [chat, user](Engine& e) {
             auto held = group_engine::chain(e.shared(), *e.gv2(), chat);
             auto db = e.shared().db();
             auto r = groups_v2::V2Record::load(*db, chat);
             if (!held || !r || !*r) return std::pair(-2, false);
             const auto [admins, members] = group_engine::rosters(*e.gv2(), **r, *held);
             const auto* entry = groups_v2::Roster::entry(admins.entries, user);
             return std::pair(entry ? entry->visibility : -1,
                              groups_v2::Roster::entry(members.entries, user) != nullptr);
           })
        .value_or(std::pair(-3, false));
  };
  EXPECT_EQ(entries(*a, bob), std::pair(static_cast<int>(groups_v2::kVisible), true));
  ASSERT_TRUE(until([&] {
    return on_engine<bool>(*b, [chat](Engine& e) {
             auto db = e.shared().db();
             auto r = groups_v2::V2Record::load(*db, chat);
             v1::GroupCert cert;
             return r && *r && cert.ParseFromString((*r)->cert) && cert.visible();
           })
        .value_or(false);
  }));
  ASSERT_TRUE(send_text(*b, chat, "I stayed", 's'));
  ASSERT_TRUE(ha.wait_for("I stayed"));

  // The same answer again, signed afresh, changes nothing now.
  auto replayed = on_engine<bool>(*a, [&, bob, bob_key](Engine& e) {
    const std::string before = snapshot(e);
    return group_engine::take_consent(e, *e.gv2(), bob, bob_key, good).has_value() &&
           snapshot(e) == before;
  });
  EXPECT_TRUE(replayed.value_or(false));

  // Carol declines: she leaves the service's group and Alice's roster.
  ASSERT_EQ(answer(*c, false), "");
  const auto left = on_engine<bool>(*c, [chat](Engine& e) {
    auto db = e.shared().db();
    auto r = groups_v2::V2Record::load(*db, chat);
    return r && *r && (*r)->left && (*r)->consent_version == 0;
  });
  EXPECT_TRUE(left.value_or(false));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && !h.group(gid)->members.contains(carol); },
      kLimit));
  ASSERT_TRUE(until([&] { return entries(*a, carol).first == -1; }));
  EXPECT_EQ(entries(*a, bob).first, static_cast<int>(groups_v2::kVisible));
  a->close();
  b->close();
  c->close();
}

// Read receipts go to a post's author with the group named, and the post reads as read once
// every other member read it; a member's typing reaches the other two.
TEST_F(GroupCreate, ReadReceiptsReachTheAuthorAndTypingTheOtherMembers) {
  Heard ha, hb, hc;
  auto a = open(alice_, ha);
  auto b = open(bob_, hb);
  auto c = open(carol_, hc);
  ASSERT_TRUE(a && b && c);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_, &carol_}));
  const std::vector<std::string> members{bob_.user_id(), carol_.user_id()};
  auto made = run<std::expected<std::string, messenger::GroupError>>(*a, [members](Engine& e) {
    group_engine::CreateRequest req;
    req.name = "Team";
    req.members = members;
    return group_engine::gv2_create(e, *e.gv2(), req);
  });
  ASSERT_TRUE(made && *made) << (made && !*made ? made->error().message : "engine");
  const std::string chat = **made;
  const std::string gid = *group_of(chat);
  ha.chat = hb.chat = hc.chat = chat;
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(gid) && h.group(gid)->members.size() == 3; }, kLimit));
  ASSERT_TRUE(send_text(*a, chat, "read me", 'm', true));
  ASSERT_TRUE(hb.wait_for("read me") && hc.wait_for("read me"));

  const std::string id = uuid_text('m');
  auto read_by = [&](const std::vector<std::string>& users) {
    return on_engine<bool>(*a, [id, users](Engine& e) {
             auto db = e.shared().db();
             auto s = store::receipts(*db).group_status(id, users);
             return s && *s && **s == store::MessageStatus::read;
           })
        .value_or(false);
  };
  const auto read = store::status_code(store::MessageStatus::read);
  ASSERT_TRUE(b->mark_read(chat));
  ASSERT_TRUE(c->mark_read(chat));
  ASSERT_TRUE(ha.wait_for_status(read));
  EXPECT_TRUE(read_by({bob_.user_id()}));
  EXPECT_TRUE(read_by({carol_.user_id()}));
  const auto status = on_engine<std::uint8_t>(*a, [id](Engine& e) {
    auto db = e.shared().db();
    auto m = store::messages(*db).find(id);
    return m && *m ? store::status_code((*m)->status) : std::uint8_t{0xff};
  });
  EXPECT_EQ(status.value_or(0xff), read);

  // Typing marks go only over sessions that exist: Carol's receipt for a post of Bob's makes
  // her one with him, as her receipt above did with Alice.
  ASSERT_TRUE(send_text(*b, chat, "from bob", 'n', true));
  ASSERT_TRUE(ha.wait_for("from bob") && hc.wait_for("from bob"));
  ASSERT_TRUE(a->mark_read(chat));
  ASSERT_TRUE(c->mark_read(chat));
  ASSERT_TRUE(hb.wait_for_status(read));
  ASSERT_TRUE(c->set_typing(chat, true));
  ASSERT_TRUE(ha.wait_for_typing(true) && hb.wait_for_typing(true));
  ASSERT_TRUE(c->set_typing(chat, false));
  ASSERT_TRUE(ha.wait_for_typing(false) && hb.wait_for_typing(false));
  {
    std::lock_guard lock(hc.mutex);
    EXPECT_TRUE(hc.typing.empty()) << "a member's own typing is not reported back to it";
  }
  a->close();
  b->close();
  c->close();
}

}  // namespace
}  // namespace orlind::testsvc
