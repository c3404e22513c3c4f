// A member's step: the certificate it needs, the service asked first, then the admins, no
// more often than every ten minutes for the same epoch.
#include "messenger/pipelines/group_engine/member_step.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "group_engine/group_fixture.h"

namespace orlind::messenger::group_engine::test {
namespace {

using groups_v2::testing::GroupChain;
using groups_v2::testing::sign_state;

// The group has an owner and one admin. The request to the service is replaced by a fake that
// counts its calls and, if a certificate is set, writes it into the stored record. The tests then
// run member_step and look at the record, the outbox and the counter.
class MemberStepTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    record =
        record_of({sign_state(groups_v2::testing::genesis_state(g.owner, {&g.admin}), g.owner)});
    save(record);
    gv2.steps.fetch_keys = [this](Engine&, const std::string& chat, std::uint64_t epoch) {
      ++fetches;
      EXPECT_EQ(chat, kChat);
      EXPECT_EQ(epoch, 0u);
      if (fetched_cert) {
        auto r = *load();
        r.cert = *fetched_cert;
        save(r);
      }
      // The result carries no certificate, so the step can learn of one only by reading the record
      // again after the call.
      return std::expected<void, EngineError>{};
    };
  }
  // The admins the queued key requests go to, in queue order.
  std::vector<std::string> requests_to() {
    // Nothing here empties the outbox, so the list grows over a test and its sizes are running
    // totals.
    std::vector<std::string> out;
    for (const auto& row : outbox()) {
      v1::Content c;
      if (c.ParseFromArray(row.item.content.data(), static_cast<int>(row.item.content.size())) &&
          c.has_group_key_request() && c.group_key_request().group_id() == kGroupId)
        out.push_back(row.item.peer_user_id);
    }
    return out;
  }
  std::string cert(std::uint64_t epoch_to, bool visible) {
    v1::GroupCert c;
    c.set_epoch_to(epoch_to);
    c.set_visible(visible);
    // Any bytes will do as the signature here; the table below tells a certificate with one from a
    // certificate without.
    c.set_signature("signed");
    return c.SerializeAsString();
  }

  GroupChain g;
  groups_v2::V2Record record;
  Gv2 gv2;
  int fetches = 0;
  std::optional<std::string> fetched_cert;
};

// The service is asked on every step, the admins only once per interval: the second step raises
// the fetches to 2 and leaves the requests at two, and the third brings them to four.
TEST_F(MemberStepTest, WithoutACertificateTheServiceThenTheAdminsAreAsked) {
  ASSERT_TRUE(member_step(engine(), gv2, kChat));
  EXPECT_EQ(fetches, 1);
  EXPECT_EQ(requests_to(), std::vector<std::string>({"owner", "admin"}));
  EXPECT_EQ(gv2.later, std::set<std::string>({kChat}));
  EXPECT_EQ(load()->key_asked, 0u);

  ASSERT_TRUE(member_step(engine(), gv2, kChat));
  EXPECT_EQ(fetches, 2);
  EXPECT_EQ(requests_to().size(), 2u) << "not again within ten minutes";
  // The clock moves by exactly the interval, so the limit itself already counts as elapsed.
  clock.advance(std::chrono::milliseconds(kKeyAskIntervalMs));
  ASSERT_TRUE(member_step(engine(), gv2, kChat));
  EXPECT_EQ(requests_to().size(), 4u);
}

TEST_F(MemberStepTest, ACertificateThatServesOrArrivesEndsTheStep) {
  struct Case {
    const char* name;
    std::string held;
    std::optional<std::string> arrives;
    int fetches;
    bool asks;
  } cases[] = {
      {"usable", cert(0, true), std::nullopt, 0, false},
      {"not shown, no consent asked yet", cert(0, false), std::nullopt, 0, false},
      {"unsigned",
       [&] {
         v1::GroupCert c;
         return c.SerializeAsString();
       }(),
       std::nullopt, 1, true},
      {"arrives from the service", "", cert(0, true), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = *load();
    r.cert = c.held;
    r.key_asked_ms = 0;
    // The last asking is set to another epoch, 99, and to time zero, so a request made for an
    // earlier case cannot silence this one.
    r.key_asked = 99;
    save(r);
    fetched_cert = c.arrives;
    fetches = 0;
    const auto before = requests_to().size();
    ASSERT_TRUE(member_step(engine(), gv2, kChat));
    EXPECT_EQ(fetches, c.fetches);
    EXPECT_EQ(requests_to().size() > before, c.asks);
  }
  // A visible flag of false counts once consent has been answered.
  auto r = *load();
  r.cert = cert(0, false);
  // The same hidden certificate ended the step in the table above, while consent was still open.
  r.consent_answered = 1;
  save(r);
  fetched_cert.reset();
  fetches = 0;
  ASSERT_TRUE(member_step(engine(), gv2, kChat));
  EXPECT_EQ(fetches, 1);
}

// A link reader may ask the service but no admin. After leaving, not even the service is asked, so
// the count stays at 1 over both steps.
TEST_F(MemberStepTest, LinkReadersAndLeftGroupsAskNobody) {
  auto r = *load();
  r.link_reader = true;
  save(r);
  ASSERT_TRUE(member_step(engine(), gv2, kChat));
  EXPECT_EQ(fetches, 1);
  EXPECT_TRUE(requests_to().empty()) << "a link reader asks no admin";
  // This copy was loaded before the first step, so saving it also undoes whatever that step wrote
  // to the record.
  r.link_reader = false;
  r.left = true;
  save(r);
  ASSERT_TRUE(member_step(engine(), gv2, kChat));
  EXPECT_EQ(fetches, 1);
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
