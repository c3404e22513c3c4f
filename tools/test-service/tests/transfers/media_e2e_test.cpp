// Two real messengers over the loopback service: media sent in chunks, fetched and opened by
// the peer with matching bytes; a forward that uploads nothing; a view-once photo that opens
// once; disappearing messages that go on both sides with their blobs; and an upload whose
// process was killed half-way, resumed from its offset by the next opening.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "crypto/random.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/features/chat_settings.h"
#include "messenger/features/forward/forward.h"
#include "messenger/features/media/calls.h"
#include "messenger/features/media/privacy.h"
#include "messenger/features/media/view_once.h"
#include "messenger/features/read_marks.h"
#include "messenger/pipelines/outbound/send_media.h"
#include "store/tables.h"
#include "support/alice_and_bob.h"
#include "support/messenger_config.h"
#include "support/test_child.h"
#include "transfer_fixture.h"

namespace orlind::testsvc {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace ev = messenger::events;
namespace out = messenger::outbound;
using Q = store::MediaQuality;

// Drives two complete messengers, alice and bob, against a local service and checks what reaches
// the other side's store and disk. Sending only queues the work, so each step is followed by
// `eventually`, which polls a condition and is woken early by the events the client's listener
// counts. What the service holds is read separately through `inspect` and `wait_until`. The kill
// test starts this same binary as a child process on alice's data folder, so alice's own messenger
// must be closed first and opened again after the kill. This limit is the default for those waits,
// and the child sleeps for twice as long so that it outlasts the parent's wait.
constexpr auto kLimit = 60s;

// The data folder belongs to the client and not to the messenger, so a messenger can be closed and
// another one opened on the same store. The listener keeps a reference to this object, so it must
// stay in place while the messenger runs.
struct Client {
  v1::DeviceCredentials creds;
  test_support::TempDir dir{"orlind-media-e2e"};
  std::unique_ptr<messenger::Messenger> messenger;
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t seen = 0;

  // Needs an open messenger: between the reset and the reopening in the kill test the pointer is
  // null. References obtained here must not be kept across a reopening.
  messenger::Shared& shared() { return *messenger::MessengerParts::shared(*messenger); }
  out::SendPort port() { return messenger::MessengerParts::port(*messenger); }
  // Re-checks `pred` after every event, and at least every 200 ms, up to the limit.
  bool eventually(const std::function<bool()>& pred, std::chrono::seconds limit = kLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex);
    // The condition runs with `mutex` held and the listener needs the same mutex, so a condition
    // must not itself wait for an event of this client. It is tested before the deadline, so a
    // condition that has just come true still counts when time is up.
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // No event is lost between the check and the wait: a listener that fires during `pred`
      // blocks on the mutex until the wait releases it, and its increment then makes `seen` differ
      // from `before`. The 200 ms cover changes that bring this client no event, such as those on
      // the service.
      const auto before = seen;
      cv.wait_for(lock, 200ms, [&] { return seen != before; });
    }
    return true;
  }
  std::optional<store::StoredMessage> message(const std::string& id) {
    auto db = shared().db();
    auto m = store::messages(*db).find(id);
    // A failed lookup and a missing message both come back as nullopt.
    return m ? *m : std::nullopt;
  }
};

messenger::MessengerConfig https_config(const TestService& svc, const v1::DeviceCredentials& c,
                                        const std::filesystem::path& dir) {
  auto config = config_for(svc, c, dir);
  config.server_url = svc.https_url();  // the session and the attachment storage
  return config;
}

class MediaEndToEnd : public AliceAndBob<Client, TransferFixture> {
 protected:
  MediaEndToEnd() : AliceAndBob("orlind-media-e2e") {}

  void SetUp() override {
    TransferFixture::SetUp();
    start("+15550005001", "+15550005002", kLimit);
  }

