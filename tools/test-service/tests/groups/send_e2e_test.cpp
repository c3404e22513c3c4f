// The road of group messages between real messengers: an outbox item of a v2 group is
// encrypted with the sender's announced session, posted into the group's log, fetched by
// the other members' rounds and stored there as a message, once, across restarts and a
// crash in the middle of a drain.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "content.pb.h"
#include "crypto/ed25519.h"
#include "fixture.h"
#include "group_log.pb.h"
#include "labels/labels.h"
#include "messenger/base/folders.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/epoch_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/proposals.h"
#include "messenger/pipelines/groups/sender_sessions.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/groups_v2.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "support/crash_device.h"
#include "support/frames.h"
#include "support/messenger_config.h"
#include "support/on_engine.h"
#include "support/test_child.h"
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

// What one member's messenger announced of the group: the texts of the messages added.
struct Heard {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> texts;

  std::vector<std::string> updates;  // texts of changed messages, in order

  void add(const messenger::Event& e) {
    if (auto* u = std::get_if<messenger::events::MessageUpdated>(&e)) {
      if (u->message.chat_id != kChat || !u->message.message) return;
      std::lock_guard lock(mutex);
      updates.push_back(u->message.message->text);
      cv.notify_all();
      return;
    }
    auto* m = std::get_if<messenger::events::MessageAdded>(&e);
    if (!m || m->message.chat_id != kChat || !m->message.message) return;
    std::lock_guard lock(mutex);
    texts.push_back(m->message.message->text);
    cv.notify_all();
  }
  bool wait_for_update(const std::string& text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] {
      return std::find(updates.begin(), updates.end(), text) != updates.end();
    });
  }
  bool wait_for(const std::string& text) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kLimit, [&] {
      return std::find(texts.begin(), texts.end(), text) != texts.end();
    });
  }
  std::vector<std::string> sorted() {
    std::lock_guard lock(mutex);
    auto out = texts;
    std::sort(out.begin(), out.end());
    return out;
  }
};

using Texts = std::vector<std::string>;

