/*
 * Covers forwarding an attachment without uploading it again. reuse_of decides which stored blobs
 * a forward may share, and forward_attachment_with builds the new messages from that. A forward
 * made while its source is still uploading names the source in follows, and the source lists it in
 * followers. Along that link a finished blob is fed to the forwards, a failure is passed on, or
 * the upload row moves to a forward when the source is gone. The tests set up both ends of the
 * link by hand and check the stored messages, transfer rows and outbox.
 */
#include "messenger/features/forward/forward.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "expiry/expiry_fixture.h"
#include "messenger/features/chat_settings.h"
#include "messenger/features/transfers/worker.h"
#include "messenger/records/forward/followers.h"
#include "messenger/records/forward/reuse.h"
#include "messenger/records/media/queue.h"
#include "store/tables.h"

namespace orlind::messenger::forward {
namespace {

namespace fs = std::filesystem;
using expiry::testing::ExpiryTest;
using expiry::testing::kPeer;
using Q = store::MediaQuality;

constexpr std::int64_t kDay = 86'400'000;

class ForwardTest : public ExpiryTest {
 protected:
  // A variant of `q`: uploaded with a blob, or waiting with a local file.
  store::StoredVariant uploaded(Q q, std::string blob, std::int64_t at = 0) {
    auto v = expiry::testing::variant(std::move(blob));
    v.quality = q;
    // Built from v.blob_id because blob has already been moved from. A blob "hd" gets the token
    // "token-hd".
    v.download_token = "token-" + v.blob_id;
    // The key depends only on the quality, so two variants of the same quality share a key unless
    // a test changes it. Followers are matched by key, which makes this matter.
    v.key.assign(32, static_cast<std::uint8_t>(q) + 1);
    v.uploaded_at_ms = at;
    return v;
  }
  store::StoredVariant waiting(Q q, const fs::path& file) {
    auto v = uploaded(q, "");
    // With an empty blob id, uploaded() still leaves the bare prefix "token-" here, so it has to
    // be cleared for a variant that was never uploaded.
    v.download_token.clear();
    v.source_path = file.string();
    return v;
  }
  // The temporary stream closes at the end of its statement, so the content is on file before the
  // path is returned. Using a name twice in one test overwrites the first file.
  fs::path file(const std::string& name, const std::string& content = "pixels") {
    const auto dir_path = dir.file("source");
    fs::create_directories(dir_path);
    const auto p = dir_path / name;
    std::ofstream(p) << content;
    return p;
  }
  // Built without a timer, because reuse_of refuses the blobs of a disappearing message.
  store::StoredMessage photo(bool outgoing, std::vector<store::StoredVariant> variants) {
    auto m = message(outgoing, 0, std::nullopt);
    m.attachment = store::StoredAttachment{};
    m.attachment->kind = store::AttachmentKind::Image;
    m.attachment->mime_type = "image/jpeg";
    m.attachment->variants = std::move(variants);
    return m;
  }
  // The time is passed in, so a test can place a message exactly on either side of the reuse
  // limit.
  std::expected<Reuse, MessengerError> reuse(const store::StoredMessage& m, std::int64_t now) {
    auto db = shared->db();
    return reuse_of(*db, m, now);
  }
  outbound::SendPort port() {
    return {*shared, *media, expiry_state, [] { return false; }, [this] { ++wakes; }};
  }
  // Answers 1 or 0 for whether the message has an outbox entry, not how many it has. A failed
  // lookup also gives 0.
  std::int64_t outbox_rows_of(const std::string& id) {
    auto db = shared->db();
    auto has = store::outbox(*db).has_message(id);
    return has && *has ? 1 : 0;
  }
  // Counts calls of the last callback that port() hands out.
  int wakes = 0;
};

TEST_F(ForwardTest, AReceivedPhotoReusesOnlyItsUploadedBlobsAsShared) {
  const std::int64_t now = clock.wall_ms();
  auto m = photo(false, {uploaded(Q::Hd, "hd", now + 10), uploaded(Q::Low, "low"),
                         waiting(Q::Standard, file("std.jpg"))});
  auto r = reuse(m, now);
  ASSERT_TRUE(r) << r.error().detail;
  // The Standard part that has only a local file is left out, not waited for: a received photo has
  // no upload of ours that could finish it.
  EXPECT_FALSE(r->follows);
  EXPECT_FALSE(r->attachment.follows);
  ASSERT_EQ(r->attachment.variants.size(), 2u);
  EXPECT_EQ(r->attachment.variants[0].quality, Q::Low);  // sorted by quality
  EXPECT_EQ(r->attachment.variants[1].quality, Q::Hd);
  // A shared blob is not queued for deletion when the message holding it expires, so a forward
  // that goes first leaves the source's blob in place.
  for (const auto& v : r->attachment.variants) {
    EXPECT_TRUE(v.shared_blob);
    EXPECT_FALSE(v.source_path);
  }
  // Uploaded after the message was sent: the age counts from the sending.
  EXPECT_EQ(r->attachment.variants[1].uploaded_at_ms, m.sent_at);
}

TEST_F(ForwardTest, RefusalsSayWhetherTheMediaMustBeUploadedAgain) {
  const std::int64_t now = clock.wall_ms();
  // This message can be reused as it stands, so each case below is refused because of its own
  // change alone.
  auto base = photo(false, {uploaded(Q::Standard, "std", now - 5 * kDay)});
  base.sent_at = now - 5 * kDay;
  // The kind tells the caller what to do next: needs_upload means the media can still be sent by
  // uploading it again, while invalid and not_found mean this message cannot be forwarded at all.
  struct Case {
    const char* what;
    std::function<void(store::StoredMessage&)> change;
    MessengerErrorKind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"deleted", [](auto& m) { m.deleted = true; }, MessengerErrorKind::not_found,
       "no such message"},
      {"view-once", [](auto& m) { m.view_once = 1; }, MessengerErrorKind::invalid,
       "view-once messages cannot be forwarded"},
      {"no attachment", [](auto& m) { m.attachment.reset(); }, MessengerErrorKind::invalid,
       "no attachment"},
      {"timer", [](auto& m) { m.expires_in = 30; }, MessengerErrorKind::needs_upload,
       "a disappearing message's blobs are deleted early"},
      {"one blob too old",
       [&](auto& m) {
         // The sending is one millisecond past the limit and the first blob's upload one
         // millisecond before that. The fresh HD blob beside it does not rescue the forward.
         m.sent_at = now - kReuseLimitMs - 1;
         m.attachment->variants[0].uploaded_at_ms = m.sent_at - 1;
         m.attachment->variants.push_back(uploaded(Q::Hd, "fresh", now));
       },
       MessengerErrorKind::needs_upload, "the stored blob is too old to reuse"},
      {"own, failed, never posted",
       [](auto& m) {
         m.outgoing = true;
         m.status = store::MessageStatus::failed;
       },
       MessengerErrorKind::needs_upload, "the original upload failed"},
      {"nothing uploaded",
       [&](auto& m) { m.attachment->variants = {waiting(Q::Hd, file("a.jpg"))}; },
       MessengerErrorKind::needs_upload, "no stored blob reference"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case changes its own copy, so no change carries over into the next row.
    auto m = base;
    k.change(m);
    auto r = reuse(m, now);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, k.kind);
    EXPECT_EQ(r.error().detail, k.text);
  }
  // At the limit exactly it is still reused; a failed own message once posted forwards.
  auto edge = base;
  edge.sent_at = now - kReuseLimitMs;
  EXPECT_TRUE(reuse(edge, now));
  auto posted = base;
  posted.outgoing = true;
  posted.status = store::MessageStatus::failed;
  // The posted flag is the only difference that matters from the refused failed message above:
  // once posted, its blobs can be reused although the status is failed.
  posted.attachment->posted = true;
  EXPECT_TRUE(reuse(posted, now));
}

TEST_F(ForwardTest, AForwardOfAnOwnUploadInProgressFollowsItAndGoesOutWithTheReadyPart) {
  const auto hd_file = file("hd.jpg", "hd pixels");
  auto source = photo(true, {uploaded(Q::Standard, "std"), waiting(Q::Hd, hd_file)});
  // Posted with HD still waiting is the state after the Standard part went out. The forward can
  // therefore leave at once with Standard and receive HD later.
  source.attachment->posted = true;
  put(source);
  {
    auto db = shared->db();
    ASSERT_TRUE(media::queue_uploads(*db, source, {media::UploadPlan{Q::Hd, 6, false}}));
  }
  // Targets are trimmed before they are compared, so "  @friend " and "@friend" become one chat,
  // and the empty string is dropped.
  auto sent =
      forward_attachment_with(port(), source.id, {"  @friend ", "@friend", ""}, std::nullopt);
  ASSERT_TRUE(sent) << sent.error().detail;
  ASSERT_EQ(sent->size(), 1u);  // the same chat twice and a blank one count once
  auto f = load(sent->front().message_id);
  ASSERT_TRUE(f && f->attachment);
  EXPECT_EQ(f->peer, "@friend");
  EXPECT_EQ(f->attachment->follows, source.id);
  EXPECT_TRUE(f->attachment->posted);
  ASSERT_EQ(f->attachment->variants.size(), 2u);
  EXPECT_EQ(f->attachment->variants[0].blob_id, "std");
  EXPECT_TRUE(f->attachment->variants[1].blob_id.empty());
  ASSERT_TRUE(f->attachment->variants[1].source_path);
  // A hard link of the source's file inside the new message's own folder.
  const fs::path linked = *f->attachment->variants[1].source_path;
  // The file gets a name in the forward's own folder, so removing the source's folder does not
  // take it away from the forward.
  EXPECT_EQ(linked.parent_path(), shared->media_root() / f->id);
  struct stat a {
  }, b{};
  ASSERT_EQ(::stat(linked.c_str(), &a), 0);
  ASSERT_EQ(::stat(hd_file.c_str(), &b), 0);
  // Equal inode numbers show that both names lead to one file and that the pixels were not copied.
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(outbox_rows_of(f->id), 1);
  // The source is loaded again because the new follower is written to its stored record, not to
  // the copy held by this test.
  EXPECT_EQ(load(source.id)->attachment->followers, std::vector<std::string>{f->id});
  EXPECT_EQ(wakes, 1);
}

TEST_F(ForwardTest, OneRefusedTargetAmongSeveralIsSkippedAndAloneItIsTheAnswer) {
  auto source = photo(false, {uploaded(Q::Standard, "std")});
  put(source);
  // The refused group only makes the result shorter. In the second call it is the sole target, so
  // its error becomes the result of the whole call.
  auto several = forward_attachment_with(port(), source.id, {"g:not-mine", "@a", "@b"}, "look");
  ASSERT_TRUE(several) << several.error().detail;
  ASSERT_EQ(several->size(), 2u);
  EXPECT_EQ(load(several->at(0).message_id)->text, "look");
  auto alone = forward_attachment_with(port(), source.id, {"g:not-mine"}, std::nullopt);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().kind, MessengerErrorKind::invalid);
}

