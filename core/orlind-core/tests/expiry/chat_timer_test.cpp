// The timer a new message of a chat carries: a one-to-one chat's settings, a group's record.
#include "messenger/records/expiry/chat_timer.h"

#include <gtest/gtest.h>

#include "expiry/expiry_fixture.h"
#include "group_state.pb.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/groups/v2_record.h"
#include "store/tables.h"

namespace orlind::messenger::expiry {
namespace {

using Timer = std::pair<std::uint32_t, std::uint32_t>;
using testing::kPeer;

class ChatTimerTest : public testing::ExpiryTest {
 protected:
  // A v2 group record whose newest accepted state sets `secs` (an older one another).
  void group(const std::string& chat, std::uint32_t secs) {
    groups_v2::V2Record record;
    for (std::uint32_t s : {86'400u, secs}) {
      v1::GroupStateV2 state;
      state.mutable_settings()->set_expires_in_s(s);
      record.states.emplace_back(state.SerializeAsString(), std::string(64, 's'));
    }
    auto db = shared->db();
    ASSERT_TRUE(record.save(*db, chat));
  }
  // A first-generation group's row whose state sets `secs`.
  void legacy_group(const std::string& chat, std::uint32_t secs) {
    groups::Group g;
    g.chat = chat;
    g.state.set_group_id(std::string(16, 'L'));
    g.state.set_expires_in_s(secs);
    const std::string bytes = g.state.SerializeAsString();
    g.record.state.assign(bytes.begin(), bytes.end());
    auto db = shared->db();
    ASSERT_TRUE(g.save(*db));
  }
  std::expected<Timer, store::StoreError> timer(const std::string& chat) {
    auto db = shared->db();
    return chat_timer(*db, chat);
  }
};

TEST_F(ChatTimerTest, AGroupTakesItsRecordsCurrentTimerAtVersionZero) {
  const std::string set = "g:" + std::string(32, 'a');
  const std::string odd = "g:" + std::string(32, 'b');
  const std::string none = "g:" + std::string(32, 'c');
  const std::string legacy = "g:" + std::string(32, 'e');
  const std::string legacy_odd = "g:" + std::string(32, 'f');
  group(set, 3600);
  group(odd, 3);  // no valid chat timer: none
  legacy_group(legacy, 600);
  legacy_group(legacy_odd, 4);
  {
    auto db = shared->db();
    ASSERT_TRUE(store::chats(*db).set_timer(kPeer, 60, 4, false));
  }
  struct Case {
    std::string chat;
    Timer want;
  } cases[] = {{set, {3600, 0}},     {odd, {0, 0}},    {none, {0, 0}}, {legacy, {600, 0}},
               {legacy_odd, {0, 0}}, {kPeer, {60, 4}}, {"@x", {0, 0}}};
  for (const auto& c : cases) {
    auto t = timer(c.chat);
    ASSERT_TRUE(t) << c.chat;
    EXPECT_EQ(*t, c.want) << c.chat;
  }
}

TEST_F(ChatTimerTest, AnUnreadableStateIsAStoreError) {
  const std::string chat = "g:" + std::string(32, 'd');
  groups_v2::V2Record record;
  record.states.emplace_back(std::string("\xff\xff\xff", 3), std::string(64, 's'));
  {
    auto db = shared->db();
    ASSERT_TRUE(record.save(*db, chat));
  }
  auto t = timer(chat);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind, store::StoreErrorKind::corrupt_value);
}

}  // namespace
}  // namespace orlind::messenger::expiry