  void open(Client& c) override {
    // Also used by the kill test to bring alice back: the folder and credentials are the client's,
    // so the new messenger finds the rows that the earlier process left.
    auto m =
        messenger::Messenger::open(https_config(service(), c.creds, c.dir.path()), quick_options());
    ASSERT_TRUE(m.has_value()) << m.error().text();
    (*m)->listen([&c](messenger::Event) {
      {
        // The lock covers just the counter and is released before the notify, so a woken waiter
        // can take it straight away.
        std::lock_guard lock(c.mutex);
        ++c.seen;
      }
      c.cv.notify_all();
    });
    c.messenger = std::move(*m);
  }

  std::string a() const { return alice_.creds.user_id(); }
  std::string b() const { return bob_.creds.user_id(); }

  // The content is random bytes, so the media type is carried by the file name and MIME type
  // alone, and two files cannot be mistaken for each other when the bytes are compared. A name
  // used twice in one test would overwrite the first file.
  std::filesystem::path file_of(const std::string& name, std::size_t size) {
    const auto p = dir_.file(name);
    write_file(p, crypto::random_bytes(size));
    return p;
  }

  std::string send(const out::MediaMessage& m) {
    // A refused send is reported here and gives an empty id, so the test goes on and its later
    // waits find no such message. Success means the message was accepted, not that its blobs are
    // uploaded.
    auto view =
        out::send_media_with(alice_.port(), m, messenger::facade::services_of(*alice_.messenger));
    EXPECT_TRUE(view) << (view ? "" : view.error().text());
    return view ? view->message_id : std::string();
  }

  // Whether every variant of alice's message has its blob on the service.
  bool uploaded(const std::string& id, std::size_t variants) {
    auto m = alice_.message(id);
    // The exact count keeps a message with an empty or partial variant list from passing the loop
    // below, which finds nothing wrong with an empty list.
    if (!m || !m->attachment || m->attachment->variants.size() != variants) return false;
    for (const auto& v : m->attachment->variants)
      if (v.blob_id.empty()) return false;
    return true;
  }

  // Bob fetches `quality` and finds the very bytes of `original` in his copy.
  void fetched_intact(const std::string& id, Q quality, const std::filesystem::path& original) {
    // The download is requested by message id, so bob must have received the message first.
    ASSERT_TRUE(bob_.eventually([&] { return bob_.message(id).has_value(); }));
    ASSERT_TRUE(messenger::media::download_attachment(
        bob_.shared(), messenger::MessengerParts::media(*bob_.messenger), id, quality));
    // Both fields are needed: a local path alone could belong to another quality than the one
    // asked for.
    ASSERT_TRUE(bob_.eventually([&] {
      auto m = bob_.message(id);
      return m && m->attachment && m->attachment->local_quality == quality &&
             m->attachment->local_path;
    }));
    const auto m = bob_.message(id);
    const std::filesystem::path copy = *m->attachment->local_path;
    // The copy lies at the media root, then a folder for the message, then the file, so the root
    // is two parents up.
    EXPECT_EQ(copy.parent_path().parent_path(), bob_.shared().media_root());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both buffers, which can be 20
    // MiB each.
    EXPECT_TRUE(read_file(copy) == read_file(original));
  }
};

