// A group call's announcement and signals between three real messengers in a first-generation
// group, through the test service: each messenger sits behind a handle object as the
// dispatcher borrows it, and its events are read as the call interface hands them on.
// The group's row is stored on every member's device, as a finished join leaves it, or on
// all but one, whose device learns of the group only when its state comes after a ring.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/bodies.h"
#include "api/call_convert.h"
#include "fixture.h"
#include "legacy_groups.pb.h"
#include "messenger/base/event.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
#include "messenger/records/groups/legacy_record.h"
#include "support/messenger_config.h"
#include "support/messenger_object.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi {
namespace {

using namespace std::chrono_literals;
namespace groups = messenger::groups;

constexpr auto kLimit = 30s;

// The group-call signals one messenger announced, as the call interface's records, and the
// messages it added to any chat.
struct Heard {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<GroupCallSignalIn> signals;
  std::vector<std::string> message_chats;

  void add(const messenger::Event& e) {
    std::lock_guard lock(mutex);
    if (const auto* g = std::get_if<messenger::events::GroupCallSignal>(&e))
      signals.push_back(api::group_call_signal_in(g->signal, g->chat_id));
    if (const auto* m = std::get_if<messenger::events::MessageAdded>(&e))
      message_chats.push_back(m->message.chat_id);
    cv.notify_all();
  }
  // The first signal of `kind`, once it arrived.
  std::optional<GroupCallSignalIn> wait_for(GroupCallSignalKind kind) {
    std::unique_lock lock(mutex);
    std::optional<GroupCallSignalIn> found;
    cv.wait_for(lock, kLimit, [&] {
      for (const auto& s : signals)
        if (s.kind == kind) found = s;
      return found.has_value();
    });
    return found;
  }
  std::vector<GroupCallSignalKind> kinds() {
    std::lock_guard lock(mutex);
    std::vector<GroupCallSignalKind> out;
    for (const auto& s : signals) out.push_back(s.kind);
    return out;
  }
};

class GroupCallsE2e : public testsvc::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    for (int i = 0; i < 3; ++i) {
      auto added = service().add_device("+1555004500" + std::to_string(i), kNames[i]);
      ASSERT_TRUE(added.has_value());
      creds_[i] = *added;
      auto m = messenger::Messenger::open(
          testsvc::testing::config_for(service(), creds_[i], dir_.path() / kNames[i]),
          testsvc::testing::quick_options());
      ASSERT_TRUE(m.has_value()) << m.error().text();
      (*m)->listen([this, i](const messenger::Event& e) { heard_[i].add(e); });
      auto shared = (*m)->shared();
      handle_[i] = std::make_shared<objects::Messenger>(shared, std::move(*m));
    }
    for (const auto& c : creds_)
      ASSERT_TRUE(testsvc::testing::keys_published(service(), c, kLimit));
    chat_ = store_group();
  }

  void TearDown() override {
    for (auto& h : handle_)
      if (h && h->core) h->core->close();
    for (auto& h : handle_) h.reset();
    ServiceFixture::TearDown();
  }

  // Alice owns the group; bob and carol are members.
  std::string store_group() {
    v1::GroupState s;
    s.set_group_id(std::string(16, 'G'));
    s.set_version(1);
    for (int i = 0; i < 3; ++i) {
      auto* m = s.add_members();
      m->set_user_id(creds_[i].user_id());
      m->set_role(i == 0 ? 2 : 0);
    }
    groups::Group g;
    g.chat = groups::chat_id(s.group_id());
    const std::string bytes = s.SerializeAsString();
    g.record.state.assign(bytes.begin(), bytes.end());
    g.state = s;
    for (int i : holders_) {
      auto db = handle_[i]->shared->db();
      EXPECT_TRUE(g.save(*db).has_value());
    }
    return g.chat;
  }

  testsvc::Address address(int i) const { return {creds_[i].user_id(), creds_[i].device_id()}; }

  // How many envelopes the service handed to member `i`'s device, and how many of them still
  // wait for the device's acknowledgement.
  std::pair<std::size_t, std::size_t> delivered(const testsvc::Hub& hub, int i) const {
    const auto* d = hub.device(address(i));
    if (d == nullptr) return {0, 0};
    return {d->accepted_envelopes.size(), d->inbox.size()};
  }

  std::expected<Unit, MessengerError> signal(std::vector<std::string> to, GroupCallSignalOut s) {
    auto c = test::call_on<fn::Messenger_send_group_call_signal>(handle_[0]);
    c.a1 = chat_;
    c.a2 = call_id_;
    c.a3 = std::move(to);
    c.a4 = std::move(s);
    return fn::body(c);
  }

  static constexpr const char* kNames[3] = {"alice", "bob", "carol"};
  test_support::TempDir dir_;
  v1::DeviceCredentials creds_[3];
  // Before the handles, so that the messengers close before what their listeners write into.
  Heard heard_[3];
  std::shared_ptr<objects::Messenger> handle_[3];
  std::string chat_;
  const wire::Bytes call_id_ = wire::Bytes(16, 0x47);
  std::vector<int> holders_ = {0, 1, 2};  // the devices that hold the group's row at the start
};