TEST_F(ForwardTest, FollowersGetTheFinishedUploadOrFailWithIt) {
  const auto hd_file = file("hd.jpg");
  auto source = photo(true, {waiting(Q::Standard, file("std.jpg")), waiting(Q::Hd, hd_file)});
  auto unsent = photo(true, {waiting(Q::Standard, hd_file)});
  // The finished blob goes to a waiting variant with the same key, so the match is set explicitly
  // here.
  unsent.attachment->variants[0].key = source.attachment->variants[0].key;
  auto posted = photo(true, {uploaded(Q::Hd, "hd-old")});
  posted.attachment->posted = true;
  auto other_key = photo(true, {waiting(Q::Standard, hd_file)});
  // A different key means the source's blob cannot serve this variant, although quality and file
  // are the same.
  other_key.attachment->variants[0].key.assign(32, 9);
  // The order of this list is the order in which feed_followers reports the messages it fed, which
  // the checks on positions 0 and 1 rely on.
  for (auto* f : {&unsent, &posted, &other_key}) {
    f->attachment->follows = source.id;
    source.attachment->followers.push_back(f->id);
    put(*f);
  }
  // Stored only after the loop, once its list holds all three followers.
  put(source);

  // Stands for the Standard upload just completed: the waiting variant with its key, now with a
  // blob, a token and an upload time.
  auto done = source.attachment->variants[0];
  done.blob_id = "std-blob";
  done.download_token = "tok";
  done.uploaded_at_ms = clock.wall_ms();
  {
    auto db = shared->db();
    auto fed = feed_followers(*db, *shared, *media, source, done);
    ASSERT_TRUE(fed);
    ASSERT_EQ(fed->size(), 2u);
    EXPECT_EQ(fed->at(0).first, unsent.id);
    ASSERT_TRUE(fed->at(0).second);  // sent for the first time
    EXPECT_EQ(fed->at(1).first, posted.id);
    EXPECT_FALSE(fed->at(1).second);  // an attachment update
  }
  EXPECT_EQ(load(unsent.id)->attachment->variants[0].blob_id, "std-blob");
  EXPECT_EQ(outbox_rows_of(unsent.id), 1);
  // This follower had only HD, so the Standard blob is added as a second variant after the
  // existing one.
  ASSERT_EQ(load(posted.id)->attachment->variants.size(), 2u);
  EXPECT_TRUE(load(posted.id)->attachment->variants[1].shared_blob);
  EXPECT_TRUE(load(other_key.id)->attachment->variants[0].blob_id.empty());

  {
    auto db = shared->db();
    // The same source is passed again, still listing all three followers. The one fed for the
    // first time now has its blob, and the posted one had already gone out, so neither may turn
    // failed.
    auto failed = fail_followers(*db, source);
    ASSERT_TRUE(failed);
    // Only the one that never went out and still waits: other_key.
    ASSERT_EQ(failed->size(), 1u);
    EXPECT_EQ(failed->at(0).id, other_key.id);
  }
  EXPECT_EQ(load(other_key.id)->status, store::MessageStatus::failed);
  EXPECT_EQ(load(posted.id)->status, store::MessageStatus::sent);
}

