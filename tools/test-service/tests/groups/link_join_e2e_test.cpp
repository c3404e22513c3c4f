// Joining a v2 group by its link, with nobody acting on the request: the service logs the
// join, the admin's device checks the joiner's proof and admits them, wraps the keys for
// them, and from then on the joiner reads the group's posts and posts into it. A link with
// another secret joins nobody.
#include <gtest/gtest.h>

#include "groups/group_fixture.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
using namespace group_e2e;

class LinkJoin : public GroupE2e {
 protected:
  void SetUp() override {
    GroupE2e::SetUp();
    alice_ = *service().add_device("+15550008001", "alice");
    bob_ = *service().add_device("+15550008002", "bob");
  }

  v1::DeviceCredentials alice_, bob_;
};

TEST_F(LinkJoin, APersonJoinsByTheLinkAndTheAdminsDeviceAdmitsThem) {
  Texts ta, tb;
  auto a = open(alice_, ta);
  auto b = open(bob_, tb);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(all_keys_published({&alice_, &bob_}));
  ASSERT_TRUE(group_key_published(alice_) && group_key_published(bob_));

  auto chat = a->create_group_v2_with("Club", false, {}, true, std::nullopt);
  ASSERT_TRUE(chat) << chat.error().text();
  auto gid = proto::parse_group_chat_id(*chat);
  ASSERT_TRUE(gid);
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return h.group(*gid) && !h.group(*gid)->join_token_hash.empty(); },
      kLimit));
  ta.chat = tb.chat = *chat;
  auto link = a->group_v2_link(*chat);
  ASSERT_TRUE(link && *link) << (link ? "no link" : link.error().text());

  // A link whose secret is not the group's is refused by the service.
  std::string forged = **link;
  forged[forged.find('#') + 1] = forged[forged.find('#') + 1] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(b->group_v2_join(forged));

  auto joined = b->group_v2_join(**link);
  ASSERT_TRUE(joined) << joined.error().text();
  EXPECT_EQ(*joined, *chat);
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) {
        return h.group(*gid) && h.group(*gid)->members.contains(bob_.user_id());
      },
      kLimit))
      << "the admin's device never admitted the joiner";

  ASSERT_TRUE(queue(*a, *chat, text_post("welcome", 'w')));
  ASSERT_TRUE(tb.wait_for("welcome"));
  ASSERT_TRUE(queue(*b, *chat, text_post("thanks", 't')));
  ASSERT_TRUE(ta.wait_for("thanks"));
  auto info = a->group_v2_info(*chat);
  ASSERT_TRUE(info && *info);
  EXPECT_NE(std::find((*info)->members.begin(), (*info)->members.end(), bob_.user_id()),
            (*info)->members.end());
  a->close();
  b->close();
}

}  // namespace
}  // namespace orlind::testsvc
