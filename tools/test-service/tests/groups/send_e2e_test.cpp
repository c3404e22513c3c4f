// The road of one group message between real messengers: an outbox item of a v2 group is
// encrypted with the sender's announced session, posted into the group's log, fetched by
// the other members' rounds, and opens for a member holding the epoch key.
#include <gtest/gtest.h>

#include <future>

#include "content.pb.h"
#include "crypto/ed25519.h"
#include "fixture.h"
#include "group_log.pb.h"
#include "labels/labels.h"
#include "messenger/engine/engine.h"
#include "messenger/group_engine/round_state.h"
#include "messenger/groups/epoch_keys.h"
#include "messenger/groups/group_log.h"
#include "messenger/groups/groups_v2.h"
#include "messenger/groups/key_record.h"
#include "messenger/groups/sender_sessions.h"
#include "messenger/groups/v2_record.h"
#include "messenger/outbound/outgoing_content.h"
#include "proto/conversation.h"
#include "support/frames.h"
#include "support/messenger_config.h"
#include "support/on_engine.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using messenger::group_log::Job;
using messenger::groups_v2::V2Record;

constexpr auto kLimit = 20s;
const std::string kGroup(16, '\x42');  // the chain fixture's group
const std::string kChat = proto::group_chat_id(kGroup);
const std::string kEpochKey(32, 'e');

class GroupSend : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550004001", "alice");
    bob_ = *service().add_device("+15550004002", "bob");
    carol_ = *service().add_device("+15550004003", "carol");
    // The group's first state, owned by Alice and committed to the epoch key all hold.
    const std::string key(reinterpret_cast<const char*>(owner_.public_key().data()), 32);
    v1::GroupStateV2 s;
    s.set_group_id(kGroup);
    s.set_version(1);
    s.set_genesis_owner_ed25519(key);
    s.set_name("Team");
    s.set_owner_user_id(alice_.user_id());
    auto* admin = s.add_admins();
    admin->set_user_id(alice_.user_id());
    admin->set_owner(true);
    admin->add_device_ed25519(key);
    admin->set_since_version(1);
    s.set_epoch_commitment(messenger::group_keys::epoch_commitment(kEpochKey, kGroup, 0));
    s.set_actor_user_id(alice_.user_id());
    s.set_actor_device_id(1);
    s.set_actor_ed25519(key);
    s.set_changed_at_ms(1000);
    s.add_changes()->set_kind(messenger::groups_v2::kCreated);
    genesis_.set_signed_state(s.SerializeAsString());
    genesis_.set_signature(
        messenger::groups_v2::sign_with([this](crypto::ByteView m) { return owner_.sign(m); },
                                        labels::group_state_label, genesis_.signed_state()));
    ASSERT_TRUE(messenger::groups_v2::verify_genesis(genesis_, key));
  }
  std::unique_ptr<messenger::Messenger> open(const v1::DeviceCredentials& c) {
    auto m = messenger::Messenger::open(config_for(service(), c, dir_.path() / c.user_id()),
                                        quick_options());
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    return m ? std::move(*m) : nullptr;
  }
  // Gives the member the group's state and epoch key, and queues `jobs`.
  bool join(messenger::Messenger& m, std::vector<Job> jobs = {}) {
    return on_engine<bool>(m,
                           [this, jobs](messenger::Engine& e) {
                             auto db = e.shared().db();
                             V2Record r;
                             r.group_id = kGroup;
                             r.states.emplace_back(genesis_.signed_state(), genesis_.signature());
                             r.new_jobs = jobs;
                             messenger::group_log::V2Keys keys;
                             keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
                             if (!r.save(*db, kChat) || !keys.save(*db, kChat)) return false;
                             if (auto* g = e.gv2()) g->mark_due(kChat);
                             return true;
                           })
        .value_or(false);
  }
  bool send_text(messenger::Messenger& m, const std::string& text) {
    return on_engine<bool>(
               m,
               [text](messenger::Engine& e) {
                 v1::ChatMessage msg;
                 msg.set_message_id(std::string(16, 'm'));
                 msg.mutable_text()->set_text(text);
                 v1::Content body;
                 *body.mutable_chat_message() = msg;
                 auto db = e.shared().db();
                 if (!db->insert_outbox(std::nullopt,
                                        messenger::outbound::outbox_item(kChat, body, false, false),
                                        false))
                   return false;
                 e.mark_outbox_due();
                 return true;
               })
        .value_or(false);
  }
  std::vector<v1::GroupLogEntry> pending_of(messenger::Messenger& m) {
    return on_engine<std::vector<v1::GroupLogEntry>>(
               m,
               [](messenger::Engine& e) {
                 auto db = e.shared().db();
                 std::vector<v1::GroupLogEntry> out;
                 const auto pending = messenger::group_log::pending_entries(*db, kChat);
                 for (const auto& p : pending.value_or(std::vector<std::string>{})) {
                   v1::GroupLogEntry entry;
                   if (entry.ParseFromString(p)) out.push_back(entry);
                 }
                 return out;
               })
        .value_or(std::vector<v1::GroupLogEntry>{});
  }
  bool acked(const v1::DeviceCredentials& c, std::uint64_t gseq) {
    const std::string label = c.user_id() + ":" + std::to_string(c.device_id());
    return service().wait_until(
        [&](const Hub& h) {
          const ServiceGroup* g = h.group(kGroup);
          if (!g) return false;
          auto it = g->acked.find(label);
          return it != g->acked.end() && it->second >= gseq;
        },
        kLimit);
  }

  test_support::TempDir dir_;
  v1::DeviceCredentials alice_, bob_, carol_;
  crypto::Ed25519KeyPair owner_ = crypto::Ed25519KeyPair::generate();
  v1::PublicGroupState genesis_;
};

