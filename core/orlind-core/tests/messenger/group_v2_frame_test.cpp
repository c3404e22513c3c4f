// The call frame of the v2 group operations: a job's answer, its error text, a closed
// messenger, a job the engine never takes up in time, and the v2 chat test.
#include "messenger/facade/group_v2_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/messenger_fixture.h"
#include "messenger/records/groups/group_log.h"
#include "store/tables.h"
#include "util/thread.h"

namespace orlind::messenger::test {
namespace {

class GroupV2FrameTest : public MessengerTest {};

TEST_F(GroupV2FrameTest, AnswersTheJobsValueOrItsGroupErrorWithItsText) {
  auto m = start();
  auto value = m->gv2_call<int>([](Engine&) -> std::expected<int, GroupError> { return 7; });
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(*value, 7);
  auto failed = m->gv2_call<void>([](Engine&) -> std::expected<void, GroupError> {
    return std::unexpected(GroupError::unknown_group());
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, MessengerErrorKind::group);
  EXPECT_EQ(failed.error().text(), "group: unknown group");
  // A messenger assembled without the group engine refuses the operations with a text.
  auto info = m->group_v2_info("g:" + std::string(32, '0'));
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error().text(), "group: groups are not available");
  m->close();
}

TEST_F(GroupV2FrameTest, AClosedMessengerRunsNoJob) {
  auto m = start();
  m->close();
  std::atomic<bool> ran{false};
  auto got = m->gv2_call<void>([&](Engine&) -> std::expected<void, GroupError> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "messenger is closed");
  auto renamed = m->group_v2_rename("g:" + std::string(32, '0'), "name");
  ASSERT_FALSE(renamed.has_value());
  EXPECT_EQ(renamed.error().kind, MessengerErrorKind::closed);
  EXPECT_FALSE(ran.load());
}

TEST_F(GroupV2FrameTest, AJobTheEngineDoesNotTakeUpInTimeEndsAsNotConnected) {
  auto m = start();
  // The engine is held by an earlier job, as a long request would hold it.
  EngineHold hold(*m);
  ASSERT_TRUE(hold.held());
  auto late_ran = std::make_shared<std::atomic<bool>>(false);
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  std::expected<int, MessengerError> got = 0;
  auto asker = util::spawn("gv2-asker", [&] {
    auto answer = m->gv2_call<int>([late_ran](Engine&) -> std::expected<int, GroupError> {
      *late_ran = true;
      return 1;
    });
    std::lock_guard lock(mutex);
    got = std::move(answer);
    done = true;
    cv.notify_all();
  });
  ASSERT_TRUE(asker.has_value());
  const auto moved = advance_until(clock, mutex, cv, done);
  ASSERT_TRUE(asker->join().has_value());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "group: not connected");
  EXPECT_GE(moved, std::chrono::seconds(30));
  // Released, the engine still runs the late job; its answer is dropped.
  hold.release();
  auto after = m->gv2_call<bool>(
      [late_ran](Engine&) -> std::expected<bool, GroupError> { return late_ran->load(); });
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(*after);
  m->close();
}

TEST_F(GroupV2FrameTest, TellsListedV2ChatsFromOthers) {
  auto m = start();
  const std::string listed = "g:" + std::string(32, 'a');
  auto shared = MessengerParts::shared(*m);
  auto set_chats = [&](std::string value) {
    auto db = shared->db();
    ASSERT_TRUE(
        store::groups(*db).put("chats", crypto::Bytes(value.begin(), value.end())).has_value());
  };
  // Without a list nothing is a v2 group.
  EXPECT_FALSE(*m->is_group_v2(listed));
  set_chats("[\"" + listed + "\",\"g\",\"x:1\"]");
  struct Case {
    std::string chat;
    bool v2;
  };
  for (const Case& c :
       {Case{listed, true}, Case{"g", false}, Case{"x:1", false},
        Case{"g:" + std::string(32, 'b'), false}, Case{listed + " ", false}, Case{"", false}}) {
    auto v2 = m->is_group_v2(c.chat);
    ASSERT_TRUE(v2.has_value()) << c.chat;
    EXPECT_EQ(*v2, c.v2) << c.chat;
  }
  m->close();
}

}  // namespace
}  // namespace orlind::messenger::test
