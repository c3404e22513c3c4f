// Group rounds of real messengers against the loopback service: queued group jobs reach
// the service in order, every member's round fetches the log into its pending list as the
// heads come in, a removed member reads nothing after its removal, and a restart or a
// crash at any step of a round resumes from what was stored without losing or repeating
// an entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "fixture.h"
#include "group_log.pb.h"
#include "messenger/base/folders.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "store/store.h"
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
using messenger::group_engine::Gv2;
using messenger::group_log::Job;
using messenger::groups_v2::V2Record;
namespace fs = std::filesystem;

constexpr auto kLimit = 20s;
const std::string kGroup(16, '\x5a');
const std::string kChat = proto::group_chat_id(kGroup);

Job control_job(const std::function<void(v1::GroupControl&)>& op) {
  v1::GroupControl c;
  c.set_group_id(kGroup);
  op(c);
  return Job::control(c.SerializeAsString());
}
// A post that members without the group's state keep pending, as they do every post.
Job post_job(const std::string& envelope) {
  v1::GroupCiphertext c;
  c.set_session_id(std::string(32, 's'));
  c.set_megolm("sealed " + envelope);
  v1::GroupPost p;
  p.set_group_id(kGroup);
  p.set_kind(v1::Message);
  p.set_ciphertext(c.SerializeAsString());
  p.set_envelope_id(envelope);
  return Job::post(p.SerializeAsString());
}
std::vector<Job> create_with(const std::vector<std::string>& members) {
  return {control_job([](v1::GroupControl& c) { c.mutable_group_create(); }),
          control_job([&](v1::GroupControl& c) {
            for (const auto& m : members) c.mutable_group_set_members()->add_add_user_ids(m);
          })};
}

// Appends jobs to the group's queue through the record, as deciding code does.
std::expected<void, store::StoreError> queue_jobs(store::Store& db, std::vector<Job> jobs) {
  auto loaded = V2Record::load(db, kChat);
  if (!loaded) return std::unexpected(loaded.error());
  V2Record r = loaded->value_or(V2Record{});
  r.group_id = kGroup;
  r.new_jobs = std::move(jobs);
  return r.save(db, kChat);
}

// What a member's store holds of the group: the gseqs of its pending entries, the cursor
// and whether jobs wait.
struct Held {
  std::vector<std::uint64_t> pending;
  std::uint64_t cursor = 0;
  bool jobs = false;
};
Held held_in(store::Store& db) {
  Held h;
  const auto entries = messenger::group_log::pending_entries(db, kChat);
  for (const auto& e : entries.value_or(std::vector<std::string>{})) {
    v1::GroupLogEntry entry;
    if (entry.ParseFromString(e)) h.pending.push_back(entry.gseq());
  }
  if (auto r = V2Record::load(db, kChat); r && *r) h.cursor = (*r)->cursor;
  h.jobs = messenger::group_log::has_jobs(db, kChat).value_or(true);
  return h;
}

bool queue_on(messenger::Messenger& m, std::vector<Job> jobs) {
  return on_engine<bool>(m,
                         [jobs](messenger::Engine& e) {
                           {
                             auto db = e.shared().db();
                             if (!queue_jobs(*db, jobs)) return false;
                           }
                           if (Gv2* g = e.gv2()) g->round_due = true;
                           return true;
                         })
      .value_or(false);
}

std::optional<Held> held_on(messenger::Messenger& m) {
  return on_engine<Held>(m, [](messenger::Engine& e) {
    auto db = e.shared().db();
    return held_in(*db);
  });
}

std::string label(const v1::DeviceCredentials& c) {
  return c.user_id() + ":" + std::to_string(c.device_id());
}