class GroupSend : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550004001", "alice");
    bob_ = *service().add_device("+15550004002", "bob");
    carol_ = *service().add_device("+15550004003", "carol");
    // The group's first state, owned by Alice and committed to the epoch key all hold.
    const std::string key = owner_key();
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
    auto verified = messenger::groups_v2::verify_genesis(genesis_, key);
    ASSERT_TRUE(verified);
    state_ = *verified;
  }
  std::string owner_key() const {
    return {reinterpret_cast<const char*>(owner_.public_key().data()), 32};
  }
  std::filesystem::path dir_of(const v1::DeviceCredentials& c) {
    return dir_.path() / c.user_id();
  }
  std::unique_ptr<messenger::Messenger> open(const v1::DeviceCredentials& c,
                                             Heard* heard = nullptr) {
    auto m = messenger::Messenger::open(config_for(service(), c, dir_of(c)), quick_options());
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    if (!m) return nullptr;
    if (heard) (*m)->listen([heard](const messenger::Event& e) { heard->add(e); });
    return std::move(*m);
  }
  // The member's record: the group's state, a certificate issued by the group's owner key
  // (Alice's messenger posts under its own device key, which the state does not list as an
  // admin device, so she needs one too), and `jobs` to queue.
  V2Record record_for(const v1::DeviceCredentials& c, std::vector<Job> jobs) {
    V2Record r;
    r.group_id = kGroup;
    r.states.emplace_back(genesis_.signed_state(), genesis_.signature());
    r.new_jobs = std::move(jobs);
    messenger::groups_v2::Proposer issuer{alice_.user_id(), 1, owner_key(),
                                          [this](crypto::ByteView m) { return owner_.sign(m); },
                                          1000};
    r.cert = messenger::groups_v2::issue_cert(state_, c.user_id(), false, true, 0, 0, issuer)
                 .SerializeAsString();
    return r;
  }
  static std::expected<void, store::StoreError> keep(store::Store& db, const V2Record& r) {
    messenger::group_log::V2Keys keys;
    keys.epochs[0].k_e = crypto::SecretBytes::from_text(kEpochKey);
    if (auto w = r.save(db, kChat); !w) return w;
    return keys.save(db, kChat);
  }
  // Gives the member the group's state, certificate and epoch key, and queues `jobs`.
  bool join(messenger::Messenger& m, const v1::DeviceCredentials& c, std::vector<Job> jobs = {}) {
    const V2Record r = record_for(c, std::move(jobs));
    return on_engine<bool>(m,
                           [r](messenger::Engine& e) {
                             {
                               auto db = e.shared().db();
                               if (!keep(*db, r)) return false;
                             }
                             // A head pushed earlier may have cached the group without
                             // states; the states written here bypass the drain.
                             if (auto* g = e.gv2()) {
                               g->clear_caches();
                               g->mark_due(kChat);
                             }
                             return true;
                           })
        .value_or(false);
  }
  // The sender's own row of a post, as sending through the API keeps it.
  bool keep_own(messenger::Messenger& m, const std::string& id, const std::string& text) {
    return on_engine<bool>(m,
                           [text, id](messenger::Engine& e) {
                             store::StoredMessage row;
                             row.id = id;
                             row.peer = kChat;
                             row.outgoing = true;
                             row.text = text;
                             row.sent_at = 1;
                             auto db = e.shared().db();
                             return store::messages(*db).insert(row).has_value();
                           })
        .value_or(false);
  }
  bool send_edit(messenger::Messenger& m, char id, const std::string& text) {
    return on_engine<bool>(
               m,
               [text, id](messenger::Engine& e) {
                 v1::Content body;
                 body.mutable_edit()->set_message_id(std::string(16, id));
                 body.mutable_edit()->mutable_new_text()->set_text(text);
                 auto db = e.shared().db();
                 if (!store::outbox(*db).insert(
                         std::nullopt, messenger::outbound::outbox_item(kChat, body, false, false),
                         false))
                   return false;
                 e.mark_outbox_due();
                 return true;
               })
        .value_or(false);
  }
  bool send_text(messenger::Messenger& m, const std::string& text, char id) {
    return on_engine<bool>(
               m,
               [text, id](messenger::Engine& e) {
                 v1::ChatMessage msg;
                 msg.set_message_id(std::string(16, id));
                 msg.mutable_text()->set_text(text);
                 v1::Content body;
                 *body.mutable_chat_message() = msg;
                 auto db = e.shared().db();
                 if (!store::outbox(*db).insert(
                         std::nullopt, messenger::outbound::outbox_item(kChat, body, false, false),
                         false))
                   return false;
                 e.mark_outbox_due();
                 return true;
               })
        .value_or(false);
  }
  // The texts stored in the group chat, and whether entries still wait.
  std::optional<std::pair<Texts, std::size_t>> stored_in(messenger::Messenger& m) {
    return on_engine<std::pair<Texts, std::size_t>>(m, [](messenger::Engine& e) {
      auto db = e.shared().db();
      std::pair<Texts, std::size_t> out;
      auto rows = store::messages(*db).page(kChat, store::SubFilter{}, std::nullopt, 100);
      for (const auto& r : rows.value_or(std::vector<store::StoredMessage>{}))
        out.first.push_back(r.text);
      std::sort(out.first.begin(), out.first.end());
      out.second =
          messenger::group_log::pending_entries(*db, kChat).value_or(std::vector<std::string>{}).size();
      return out;
    });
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
  bool log_reaches(std::size_t n) {
    return service().wait_until(
        [&](const Hub& h) { return h.group(kGroup) && h.group(kGroup)->log.size() >= n; }, kLimit);
  }
  std::vector<Job> create_jobs() {
    std::vector<Job> create;
    v1::GroupControl g;
    g.set_group_id(kGroup);
    g.mutable_group_create();
    create.push_back(Job::control(g.SerializeAsString()));
    g.mutable_group_set_members()->add_add_user_ids(bob_.user_id());
    g.mutable_group_set_members()->add_add_user_ids(carol_.user_id());
    create.push_back(Job::control(g.SerializeAsString()));
    return create;
  }

  test_support::TempDir dir_;
  v1::DeviceCredentials alice_, bob_, carol_;
  crypto::Ed25519KeyPair owner_ = crypto::Ed25519KeyPair::generate();
  v1::PublicGroupState genesis_;
  messenger::groups_v2::GroupV2State state_;
};

