// The group bodies set aside by the inbound pipeline: the list reads as far as it is whole,
// the step takes what it handles and leaves the rest as it was.
#include "messenger/group_engine/deferred_bodies.h"

#include <gtest/gtest.h>

#include "content.pb.h"
#include "group_fixture.h"
#include "messenger/group_engine/agk_records.h"

namespace orlind::messenger::group_engine::test {
namespace {

std::string body_of(const std::function<void(v1::Content&)>& fill) {
  v1::Content c;
  fill(c);
  return c.SerializeAsString();
}

TEST(DeferredListTest, ReadsWholeEntriesAndKeepsTheRestAsItIs) {
  const DeferredList list{{{"u1", 3, "abc"}, {"", 0, ""}}, ""};
  const std::string bytes = encode_deferred(list);
  auto back = parse_deferred(bytes);
  EXPECT_EQ(back.bodies, list.bodies);
  EXPECT_TRUE(back.rest.empty());
  for (const std::string& tail : {std::string("\x00\x00", 2),
                                  std::string("\xff\xff\xff\xff"
                                              "u1",
                                              6),
                                  std::string("\x00\x00\x00\x02u1\x00\x00\x00\x01\x00\x00\x00\x09"
                                              "short",
                                              19)}) {
    auto cut = parse_deferred(bytes + tail);
    EXPECT_EQ(cut.bodies, list.bodies);
    EXPECT_EQ(cut.rest, tail);
    EXPECT_EQ(encode_deferred(cut), bytes + tail) << "nothing is lost on the way back";
  }
}

class DeferredStepTest : public GroupEngineTest {
 protected:
  void put(const DeferredList& list) {
    const std::string bytes = encode_deferred(list);
    auto db = engine().shared().db();
    ASSERT_TRUE(
        db->set_meta("group_deferred",
                     std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  std::optional<DeferredList> held() {
    auto db = engine().shared().db();
    auto v = db->meta("group_deferred").value();
    if (!v) return std::nullopt;
    return parse_deferred(std::string(v->begin(), v->end()));
  }
  Gv2 gv2;
};

TEST_F(DeferredStepTest, KeySharesAndKeyRequestsAreTakenOtherBodiesStay) {
  const std::string share = body_of([](v1::Content& c) {
    c.mutable_own_key_share()->set_serial(2);
    c.mutable_own_key_share()->set_x25519_secret(std::string(32, 'x'));
  });
  const std::string membership =
      body_of([](v1::Content& c) { c.mutable_group_membership()->set_group_id(kGroupId); });
  const std::string request = body_of([](v1::Content& c) {
    c.mutable_group_key_request()->set_group_id(kGroupId);  // a group this device has not
  });
  const std::string own_request =
      body_of([](v1::Content& c) { c.mutable_group_key_request()->set_epoch(1); });
  put({{{kUser, 2, share}, {"u2", 1, membership}, {"u3", 1, request}, {kUser, 2, own_request}},
       "\x01"});
  ASSERT_TRUE(take_deferred_bodies(engine(), gv2));
  auto left = held();
  ASSERT_TRUE(left);
  EXPECT_EQ(left->bodies,
            (std::vector<DeferredBody>{{"u2", 1, membership}, {kUser, 2, own_request}}));
  EXPECT_EQ(left->rest, "\x01");
  auto db = engine().shared().db();
  EXPECT_EQ(load_agk_shares(*db).value().size(), 1u);
  EXPECT_TRUE(gv2.round_due);
}

TEST_F(DeferredStepTest, AListOfOnlyTakenBodiesIsRemoved) {
  put({{{kUser, 2, body_of([](v1::Content& c) {
           c.mutable_own_key_share()->set_serial(1);
           c.mutable_own_key_share()->set_x25519_secret(std::string(32, 'y'));
         })}},
       ""});
  ASSERT_TRUE(take_deferred_bodies(engine(), gv2));
  EXPECT_FALSE(held());
  ASSERT_TRUE(take_deferred_bodies(engine(), gv2)) << "nothing held is nothing to do";
}

}  // namespace
}  // namespace orlind::messenger::group_engine::test
