// v2 groups at the service: membership decides who may post and read, the log is handed
// out in server order in bounded batches, heads reach the members, and requests that name
// no group, a stranger's group or another uploader are refused without changing anything.
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/frames.h"

namespace orlind::testsvc {
namespace {

using namespace testing;

const std::string kGroup(16, 'G');

v1::ClientFrame control(const std::function<void(v1::GroupControl&)>& op,
                        const std::string& group = kGroup) {
  v1::ClientFrame f;
  f.mutable_group_control()->set_group_id(group);
  op(*f.mutable_group_control());
  return f;
}
v1::ClientFrame create() {
  return control([](v1::GroupControl& c) { c.mutable_group_create(); });
}
v1::ClientFrame add_members(std::vector<std::string> add, std::vector<std::string> remove = {}) {
  return control([&](v1::GroupControl& c) {
    for (auto& u : add) c.mutable_group_set_members()->add_add_user_ids(u);
    for (auto& u : remove) c.mutable_group_set_members()->add_remove_user_ids(u);
  });
}
v1::ClientFrame post(const std::string& envelope, const std::string& body = "sealed",
                     const std::string& group = kGroup) {
  v1::ClientFrame f;
  auto* p = f.mutable_group_post();
  p->set_group_id(group);
  p->set_kind(v1::Message);
  p->set_ciphertext(body);
  p->set_envelope_id(envelope);
  return f;
}
v1::ClientFrame fetch(std::uint64_t after, std::uint32_t limit = 0) {
  v1::ClientFrame f;
  f.mutable_group_log_fetch()->set_group_id(kGroup);
  f.mutable_group_log_fetch()->set_after_gseq(after);
  f.mutable_group_log_fetch()->set_limit(limit);
  return f;
}
v1::Error::Code code_of(const std::optional<v1::ServerFrame>& f) {
  return f && f->has_error() ? f->error().code() : v1::Error::Unspecified;
}

class Groups : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550000001", "alice");
    bob_ = *service().add_device("+15550000002", "bob");
    carol_ = *service().add_device("+15550000003", "carol");
    a_ = greet(service(), alice_);
    b_ = greet(service(), bob_);
    c_ = greet(service(), carol_);
    ASSERT_TRUE(a_ && b_ && c_);
    ASSERT_TRUE(a_->call(create())->has_group_control_ok());
  }
  std::vector<std::uint64_t> heads_pushed(RawClient& c) {
    std::vector<std::uint64_t> out;
    for (const auto& e : c.events_until_pong())
      if (e.has_group_head() && e.group_head().group_id() == kGroup) {
        out.push_back(e.group_head().head());
        c.send(ack_frame(e.seq()));
      }
    return out;
  }
  v1::DeviceCredentials alice_, bob_, carol_;
  std::unique_ptr<RawClient> a_, b_, c_;
};

TEST_F(Groups, MembersPostAndReadInServerOrderAndHearOfNewHeads) {
  ASSERT_TRUE(a_->call(add_members({bob_.user_id()}))->has_group_control_ok());
  EXPECT_EQ(heads_pushed(*b_), std::vector<std::uint64_t>({0})) << "told of the group";
  auto first = a_->call(post("e1"));
  ASSERT_TRUE(first && first->has_group_accepted());
  EXPECT_EQ(first->group_accepted().gseq(), 1u);
  auto again = a_->call(post("e1"));  // a resent post lands once
  EXPECT_EQ(again->group_accepted().gseq(), 1u);
  ASSERT_EQ(b_->call(post("e2"))->group_accepted().gseq(), 2u);
  EXPECT_EQ(heads_pushed(*b_), std::vector<std::uint64_t>({1}));
  EXPECT_EQ(heads_pushed(*a_), std::vector<std::uint64_t>({2}));

  auto batch = b_->call(fetch(0, 1));
  ASSERT_TRUE(batch && batch->has_group_batch());
  ASSERT_EQ(batch->group_batch().entries_size(), 1);
  EXPECT_EQ(batch->group_batch().entries(0).sender_user_id(), alice_.user_id());
  EXPECT_EQ(batch->group_batch().next_after_gseq(), 1u);
  EXPECT_FALSE(batch->group_batch().complete());
  batch = b_->call(fetch(1, 100000));  // a limit past the cap is held to it
  EXPECT_EQ(batch->group_batch().entries(0).envelope_id(), "e2");
  EXPECT_TRUE(batch->group_batch().complete());
  batch = b_->call(fetch(99));  // past the head: nothing, and no position past it
  EXPECT_EQ(batch->group_batch().entries_size(), 0);
  EXPECT_EQ(batch->group_batch().next_after_gseq(), 2u);

  v1::ClientFrame heads;
  heads.mutable_group_heads_query();
  auto h = b_->call(heads);
  ASSERT_EQ(h->group_heads().heads_size(), 1);
  EXPECT_EQ(h->group_heads().heads(0).head(), 2u);
  EXPECT_EQ(c_->call(heads)->group_heads().heads_size(), 0);
}

TEST_F(Groups, ARemovedMemberNeitherReadsNorPosts) {
  ASSERT_TRUE(a_->call(add_members({bob_.user_id()})));
  ASSERT_TRUE(a_->call(add_members({}, {bob_.user_id()}))->has_group_control_ok());
  ASSERT_TRUE(a_->call(post("after")));
  EXPECT_EQ(code_of(b_->call(fetch(0))), v1::Error::NotFound);
  EXPECT_EQ(code_of(b_->call(post("sneak"))), v1::Error::NotFound);
  bool found = false;
  ASSERT_TRUE(service().inspect(
      [&](const Hub& hub) { found = hub.group(kGroup)->by_envelope.contains("sneak"); }));
  EXPECT_FALSE(found);
}