class GroupRounds : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550003001", "alice");
    bob_ = *service().add_device("+15550003002", "bob");
    carol_ = *service().add_device("+15550003003", "carol");
  }
  fs::path dir_of(const v1::DeviceCredentials& c) { return dir_.path() / (case_ + c.user_id()); }
  std::unique_ptr<messenger::Messenger> open(const v1::DeviceCredentials& c) {
    auto m = messenger::Messenger::open(config_for(service(), c, dir_of(c)), quick_options());
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    return m ? std::move(*m) : nullptr;
  }
  // The service's log length, and how far a device acknowledged it, once they reach `n`.
  bool log_reaches(std::size_t n) {
    return service().wait_until(
        [&](const Hub& h) { return h.group(kGroup) && h.group(kGroup)->log.size() >= n; }, kLimit);
  }
  bool acked(const v1::DeviceCredentials& c, std::uint64_t gseq) {
    return service().wait_until(
        [&](const Hub& h) {
          const ServiceGroup* g = h.group(kGroup);
          if (!g) return false;
          auto it = g->acked.find(label(c));
          return it != g->acked.end() && it->second >= gseq;
        },
        kLimit);
  }
  std::vector<std::string> log_envelopes() {
    std::vector<std::string> out;
    EXPECT_TRUE(service().inspect([&](const Hub& h) {
      if (const ServiceGroup* g = h.group(kGroup))
        for (const auto& e : g->log) out.push_back(e.envelope_id());
    }));
    return out;
  }

  test_support::TempDir dir_;
  std::string case_;  // a profile folder per case of a table
  v1::DeviceCredentials alice_, bob_, carol_;
};

using Gseqs = std::vector<std::uint64_t>;

TEST_F(GroupRounds, ThreeMembersExchangeARemovedOneReadsNothingMoreAndRestartsLoseNothing) {
  auto a = open(alice_);
  auto b = open(bob_);
  auto c = open(carol_);
  ASSERT_TRUE(a && b && c);
  auto jobs = create_with({bob_.user_id(), carol_.user_id()});
  jobs.push_back(post_job("a1"));
  ASSERT_TRUE(queue_on(*a, jobs));
  ASSERT_TRUE(log_reaches(1));
  ASSERT_TRUE(acked(bob_, 1) && acked(carol_, 1));

  ASSERT_TRUE(queue_on(*b, {post_job("b1")}));
  ASSERT_TRUE(log_reaches(2));
  ASSERT_TRUE(acked(carol_, 2));
  ASSERT_TRUE(queue_on(*c, {post_job("c1")}));
  ASSERT_TRUE(log_reaches(3));
  ASSERT_TRUE(acked(alice_, 3) && acked(bob_, 3));
  EXPECT_EQ(log_envelopes(), std::vector<std::string>({"a1", "b1", "c1"}));
  // Each post reached the other two (a sender hears of its own post with the next head).
  EXPECT_EQ(held_on(*a)->pending, Gseqs({1, 2, 3}));
  EXPECT_EQ(held_on(*b)->pending, Gseqs({1, 2, 3}));
  EXPECT_EQ(held_on(*c)->pending, Gseqs({1, 2}));
  EXPECT_FALSE(held_on(*a)->jobs);

  // Carol is removed; what follows is not handed to her, and her own post is refused.
  ASSERT_TRUE(queue_on(*a, {control_job([&](v1::GroupControl& g) {
                              g.mutable_group_set_members()->add_remove_user_ids(carol_.user_id());
                            }),
                            post_job("a2")}));
  ASSERT_TRUE(log_reaches(4));
  ASSERT_TRUE(acked(bob_, 4));
  ASSERT_TRUE(queue_on(*c, {post_job("c2")}));
  // Once the service refused it, Carol's engine is waiting for that answer or is past it:
  // the look below runs after the post is settled.
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(kGroup)->refused_posts >= 1; }, kLimit));
  auto carol = held_on(*c);
  ASSERT_TRUE(carol);
  EXPECT_EQ(carol->pending, Gseqs({1, 2}));
  EXPECT_FALSE(carol->jobs) << "the refused post is settled, not retried for ever";

  // Bob restarts while Alice posts; he catches up from his stored cursor, once each.
  b->close();
  b.reset();
  ASSERT_TRUE(queue_on(*a, {post_job("a3")}));
  ASSERT_TRUE(log_reaches(5));
  b = open(bob_);
  ASSERT_TRUE(b);
  ASSERT_TRUE(acked(bob_, 5));
  EXPECT_EQ(held_on(*b)->pending, Gseqs({1, 2, 3, 4, 5}));
  a->close();
  a.reset();
  a = open(alice_);
  ASSERT_TRUE(a);
  ASSERT_TRUE(acked(alice_, 5)) << "a restart asks for the heads again";
  EXPECT_EQ(held_on(*a)->pending, Gseqs({1, 2, 3, 4, 5}));
  EXPECT_EQ(log_envelopes(), std::vector<std::string>({"a1", "b1", "c1", "a2", "a3"}));
  c->close();
}

