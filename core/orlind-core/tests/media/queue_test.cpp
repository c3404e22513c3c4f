// The transfer queue over a real store: the quality rule, automatic downloads by policy
// and network, explicit downloads and planned uploads.
#include "messenger/records/media/queue.h"

#include <gtest/gtest.h>

#include "messenger/base/shared.h"
#include "messenger/engine_fakes.h"
#include "store/tables.h"

namespace orlind::messenger::test {
namespace {

using media::AutoDownload;
using store::AttachmentKind;
using store::MediaQuality;
using Q = MediaQuality;

// Roaming, traffic saving or a class of 1 or 2 each lead to Low, even where another input would
// allow more.
TEST(BestFor, TheOrderFollowsNetworkClassAndTrafficSaving) {
  const std::vector<Q> low_hd{Q::Low, Q::Hd};
  const std::vector<Q> all{Q::Low, Q::Standard, Q::Hd, Q::Original};
  struct Case {
    std::vector<Q> available;
    std::uint8_t network;
    bool save;
    std::uint8_t cls;
    std::optional<Q> expected;
  } cases[] = {
      {{}, 2, false, 0, std::nullopt},
      {{Q::Hd}, 4, true, 1, Q::Hd},                // one variant: whatever the preferences
      {low_hd, 2, false, 0, Q::Hd},                // Wi-Fi, nothing measured: HD first
      {low_hd, 2, false, 2, Q::Low},               // slow link
      {low_hd, 5, true, 4, Q::Low},                // saving traffic
      {all, 5, false, 4, Q::Hd},                   // ethernet counts as Wi-Fi
      {all, 4, false, 4, Q::Low},                  // roaming
      {all, 3, false, 3, Q::Standard},             // mobile
      {all, 0, false, 1, Q::Low},                  // class 1 anywhere
      {{Q::Hd, Q::Original}, 3, false, 3, Q::Hd},  // standard first, then low, then HD
  };
  // With all four qualities on fast ethernet the answer is Hd, so Original does not win while Hd
  // is there. On mobile with just Hd and Original, Standard and Low are tried in vain and Hd is
  // third in line.
  for (const auto& c : cases) {
    EXPECT_EQ(media::best_for(c.available, c.network, c.save, c.cls), c.expected)
        << int(c.network) << " " << c.save << " " << int(c.cls);
  }
}

// Each test gets its own shared state over a real store. In the tests, media:: names the
// namespace, while media-> is the media state object that the fixture provides.
class Queue : public EngineTest {
 protected:
  void SetUp() override { shared = make_shared_state(); }