TEST_F(ForwardTest, AFollowerTakesOverTheUploadOfAGoneSourceOnce) {
  const auto hd_file = file("hd.jpg");
  auto follower = photo(true, {waiting(Q::Hd, hd_file)});
  put(follower);
  store::TransferRow row;
  row.quality = Q::Hd;
  row.upload = true;
  row.transfer_class = 6;
  row.wifi_only = true;
  auto db = shared->db();
  ASSERT_TRUE(take_over(*db, follower, row));
  // Both the deletion of a source and the upload worker can hand over the same upload, so a repeat
  // has to succeed without adding a second row.
  ASSERT_TRUE(take_over(*db, follower, row));
  auto rows = store::transfers(*db).of(follower.id);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE(rows->front().wifi_only);
  EXPECT_EQ(rows->front().transfer_class, 6);
}

TEST_F(ForwardTest, TheUploadWorkerHandsTheUploadOfAGoneSourceToItsForwards) {
  const auto hd_file = file("hd.jpg");
  auto source = photo(true, {uploaded(Q::Standard, "std"), waiting(Q::Hd, hd_file)});
  source.attachment->posted = true;
  auto follower = photo(true, {uploaded(Q::Standard, "std"), waiting(Q::Hd, hd_file)});
  follower.attachment->follows = source.id;
  source.attachment->followers.push_back(follower.id);
  // Forwards of another message, and one sent before the reuse window, are not handed it.
  auto other = photo(true, {waiting(Q::Hd, hd_file)});
  other.attachment->follows = "0190a0b0-0000-7000-8000-000000000001";
  auto stale = photo(true, {waiting(Q::Hd, hd_file)});
  stale.attachment->follows = source.id;
  // One millisecond outside the window, so only its age sets it apart from the follower that gets
  // the row.
  stale.sent_at = clock.wall_ms() - kReuseLimitMs - 1;
  for (const auto* m : {&source, &follower, &other, &stale}) put(*m);
  store::TransferRow row;
  {
    auto db = shared->db();
    ASSERT_TRUE(media::queue_uploads(*db, source, {media::UploadPlan{Q::Hd, 6, true}}));
    auto rows = store::transfers(*db).of(source.id);
    ASSERT_TRUE(rows && rows->size() == 1u);
    // Copied out before the removal, as a worker would hold it. After that the copy is all that is
    // left of the source's upload.
    row = rows->front();
    // Deleted while the worker held the row; the deletion took the row and the list along.
    ASSERT_TRUE(store::messages(*db).remove(source.id));
  }
  transfers::Worker worker(*shared, *media, true);
  // The source's list of followers is gone with it, so the forwards have to be found by their own
  // follows field. The handover happens inside this call, which then succeeds with an empty result
  // because there is no message to work on.
  auto checked = worker.message_of(row);
  ASSERT_TRUE(checked);
  EXPECT_FALSE(*checked);
  auto db = shared->db();
  auto taken = store::transfers(*db).of(follower.id);
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->size(), 1u);
  EXPECT_TRUE(taken->front().upload);
  EXPECT_EQ(taken->front().quality, Q::Hd);
  EXPECT_EQ(taken->front().transfer_class, 6);
  EXPECT_TRUE(taken->front().wifi_only);
  for (const auto* m : {&other, &stale}) EXPECT_TRUE(store::transfers(*db).of(m->id)->empty());
}