TEST_F(MediaEndToEnd, AVideoAndAPhotoWithVariantsReachThePeerIntactAndAForwardUploadsNothing) {
  // Set before the photo is sent, since the test then waits for both its Standard and its Hd
  // variant.
  ASSERT_TRUE(messenger::media::set_media_policy(
      alice_.shared(), messenger::MessengerParts::media(*alice_.messenger),
      {.send_quality = messenger::media::SendQuality::Hd}));
  const auto video = file_of("video.mp4", 20 * 1024 * 1024);
  out::MediaMessage v;
  v.chat_id = b();
  v.kind = store::AttachmentKind::Video;
  v.mime_type = "video/mp4";
  v.files = {{Q::Standard, video}};
  const auto video_id = send(v);

  const auto std_photo = file_of("photo-std.jpg", 300 * 1024);
  const auto hd_photo = file_of("photo-hd.jpg", 900 * 1024);
  out::MediaMessage p;
  p.chat_id = b();
  p.kind = store::AttachmentKind::Image;
  p.mime_type = "image/jpeg";
  p.files = {{Q::Standard, std_photo}, {Q::Hd, hd_photo}};
  const auto photo_id = send(p);

  // Waits for three blobs, one for the video and two for the photo. The count taken further down
  // needs them all in place, or a late upload would look like one caused by the forward.
  ASSERT_TRUE(alice_.eventually([&] { return uploaded(video_id, 1) && uploaded(photo_id, 2); }));
  fetched_intact(video_id, Q::Standard, video);
  fetched_intact(photo_id, Q::Hd, hd_photo);

  // A forward within the reuse window goes out on the blobs the service holds.
  std::size_t blobs_before = 0;
  ASSERT_TRUE(service().inspect([&](const Hub& h) { blobs_before = h.blob_count(); }));
  auto forwarded = messenger::forward::forward_attachment_with(
      alice_.port(), photo_id, {b()}, std::string("again"),
      messenger::facade::services_of(*alice_.messenger));
  ASSERT_TRUE(forwarded) << forwarded.error().text();
  ASSERT_EQ(forwarded->size(), 1u);
  const auto fwd_id = forwarded->front().message_id;
  // Bob opens the forward under its new message id, which shows that the reused blob can be
  // fetched and decrypted from what the forward carries.
  fetched_intact(fwd_id, Q::Hd, hd_photo);
  ASSERT_TRUE(service().inspect([&](const Hub& h) { EXPECT_EQ(h.blob_count(), blobs_before); }));
  const auto fwd = alice_.message(fwd_id);
  for (const auto& var : fwd->attachment->variants) EXPECT_TRUE(var.shared_blob);
}

TEST_F(MediaEndToEnd, AViewOncePhotoOpensOnceAndLeavesATombstone) {
  const auto photo = file_of("once.jpg", 200 * 1024);
  out::MediaMessage p;
  p.chat_id = b();
  p.kind = store::AttachmentKind::Image;
  p.mime_type = "image/jpeg";
  p.files = {{Q::Standard, photo}};
  p.view_once = true;
  const auto id = send(p);
  // On arrival bob's copy has `view_once` at 1, and closing the photo takes it to 3 on both sides.
  ASSERT_TRUE(bob_.eventually([&] {
    auto m = bob_.message(id);
    return m && m->view_once == 1;
  }));
  // No `download_attachment` comes before this: opening the photo is itself what yields a readable
  // path.
  auto opened = messenger::media::open_view_once(bob_.shared(),
                                                 messenger::MessengerParts::expiry(*bob_.messenger),
                                                 id, [&] { bob_.messenger->wake(); });
  ASSERT_TRUE(opened) << opened.error().text();
  ASSERT_TRUE(opened->path);
  // The bytes are compared before the photo is closed, because closing removes the file.
  EXPECT_TRUE(read_file(*opened->path) == read_file(photo));
  // The second attempt comes while the first is still open, so it is the opening that uses up the
  // view, not the closing.
  auto again = messenger::media::open_view_once(
      bob_.shared(), messenger::MessengerParts::expiry(*bob_.messenger), id, {});
  ASSERT_FALSE(again);
  ASSERT_TRUE(messenger::media::close_view_once(bob_.port(), id));
  EXPECT_FALSE(std::filesystem::exists(*opened->path));
  EXPECT_EQ(bob_.message(id)->view_once, 3);
  // The sender's stub learns that it was viewed.
  EXPECT_TRUE(alice_.eventually([&] {
    auto m = alice_.message(id);
    return m && m->view_once == 3;
  }));
}

