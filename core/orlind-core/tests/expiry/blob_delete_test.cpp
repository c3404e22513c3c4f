#include "messenger/features/expiry/blob_delete.h"

#include <gtest/gtest.h>

#include <map>

#include "expiry/expiry_fixture.h"
#include "messenger/records/expiry/peer_read.h"
#include "store/tables.h"

namespace orlind::messenger::expiry {
namespace {

using namespace std::chrono_literals;
using account::attachments::DeleteError;
using testing::ExpiryTest;
using testing::variant;
using Rows = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;

class BlobDeleteTest : public ExpiryTest {
 protected:
  void queue(const std::string& blob, std::int64_t due, const std::string& message = "m",
             std::uint32_t expires_in = 0) {
    auto db = shared->db();
    ASSERT_TRUE(store::blob_deletes(*db).queue(blob, message, expires_in, due, clock.wall_ms()));
  }
  // A sender that answers from a table by blob id (success when not listed).
  DeleteBlob answering(std::map<std::string, std::expected<void, DeleteError>> answers = {}) {
    return [this, answers](const std::string& blob) -> std::expected<void, DeleteError> {
      sent.push_back(blob);
      auto it = answers.find(blob);
      return it == answers.end() ? std::expected<void, DeleteError>{} : it->second;
    };
  }
  std::vector<std::string> sent;
};

const std::unexpected<DeleteError> kTransport{DeleteError{DeleteError::Kind::Transport, 0, "down"}};
const std::unexpected<DeleteError> kServerError{
    DeleteError{DeleteError::Kind::Status, 500, "boom"}};

TEST_F(BlobDeleteTest, SendsFiftyDueRowsAPassInDueOrder) {
  const std::int64_t now = clock.wall_ms();
  for (int i = 0; i < 120; ++i) queue("b" + std::to_string(1000 + i), now - 1000 + i);
  queue("later", now + 60'000);
  queue("waiting", 0);
  const auto send = answering();
  for (std::size_t want : {50u, 100u, 120u, 120u}) {
    EXPECT_FALSE(blob_delete_pass(*shared, send));
    EXPECT_EQ(sent.size(), want);
  }
  EXPECT_EQ(sent.front(), "b1000");
  EXPECT_EQ(sent.back(), "b1119");
  EXPECT_EQ(blob_rows(), (Rows{{"later", now + 60'000, 0}, {"waiting", 0, 0}}));
}

TEST_F(BlobDeleteTest, TransportFailuresBackOffDoublingAndAnAnswerEndsTheRow) {
  const std::int64_t start = clock.wall_ms();
  queue("flaky", start);
  queue("refused", start);
  const auto send = answering({{"flaky", kTransport}, {"refused", kServerError}});
  ASSERT_FALSE(blob_delete_pass(*shared, send));
  EXPECT_EQ(blob_rows(), (Rows{{"flaky", start + 1000, 1}}));  // the 500 is not tried again
  clock.advance(1s);
  ASSERT_FALSE(blob_delete_pass(*shared, send));
  EXPECT_EQ(blob_rows(), (Rows{{"flaky", start + 1000 + 2000, 2}}));
  clock.advance(2s);
  ASSERT_FALSE(blob_delete_pass(*shared, send));
  EXPECT_EQ(blob_rows(), (Rows{{"flaky", start + 3000 + 4000, 3}}));
  EXPECT_EQ(blob_retry_delay_ms(10), 1'024'000);
  EXPECT_EQ(blob_retry_delay_ms(400), 1'024'000);
}

TEST_F(BlobDeleteTest, AWaitingRowIsDroppedAfterThirtyOneDaysUnsent) {
  queue("never", 0);
  clock.advance(std::chrono::milliseconds(kWaitingBlobLifeMs));
  ASSERT_FALSE(blob_delete_pass(*shared, answering()));
  EXPECT_EQ(blob_rows().size(), 1u);
  clock.advance(1ms);
  ASSERT_FALSE(blob_delete_pass(*shared, answering()));
  EXPECT_TRUE(blob_rows().empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(BlobDeleteTest, ClosingDuringARequestLeavesTheRowForTheNextOpening) {
  const std::int64_t now = clock.wall_ms();
  queue("inflight", now);
  const DeleteBlob send = [&](const std::string&) -> std::expected<void, DeleteError> {
    shared->stop.store(true);
    return {};
  };
  EXPECT_TRUE(blob_delete_pass(*shared, send));
  EXPECT_EQ(blob_rows(), (Rows{{"inflight", now, 0}}));
}

TEST_F(BlobDeleteTest, RequeuingNeverMakesADeletionDueEarlier) {
  const std::int64_t now = clock.wall_ms();
  queue("x", now + 5000);
  queue("x", now + 1000);
  queue("y", 0);
  queue("y", now + 2000);
  EXPECT_EQ(blob_rows(), (Rows{{"x", now + 5000, 0}, {"y", now + 2000, 0}}));
}

// ---- the peer's read receipt ----

class PeerReadTest : public BlobDeleteTest {};

TEST_F(PeerReadTest, AShortTimerStartsAtTheFirstReadOnly) {
  auto m = message(true, 30, std::nullopt);
  put(m);
  const std::int64_t r = clock.wall_ms() + 5000;
  const std::vector<std::string> ids{m.id};
  auto db = shared->db();
  auto first = on_peer_read(*db, testing::kPeer, ids, r, r);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ((*store::messages(*db).find(m.id))->expire_at, r + 30'000);
  auto second = on_peer_read(*db, testing::kPeer, ids, r + 9000, r + 9000);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->empty());
  EXPECT_EQ((*store::messages(*db).find(m.id))->expire_at, r + 30'000);
}

TEST_F(PeerReadTest, ServerCopiesGoWhenBothCopiesWouldHaveExpired) {
  const std::int64_t t = clock.wall_ms();
  auto m = message(true, 86'400, t + 86'400'000);  // accepted at t
  m.attachment = store::StoredAttachment{};
  m.attachment->variants = {variant("own"), variant("fwd", true)};
  put(m);
  const std::vector<std::string> ids{m.id};
  {
    auto db = shared->db();
    auto early = on_peer_read(*db, testing::kPeer, ids, t + 1000, t + 1000);
    ASSERT_TRUE(early);
    EXPECT_TRUE(early->empty());  // a long timer started at acceptance already
  }
  EXPECT_EQ(blob_rows(), (Rows{{"own", t + 1000 + 86'400'000, 0}}));
}

TEST_F(PeerReadTest, AReceiptOfAnotherChatTouchesNothing) {
  auto m = message(true, 30, std::nullopt);
  m.attachment = store::StoredAttachment{};
  m.attachment->variants = {variant("own")};
  put(m);
  const std::vector<std::string> ids{m.id};
  auto db = shared->db();
  auto r = on_peer_read(*db, "@stranger", ids, clock.wall_ms(), clock.wall_ms());
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_FALSE((*store::messages(*db).find(m.id))->expire_at);
  auto stmt = db->connection().prepare("SELECT COUNT(*) FROM blob_deletes");
  ASSERT_TRUE(stmt && *stmt->step());
  EXPECT_EQ(*stmt->int64(0), 0);
}

TEST_F(PeerReadTest, AReceiptAfterTheSweepMovesTheQueuedDeletionsLater) {
  const std::int64_t now = clock.wall_ms();
  queue("gone-blob", 0, "gone-message", 3600);
  const std::vector<std::string> ids{"gone-message"};
  {
    auto db = shared->db();
    ASSERT_TRUE(on_peer_read(*db, testing::kPeer, ids, now, now));
  }
  EXPECT_EQ(blob_rows(), (Rows{{"gone-blob", now + 3'600'000, 0}}));
}

}  // namespace
}  // namespace orlind::messenger::expiry