TEST_F(GroupSend, APostFromEachIsStoredOnceByTheOtherTwoAcrossRestarts) {
  Heard ha, hb, hc;
  auto a = open(alice_, &ha);
  auto b = open(bob_, &hb);
  auto c = open(carol_, &hc);
  ASSERT_TRUE(a && b && c);
  for (const auto* d : {&alice_, &bob_, &carol_})
    ASSERT_TRUE(keys_published(service(), *d, kLimit));
  // Alice's item waits while the group's jobs are queued, then goes.
  ASSERT_TRUE(join(*a, alice_, create_jobs()));
  ASSERT_TRUE(send_text(*a, "from alice", 'a'));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(kGroup) && h.group(kGroup)->members.size() == 3; },
      kLimit));
  // The others take the group up once the service has them as members (a member whose
  // log is refused counts itself as gone).
  ASSERT_TRUE(join(*b, bob_) && join(*c, carol_));
  ASSERT_TRUE(hb.wait_for("from alice") && hc.wait_for("from alice"));
  ASSERT_TRUE(send_text(*b, "from bob", 'b'));
  ASSERT_TRUE(ha.wait_for("from bob") && hc.wait_for("from bob"));
  ASSERT_TRUE(send_text(*c, "from carol", 'c'));
  ASSERT_TRUE(ha.wait_for("from carol") && hb.wait_for("from carol"));
  // Bob's drain of the last post is done once he acknowledged it (a sender hears of its
  // own post only with a later head, so Carol's acknowledgement may wait).
  ASSERT_TRUE(acked(alice_, 3) && acked(bob_, 3));
  // Each heard the other two, once each; its own post is its own outbox's business.
  EXPECT_EQ(ha.sorted(), Texts({"from bob", "from carol"}));
  EXPECT_EQ(hb.sorted(), Texts({"from alice", "from carol"}));
  EXPECT_EQ(hc.sorted(), Texts({"from alice", "from bob"}));
  EXPECT_EQ(stored_in(*b), std::make_pair(Texts({"from alice", "from carol"}), std::size_t{0}));
  bool uploaded = false;
  ASSERT_TRUE(service().inspect(
      [&](const Hub& h) { uploaded = h.group(kGroup)->sender_keys.size() == 3; }));
  EXPECT_TRUE(uploaded) << "each session's announcement was uploaded once";

  // Bob restarts while Alice posts again: the new post comes once, nothing earlier again.
  b->close();
  b.reset();
  ASSERT_TRUE(send_text(*a, "again from alice", 'd'));
  ASSERT_TRUE(log_reaches(4));
  Heard hb2;
  b = open(bob_, &hb2);
  ASSERT_TRUE(b);
  ASSERT_TRUE(hb2.wait_for("again from alice"));
  ASSERT_TRUE(acked(bob_, 4));
  EXPECT_EQ(hb2.sorted(), Texts({"again from alice"}));
  EXPECT_EQ(stored_in(*b), std::make_pair(Texts({"again from alice", "from alice", "from carol"}),
                                          std::size_t{0}));
  a->close();
  b->close();
  c->close();
}

