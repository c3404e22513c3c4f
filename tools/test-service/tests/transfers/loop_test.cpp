// The transfer threads' loop against the service: a queued upload and the download of its
// blob run on their own once queued, a Wi-Fi-only row waits for Wi-Fi, and a stop ends the
// threads at once.
#include "messenger/features/transfers/loop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "crypto/random.h"
#include "messenger/records/media/files.h"
#include "messenger/records/media/queue.h"
#include "store/tables.h"
#include "transfer_fixture.h"
#include "util/channel.h"
#include "util/thread.h"

namespace orlind::testsvc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using store::MediaQuality;

// Runs the upload loop and the download loop on two real threads over one shared state and watches
// them from outside through events and stored rows. A test queues work, calls `media_->notify()`
// to wake the loops, and blocks in `wait_done` until the listener has put the message id into
// `done_` under `mutex_`. The listener has to be in place before the threads start, or an early
// completion would go unseen. The threads have to be joined before the fixture is taken down,
// because they use `shared_`, `media_` and `commands_` by reference.
class Loop : public TransferFixture {
 protected:
  Loop() : TransferFixture("orlind-loop") {}

  void SetUp() override {
    TransferFixture::SetUp();
    auto me = service().add_device("+15550004001");
    ASSERT_TRUE(me);
    ASSERT_NO_FATAL_FAILURE(open_shared(device_config(*me)));
    shared_->listen([this](messenger::Event e) {
      // Ids are recorded for the done state alone, so a transfer that fails shows up as
      // `wait_done` running out of time. The other progress events wake the waiters too, which is
      // harmless because they look for their id again.
      if (auto* p = std::get_if<messenger::events::TransferProgress>(&e)) {
        std::lock_guard lock(mutex_);
        if (p->state == static_cast<std::uint8_t>(store::TransferState::done))
          done_.push_back(p->message_id);
        changed_.notify_all();
      }
    });
    // No engine runs in this test. The receiving end is kept so that the commands the loops send
    // stay readable.
    auto [tx, rx] = util::channel<messenger::Command>();
    commands_.emplace(std::move(tx));
    engine_rx_.emplace(std::move(rx));
    // `upload` is captured by value because the thread outlives the loop iteration that declares
    // it.
    for (bool upload : {true, false}) {
      auto t = util::spawn(
          upload ? "orlind-upload" : "orlind-download", [this, upload](std::stop_token stop) {
            messenger::transfers::run(*shared_, *media_, *commands_, upload, stop);
          });
      ASSERT_TRUE(t);
      threads_.push_back(std::move(*t));
    }
  }
  void TearDown() override {
    // The flag is set before the notify, so that a loop woken by it finds the stop already
    // requested.
    shared_->stop = true;
    media_->notify();
    for (auto& t : threads_) EXPECT_TRUE(t.join());
    TransferFixture::TearDown();
  }

  bool wait_done(const std::string& id, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex_);
    // The predicate is tested before the first wait, so a transfer that finished before this call
    // returns true at once.
    return changed_.wait_for(
        lock, limit, [&] { return std::find(done_.begin(), done_.end(), id) != done_.end(); });
  }
  bool is_done(const std::string& id) {
    std::lock_guard lock(mutex_);
    return std::find(done_.begin(), done_.end(), id) != done_.end();
  }

  // An outgoing message of a prepared variant, with its upload queued.
  void send(const std::string& id, const crypto::Bytes& plain, bool wifi_only) {
    write_file(dir_.file("pick"), plain);
    store::StoredMessage m;
    m.id = id;
    m.peer = "peer";
    m.outgoing = true;
    store::StoredAttachment a;
    a.kind = store::AttachmentKind::Image;
    a.mime_type = "image/png";
    a.variants.push_back(messenger::media::prepare_variant(media_->media_root() / id, a,
                                                           MediaQuality::Hd, dir_.file("pick"),
                                                           "image/png")
                             .value());
    m.attachment = a;
    {
      // The message and its upload row go in through one store handle, which is let go at the end
      // of this block, before the loops that work on the same store are woken.
      auto db = shared_->db();
      ASSERT_TRUE(store::messages(*db).insert(m));
      ASSERT_TRUE(messenger::media::queue_uploads(*db, m, {{MediaQuality::Hd, 2, wifi_only}}));
    }
    media_->notify();
  }

  std::optional<messenger::CommandSender> commands_;
  std::optional<util::Receiver<messenger::Command>> engine_rx_;
  std::vector<util::Thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> done_;
};

TEST_F(Loop, AnUploadAndTheDownloadOfItsBlobRunOnTheirOwn) {
  media_->exchange_network(3);
  const crypto::Bytes plain = crypto::random_bytes(400000);
  const std::string id = "00000000-0000-4000-8000-000000000001";
  send(id, plain, false);
  ASSERT_TRUE(wait_done(id));
  // The blob id is written to the stored message by the upload thread, so the message has to be
  // read back from the store.
  auto sent = store::messages(*shared_->db()).find(id).value();
  ASSERT_FALSE(sent->attachment->variants[0].blob_id.empty());
  // The engine was asked to flush the outbox the message went into.
  auto wake = engine_rx_->try_recv();
  ASSERT_TRUE(wake);
  EXPECT_TRUE(std::holds_alternative<messenger::commands::Wake>(*wake));

  // The copy needs an id of its own. `done_` already holds the first id, so waiting for that one
  // again would succeed before the download had begun.
  store::StoredMessage copy;
  copy.id = "00000000-0000-4000-8000-0000000000c1";
  copy.peer = "peer";
  copy.attachment = sent->attachment;
  ASSERT_TRUE(store::messages(*shared_->db()).insert(copy));
  ASSERT_TRUE(messenger::media::queue_download(*shared_, copy, MediaQuality::Hd).value());
  media_->notify();
  ASSERT_TRUE(wait_done(copy.id));
  EXPECT_EQ(read_file(media_->media_root() / copy.id / "hd.png"), plain);
}

TEST_F(Loop, AWifiOnlyUploadWaitsForWifi) {
  media_->exchange_network(3);
  const std::string id = "00000000-0000-4000-8000-000000000002";
  send(id, crypto::random_bytes(1000), true);
  // A second, unrestricted upload queued after it goes through first.
  const std::string other = "00000000-0000-4000-8000-000000000003";
  send(other, crypto::random_bytes(1000), false);
  // Once the later row is done, the loop has had its chance at the earlier one, so the check below
  // does not pass merely because it came too soon.
  ASSERT_TRUE(wait_done(other));
  EXPECT_FALSE(is_done(id));
  // The held row is still stored, neither dropped nor finished.
  EXPECT_EQ(store::transfers(*shared_->db()).of(id)->size(), 1u);
  // The notify is needed as well as the new network value, since nothing else here tells a waiting
  // loop to look at the held row again.
  media_->exchange_network(2);
  media_->notify();
  EXPECT_TRUE(wait_done(id));
}

}  // namespace
}  // namespace orlind::testsvc