TEST_F(MediaEndToEnd, DisappearingMessagesGoOnBothSidesWithTheirBlobs) {
  ASSERT_TRUE(messenger::set_chat_timer_with(alice_.port(), b(), 5));
  // The timer has to reach bob's chat settings before the photo is sent, so that both sides
  // already agree on the 5 seconds.
  ASSERT_TRUE(bob_.eventually([&] {
    auto db = bob_.shared().db();
    auto s = store::chats(*db).settings(a());
    return s && s->expires_in == 5;
  }));
  const auto photo = file_of("brief.jpg", 100 * 1024);
  out::MediaMessage p;
  p.chat_id = b();
  p.kind = store::AttachmentKind::Image;
  p.mime_type = "image/jpeg";
  p.files = {{Q::Standard, photo}};
  const auto id = send(p);
  ASSERT_TRUE(alice_.eventually([&] { return uploaded(id, 1); }));
  // The blob id is saved now because the message that names it will be gone when the service is
  // checked.
  const std::string blob = alice_.message(id)->attachment->variants[0].blob_id;
  ASSERT_TRUE(bob_.eventually([&] { return bob_.message(id).has_value(); }));
  EXPECT_EQ(bob_.message(id)->expires_in, 5u);
  // Marking the chat as read comes after the check of bob's copy, which is expected to vanish from
  // here on.
  ASSERT_TRUE(messenger::mark_read_with(bob_.port(), a()));

  EXPECT_TRUE(bob_.eventually([&] { return !bob_.message(id).has_value(); }));
  EXPECT_TRUE(alice_.eventually([&] { return !alice_.message(id).has_value(); }));
  // Asked of the service directly, since the deletion of a blob is its own state and the messages
  // may disappear first.
  EXPECT_TRUE(service().wait_until([&](const Hub& h) { return h.blob(blob) == nullptr; }, kLimit));
}

// ---- an upload killed half-way ----

// The child: opens alice's messenger and sends the video; the parent kills it half-way.
TEST(MediaKillChild, SendsAVideo) {
  // In an ordinary run of the binary the variable is unset and the test skips itself. The parent
  // sets it together with the others, which are read below without a check.
  const char* dir = std::getenv("ORLIND_MEDIA_DIR");
  if (dir == nullptr) GTEST_SKIP() << "run by MediaEndToEnd.AKilledUploadResumesFromItsOffset";
  // The child is a new process without the parent's trust settings, so it must be given the
  // service's certificate before the messenger opens its first connection.
  net::config::set_extra_anchor_pem(std::getenv("ORLIND_MEDIA_CA"));
  messenger::MessengerConfig config;
  config.data_dir = dir;
  config.server_url = std::getenv("ORLIND_MEDIA_URL");
  config.user_id = std::getenv("ORLIND_MEDIA_USER");
  config.device_id = static_cast<std::uint32_t>(std::stoul(std::getenv("ORLIND_MEDIA_DEVICE")));
  config.device_token = std::getenv("ORLIND_MEDIA_TOKEN");
  // Has to be the key that `config_for` uses, because the parent opens this same store before and
  // after the child does.
  config.store_key = crypto::SecretBytes(std::vector<std::uint8_t>(32, 9));
  auto m = messenger::Messenger::open(std::move(config), quick_options());
  ASSERT_TRUE(m.has_value());
  out::MediaMessage v;
  v.chat_id = std::getenv("ORLIND_MEDIA_PEER");
  v.kind = store::AttachmentKind::Video;
  v.mime_type = "video/mp4";
  v.files = {{Q::Standard, std::getenv("ORLIND_MEDIA_FILE")}};
  ASSERT_TRUE(out::send_media_with(messenger::MessengerParts::port(**m), v,
                                   messenger::facade::services_of(**m)));
  // The upload runs on the messenger's own threads, so this thread just keeps the process alive.
  // 120 seconds exceed the 60 the parent may wait for the half-way point.
  std::this_thread::sleep_for(2 * kLimit);  // the parent ends the process first
  FAIL() << "the upload was never cut";
}

