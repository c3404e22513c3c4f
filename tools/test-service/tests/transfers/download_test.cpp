// The download step against the service's attachment storage: a received attachment is
// fetched in ranges, checked, opened into the message's private folder and installed; a
// blob that does not match its digest is fetched again and in the end fails, never shown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "crypto/random.h"
#include "messenger/features/transfers/worker.h"
#include "messenger/records/media/queue.h"
#include "store/tables.h"
#include "transfer_fixture.h"

namespace orlind::testsvc {
namespace {

namespace fs = std::filesystem;
namespace att = account::attachments;
using messenger::transfers::Outcome;
using messenger::transfers::Worker;
using store::MediaQuality;

class Download : public TransferFixture {
 protected:
  Download() : TransferFixture("orlind-download") {}

  void SetUp() override {
    TransferFixture::SetUp();
    auto sender = service().add_device("+15550002001");
    ASSERT_TRUE(sender);
    sender_token_ = sender->device_token();
    ASSERT_NO_FATAL_FAILURE(open_shared(local_config("receiver"), "r.db"));
    shared_->listen([this](messenger::Event e) {
      if (auto* p = std::get_if<messenger::events::TransferProgress>(&e)) {
        std::lock_guard lock(mutex_);
        states_.push_back(p->state);
      }
    });
  }

  // Seals `plain` and uploads it as the sender; the variant a receiver gets.
  store::StoredVariant uploaded(const crypto::Bytes& plain, MediaQuality quality) {
    return upload_sealed(plain, sender_token_, quality);
  }

  store::StoredMessage received(std::string id, store::AttachmentKind kind,
                                std::vector<store::StoredVariant> variants,
                                std::optional<std::string> file_name = std::nullopt) {
    store::StoredMessage m;
    m.id = std::move(id);
    m.peer = "sender";
    m.sent_at = 1;
    store::StoredAttachment a;
    a.kind = kind;
    a.mime_type = "image/jpeg";
    a.file_name = std::move(file_name);
    a.variants = std::move(variants);
    m.attachment = a;
    EXPECT_TRUE(store::messages(*shared_->db()).insert(m));
    return m;
  }

  // Steps the message's only download row until it is gone or failed; the steps taken.
  int run(Worker& w, const std::string& id) {
    for (int steps = 0; steps < 40; ++steps) {
      auto rows = store::transfers(*shared_->db()).of(id).value();
      if (rows.empty() || rows[0].failed) return steps;
      Outcome o = w.download_step(rows[0]);
      EXPECT_FALSE(std::holds_alternative<store::StoreError>(o));
      EXPECT_FALSE(std::holds_alternative<messenger::transfers::outcome::SignedOut>(o));
    }
    ADD_FAILURE() << "the download did not end";
    return -1;
  }

  std::vector<std::uint8_t> states() {
    std::lock_guard lock(mutex_);
    return states_;
  }

  std::string sender_token_;
  std::mutex mutex_;
  std::vector<std::uint8_t> states_;
};

TEST_F(Download, ARangedDownloadIsCheckedOpenedAndInstalledInThePrivateFolder) {
  const crypto::Bytes plain = crypto::random_bytes(300000);  // two chunks of 256 KiB
  const std::string id = "00000000-0000-4000-8000-000000000001";
  auto m = received(id, store::AttachmentKind::Image, {uploaded(plain, MediaQuality::Standard)});
  ASSERT_TRUE(messenger::media::queue_download(*shared_, m, MediaQuality::Standard).value());
  Worker w(*shared_, *media_, false);
  EXPECT_EQ(run(w, id), 3);  // two chunks, then the check and installation

  const fs::path folder = media_->media_root() / id;
  const fs::path installed = folder / "standard.jpg";
  EXPECT_EQ(read_file(installed), plain);
  EXPECT_FALSE(fs::exists(folder / "standard.blob"));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(installed).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  auto after = store::messages(*shared_->db()).find(id).value();
  ASSERT_TRUE(after && after->attachment);
  EXPECT_EQ(after->attachment->local_path, installed.string());
  EXPECT_EQ(after->attachment->local_quality, MediaQuality::Standard);
  EXPECT_TRUE(store::transfers(*shared_->db()).of(id)->empty());
  ASSERT_FALSE(states().empty());
  EXPECT_EQ(states().back(), static_cast<std::uint8_t>(store::TransferState::done));
}

TEST_F(Download, ABlobThatFailsItsDigestIsRetriedThenFailsAndIsNeverShown) {
  const crypto::Bytes plain = crypto::random_bytes(5000);
  const std::string id = "00000000-0000-4000-8000-000000000002";
  auto v = uploaded(plain, MediaQuality::Standard);
  ASSERT_TRUE(service().corrupt_blob(v.blob_id, 100));
  auto m = received(id, store::AttachmentKind::Image, {v});
  ASSERT_TRUE(messenger::media::queue_download(*shared_, m, MediaQuality::Standard).value());
  Worker w(*shared_, *media_, false);
  EXPECT_EQ(run(w, id), 6);  // three fetches, each followed by a failed check

  auto rows = store::transfers(*shared_->db()).of(id).value();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].failed);
  const fs::path folder = media_->media_root() / id;
  for (const auto& e : fs::directory_iterator(folder)) ADD_FAILURE() << "left behind: " << e.path();
  auto after = store::messages(*shared_->db()).find(id).value();
  EXPECT_FALSE(after->attachment->local_path);
  EXPECT_EQ(after->status, store::MessageStatus::sending);  // a download never changes it
  EXPECT_EQ(states().back(), static_cast<std::uint8_t>(store::TransferState::failed));
}