  // A received message with variants of `qualities`, each with a blob.
  store::StoredMessage received(const std::string& id, AttachmentKind kind,
                                std::vector<Q> qualities) {
    store::StoredMessage m;
    m.id = id;
    m.peer = "peer-1";
    m.sent_at = 1000;
    store::StoredAttachment a;
    a.kind = kind;
    a.mime_type = "image/jpeg";
    for (Q q : qualities) {
      store::StoredVariant v;
      v.quality = q;
      // The blob name carries the number of the quality, so each variant of a message points to a
      // different blob.
      v.blob_id = "blob" + std::to_string(static_cast<int>(q));
      v.download_token = "t";
      v.size = 100;
      // The sealed size differs from the plain size of 100, which lets a test tell which of them
      // ends up in a job.
      v.encrypted_size = 116;
      v.key.assign(32, 1);
      v.digest.assign(32, 2);
      a.variants.push_back(v);
    }
    m.attachment = a;
    EXPECT_TRUE(store::messages(*shared->db()).insert(m).value());
    return m;
  }
  std::vector<store::TransferRow> rows(const std::string& id) {
    return store::transfers(*shared->db()).of(id).value();
  }
  void network(std::uint8_t code) { media->exchange_network(code); }
};

TEST_F(Queue, AutomaticDownloadsFollowThePolicyForTheNetwork) {
  struct Case {
    const char* what;
    AttachmentKind kind;
    bool video_note;
    std::uint8_t network;
    bool fetched;
  } cases[] = {
      {"photo while roaming", AttachmentKind::Image, false, 4, false},
      {"photo on mobile", AttachmentKind::Image, false, 3, true},
      {"photo before any network was reported", AttachmentKind::Image, false, 0, true},
      {"photo while offline", AttachmentKind::Image, false, 1, false},
      {"video on mobile", AttachmentKind::Video, false, 3, false},
      {"video note on mobile", AttachmentKind::Video, true, 3, true},
      {"file on mobile", AttachmentKind::File, false, 3, false},
      {"file on Wi-Fi", AttachmentKind::File, false, 2, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case has a message of its own, so rows and wake-ups of earlier cases do not count. The
    // id gets a single digit, which has room for ten cases.
    const std::string id = "00000000-0000-4000-8000-00000000000" + std::to_string(n++);
    auto m = received(id, c.kind, {Q::Standard});
    // auto_download is given just the id and reads the message from the store, so the changed flag
    // has to be written back first.
    if (c.video_note) {
      m.attachment->video_note = true;
      ASSERT_TRUE(store::messages(*shared->db()).rewrite(m));
    }
    network(c.network);
    const std::uint64_t wakes = media->wake_count();
    EXPECT_EQ(media::auto_download(*shared, *media, id, false).value(), c.fetched) << c.what;
    EXPECT_EQ(rows(id).size(), c.fetched ? 1u : 0u) << c.what;
    // A queued download raises the wake count by exactly one. A refused one leaves it alone, so
    // the waiters are not woken for nothing.
    EXPECT_EQ(media->wake_count(), wakes + (c.fetched ? 1 : 0)) << c.what;
  }
  // Never for a view-once message or one that is missing.
  auto once = received("00000000-0000-4000-8000-0000000000aa", AttachmentKind::Image, {Q::Low});
  once.view_once = 1;
  // The view-once column is written by its own statement.
  ASSERT_TRUE(store::messages(*shared->db()).set_view_once(once.id, 1, std::nullopt));
  // The network is still Wi-Fi from the last case, where a photo would be fetched. The refusal
  // therefore comes from the view-once mark.
  EXPECT_FALSE(media::auto_download(*shared, *media, once.id, false).value());
  EXPECT_FALSE(
      media::auto_download(*shared, *media, "00000000-0000-4000-8000-0000000000bb", false).value());
}

// The last argument of auto_download says that the call is for an update. With it set, a download
// is queued only if some variant is local already and a better one is offered.
TEST_F(Queue, UpdatesOnlyUpgradeWhatIsAlreadyLocal) {
  network(2);
  const std::string id = "00000000-0000-4000-8000-000000000001";
  auto m = received(id, AttachmentKind::Image, {Q::Standard, Q::Hd});
  // Nothing local: an update queues nothing.
  EXPECT_FALSE(media::auto_download(*shared, *media, id, true).value());
  // With Standard on disk, the Hd variant of the same message becomes an upgrade, and the same
  // call now queues it.
  m.attachment->local_quality = Q::Standard;
  m.attachment->local_path = "/m/standard.jpg";
  ASSERT_TRUE(store::messages(*shared->db()).rewrite(m));
  EXPECT_TRUE(media::auto_download(*shared, *media, id, true).value());
  auto queued = rows(id);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].quality, Q::Hd);
  EXPECT_EQ(queued[0].transfer_class, 6);
  // The job carries the sealed size, 116, and not the plain 100, since the transfer moves the
  // sealed bytes.
  EXPECT_EQ(queued[0].job.size, 116u);
  EXPECT_EQ(queued[0].job.path, (shared->media_root() / id / "hd.blob").string());
  // A local HD is not replaced by the same or a lower quality.
  m.attachment->local_quality = Q::Hd;
  ASSERT_TRUE(store::messages(*shared->db()).rewrite(m));
  // The waiting row is removed first, so the refusal below must come from the local Hd and not
  // from a download already in the queue.
  ASSERT_TRUE(store::transfers(*shared->db()).remove(queued[0].n));
  EXPECT_FALSE(media::auto_download(*shared, *media, id, false).value());
}

// The returned value tells whether a row was added. An unknown quality or a row that is still
// waiting gives false, not an error.
TEST_F(Queue, AnExplicitDownloadQueuesOnceAndReplacesAFailedRow) {
  const std::string id = "00000000-0000-4000-8000-000000000002";
  auto m = received(id, AttachmentKind::Voice, {Q::Low});
  EXPECT_FALSE(media::queue_download(*shared, m, Q::Hd).value());  // no such variant
  EXPECT_TRUE(media::queue_download(*shared, m, Q::Low).value());
  EXPECT_FALSE(media::queue_download(*shared, m, Q::Low).value());  // already waiting
  auto row = rows(id).at(0);
  EXPECT_EQ(row.transfer_class, 3);  // voice first
  // The failure is written into the row by hand, which stands for a transfer that was given up.
  row.failed = true;
  ASSERT_TRUE(store::transfers(*shared->db()).update(row));
  // A failed row does not block a new request. It is replaced, so there is still one row
  // afterwards and its failed flag is clear.
  EXPECT_TRUE(media::queue_download(*shared, m, Q::Low).value());
  ASSERT_EQ(rows(id).size(), 1u);
  EXPECT_FALSE(rows(id)[0].failed);
}

// A planned quality is queued if its variant exists, has a source file and has no blob yet. Low
// has no file, Standard has its blob, and Original is not in the message, which leaves Hd.
TEST_F(Queue, UploadsArePlannedOnlyForLocalVariantsWithoutABlob) {
  store::StoredMessage m;
  m.id = "00000000-0000-4000-8000-000000000003";
  m.peer = "peer-2";
  m.outgoing = true;
  store::StoredAttachment a;
  a.kind = AttachmentKind::Image;
  for (Q q : {Q::Low, Q::Standard, Q::Hd}) {
    store::StoredVariant v;
    v.quality = q;
    v.encrypted_size = 50;
    v.key.assign(32, 1);
    v.digest.assign(32, 2);
    if (q != Q::Low) v.source_path = "/m/" + std::string(q == Q::Hd ? "hd" : "standard") + ".jpg";
    a.variants.push_back(v);
  }
  a.variants[1].blob_id = "done";  // Standard is uploaded already
  m.attachment = a;
  ASSERT_TRUE(store::messages(*shared->db()).insert(m));
  {
    // The handle to the store is held just for this block and is gone before rows() asks for
    // another one.
    auto db = shared->db();
    ASSERT_TRUE(media::queue_uploads(
        *db, m,
        {{Q::Low, 1, false}, {Q::Standard, 1, false}, {Q::Hd, 2, true}, {Q::Original, 1, false}}));
  }
  auto planned = rows(m.id);
  ASSERT_EQ(planned.size(), 1u);
  EXPECT_EQ(planned[0].quality, Q::Hd);
  EXPECT_TRUE(planned[0].upload);
  EXPECT_TRUE(planned[0].wifi_only);
  EXPECT_EQ(planned[0].transfer_class, 2);
  // An upload reads straight from the variant's source_path, where a download gets a .blob path in
  // the message's folder.
  EXPECT_EQ(planned[0].job.path, "/m/hd.jpg");
  EXPECT_EQ(planned[0].job.peer_user_id, "peer-2");
}

}  // namespace
}  // namespace orlind::messenger::test
