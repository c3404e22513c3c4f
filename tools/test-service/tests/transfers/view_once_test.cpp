// Opening a received view-once photo against the service: fetched, checked and opened into
// the private folder under a name of its own, marked opened with its window and receipts;
// a damaged blob is refused and leaves nothing behind; a second opening is refused.
#include "messenger/media/view_once.h"

#include <gtest/gtest.h>

#include <fstream>

#include "account/attachments.h"
#include "account/attachments_client.h"
#include "crypto/random.h"
#include "fixture.h"
#include "messenger/shared.h"
#include "net/config.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

namespace fs = std::filesystem;
namespace att = account::attachments;
using store::MediaQuality;

class ViewOnce : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    net::config::set_extra_anchor_pem(service().ca_pem());
    auto sender = service().add_device("+15550005001");
    ASSERT_TRUE(sender);
    token_ = sender->device_token();
    messenger::MessengerConfig config;
    config.data_dir = dir_.path();
    config.server_url = service().https_url();
    config.user_id = "me";
    config.device_id = 1;
    config.device_token = "unused";
    config.store_key = crypto::SecretBytes(32);
    auto store = store::Store::open(dir_.file("s.db"), config.store_key.view());
    ASSERT_TRUE(store);
    shared_ = std::make_shared<messenger::Shared>(std::move(config), std::move(*store));
  }
  void TearDown() override {
    net::config::set_extra_anchor_pem({});
    ServiceFixture::TearDown();
  }

  std::string received(const crypto::Bytes& plain, bool damage) {
    {
      std::ofstream out(dir_.file("p"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(plain.data()),
                static_cast<std::streamsize>(plain.size()));
    }
    const crypto::SecretBytes key = att::new_key();
    auto sealer = att::Sealer::open(dir_.file("p"), key.view(), plain.size()).value();
    att::AttachmentsClient c(service().https_url());
    auto up = c.create(token_, sealer.sealed_size()).value();
    EXPECT_TRUE(c.patch_with(token_, up.attachment_id(), 0,
                             sealer.range(0, sealer.sealed_size()).value(), {}));
    const auto digest = sealer.digest().value();
    EXPECT_TRUE(c.finalize(token_, up.attachment_id(), digest));
    if (damage) {
      EXPECT_TRUE(service().corrupt_blob(up.attachment_id(), 3));
    }
    store::StoredVariant v;
    v.quality = MediaQuality::Standard;
    v.blob_id = up.attachment_id();
    v.download_token = up.download_token();
    v.size = plain.size();
    v.encrypted_size = sealer.sealed_size();
    v.key.assign(key.begin(), key.end());
    v.digest.assign(digest.begin(), digest.end());
    store::StoredMessage m;
    m.id = damage ? "00000000-0000-4000-8000-0000000000d1" : "00000000-0000-4000-8000-000000000001";
    m.peer = "sender";
    m.text = "look";
    m.view_window_s = 15;
    store::StoredAttachment a;
    a.kind = store::AttachmentKind::Image;
    a.mime_type = "image/jpeg";
    a.variants = {v};
    m.attachment = a;
    auto db = shared_->db();
    EXPECT_TRUE(db->insert_message(m));
    EXPECT_TRUE(db->set_view_once(m.id, 1, std::nullopt));
    return m.id;
  }

  test_support::TempDir dir_{"orlind-view-once"};
  std::string token_;
  std::shared_ptr<messenger::Shared> shared_;
};

TEST_F(ViewOnce, OpensOnceIntoThePrivateFolder) {
  const crypto::Bytes plain = crypto::random_bytes(70000);
  const std::string id = received(plain, false);
  int wakes = 0;
  auto opened = messenger::media::open_view_once(*shared_, id, [&] { ++wakes; });
  ASSERT_TRUE(opened) << opened.error().text();
  const fs::path folder = shared_->media().media_root() / id;
  EXPECT_EQ(opened->path, (folder / "standard.jpg").string());
  EXPECT_EQ(opened->mime_type, "image/jpeg");
  EXPECT_EQ(opened->text, "look");
  EXPECT_EQ(opened->view_window_s, 15u);
  std::ifstream in(*opened->path, std::ios::binary);
  EXPECT_EQ(crypto::Bytes(std::istreambuf_iterator<char>(in), {}), plain);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);  // no sealed file and no temporary name left
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  auto m = shared_->db()->message(id).value();
  EXPECT_EQ(m->view_once, 2);
  EXPECT_EQ(m->expire_at, m->view_closes_at_ms);
  EXPECT_EQ(wakes, 1);

  auto again = messenger::media::open_view_once(*shared_, id, {});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "invalid argument: not an unopened view-once message");
}

TEST_F(ViewOnce, ADamagedItemIsRefusedAndLeavesNothing) {
  const std::string id = received(crypto::random_bytes(500), true);
  auto opened = messenger::media::open_view_once(*shared_, id, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().text(), "invalid argument: the view-once media is damaged");
  const fs::path folder = shared_->media().media_root() / id;
  for (const auto& e : fs::directory_iterator(folder)) ADD_FAILURE() << "left behind: " << e.path();
  EXPECT_EQ(shared_->db()->message(id).value()->view_once, 1);  // still unopened
  EXPECT_EQ(messenger::media::open_view_once(*shared_, "00000000-0000-4000-8000-0000000000ff", {})
                .error()
                .text(),
            "no such message");
}

}  // namespace
}  // namespace orlind::testsvc