TEST_F(MediaEndToEnd, AKilledUploadResumesFromItsOffset) {
  // Closed and released before the child starts, so that two processes do not work on one store at
  // the same time.
  alice_.messenger->close();
  alice_.messenger.reset();
  const auto video = file_of("resume.mp4", 20 * 1024 * 1024);
  // The string must match the suite and test name of the child above. A renamed test would not be
  // run, and the wait for the half-way point would run out.
  auto child = TestChild::start(
      "MediaKillChild.SendsAVideo",
      {"ORLIND_MEDIA_DIR=" + alice_.dir.path().string(), "ORLIND_MEDIA_CA=" + service().ca_pem(),
       "ORLIND_MEDIA_URL=" + service().https_url(), "ORLIND_MEDIA_USER=" + a(),
       "ORLIND_MEDIA_DEVICE=" + std::to_string(alice_.creds.device_id()),
       "ORLIND_MEDIA_TOKEN=" + alice_.creds.device_token(), "ORLIND_MEDIA_PEER=" + b(),
       "ORLIND_MEDIA_FILE=" + video.string()});
  ASSERT_TRUE(child.has_value());

  // The fault point: half of the sealed video is on the service.
  std::string upload_id;
  std::uint64_t at_kill = 0;
  // The result is not tested here: on a timeout `upload_id` stays empty, and that is asserted
  // after the kill, so the child is ended in either case.
  service().wait_until(
      [&](const Hub& h) {
        // Looks for a blob of alice's that holds at least half its declared size: one of 1000
        // bytes qualifies from 500 on, since 500 * 2 >= 1000.
        for (const auto& [id, blob] : h.blobs())
          if (blob.owner == a() && blob.data.size() * 2 >= blob.size) {
            upload_id = id;
            return true;
          }
        return false;
      },
      kLimit);
  const bool killed = child->kill();
  ASSERT_FALSE(upload_id.empty()) << "the upload never got half-way";
  ASSERT_TRUE(killed);
  // Measured after the kill, when the child can send no more. Chunks may have landed since the
  // half-way point was seen, so the figure can exceed half, and the finalized check makes sure
  // that something was left to resume.
  ASSERT_TRUE(service().inspect([&](const Hub& h) {
    at_kill = h.blob(upload_id)->data.size();
    EXPECT_FALSE(h.blob(upload_id)->finalized);
  }));

  open(alice_);
  std::string message_id;
  // Nothing is sent again: opening the store is enough to pick up the saved transfer. The child
  // chose the message id, so the message is found by looking through the chat with bob for one
  // whose first variant has a blob id, which is recorded once the upload is complete.
  ASSERT_TRUE(alice_.eventually([&] {
    auto db = alice_.shared().db();
    for (const auto& m : store::messages(*db)
                             .page(b(), store::SubFilter::any(), std::nullopt, 10)
                             .value_or(std::vector<store::StoredMessage>{}))
      if (m.attachment && !m.attachment->variants.empty() &&
          !m.attachment->variants[0].blob_id.empty()) {
        message_id = m.id;
        return true;
      }
    return false;
  })) <<
      [&] {
        // Evaluated only when the assertion fails, because gtest builds the streamed text in the
        // failing branch. It sets the offset in each saved row beside what the service held at the
        // kill and holds now.
        std::string why;
        auto db = alice_.shared().db();
        for (const auto& r :
             store::transfers(*db).all(true).value_or(std::vector<store::TransferRow>{}))
          why += " row offset " + std::to_string(r.job.offset) + " failed " +
                 std::to_string(r.failed) + " upload " + r.job.upload_id.value_or("-");
        (void)service().inspect([&](const Hub& h) {
          why += " held " + std::to_string(h.blob(upload_id)->data.size()) + " at kill " +
                 std::to_string(at_kill);
        });
        return why;
      }();
  // The same upload went on from where the service held it and was finished.
  EXPECT_EQ(alice_.message(message_id)->attachment->variants[0].blob_id, upload_id);
  ASSERT_TRUE(service().inspect([&](const Hub& h) {
    EXPECT_TRUE(h.blob(upload_id)->finalized);
    // Counts alice's blobs. A second one would mean that the upload had started over under a new
    // id.
    std::size_t mine = 0;
    for (const auto& [id, blob] : h.blobs()) mine += blob.owner == a();
    EXPECT_EQ(mine, 1u);
  }));
  // With bytes already held at the kill, finishing under the same id was a real continuation and
  // not a first attempt.
  EXPECT_GT(at_kill, 0u);
  // The first part was sealed by the killed process and the rest by this one, so matching bytes on
  // bob's side show that the two parts fit together under one key.
  fetched_intact(message_id, Q::Standard, video);
}

}  // namespace
}  // namespace orlind::testsvc
