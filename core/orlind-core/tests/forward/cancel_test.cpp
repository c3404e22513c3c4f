/*
 * Runs cancel_transfer, and the retry and delete calls that touch the same rows, against the
 * fixture's store. A test builds photos in memory, links them if needed, stores them with put,
 * adds transfer rows, then acts through a port and reads the tables back. Whether the attachment
 * was already posted decides what a cancel does: an unposted photo turns failed and keeps its row
 * for a retry, while a posted one stays sent and loses its rows.
 */
#include "messenger/features/media/cancel.h"

#include <gtest/gtest.h>

#include "expiry/expiry_fixture.h"
#include "messenger/pipelines/outbound/changes.h"
#include "store/tables.h"

namespace orlind::messenger::media {
namespace {

using expiry::testing::ExpiryTest;
using Q = store::MediaQuality;

class CancelTest : public ExpiryTest {
 protected:
  outbound::SendPort port() {
    return {*shared, *media, expiry_state, [] { return false; }, [] {}};
  }
  store::StoredMessage own_photo(bool posted) {
    auto m = message(true, 0, std::nullopt);
    m.status = posted ? store::MessageStatus::sent : store::MessageStatus::sending;
    m.attachment = store::StoredAttachment{};
    m.attachment->kind = store::AttachmentKind::Image;
    m.attachment->posted = posted;
    return m;
  }
  // The database handle is a local, so it is released before the call under test runs. A failed
  // ASSERT_TRUE leaves only this helper, and the test itself goes on.
  void row(const std::string& id, bool upload, Q q, std::optional<std::string> upload_id = {}) {
    store::TransferRow r;
    r.message_id = id;
    r.upload = upload;
    r.quality = q;
    r.job.peer_user_id = expiry::testing::kPeer;
    r.job.upload_id = std::move(upload_id);
    r.job.size = 100;
    auto db = shared->db();
    ASSERT_TRUE(store::transfers(*db).put(r));
  }
  // A failed read gives the same empty list as a message without rows.
  std::vector<store::TransferRow> rows(const std::string& id) {
    auto db = shared->db();
    return store::transfers(*db).of(id).value_or(std::vector<store::TransferRow>{});
  }
};

TEST_F(CancelTest, AFirstUploadIsFailedWithItsWaitingForwards) {
  auto m = own_photo(false);
  auto follower = own_photo(false);
  follower.attachment->follows = m.id;
  // The link is stored on both sides: the follower names its source, and the source lists its
  // followers.
  m.attachment->followers = {follower.id};
  put(m);
  put(follower);
  row(m.id, true, Q::Standard, "half-done");
  ASSERT_TRUE(cancel_transfer(port(), m.id));
  auto kept = rows(m.id);
  ASSERT_EQ(kept.size(), 1u);
  // The row is marked failed instead of being removed, so a retry can still find the upload id it
  // carries.
  EXPECT_TRUE(kept[0].failed);
  EXPECT_EQ(load(m.id)->status, store::MessageStatus::failed);
  EXPECT_EQ(load(follower.id)->status, store::MessageStatus::failed);
  EXPECT_TRUE(blob_rows().empty());  // the upload stays for the retry
  int status_changes = 0;
  for (const auto& e : taken_events())
    status_changes += std::holds_alternative<events::MessageStatusChanged>(e);
  EXPECT_EQ(status_changes, 2);
}

TEST_F(CancelTest, ALateUploadAndADownloadAreDroppedAndTheUnfinishedUploadDeleted) {
  auto m = own_photo(true);
  put(m);
  row(m.id, true, Q::Hd, "late-hd");
  row(m.id, false, Q::Standard);
  ASSERT_TRUE(cancel_transfer(port(), m.id));
  EXPECT_TRUE(rows(m.id).empty());
  EXPECT_EQ(load(m.id)->status, store::MessageStatus::sent);
  // Only the upload row has an upload id, so two dropped rows queue a single blob, under that id.
  ASSERT_EQ(blob_rows().size(), 1u);
  EXPECT_EQ(std::get<0>(blob_rows()[0]), "late-hd");
  EXPECT_GT(std::get<1>(blob_rows()[0]), 0);  // due at once
}

TEST_F(CancelTest, ARetryAfterTheCancelQueuesTheUploadsAgain) {
  auto m = own_photo(false);
  auto stdv = expiry::testing::variant("");
  stdv.source_path = dir.file("std.jpg").string();
  auto hdv = stdv;
  hdv.quality = Q::Hd;
  hdv.source_path = dir.file("hd.jpg").string();
  // Both variants have a local file and no blob, so both still need uploading. Only Standard has a
  // transfer row before the cancel; the retry has to add the one for HD.
  m.attachment->variants = {hdv, stdv};
  put(m);
  row(m.id, true, Q::Standard, "half-done");
  ASSERT_TRUE(cancel_transfer(port(), m.id));
  ASSERT_TRUE(outbound::retry(port(), m.id, {}));
  EXPECT_EQ(load(m.id)->status, store::MessageStatus::sending);
  auto again = rows(m.id);
  ASSERT_EQ(again.size(), 2u);
  for (const auto& r : again) {
    EXPECT_FALSE(r.failed);
    // The lowest pending quality goes first; HD waits for Wi-Fi.
    EXPECT_EQ(r.wifi_only, r.quality == Q::Hd);
    if (r.quality == Q::Standard) EXPECT_EQ(r.job.upload_id, "half-done");
  }
}

TEST_F(CancelTest, DeletingTheSourceHandsItsRunningUploadToTheForwardsWaitingForIt) {
  auto source = own_photo(true);
  auto follower = own_photo(true);
  auto hd = expiry::testing::variant("");
  hd.quality = Q::Hd;
  hd.source_path = dir.file("linked-hd.jpg").string();
  follower.attachment->variants = {hd};
  follower.attachment->follows = source.id;
  source.attachment->followers = {follower.id};
  put(source);
  put(follower);
  // Built by hand because row() does not set transfer_class or wifi_only, and both must arrive
  // unchanged on the follower's row.
  store::TransferRow r;
  r.message_id = source.id;
  r.upload = true;
  r.quality = Q::Hd;
  r.transfer_class = 6;
  r.wifi_only = true;
  r.job.peer_user_id = expiry::testing::kPeer;
  r.job.size = 100;
  {
    auto db = shared->db();
    ASSERT_TRUE(store::transfers(*db).put(r));
  }
  ASSERT_TRUE(outbound::delete_message(port(), source.id, false, {}));
  EXPECT_FALSE(load(source.id));
  // The follower had no transfer row of its own, so this one can only come from the deletion.
  auto own = rows(follower.id);
  ASSERT_EQ(own.size(), 1u);
  EXPECT_TRUE(own[0].upload);
  EXPECT_EQ(own[0].quality, Q::Hd);
  EXPECT_TRUE(own[0].wifi_only);
  EXPECT_EQ(own[0].transfer_class, 6);
}

TEST_F(CancelTest, NoSuchMessageIsNotFound) {
  auto r = cancel_transfer(port(), "nothing-here");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::not_found);
}

}  // namespace
}  // namespace orlind::messenger::media