// The receivers keep no line for a group-call notice (a client that can show the call shows
// it from the ring), so its arrival is watched at the service: one envelope more for bob's and
// for carol's device (nothing else goes to them here), taken and acknowledged by both.
TEST_F(GroupCallsE2e, TheAnnouncementReachesBothOtherMembers) {
  std::size_t before[3] = {};
  ASSERT_TRUE(service().wait_until(
      [&](const testsvc::Hub& hub) {
        for (int i : {1, 2}) before[i] = delivered(hub, i).first;
        return true;
      },
      kLimit));
  auto c = test::call_on<fn::Messenger_announce_group_call>(handle_[0]);
  c.a1 = chat_;
  c.a2 = call_id_;
  c.a3 = true;
  c.a4 = "Alice started a group call";
  auto r = fn::body(c);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  std::size_t now[3] = {};
  const bool taken = service().wait_until(
      [&](const testsvc::Hub& hub) {
        bool all = true;
        for (int i : {1, 2}) {
          const auto [n, waiting] = delivered(hub, i);
          now[i] = n;
          all = all && n > before[i] && waiting == 0;
        }
        return all;
      },
      kLimit);
  ASSERT_TRUE(taken) << "bob " << before[1] << "->" << now[1] << ", carol " << before[2] << "->"
                     << now[2];
  EXPECT_EQ(now[1], before[1] + 1);
  EXPECT_EQ(now[2], before[2] + 1);
  // Nothing was added to any chat on any device: not here, and not at the receivers.
  for (auto& h : heard_) {
    std::lock_guard lock(h.mutex);
    EXPECT_TRUE(h.message_chats.empty());
  }
}

TEST_F(GroupCallsE2e, ARingReachesEveryoneAndATargetedOfferOnlyItsMember) {
  GroupCallSignalOut ring;
  ring.kind = GroupCallSignalKind::ring;
  ring.video = true;
  ASSERT_TRUE(signal({}, ring));
  for (int i : {1, 2}) {
    auto got = heard_[i].wait_for(GroupCallSignalKind::ring);
    ASSERT_TRUE(got.has_value()) << kNames[i];
    EXPECT_EQ(got->chat_id, chat_);
    EXPECT_EQ(got->user_id, creds_[0].user_id());
    EXPECT_EQ(got->device_id, creds_[0].device_id());
    EXPECT_EQ(got->call_id, call_id_);
    EXPECT_TRUE(got->video);
    EXPECT_TRUE(got->to_user_id.empty());
  }

  GroupCallSignalOut offer;
  offer.kind = GroupCallSignalKind::offer;
  offer.sdp = "v=0 group offer";
  offer.video = true;
  offer.to_device_id = creds_[1].device_id();
  ASSERT_TRUE(signal({creds_[1].user_id()}, offer));
  GroupCallSignalOut media;
  media.kind = GroupCallSignalKind::media;
  media.to_device_id = creds_[2].device_id();
  ASSERT_TRUE(signal({creds_[2].user_id()}, media));

  auto got = heard_[1].wait_for(GroupCallSignalKind::offer);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->sdp, "v=0 group offer");
  EXPECT_EQ(got->to_user_id, creds_[1].user_id());
  EXPECT_EQ(got->to_device_id, creds_[1].device_id());
  EXPECT_EQ(got->user_id, creds_[0].user_id());
  // Carol's own signal came after the offer was sealed for bob's device alone.
  ASSERT_TRUE(heard_[2].wait_for(GroupCallSignalKind::media).has_value());
  EXPECT_EQ(heard_[2].kinds(), (std::vector<GroupCallSignalKind>{GroupCallSignalKind::ring,
                                                                 GroupCallSignalKind::media}));
}

// A call made in a group a moment old: its ring reaches a member's device before the group
// does. That device rings once the group's state comes, and not before.
class GroupCallAheadE2e : public GroupCallsE2e {
 protected:
  GroupCallAheadE2e() { holders_ = {0, 1}; }
};

TEST_F(GroupCallAheadE2e, ARingBeforeTheGroupRingsWhenTheGroupComes) {
  GroupCallSignalOut ring;
  ring.kind = GroupCallSignalKind::ring;
  ASSERT_TRUE(signal({}, ring));
  ASSERT_TRUE(heard_[1].wait_for(GroupCallSignalKind::ring).has_value());
  // Carol's device took the ring and said nothing of it.
  ASSERT_TRUE(service().wait_until(
      [&](const testsvc::Hub& hub) {
        const auto [n, waiting] = delivered(hub, 2);
        return n > 0 && waiting == 0;
      },
      kLimit));
  EXPECT_TRUE(heard_[2].kinds().empty());

  // The group's state follows.
  auto c = test::call_on<fn::Messenger_update_group>(handle_[0]);
  c.a1 = chat_;
  c.a2 = "Planning";
  auto r = fn::body(c);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  auto got = heard_[2].wait_for(GroupCallSignalKind::ring);
  ASSERT_TRUE(got.has_value()) << "the ring rang once the group came";
  EXPECT_EQ(got->chat_id, chat_);
  EXPECT_EQ(got->user_id, creds_[0].user_id());
  EXPECT_EQ(got->call_id, call_id_);
  EXPECT_FALSE(got->stale);
}

}  // namespace
}  // namespace orlind::ffi
