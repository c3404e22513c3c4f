// The profile photo refresher that the call interface's open starts: on the messenger's
// clock (a manual one here) it renews an own photo whose blob has less than a week left,
// and the interface's close joins it. The service runs in this process.

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "api/bodies.h"
#include "api/messenger_open.h"
#include "crypto/random.h"
#include "messenger/base/shared.h"
#include "messenger/features/own_profile.h"
#include "messenger/records/profile_stub.h"
#include "support/messenger_config.h"
#include "support/messenger_object.h"
#include "support/trusted_service.h"
#include "test_support/temp_dir.h"
#include "util/clock.h"

namespace orlind::ffi {
namespace {

using namespace std::chrono_literals;
constexpr auto kLimit = 60s;
constexpr auto kWeeksLater = std::chrono::hours(24 * 24);

// Threads of this process whose OS name is `name`.
int threads_named(const std::string& name) {
  int n = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  while (const dirent* t = ::readdir(tasks)) {
    if (t->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + t->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  ::closedir(tasks);
  return n;
}

class RefresherAtOpen : public testsvc::TrustedServiceFixture {
 protected:
  void SetUp() override {
    TrustedServiceFixture::SetUp();
    auto me = service().add_device("+15550007301");
    ASSERT_TRUE(me);
    MessengerConfig config{.data_dir = dir_.file("me").string(),
                           .server_url = service().https_url(),
                           .user_id = me->user_id(),
                           .device_id = me->device_id(),
                           .device_token = me->device_token(),
                           .store_key = wire::Bytes(32, 9)};
    auto options = testsvc::testing::quick_options();
    options.clock = &clock_;
    options.timings.close_worker_wait = kLimit;
    auto opened = api::open_messenger(config, std::move(options));
    ASSERT_TRUE(opened) << opened.error().message;
    handle_ = std::move(opened->object);
    handle_->core->listen([this](messenger::Event) {
      {
        std::lock_guard lock(mutex_);
        ++events_;
      }
      cv_.notify_all();
    });
  }
  void TearDown() override {
    handle_.reset();
    TrustedServiceFixture::TearDown();
  }

  v1::ProfileUpdate mine() {
    auto db = handle_->shared->db();
    return messenger::my_profile(*db).value().value_or(v1::ProfileUpdate{});
  }
  // Re-tests `pred` after each event of the messenger, up to the limit.
  bool until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    std::unique_lock lock(mutex_);
    while (true) {
      const auto seen = events_;
      lock.unlock();
      if (pred()) return true;
      lock.lock();
      if (!cv_.wait_until(lock, deadline, [&] { return events_ != seen; })) return false;
    }
  }

  // At the real time, so that the service's expiry times and the messenger's agree.
  util::ManualClock clock_{util::now_ms()};
  test_support::TempDir dir_{"orlind-ffi-refresher"};
  std::shared_ptr<objects::Messenger> handle_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t events_ = 0;
};

TEST_F(RefresherAtOpen, AnOwnPhotoNearItsExpiryIsRenewedAndCloseJoinsTheWorker) {
  auto named = test::call_on<fn::Messenger_set_my_profile>(handle_);
  named.a1 = Profile{.name = "Ann"};
  ASSERT_TRUE(fn::body(named));
  crypto::Bytes jpeg = crypto::random_bytes(3000);
  jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
  const auto file = dir_.file("photo.jpg");
  testsvc::write_file(file, jpeg);
  auto photos = test::call_on<fn::Messenger_set_my_profile_photos>(handle_);
  photos.a1 = {ProfilePhotoInput{.path = file.string(), .width = 30, .height = 20}};
  photos.a2 = wire::Bytes{0xFF, 0xD8, 0xFF, 'a', 'v'};
  auto set = fn::body(photos);
  ASSERT_TRUE(set) << set.error().message;
  const auto first = mine();
  ASSERT_EQ(first.photos_size(), 1);
  const std::string old_blob = first.photos(0).image().blob_id();

  // Weeks later, past the worker's first delay, the blob has less than a week left.
  ASSERT_TRUE(service().shift_clock(kWeeksLater));
  clock_.advance(kWeeksLater);
  messenger::MessengerParts::media(handle_->handle()).notify();
  ASSERT_TRUE(until([&] {
    const auto now = mine();
    return now.photos_size() == 1 && now.photos(0).image().blob_id() != old_blob;
  })) << "the refresher renewed the photo";
  const auto renewed = mine().photos(0);
  EXPECT_EQ(renewed.photo_id(), first.photos(0).photo_id());
  EXPECT_GT(renewed.expires_at_ms(), clock_.wall_ms() + 29LL * 86'400'000);
  EXPECT_GT(mine().updated_at_ms(), first.updated_at_ms());
  EXPECT_TRUE(service().wait_until(
      [&](const testsvc::Hub& hub) {
        const auto* b = hub.blob(renewed.image().blob_id());
        return b != nullptr && b->finalized;
      },
      kLimit));

  ASSERT_GE(threads_named("orlind-profile-"), 1);
  auto close = test::call_on<fn::Messenger_close>(handle_);
  ASSERT_TRUE(fn::body(close));
  EXPECT_EQ(threads_named("orlind-profile-"), 0) << "close joined the refresher";
}

}  // namespace
}  // namespace orlind::ffi
