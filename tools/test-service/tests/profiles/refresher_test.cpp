// The own photos kept alive on the service: a pass re-uploads the photos whose blobs expire
// within a week, from their files or fetched first, publishes the profile with the new
// blobs and wakes the engine; failures decide only what is kept and the next delay. The
// worker waits on the messenger's clock, here a manual one.
#include "messenger/features/profiles/refresher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "crypto/random.h"
#include "messenger/features/own_profile.h"
#include "messenger/features/profiles/transfer.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/records.h"
#include "support/outbox_rows.h"
#include "transfers/transfer_fixture.h"
#include "util/channel.h"
#include "util/thread.h"

namespace orlind::testsvc {
namespace {

namespace fs = std::filesystem;
namespace pf = messenger::profiles;
using namespace std::chrono_literals;
constexpr std::int64_t kDayMs = 86'400'000;

// Runs one messenger store against the loopback service under a manual clock. A test makes photos
// with photo(), stores them with save(), runs a pass directly or through the worker, then reads
// the result from mine(), queued(), wakes() and changed_.
class Refresher : public TransferFixture {
 protected:
  Refresher() : TransferFixture("orlind-profile-refresh") {}

  void SetUp() override {
    TransferFixture::SetUp();
    auto me = service().add_device("+15550007101");
    ASSERT_TRUE(me);
    ASSERT_NO_FATAL_FAILURE(open_shared(device_config(*me), "s.db", &clock_));
    shared_->listen([this](messenger::Event e) {
      if (std::holds_alternative<messenger::events::ChatChanged>(e)) ++changed_;
    });
  }

  std::string own() const { return shared_->config().user_id; }
  fs::path folder() {
    auto db = shared_->db();
    return pf::user_dir(shared_->media_root(), *db, own());
  }
  // A photo uploaded now, its file at its place when `keep_file`, expiring `expires_ms`
  // from now (0: no expiry, added `added_ago_ms` ago).
  v1::ProfilePhoto photo(char id, bool keep_file, std::int64_t expires_ms,
                         std::int64_t added_ago_ms = 0) {
    // Random content makes each photo differ; the first three bytes are then set to the JPEG start
    // marker.
    crypto::Bytes plain = crypto::random_bytes(3000);
    plain[0] = 0xFF, plain[1] = 0xD8, plain[2] = 0xFF;
    const fs::path src = dir_.file(std::string("src-") + id);
    write_file(src, plain);
    // The blob really is uploaded, and only the record's expiry is set by hand below. That is how
    // a photo can be due, or a day past its expiry, while its blob can still be fetched.
    auto up = pf::upload(*shared_, account::attachments::AttachmentsClient(service().https_url()),
                         src, 30, 20);
    EXPECT_TRUE(up);
    v1::ProfilePhoto p;
    // The id also decides the file's name through photo_file, so the photos of one test need
    // different letters: 'a' gives sixteen bytes of 'a'.
    p.set_photo_id(std::string(16, id));
    *p.mutable_image() = up->image;
    p.set_thumbnail(
        "\xFF\xD8\xFF"
        "t");
    p.set_added_at_ms(shared_->now_ms() - added_ago_ms);
    p.set_expires_at_ms(expires_ms == 0 ? 0 : shared_->now_ms() + expires_ms);
    // Without this copy the photo has a blob but no file where the refresher looks, so a pass must
    // fetch it before it can upload it again.
    if (keep_file) {
      fs::create_directories(folder());
      fs::copy_file(src, pf::photo_file(folder(), p.photo_id()));
    }
    return p;
  }
  // Saving publishes as well, so a test that counts outbox rows takes its starting count after
  // this call.
  void save(std::vector<v1::ProfilePhoto> photos) {
    v1::ProfileUpdate p;
    p.set_display_name("Ann");
    p.set_updated_at_ms(shared_->now_ms());
    for (auto& ph : photos) *p.add_photos() = std::move(ph);
    auto db = shared_->db();
    ASSERT_TRUE(messenger::profiles::save_and_publish(*db, own(), p));
  }
  // Only valid after save(): the inner value() throws when there is no profile.
  v1::ProfileUpdate mine() {
    auto db = shared_->db();
    return messenger::my_profile(*db).value().value();
  }
  // Empties the channel as it counts and drops other commands, so a second call sees only the
  // wake-ups sent since the first.
  int wakes() {
    int n = 0;
    while (auto c = engine_rx_.try_recv())
      if (std::holds_alternative<messenger::commands::Wake>(*c)) ++n;
    return n;
  }
  std::size_t queued() { return testing::outbox_rows(*shared_->db()); }
  pf::PassOutcome pass() { return pf::refresh_pass(*shared_, *photos_, engine_tx_); }