// What a member holding the epoch key reads of a fetched post.
std::optional<std::string> read_as_member(const v1::GroupLogEntry& entry) {
  v1::GroupCiphertext c;
  if (!c.ParseFromString(entry.ciphertext()) || c.sealed_announcement().empty())
    return std::nullopt;
  auto key = messenger::group_keys::EpochKey::from_bytes(
      kGroup, 0, kEpochKey, messenger::group_keys::epoch_commitment(kEpochKey, kGroup, 0));
  if (!key) return std::nullopt;
  auto plain = key->open(c.sealed_announcement());
  if (!plain) return std::nullopt;
  v1::GroupSenderKey announcement;
  if (!announcement.ParseFromArray(plain->data(), static_cast<int>(plain->size())))
    return std::nullopt;
  auto session = messenger::group_keys::inbound_from_announcement(announcement, std::nullopt);
  if (!session) return std::nullopt;
  auto opened = messenger::group_keys::decrypt(*session, c.megolm());
  if (!opened) return std::nullopt;
  v1::GroupPlaintext p;
  if (!p.ParseFromArray(opened->plaintext.data(), static_cast<int>(opened->plaintext.size())))
    return std::nullopt;
  return p.content().chat_message().text().text();
}

TEST_F(GroupSend, AnOutboxItemIsPostedFetchedAndOpensWithTheEpochKey) {
  auto a = open(alice_);
  auto b = open(bob_);
  auto c = open(carol_);
  ASSERT_TRUE(a && b && c);
  std::vector<Job> create;
  {
    v1::GroupControl g;
    g.set_group_id(kGroup);
    g.mutable_group_create();
    create.push_back(Job::control(g.SerializeAsString()));
    g.mutable_group_set_members()->add_add_user_ids(bob_.user_id());
    g.mutable_group_set_members()->add_add_user_ids(carol_.user_id());
    create.push_back(Job::control(g.SerializeAsString()));
  }
  // The item waits while the group's jobs are queued, then goes.
  ASSERT_TRUE(join(*a, create));
  ASSERT_TRUE(send_text(*a, "hello group"));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(kGroup) && h.group(kGroup)->members.size() == 3; },
      kLimit));
  // The others take the group up once the service has them as members (a member whose
  // log is refused counts itself as gone).
  ASSERT_TRUE(join(*b) && join(*c));
  ASSERT_TRUE(acked(bob_, 1) && acked(carol_, 1));
  for (auto* m : {b.get(), c.get()}) {
    const auto got = pending_of(*m);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].sender_user_id(), alice_.user_id());
    EXPECT_EQ(read_as_member(got[0]), "hello group");
  }
  bool uploaded = false;
  ASSERT_TRUE(service().inspect(
      [&](const Hub& h) { uploaded = h.group(kGroup)->sender_keys.size() == 1; }));
  EXPECT_TRUE(uploaded) << "the session's announcement was uploaded once";
  a->close();
  b->close();
  c->close();
}

}  // namespace
}  // namespace orlind::testsvc
