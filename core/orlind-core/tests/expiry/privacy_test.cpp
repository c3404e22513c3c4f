#include "messenger/features/media/privacy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "expiry/expiry_fixture.h"
#include "messenger/base/transfer_progress.h"

namespace orlind::messenger::media {
namespace {

using expiry::testing::ExpiryTest;

class PrivacyTest : public ExpiryTest {
 protected:
  outbound::SendPort port() {
    return {*shared, *media, expiry_state, [this] { return closed; }, [this] { ++wakes; }};
  }
  std::int64_t outbox_rows() {
    auto db = shared->db();
    auto stmt = db->connection().prepare("SELECT COUNT(*) FROM outbox");
    return stmt && *stmt->step() ? *stmt->int64(0) : -1;
  }
  bool closed = false;
  int wakes = 0;
};

TEST_F(PrivacyTest, ClosingAnOpenedItemLeavesATombstoneAndRemovesTheCopy) {
  auto m = message(false, 0, clock.wall_ms() + 10'000);
  m.view_once = 2;
  m.text = "for your eyes";
  put(m);
  shared->transfer_progress().set(m.id, false, store::TransferState::running, 0.5);
  const auto folder = dir.file("media") / m.id;
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "photo.jpg") << "decrypted";
  ASSERT_TRUE(close_view_once(port(), m.id));
  auto tomb = load(m.id);
  ASSERT_TRUE(tomb);
  EXPECT_EQ(tomb->view_once, 3);
  EXPECT_TRUE(tomb->text.empty());
  EXPECT_EQ(tomb->expire_at, clock.wall_ms() + 86'400'000);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(shared->transfer_progress().at(m.id, false), std::nullopt);  // its download went too
  auto seen = taken_events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<events::MessageUpdated>(seen[0]));
}

TEST_F(PrivacyTest, ClosingAnythingElseChangesNothingAndSucceeds) {
  auto unopened = message(false, 0, std::nullopt);
  unopened.view_once = 1;
  auto outgoing = message(true, 0, std::nullopt);
  outgoing.view_once = 2;
  auto plain = message(false, 0, std::nullopt);
  for (const auto* m : {&unopened, &outgoing, &plain}) put(*m);
  for (const std::string id :
       {unopened.id, outgoing.id, plain.id, std::string("no-such"), std::string("../../etc")}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(close_view_once(port(), id));
  }
  EXPECT_EQ(load(unopened.id)->view_once, 1);
  EXPECT_EQ(load(outgoing.id)->view_once, 2);
  EXPECT_TRUE(taken_events().empty());
  closed = true;
  EXPECT_EQ(close_view_once(port(), plain.id).error().kind, MessengerErrorKind::closed);
}

TEST_F(PrivacyTest, AScreenCaptureIsANoticeLineAnnouncedToTheChat) {
  auto line = report_screen_capture(port(), expiry::testing::kPeer);
  ASSERT_TRUE(line) << line.error().detail;
  auto stored = load(line->message_id);
  ASSERT_TRUE(stored);
  ASSERT_TRUE(stored->notice);
  EXPECT_EQ(stored->notice->kind, 2);
  EXPECT_FALSE(stored->outgoing);
  EXPECT_EQ(stored->peer, expiry::testing::kPeer);
  EXPECT_EQ(outbox_rows(), 1);
  EXPECT_EQ(wakes, 1);
  auto seen = taken_events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<events::MessageAdded>(seen[0]));
}

TEST_F(PrivacyTest, AScreenCaptureIsRefusedWithoutAChatOrOutsideTheGroup) {
  EXPECT_EQ(report_screen_capture(port(), "").error().detail, "peer_user_id is empty");
  auto outside = report_screen_capture(port(), "g:not-mine");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().detail, "not a member of this group");
  EXPECT_EQ(outbox_rows(), 0);
  EXPECT_TRUE(taken_events().empty());
}

}  // namespace
}  // namespace orlind::messenger::media