  // At the real time, so that the service's expiry times and the messenger's agree.
  util::ManualClock clock_{util::now_ms()};
  std::pair<messenger::CommandSender, util::Receiver<messenger::Command>> channel_ =
      util::channel<messenger::Command>();
  // These refer into channel_ and so are declared after it: members are initialised in the order
  // of their declaration.
  messenger::CommandSender& engine_tx_ = channel_.first;
  util::Receiver<messenger::Command>& engine_rx_ = channel_.second;
  // Atomic so that the listener may count on another thread than the one that reads it.
  std::atomic<int> changed_{0};
  std::shared_ptr<pf::PhotoState> photos_ = std::make_shared<pf::PhotoState>();
};

TEST_F(Refresher, DuePhotosAreThoseWithLessThanAWeekLeft) {
  // A hundred days in, so that the times counted back from now stay positive: 24 days ago is day
  // 76.
  const std::int64_t now = 100 * kDayMs;
  auto at = [&](std::int64_t expires, std::int64_t added) {
    v1::ProfilePhoto p;
    p.set_expires_at_ms(expires);
    p.set_added_at_ms(added);
    return p;
  };
  struct Case {
    const char* what;
    v1::ProfilePhoto photo;
    bool due;
  } cases[] = {
      {"expires in 8 days", at(now + 8 * kDayMs, 0), false},
      {"expires in 7 days", at(now + 7 * kDayMs, 0), false},
      {"expires in a little under 7 days", at(now + 7 * kDayMs - 1, 0), true},
      {"expired yesterday", at(now - kDayMs, 0), true},
      {"no expiry, added 24 days ago", at(0, now - 24 * kDayMs), true},
      {"no expiry, added 22 days ago", at(0, now - 22 * kDayMs), false},
      {"a negative expiry counts as none", at(-5, now - 22 * kDayMs), false},
  };
  // Each photo stands alone in its profile, so the result has one entry or none. The week is a
  // strict bound: exactly 7 days left is not due, one millisecond less is. Without an expiry above
  // zero the time of adding decides, and the cut lies between 22 and 24 days.
  for (const auto& c : cases) {
    v1::ProfileUpdate p;
    *p.add_photos() = c.photo;
    EXPECT_EQ(pf::due_photos(p, now).size(), c.due ? 1u : 0u) << c.what;
  }
}

TEST_F(Refresher, APassRenewsTheDuePhotosAndPublishesThem) {
  EXPECT_TRUE(pass().ok()) << "no profile: nothing to do";
  auto fresh = photo('b', true, 30 * kDayMs);
  auto old_file = photo('a', true, 0, 24 * kDayMs);
  auto no_file = photo('c', false, -kDayMs);
  auto lost = photo('d', false, kDayMs);
  lost.mutable_image()->set_blob_id(std::string(32, 'f'));  // the service has no such blob
  // The checks below go by this order: 0 is due by its age and has its file, 1 is not due, 2 is
  // past its expiry and has no file, 3 is due but its blob is unknown to the service.
  ASSERT_NO_FATAL_FAILURE(save({old_file, fresh, no_file, lost}));
  const auto before = mine();
  const std::size_t outbox_before = queued();

  const auto out = pass();
  EXPECT_TRUE(out.ok());
  // Photos 0 and 2. Photo 3 is due as well, but a lost blob neither counts as renewed nor fails
  // the pass.
  EXPECT_EQ(out.refreshed, 2u);
  const auto after = mine();
  ASSERT_EQ(after.photos_size(), 4);
  // The test does not advance the clock between save() and the pass, yet the renewed profile must
  // carry a strictly later time.
  EXPECT_GT(after.updated_at_ms(), before.updated_at_ms());
  for (int i : {0, 2}) {
    EXPECT_NE(after.photos(i).image().blob_id(), before.photos(i).image().blob_id()) << i;
    EXPECT_GT(after.photos(i).expires_at_ms(), shared_->now_ms() + 29 * kDayMs) << i;
    EXPECT_EQ(after.photos(i).thumbnail(), before.photos(i).thumbnail());
    EXPECT_EQ(after.photos(i).added_at_ms(), before.photos(i).added_at_ms());
  }
  EXPECT_EQ(after.photos(1).SerializeAsString(), before.photos(1).SerializeAsString());
  EXPECT_EQ(after.photos(3).SerializeAsString(), before.photos(3).SerializeAsString())
      << "a photo whose blob is gone is skipped";
  EXPECT_TRUE(fs::is_regular_file(pf::photo_file(folder(), no_file.photo_id())))
      << "a missing file is fetched first";
  // Two photos were renewed, but there is one row, one wake-up and one event: the pass publishes
  // once at its end, not once for each photo.
  EXPECT_EQ(queued(), outbox_before + 1) << "the renewed profile goes to the own devices";
  EXPECT_EQ(wakes(), 1);
  EXPECT_EQ(changed_.load(), 1);

  // Nothing due any more: the next pass changes nothing.
  EXPECT_TRUE(pass().ok());
  // Photo 3 still has only a day left; passing over it again must not publish the profile either.
  EXPECT_EQ(mine().updated_at_ms(), after.updated_at_ms());
  EXPECT_EQ(wakes(), 0);
}

TEST_F(Refresher, AFailureKeepsWhatWasDoneBeforeIt) {
  ASSERT_NO_FATAL_FAILURE(
      save({photo('a', true, kDayMs), photo('b', false, kDayMs), photo('c', true, kDayMs)}));
  const auto before = mine();
  // The second photo has to be fetched first, from a busy service.
  ASSERT_TRUE(service().add_blob_fault({.method = "GET", .status = 503}));
  // Photo 0 has its file and needs only an upload, so the GET fault is still waiting when photo 1
  // has to be fetched.
  const auto partial = pass();
  EXPECT_TRUE(partial.ok()) << "the first photo was renewed, so the pass counts";
  EXPECT_EQ(partial.refreshed, 1u);
  auto after = mine();
  EXPECT_NE(after.photos(0).image().blob_id(), before.photos(0).image().blob_id());
  EXPECT_EQ(after.photos(1).image().blob_id(), before.photos(1).image().blob_id());
  // Photo 2 has its file and could have been uploaded; it is unchanged because the pass stops at
  // the first failure.
  EXPECT_EQ(after.photos(2).image().blob_id(), before.photos(2).image().blob_id());

  // A failure at the first due photo changes nothing and fails the pass.
  ASSERT_TRUE(service().add_blob_fault({.method = "POST", .status = 503}));
  // Photo 0 is no longer due, so the pass now begins with photo 1 and nothing has been renewed
  // when the fault strikes.
  const auto failed = pass();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.failure->text(), "network error: the server is busy, try again in 5 s");
  // Compared with the profile after the partial pass, so the earlier renewal of photo 0 has to
  // survive too.
  EXPECT_EQ(mine().SerializeAsString(), after.SerializeAsString());
}

TEST_F(Refresher, TheWorkerWaitsOnTheMessengersClockAndStopsAtClose) {
  ASSERT_NO_FATAL_FAILURE(save({photo('a', true, kDayMs)}));
  std::mutex m;
  std::condition_variable cv;
  std::vector<pf::PassOutcome> passes;
  // A point on the manual clock, so no pass can run until the test moves the time, however long
  // the thread takes to start.
  const auto first = clock_.monotonic() + 1h;
  auto worker = util::spawn("orlind-profile-photos", [&](std::stop_token stop) {
    pf::run_refresher(*shared_, *media_, photos_, engine_tx_, first, stop,
                      [&](const pf::PassOutcome& o) {
                        std::lock_guard lock(m);
                        passes.push_back(o);
                        cv.notify_all();
                      });
  });
  ASSERT_TRUE(worker);
  // Waits in real time, as the passes run on the worker's thread; the limit only keeps a stuck
  // worker from hanging the test.
  auto passes_reach = [&](std::size_t n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 60s, [&] { return passes.size() >= n; });
  };
  clock_.advance(1h);
  // Moving the manual clock is followed by a notify each time, so that the waiting worker looks at
  // the time again.
  media_->notify();
  ASSERT_TRUE(passes_reach(1));
  EXPECT_EQ(passes[0].refreshed, 1u);

  // After a pass that worked the next one is a day away; a failed one an hour.
  ASSERT_TRUE(service().add_blob_fault({.method = "POST", .status = 503}));
  // The jump also covers the one-day wait after a good pass, so the worker runs and has an upload
  // for the fault to hit.
  clock_.advance(std::chrono::hours(24 * 24));  // the renewed photo is due again
  media_->notify();
  ASSERT_TRUE(passes_reach(2));
  EXPECT_FALSE(passes[1].ok());
  // An hour is enough only because the last pass failed; with the one-day wait the third pass
  // would never come. The fault was used up by the second pass, so this one succeeds.
  clock_.advance(1h);
  media_->notify();
  ASSERT_TRUE(passes_reach(3));
  EXPECT_TRUE(passes[2].ok());

  // The flag is set before the notify so that the woken worker finds it. The thread's own stop
  // token is not used here: the messenger's flag alone must end the worker.
  shared_->stop.store(true);
  media_->notify();
  EXPECT_TRUE(worker->join());
}

}  // namespace
}  // namespace orlind::testsvc