TEST_F(GroupSend, OnlyTheAuthorsEditOfAPostChangesItForTheOthers) {
  Heard ha, hb, hc;
  auto a = open(alice_, &ha);
  auto b = open(bob_, &hb);
  auto c = open(carol_, &hc);
  ASSERT_TRUE(a && b && c);
  for (const auto* d : {&alice_, &bob_, &carol_})
    ASSERT_TRUE(keys_published(service(), *d, kLimit));
  ASSERT_TRUE(join(*a, alice_, create_jobs()));
  ASSERT_TRUE(keep_own(*a, "61616161-6161-6161-6161-616161616161", "original"));  // id 'a' x16
  ASSERT_TRUE(send_text(*a, "original", 'a'));
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(kGroup) && h.group(kGroup)->members.size() == 3; },
      kLimit));
  ASSERT_TRUE(join(*b, bob_) && join(*c, carol_));
  ASSERT_TRUE(hb.wait_for("original") && hc.wait_for("original"));

  // Carol's edit of Alice's post is logged before Alice's own edit; Bob applies only hers.
  ASSERT_TRUE(send_edit(*c, 'a', "forged by carol"));
  ASSERT_TRUE(send_edit(*a, 'a', "edited by alice"));
  ASSERT_TRUE(hb.wait_for_update("edited by alice"));
  {
    std::lock_guard lock(hb.mutex);
    EXPECT_EQ(std::count(hb.updates.begin(), hb.updates.end(), "forged by carol"), 0);
  }
  EXPECT_EQ(stored_in(*b), std::make_pair(Texts({"edited by alice"}), std::size_t{0}));
  a->close();
  b->close();
  c->close();
}

// --- a drain ended by a crash ---

constexpr int kCrashExit = 44;

// The child: opens the messenger named by the environment and ends the process at the
// named point of the group round.
TEST(GroupDrainCrashChild, EndsAtTheFaultPoint) {
  auto config = crash_config("ORLIND_DRAIN_CRASH");
  if (!config) GTEST_SKIP() << "run by GroupSend.ACrashInTheMiddleOfADrainResumesAndStoresOnce";
  messenger::EngineParts parts;
  parts.fault_point = [](std::string_view p) {
    if (p == "gv2_drain_applied") ::_exit(kCrashExit);
  };
  auto m = messenger::MessengerParts::open(std::move(*config), quick_options(), std::move(parts));
  ASSERT_TRUE(m.has_value());
  std::this_thread::sleep_for(kLimit);  // the fault point ends the process first
  FAIL() << "the drain never ran";
}

TEST_F(GroupSend, ACrashInTheMiddleOfADrainResumesAndStoresOnce) {
  Heard ha;
  auto a = open(alice_, &ha);
  ASSERT_TRUE(a);
  ASSERT_TRUE(keys_published(service(), alice_, kLimit));
  ASSERT_TRUE(join(*a, alice_, create_jobs()));
  ASSERT_TRUE(send_text(*a, "one", '1'));
  ASSERT_TRUE(send_text(*a, "two", '2'));
  ASSERT_TRUE(log_reaches(2));
  // Bob's store holds the group before his messenger first runs; the child's drain stores
  // both messages and ends before the pending list is written back.
  {
    std::filesystem::create_directories(dir_of(bob_));
    auto config = config_for(service(), bob_, dir_of(bob_));
    auto store = store::Store::open(messenger::db_path(config), std::vector<std::uint8_t>(32, 9));
    ASSERT_TRUE(store);
    ASSERT_TRUE(keep(*store, record_for(bob_, {})));
  }
  auto child = TestChild::start("GroupDrainCrashChild.EndsAtTheFaultPoint",
                                crash_vars("ORLIND_DRAIN_CRASH", service(), bob_, dir_of(bob_)));
  ASSERT_TRUE(child);
  ASSERT_EQ(child->exit_code(2 * kLimit), kCrashExit);
  Heard hb;
  auto b = open(bob_, &hb);
  ASSERT_TRUE(b);
  ASSERT_TRUE(acked(bob_, 2)) << "the resumed drain finished";
  EXPECT_EQ(stored_in(*b), std::make_pair(Texts({"one", "two"}), std::size_t{0}));
  // The next post of Alice's session opens from what Bob resumed with.
  ASSERT_TRUE(send_text(*a, "three", '3'));
  ASSERT_TRUE(hb.wait_for("three"));
  EXPECT_EQ(stored_in(*b),
            std::make_pair(Texts({"one", "three", "two"}), std::size_t{0}));
  EXPECT_EQ(hb.sorted(), Texts({"three"}));
  a->close();
  b->close();
}

}  // namespace
}  // namespace orlind::testsvc