TEST_F(ForwardTest, DeletingAChatHandsItsRunningUploadsToForwardsElsewhere) {
  const auto hd_file = file("hd.jpg");
  // One uploading source in the deleted chat and one in a chat that stays.
  auto gone = photo(true, {waiting(Q::Hd, hd_file)});
  auto kept = photo(true, {waiting(Q::Hd, hd_file)});
  kept.peer = "@other";
  std::vector<store::StoredMessage> followers;
  // Builds two equal pairs that differ only in the source's chat. The followers are kept in the
  // same order, so followers[0] belongs to the deleted chat and followers[1] to the one that
  // stays.
  for (auto* source : {&gone, &kept}) {
    auto f = photo(true, {waiting(Q::Hd, hd_file)});
    f.peer = "@friend";
    f.attachment->follows = source->id;
    source->attachment->followers.push_back(f.id);
    put(f);
    put(*source);
    followers.push_back(f);
    auto db = shared->db();
    ASSERT_TRUE(media::queue_uploads(*db, *source, {media::UploadPlan{Q::Hd, 6, false}}));
  }
  Typing typing;
  ASSERT_TRUE(delete_chat_with(port(), typing, kPeer));
  auto db = shared->db();
  EXPECT_FALSE(store::messages(*db).find(gone.id).value());
  EXPECT_EQ(store::transfers(*db).of(followers[0].id)->size(), 1u);
  // Its source still exists and keeps its own upload row, so a second row here would upload the
  // same file twice.
  EXPECT_TRUE(store::transfers(*db).of(followers[1].id)->empty());
  EXPECT_EQ(store::transfers(*db).of(kept.id)->size(), 1u);
}