TEST_F(Groups, RefusedRequestsChangeNothing) {
  ASSERT_TRUE(a_->call(add_members({bob_.user_id()})));
  v1::ClientFrame wraps;
  wraps.mutable_group_keys_upload()->set_group_id(kGroup);
  wraps.mutable_group_keys_upload()->add_wraps()->set_blinded_user_id("b");
  v1::ClientFrame forged_key;
  forged_key.mutable_group_keys_upload()->set_group_id(kGroup);
  auto* k = forged_key.mutable_group_keys_upload()->add_sender_keys();
  k->set_session_id("s");
  k->set_uploader_user_id(alice_.user_id());
  struct Case {
    const char* name;
    RawClient* from;
    v1::ClientFrame frame;
    v1::Error::Code code;
  };
  std::vector<Case> cases = {
      {"group id of 15 bytes", a_.get(),
       control([](v1::GroupControl& c) { c.mutable_group_create(); }, std::string(15, 'x')),
       v1::Error::BadRequest},
      {"someone else's group id", b_.get(), create(), v1::Error::BadRequest},
      {"a member changes members", b_.get(), add_members({carol_.user_id()}),
       v1::Error::BadRequest},
      {"a stranger changes members", c_.get(), add_members({carol_.user_id()}),
       v1::Error::NotFound},
      {"control without an operation", a_.get(), control([](v1::GroupControl&) {}),
       v1::Error::BadRequest},
      {"the owner leaves", a_.get(), control([](v1::GroupControl& c) { c.mutable_group_leave(); }),
       v1::Error::BadRequest},
      {"a stranger posts", c_.get(), post("x"), v1::Error::NotFound},
      {"a post to no group", a_.get(), post("x", "sealed", std::string(16, 'N')),
       v1::Error::NotFound},
      {"an empty post", a_.get(), post("x", ""), v1::Error::BadRequest},
      {"a post without an id", a_.get(), post("", "sealed"), v1::Error::BadRequest},
      {"an oversized post", a_.get(), post("x", std::string(kGroupPostMax + 1, 'z')),
       v1::Error::TooLarge},
      {"a stranger reads", c_.get(), fetch(0), v1::Error::NotFound},
      {"a member uploads wraps", b_.get(), wraps, v1::Error::BadRequest},
      {"a sender key of another uploader", b_.get(), forged_key, v1::Error::BadRequest},
  };
  for (auto& c : cases) EXPECT_EQ(code_of(c.from->call(c.frame)), c.code) << c.name;
  ASSERT_TRUE(service().inspect([&](const Hub& hub) {
    const ServiceGroup* g = hub.group(kGroup);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->owner, alice_.user_id());
    EXPECT_EQ(g->members, (std::set<std::string>{alice_.user_id(), bob_.user_id()}));
    EXPECT_TRUE(g->log.empty());
    EXPECT_TRUE(g->epochs.empty());
    EXPECT_TRUE(g->sender_keys.empty());
    EXPECT_EQ(hub.group(std::string(15, 'x')), nullptr);
  }));
}

TEST_F(Groups, KeysUploadedByAnAdminAreFetchedByTheMemberTheyNameOnly) {
  ASSERT_TRUE(a_->call(add_members({bob_.user_id(), carol_.user_id()})));
  v1::ClientFrame up;
  auto* u = up.mutable_group_keys_upload();
  u->set_group_id(kGroup);
  u->set_epoch(3);
  u->set_epoch_bundle("bundle");
  auto* w = u->add_wraps();
  w->set_blinded_user_id("blind-bob");
  w->set_wrap("for bob");
  ASSERT_TRUE(a_->call(up)->has_group_control_ok());
  v1::ClientFrame f;
  f.mutable_group_keys_fetch()->set_group_id(kGroup);
  f.mutable_group_keys_fetch()->set_epoch(3);
  f.mutable_group_keys_fetch()->set_blinded_user_id("blind-bob");
  auto keys = b_->call(f);
  ASSERT_TRUE(keys && keys->has_group_keys());
  EXPECT_EQ(keys->group_keys().wrap(), "for bob");
  EXPECT_EQ(keys->group_keys().epoch_bundle(), "bundle");
  f.mutable_group_keys_fetch()->set_blinded_user_id("blind-carol");
  EXPECT_EQ(code_of(c_->call(f)), v1::Error::NotFound);
  // The first ask of a fetch names nobody: the bundle alone, which the blinded id needs.
  f.mutable_group_keys_fetch()->clear_blinded_user_id();
  auto bundle = c_->call(f);
  ASSERT_TRUE(bundle && bundle->has_group_keys());
  EXPECT_EQ(bundle->group_keys().epoch_bundle(), "bundle");
  EXPECT_TRUE(bundle->group_keys().wrap().empty());
  f.mutable_group_keys_fetch()->set_epoch(4);
  EXPECT_EQ(code_of(c_->call(f)), v1::Error::NotFound) << "an epoch never uploaded";
}

TEST_F(Groups, AcknowledgementsAndSeenMarksOnlyRise) {
  ASSERT_TRUE(a_->call(post("e1")));
  v1::ClientFrame ack;
  ack.mutable_group_log_ack()->set_group_id(kGroup);
  for (std::uint64_t g : {1u, 0u, 7u}) {  // back, and past the head: both ignored
    ack.mutable_group_log_ack()->set_gseq(g);
    a_->send(ack);
  }
  a_->events_until_pong();
  ASSERT_TRUE(service().inspect([&](const Hub& hub) {
    EXPECT_EQ(
        hub.group(kGroup)->acked.at(alice_.user_id() + ":" + std::to_string(alice_.device_id())),
        1u);
  }));
}

}  // namespace
}  // namespace orlind::testsvc
