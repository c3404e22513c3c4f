// Two real messengers over the loopback service: Alice publishes a name, an about text and
// three photos; Bob learns of them with her next message, fetches the photos intact, and
// hears of their new blobs once Alice's refresher has renewed them before they expire.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "crypto/random.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/facade/send.h"
#include "messenger/features/own_profile.h"
#include "messenger/features/profiles/own_photos.h"
#include "messenger/features/profiles/refresher.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/records.h"
#include "store/tables.h"
#include "support/alice_and_bob.h"
#include "support/messenger_config.h"
#include "transfers/transfer_fixture.h"
#include "util/encoding.h"
#include "util/thread.h"

namespace orlind::testsvc {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace pf = messenger::profiles;
constexpr auto kLimit = 60s;

struct Peer {
  v1::DeviceCredentials creds;
  test_support::TempDir dir{"orlind-profile-e2e"};
  std::unique_ptr<messenger::Messenger> messenger;
  std::mutex mutex;
  std::condition_variable cv;
  std::uint64_t events = 0;
  std::shared_ptr<messenger::profiles::PhotoState> photos =
      std::make_shared<messenger::profiles::PhotoState>();

  messenger::Shared& shared() { return *messenger->shared(); }
  // Re-tests `pred` after each event, and at least every 200 ms, up to the limit.
  bool until(const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock lock(mutex);
      const auto seen = events;
      cv.wait_for(lock, 200ms, [&] { return events != seen; });
    }
    return true;
  }
};

class ProfileEndToEnd : public AliceAndBob<Peer, TrustedServiceFixture> {
 protected:
  void SetUp() override {
    TrustedServiceFixture::SetUp();
    start("+15550007201", "+15550007202", kLimit);
  }

  void open(Peer& p) override {
    auto config = testing::config_for(service(), p.creds, p.dir.path());
    config.server_url = service().https_url();
    auto options = testing::quick_options();
    auto m = messenger::Messenger::open(std::move(config), std::move(options));
    ASSERT_TRUE(m.has_value()) << m.error().text();
    (*m)->listen([&p](messenger::Event) {
      {
        std::lock_guard lock(p.mutex);
        ++p.events;
      }
      p.cv.notify_all();
    });
    p.messenger = std::move(*m);
  }

  std::string a() const { return alice_.creds.user_id(); }

  // Alice's name and about text, saved and published as the own-profile calls do.
  void publish_name_and_about() {
    auto& shared = alice_.shared();
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      v1::ProfileUpdate p;
      p.set_display_name("Alice");
      p.set_about(pf::clean_about("  tea,\n\n  books  "));
      p.set_updated_at_ms(shared.now_ms());
      return pf::save_and_publish(s, a(), p);
    });
    ASSERT_TRUE(done);
  }

  std::optional<v1::ProfileUpdate> bobs_copy() {
    auto db = bob_.shared().db();
    auto extra = pf::stored_extra(*db, a());
    auto row = store::contacts(*db).row(a());
    if (!extra || !row || row->profile_name != "Alice") return std::nullopt;
    return *extra;
  }
  v1::ProfileUpdate alices_own() {
    auto db = alice_.shared().db();
    return messenger::my_profile(*db).value().value();
  }
};

TEST_F(ProfileEndToEnd, ANameAnAboutAndThreePhotosReachThePeerAndStayFetchable) {
  ASSERT_NO_FATAL_FAILURE(publish_name_and_about());
  std::vector<fs::path> files;
  std::vector<pf::PhotoInput> inputs;
  for (int i = 0; i < 3; ++i) {
    crypto::Bytes jpeg = crypto::random_bytes(20'000 + 70'000 * static_cast<std::size_t>(i));
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;
    files.push_back(alice_.dir.file("photo" + std::to_string(i) + ".jpg"));
    write_file(files.back(), jpeg);
    inputs.push_back({.path = files.back().string(),
                      .width = 64,
                      .height = 48,
                      .thumbnail = std::string("\xFF\xD8\xFF") + "thumb"});
  }
  ASSERT_TRUE(pf::set_own_photos(
      alice_.shared(), *alice_.photos, [&] { alice_.messenger->wake(); }, inputs,
      std::string("\xFF\xD8\xFF") + "avatar"));

  // Bob has no chat with Alice yet; her next message tells him of her profile.
  messenger::outbound::TextMessage hello;
  hello.chat_id = bob_.creds.user_id();
  hello.text = "hi";
  auto hi = messenger::facade::send_text(*alice_.messenger, hello);
  ASSERT_TRUE(hi) << hi.error().text();
  ASSERT_TRUE(bob_.until([&] {
    auto copy = bobs_copy();
    return copy && copy->photos_size() == 3;
  }));
  const auto seen = *bobs_copy();
  EXPECT_EQ(seen.about(), "tea, books");
  for (int i = 0; i < 3; ++i) {
    auto path =
        pf::fetch_photo(bob_.shared(), *bob_.photos, a(), pf::hex(seen.photos(i).photo_id()));
    ASSERT_TRUE(path) << path.error().text();
    EXPECT_EQ(read_file(*path), read_file(files[static_cast<std::size_t>(i)])) << i;
    EXPECT_EQ(seen.photos(i).thumbnail(),
              "\xFF\xD8\xFF"
              "thumb");
  }

  // Weeks later Alice's photos have less than a week left on the service: her refresher
  // renews them at its next pass and Bob hears of the new blobs.
  {
    auto db = alice_.shared().db();
    auto mine = messenger::my_profile(*db).value().value();
    for (auto& p : *mine.mutable_photos())
      p.set_expires_at_ms(alice_.shared().now_ms() + 86'400'000);
    const std::string bytes = mine.SerializeAsString();
    ASSERT_TRUE(db->set_meta("my_profile", util::as_bytes(bytes)));
  }
  auto refresher = util::spawn("orlind-profile-photos", [&](std::stop_token stop) {
    pf::run_refresher(alice_.shared(), messenger::MessengerParts::media(*alice_.messenger),
                      alice_.photos, messenger::MessengerParts::commands(*alice_.messenger),
                      alice_.shared().clock().monotonic(), stop);
  });
  ASSERT_TRUE(refresher);
  const auto renewed = [&] {
    const auto mine = alices_own();
    for (int i = 0; i < 3; ++i)
      if (mine.photos(i).image().blob_id() == seen.photos(i).image().blob_id()) return false;
    return true;
  };
  ASSERT_TRUE(alice_.until(renewed));
  const auto mine = alices_own();
  ASSERT_TRUE(bob_.until([&] {
    auto copy = bobs_copy();
    return copy && copy->photos_size() == 3 &&
           copy->photos(2).image().blob_id() == mine.photos(2).image().blob_id();
  }));
  // The file Bob holds is still the photo; a fresh fetch from the new blob matches too.
  for (int i = 0; i < 3; ++i) {
    auto path =
        pf::fetch_photo(bob_.shared(), *bob_.photos, a(), pf::hex(seen.photos(i).photo_id()));
    ASSERT_TRUE(path);
    fs::remove(*path);
    ASSERT_TRUE(
        pf::fetch_photo(bob_.shared(), *bob_.photos, a(), pf::hex(seen.photos(i).photo_id())));
    EXPECT_EQ(read_file(*path), read_file(files[static_cast<std::size_t>(i)])) << i;
  }
  refresher->request_stop();
  EXPECT_TRUE(refresher->join());
}

}  // namespace
}  // namespace orlind::testsvc
