// Opening a received view-once photo against the service: fetched, checked and opened into
// the private folder under a name of its own, marked opened with its window and receipts;
// a damaged blob is refused and leaves nothing behind; a second opening is refused.
#include "messenger/features/media/view_once.h"

#include <gtest/gtest.h>

#include "crypto/random.h"
#include "store/tables.h"
#include "transfer_fixture.h"

namespace orlind::testsvc {
namespace {

namespace fs = std::filesystem;
using store::MediaQuality;

class ViewOnce : public TransferFixture {
 protected:
  ViewOnce() : TransferFixture("orlind-view-once") {}

  void SetUp() override {
    TransferFixture::SetUp();
    auto sender = service().add_device("+15550005001");
    ASSERT_TRUE(sender);
    token_ = sender->device_token();
    ASSERT_NO_FATAL_FAILURE(open_shared(local_config("me")));
  }

  // `forged_token`: the download token a peer made up in place of the blob's.
  std::string received(const crypto::Bytes& plain, bool damage,
                       std::optional<std::string> forged_token = std::nullopt) {
    store::StoredVariant v = upload_sealed(plain, token_, MediaQuality::Standard);
    if (damage) {
      EXPECT_TRUE(service().corrupt_blob(v.blob_id, 3));
    }
    if (forged_token) v.download_token = *forged_token;
    store::StoredMessage m;
    m.id = forged_token ? "00000000-0000-4000-8000-0000000000f1"
           : damage     ? "00000000-0000-4000-8000-0000000000d1"
                        : "00000000-0000-4000-8000-000000000001";
    m.peer = "sender";
    m.text = "look";
    m.view_window_s = 15;
    store::StoredAttachment a;
    a.kind = store::AttachmentKind::Image;
    a.mime_type = "image/jpeg";
    a.variants = {v};
    m.attachment = a;
    auto db = shared_->db();
    EXPECT_TRUE(store::messages(*db).insert(m));
    EXPECT_TRUE(store::messages(*db).set_view_once(m.id, 1, std::nullopt));
    return m.id;
  }

  std::string token_;
};

TEST_F(ViewOnce, OpensOnceIntoThePrivateFolder) {
  const crypto::Bytes plain = crypto::random_bytes(70000);
  const std::string id = received(plain, false);
  int wakes = 0;
  auto opened = messenger::media::open_view_once(*shared_, expiry_, id, [&] { ++wakes; });
  ASSERT_TRUE(opened) << opened.error().text();
  const fs::path folder = media_->media_root() / id;
  EXPECT_EQ(opened->path, (folder / "standard.jpg").string());
  EXPECT_EQ(opened->mime_type, "image/jpeg");
  EXPECT_EQ(opened->text, "look");
  EXPECT_EQ(opened->view_window_s, 15u);
  EXPECT_EQ(read_file(*opened->path), plain);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);  // no sealed file and no temporary name left
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  auto m = store::messages(*shared_->db()).find(id).value();
  EXPECT_EQ(m->view_once, 2);
  EXPECT_EQ(m->expire_at, m->view_closes_at_ms);
  EXPECT_EQ(wakes, 1);

  auto again = messenger::media::open_view_once(*shared_, expiry_, id, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "invalid argument: not an unopened view-once message");
}

TEST_F(ViewOnce, ADamagedItemIsRefusedAndLeavesNothing) {
  const std::string id = received(crypto::random_bytes(500), true);
  auto opened = messenger::media::open_view_once(*shared_, expiry_, id, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "invalid argument: the view-once media is damaged");
  const fs::path folder = media_->media_root() / id;
  for (const auto& e : fs::directory_iterator(folder)) ADD_FAILURE() << "left behind: " << e.path();
  EXPECT_EQ(store::messages(*shared_->db()).find(id).value()->view_once, 1);  // still unopened
  EXPECT_EQ(messenger::media::open_view_once(*shared_, expiry_,
                                             "00000000-0000-4000-8000-0000000000ff", {})
                .error()
                .text(),
            "no such message");
}

TEST_F(ViewOnce, TheServicesRefusalsKeepTheirKindAndARefusedTokenSignsNobodyOut) {
  const std::string id = received(crypto::random_bytes(500), false);
  ASSERT_TRUE(service().refuse_bad_download_tokens());
  const std::string made_up = received(crypto::random_bytes(500), false, "made-up");
  const std::string refused = "invalid argument: the server refused the download";
  struct Case {
    unsigned status;  // of a fault; 0: the service's own answer
    std::string item;
    std::string text;
  } cases[] = {
      {503, id, "network error: the server is busy, retry in 5 s"},
      {403, id, refused},
      // The download carries the sender's token, not this device's: a 401, with the code of
      // a refused device token even, refuses the download.
      {401, id, refused},
      {0, made_up, refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    if (c.status != 0)
      ASSERT_TRUE(service().add_blob_fault({"GET", c.status, v1::Error::Unauthorized, 0, 1}));
    auto opened = messenger::media::open_view_once(*shared_, expiry_, c.item, {});
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().text().starts_with(c.text)) << opened.error().text();
    EXPECT_EQ(store::messages(*shared_->db()).find(c.item).value()->view_once,
              1);  // still unopened
    EXPECT_FALSE(shared_->logged_out.load());
  }
}

}  // namespace
}  // namespace orlind::testsvc