TEST_F(Download, ALowerQualityNeverReplacesABetterFileOfTheSameName) {
  const std::string id = "00000000-0000-4000-8000-000000000003";
  const crypto::Bytes standard = crypto::random_bytes(2000);
  // Both qualities of a named file share one path in the folder.
  auto m = received(id, store::AttachmentKind::File, {uploaded(standard, MediaQuality::Standard)},
                    "report.pdf");
  const fs::path folder = media_->media_root() / id;
  fs::create_directories(folder);
  const crypto::Bytes hd_bytes(3000, 'h');
  write_file(folder / "report.pdf", hd_bytes);
  m.attachment->local_path = (folder / "report.pdf").string();
  m.attachment->local_quality = MediaQuality::Hd;
  ASSERT_TRUE(store::messages(*shared_->db()).rewrite(m));

  ASSERT_TRUE(messenger::media::queue_download(*shared_, m, MediaQuality::Standard).value());
  Worker w(*shared_, *media_, false);
  run(w, id);
  EXPECT_EQ(read_file(folder / "report.pdf"), hd_bytes);
  auto after = store::messages(*shared_->db()).find(id).value();
  EXPECT_EQ(after->attachment->local_quality, MediaQuality::Hd);
  EXPECT_TRUE(store::transfers(*shared_->db()).of(id)->empty());
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
  EXPECT_EQ(files, 1u);  // the lower copy was dropped, not left under a temporary name
}

TEST_F(Download, RefusalsAndRetriesOfTheServiceBecomeOutcomes) {
  const std::string id = "00000000-0000-4000-8000-000000000004";
  auto v = uploaded(crypto::random_bytes(100), MediaQuality::Low);
  auto m = received(id, store::AttachmentKind::Image, {v});
  ASSERT_TRUE(messenger::media::queue_download(*shared_, m, MediaQuality::Low).value());
  Worker w(*shared_, *media_, false);
  auto row = [&] { return store::transfers(*shared_->db()).of(id).value().at(0); };

  ASSERT_TRUE(service().add_blob_fault({"GET", 503, 0, 0, 1}));
  auto busy = w.download_step(row());
  ASSERT_TRUE(std::holds_alternative<messenger::transfers::outcome::Wait>(busy));
  EXPECT_EQ(std::get<messenger::transfers::outcome::Wait>(busy).delay, std::chrono::seconds(5));

  // A blob the service no longer has fails the row for good.
  att::AttachmentsClient c(service().https_url());
  ASSERT_TRUE(c.delete_blob(sender_token_, v.blob_id));
  EXPECT_TRUE(
      std::holds_alternative<messenger::transfers::outcome::Finished>(w.download_step(row())));
  EXPECT_TRUE(row().failed);
}

TEST_F(Download, ATokenTheServiceRefusesFailsTheDownloadAndSignsNobodyOut) {
  // The request carries the sender's token, never this device's: a 401 to it, with the
  // code of a refused device token even, is a refused download.
  ASSERT_TRUE(service().refuse_bad_download_tokens());
  const struct {
    std::string name;
    bool made_up_token;
  } cases[] = {{"401 for any token", false}, {"a peer's made-up token", true}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "00000000-0000-4000-8000-00000000010" + std::to_string(n++);
    auto v = uploaded(crypto::random_bytes(100), MediaQuality::Low);
    if (c.made_up_token)
      v.download_token = "made-up";
    else
      ASSERT_TRUE(service().add_blob_fault({"GET", 401, v1::Error::Unauthorized, 0, 1}));
    auto m = received(id, store::AttachmentKind::Image, {v});
    ASSERT_TRUE(messenger::media::queue_download(*shared_, m, MediaQuality::Low).value());
    Worker w(*shared_, *media_, false);
    const auto row = store::transfers(*shared_->db()).of(id).value().at(0);
    EXPECT_TRUE(
        std::holds_alternative<messenger::transfers::outcome::Finished>(w.download_step(row)));
    EXPECT_TRUE(store::transfers(*shared_->db()).of(id).value().at(0).failed);
    EXPECT_FALSE(shared_->logged_out.load());
  }
}

}  // namespace
}  // namespace orlind::testsvc