// --- a round ended by a crash at one of its steps ---

constexpr int kCrashExit = 43;

// The child: opens the messenger named by the environment and ends the process at the
// named point of the group round.
TEST(GroupRoundCrashChild, EndsAtTheFaultPoint) {
  auto config = crash_config("ORLIND_GROUP_CRASH");
  if (!config) GTEST_SKIP() << "run by GroupRounds.ACrashAtAnyStepResumesAndConverges";
  const std::string point = crash_point("ORLIND_GROUP_CRASH");
  messenger::EngineParts parts;
  parts.fault_point = [point](std::string_view p) {
    if (p == point) ::_exit(kCrashExit);
  };
  auto m = messenger::MessengerParts::open(std::move(*config), quick_options(), std::move(parts));
  ASSERT_TRUE(m.has_value());
  std::this_thread::sleep_for(kLimit);  // the fault point ends the process first
  FAIL() << "the round never reached " << point;
}

std::optional<int> run_child(const TestService& svc, const v1::DeviceCredentials& c,
                             const fs::path& dir, const std::string& point) {
  auto child = TestChild::start("GroupRoundCrashChild.EndsAtTheFaultPoint",
                                crash_vars("ORLIND_GROUP_CRASH", svc, c, dir, point));
  if (!child) return std::nullopt;
  return child->exit_code(2 * kLimit);
}

TEST_F(GroupRounds, ACrashAtAnyStepResumesAndConverges) {
  // Alice's jobs are queued before her messenger first runs: a crash after the service
  // answered a job must not send the rest twice or lose them. Bob crashes on his side of
  // the same round: once the head is stored, once a batch is.
  struct Case {
    const char* point;
    bool alice_crashes;
  } cases[] = {{"gv2_job_answered", true},
               {"gv2_head_stored", false},
               {"gv2_batch_stored", false},
               {"gv2_drain_applied", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.point);
    TearDown();
    SetUp();
    case_ = std::string(k.point) + "-";
    {
      fs::create_directories(dir_of(alice_));
      auto config = config_for(service(), alice_, dir_of(alice_));
      auto store = store::Store::open(messenger::db_path(config), std::vector<std::uint8_t>(32, 9));
      ASSERT_TRUE(store);
      auto jobs = create_with({bob_.user_id()});
      jobs.push_back(post_job("p1"));
      jobs.push_back(post_job("p2"));
      ASSERT_TRUE(queue_jobs(*store, jobs));
    }
    std::unique_ptr<messenger::Messenger> a;
    if (k.alice_crashes) {
      ASSERT_EQ(run_child(service(), alice_, dir_of(alice_), k.point), kCrashExit);
      bool created = false;
      ASSERT_TRUE(service().inspect([&](const Hub& h) { created = h.group(kGroup) != nullptr; }));
      EXPECT_TRUE(created) << "the crash came after the service's answer";
    }
    a = open(alice_);
    ASSERT_TRUE(a);
    ASSERT_TRUE(log_reaches(2));
    if (!k.alice_crashes) {
      ASSERT_EQ(run_child(service(), bob_, dir_of(bob_), k.point), kCrashExit);
    }
    auto b = open(bob_);
    ASSERT_TRUE(b);
    ASSERT_TRUE(acked(bob_, 2));
    EXPECT_EQ(log_envelopes(), std::vector<std::string>({"p1", "p2"}));
    auto bob = held_on(*b);
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->pending, Gseqs({1, 2}));
    EXPECT_EQ(bob->cursor, 2u);
    auto alice = held_on(*a);
    ASSERT_TRUE(alice);
    EXPECT_FALSE(alice->jobs);
    b->close();
    a->close();
  }
}

}  // namespace
}  // namespace orlind::testsvc