TEST_F(ForwardTest, ADownloadOrALiveSourceHandsNothingOver) {
  const auto hd_file = file("hd.jpg");
  auto source = photo(true, {uploaded(Q::Hd, "hd")});  // its HD upload is done already
  auto follower = photo(true, {waiting(Q::Hd, hd_file)});
  follower.attachment->follows = source.id;
  put(source);
  put(follower);
  // This row is never stored; it is only handed to the workers, first as an upload and then as a
  // download.
  store::TransferRow row;
  row.n = 41;
  row.message_id = source.id;
  row.quality = Q::Hd;
  row.upload = true;
  transfers::Worker uploads(*shared, *media, true);
  ASSERT_TRUE(uploads.message_of(row));  // dropped: the variant has its blob
  row.message_id = "0190a0b0-0000-7000-8000-0000000000aa";
  row.upload = false;
  transfers::Worker downloads(*shared, *media, false);
  ASSERT_TRUE(downloads.message_of(row));  // dropped: no such message
  // The temporary database handle lives until the end of this statement, long enough for the read.
  EXPECT_TRUE(store::transfers(*shared->db()).of(follower.id)->empty());
}

TEST_F(ForwardTest, MaterializeLinksOnceReplacesWhatIsThereAndRefusesANameless) {
  const auto src = file("photo.jpg", "new");
  const auto folder = dir.file("target");
  fs::create_directories(folder);
  // A hard link cannot be made over an existing name, so the stale file has to give way first.
  std::ofstream(folder / "photo.jpg") << "stale";
  LinkCache cache;
  auto first = materialize(cache, folder, src.string());
  ASSERT_TRUE(first);
  std::ifstream in(*first);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "new");
  auto again = materialize(cache, folder, src.string());
  ASSERT_TRUE(again);
  // The second call finds the source in the cache and returns the same path, so the cache still
  // holds one entry.
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(cache.size(), 1u);
  // The first two have no last component, and the last one ends in "..", which would point outside
  // the target folder.
  for (const std::string bad : {"", "/", "dir/.."}) {
    SCOPED_TRACE(bad);
    auto r = materialize(cache, folder, bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, "media file name");
  }
}

}  // namespace
}  // namespace orlind::messenger::forward
