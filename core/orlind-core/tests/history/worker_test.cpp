// The history worker's transfer steps against a loopback attachment service: the server's
// upload offset rules, the finalize digest, a vanished upload, and a download that waits,
// times out or finds its blob gone.
#include "messenger/features/history/worker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <thread>

#include "account/attachments.h"
#include "account/test_https.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/job.h"
#include "messenger/features/history/start.h"
#include "messenger/served_media.h"
#include "proto/codec.h"
#include "store/store_test_support.h"
#include "test_support/context.h"
#include "uploads.pb.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace orlind::messenger::history {
namespace {

using account::testing::Reply;
using account::testing::SeenRequest;
using account::testing::TestHttpServer;

constexpr std::string_view kBlob = "0123456789abcdef0123456789abcdef";

// What the fake service holds and how it is to misbehave.
struct Service {
  std::mutex mutex;
  std::string data;
  std::vector<std::uint64_t> patch_offsets;
  std::optional<std::uint64_t> lower_once;    // answer this offset to the next PATCH once
  std::optional<std::uint64_t> lower_always;  // answer this offset to every PATCH
  unsigned patch_status = 204;
  std::string patch_body;                   // of a refused PATCH
  std::optional<std::string> finalize_sha;  // none: the SHA-256 of what it holds
  unsigned download_status = 206;
  unsigned downloads = 0;
  std::condition_variable asked;

  Reply answer(const SeenRequest& r) {
    std::lock_guard lock(mutex);
    const std::string path = "/v1/attachments/" + std::string(kBlob);
    if (r.method == "PATCH" && r.target == path) {
      if (patch_status != 204) return Reply{patch_status, patch_body};
      const std::uint64_t at = std::stoull(r.headers.at("upload-offset"));
      patch_offsets.push_back(at);
      data.resize(at);
      data += r.body;
      std::uint64_t ack = data.size();
      if (lower_once) ack = *std::exchange(lower_once, std::nullopt);
      if (lower_always) ack = *lower_always;
      data.resize(ack);
      return Reply{204, {}, false, {{"Upload-Offset", std::to_string(ack)}}};
    }
    if (r.method == "POST" && r.target == path + "/finalize") {
      v1::AttachmentReady ready;
      const auto sum = crypto::sha256(util::as_bytes(data));
      ready.set_sha256(finalize_sha ? *finalize_sha : std::string(sum.begin(), sum.end()));
      return Reply{200, proto::encode(ready)};
    }
    if (r.method == "GET" && r.target == path + "/content") {
      ++downloads;
      asked.notify_all();
      if (download_status != 206) return Reply{download_status, {}};
      const std::string range = r.headers.at("range");  // bytes=a-b
      const auto dash = range.find('-');
      const std::uint64_t a = std::stoull(range.substr(6, dash - 6));
      const std::uint64_t b = std::stoull(range.substr(dash + 1));
      if (a >= data.size()) return Reply{416, {}};
      return Reply{206, data.substr(a, std::min<std::uint64_t>(b + 1, data.size()) - a)};
    }
    return Reply{400, {}};
  }
};

class HistoryWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = store::Store::open(dir.file("db"), store::testing::root_key(6));
    ASSERT_TRUE(store);
    MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = server.url();
    config.user_id = "@me";
    config.device_id = 1;
    config.device_token = "device-token";
    test_support::ContextOptions options;
    media = orlind::test::served_media(config);
    options.clock = &clock;
    options.timings = timings;
    shared = test_support::context(std::move(config), std::move(*store), std::move(options));
  }
  Job sending(const std::string& sealed) {
    Job j;
    j.id = random_hex();
    j.direction = Direction::send;
    j.stage = Stage::uploading;
    j.blob_id = std::string(kBlob);
    j.token = "download-token";
    j.key = std::vector<std::uint8_t>(32, 1);
    const auto sum = crypto::sha256(util::as_bytes(sealed));
    j.digest.assign(sum.begin(), sum.end());
    j.size = sealed.size();
    j.plain = sealed.size() - 16;
    j.expires_at_ms = clock.wall_ms() + 1000;
    std::ofstream(file(*shared, j.id, kOutSealed), std::ios::binary) << sealed;
    return j;
  }
  Job receiving(std::uint64_t size) {
    Job j;
    j.id = random_hex();
    j.direction = Direction::receive;
    j.stage = Stage::waiting;
    j.blob_id = std::string(kBlob);
    j.token = "download-token";
    j.key = std::vector<std::uint8_t>(32, 1);
    j.digest = std::vector<std::uint8_t>(32, 2);
    j.size = size;
    j.plain = size - 16;
    j.expires_at_ms = clock.wall_ms() + 60'000;
    return j;
  }
  Job current() {
    auto db = shared->db();
    return **load(*db);
  }
  // Steps until the worker asks to wait or idles; the last answer.
  Next run() {
    for (int i = 0; i < 20; ++i) {
      auto next = step(*shared, listeners);
      EXPECT_TRUE(next);
      if (!next) return Idle{};
      if (!std::holds_alternative<Again>(*next)) return *next;
    }
    ADD_FAILURE() << "the worker did not settle";
    return Idle{};
  }

  Timings timings;
  Service service;
  TestHttpServer server{[this](const SeenRequest& r) { return service.answer(r); }, true};
  util::ManualClock clock;
  store::testing::TempDir dir;
  std::shared_ptr<Shared> shared;
  // The media state a handle would give: its wake-ups reach the worker.
  std::shared_ptr<media::MediaState> media;
  // Who hears the jobs' status; nobody listens here.
  Listeners listeners;
};

TEST_F(HistoryWorker, UploadFollowsTheServersOffsetAndEndsOnAMatchingDigest) {
  const auto bytes = crypto::random_bytes(2 * kChunkBytes + 1000);
  const std::string sealed(bytes.begin(), bytes.end());
  const Job job = sending(sealed);
  ASSERT_TRUE(begin(*shared, listeners, *media, job));
  {
    std::lock_guard lock(service.mutex);
    service.lower_once = 1000;  // the service kept less than it was sent
  }
  EXPECT_TRUE(std::holds_alternative<Idle>(run()));
  const Job done = current();
  EXPECT_EQ(done.stage, Stage::done) << done.error.value_or("");
  std::lock_guard lock(service.mutex);
  EXPECT_EQ(service.patch_offsets, (std::vector<std::uint64_t>{0, 1000, 1000 + kChunkBytes}));
  EXPECT_TRUE(service.data == sealed);
  EXPECT_FALSE(std::filesystem::exists(file(*shared, job.id, kOutSealed)));
}

TEST_F(HistoryWorker, UploadSealsOnTheFlyAndKeepsNoPlainArchiveOnceSealed) {
  namespace att = account::attachments;
  const auto text = crypto::random_bytes(kChunkBytes + 70'000);
  Job job = sending("");
  std::filesystem::remove(file(*shared, job.id, kOutSealed));
  const auto plain = file(*shared, job.id, kOutPlain);
  std::ofstream(plain, std::ios::binary)
      .write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
  job.plain = text.size();
  job.size = att::sealed_size(job.plain);
  auto sealer = att::Sealer::open(plain, job.key, job.plain);
  ASSERT_TRUE(sealer);
  const auto digest = sealer->digest();
  job.digest.assign(digest->begin(), digest->end());
  const auto sealed = sealer->range(0, job.size);
  ASSERT_TRUE(sealed);

  // Only the plain archive: each chunk is sealed from it, byte for byte the sealed file.
  ASSERT_TRUE(begin(*shared, listeners, *media, job));
  EXPECT_TRUE(std::holds_alternative<Idle>(run()));
  EXPECT_EQ(current().stage, Stage::done) << current().error.value_or("");
  {
    std::lock_guard lock(service.mutex);
    EXPECT_TRUE(service.data == std::string(sealed->begin(), sealed->end()));
    service.data.clear();
  }
  EXPECT_FALSE(std::filesystem::exists(plain));

  // Both files: the plain one goes at the first step, before anything is sent.
  Job both = sending(std::string(sealed->begin(), sealed->end()));
  std::ofstream(file(*shared, both.id, kOutPlain), std::ios::binary) << "plain history";
  {
    std::lock_guard lock(service.mutex);
    service.patch_status = 503;
  }
  ASSERT_TRUE(begin(*shared, listeners, *media, both));
  ASSERT_TRUE(step(*shared, listeners));
  EXPECT_FALSE(std::filesystem::exists(file(*shared, both.id, kOutPlain)));
  EXPECT_TRUE(std::filesystem::exists(file(*shared, both.id, kOutSealed)));
}

// A service that keeps naming an offset short of the end gets a bounded number of chunks:
// at the start, or halfway through a job of several chunks.
TEST_F(HistoryWorker, AnUploadTheServiceNeverLetsEndFailsAfterBoundedRequests) {
  for (const std::uint64_t size : {std::uint64_t{100}, 3 * kChunkBytes}) {
    SCOPED_TRACE(size);
    {
      std::lock_guard lock(service.mutex);
      service.data.clear();
      service.patch_offsets.clear();
      service.lower_always = size > kChunkBytes ? kChunkBytes : 0;
    }
    const auto bytes = crypto::random_bytes(size);
    const Job job = sending(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(begin(*shared, listeners, *media, job));
    for (int i = 0; i < 100 && !current().ended(); ++i) ASSERT_TRUE(step(*shared, listeners));
    EXPECT_EQ(current().stage, Stage::failed);
    EXPECT_EQ(current().error, "other");
    std::lock_guard lock(service.mutex);
    EXPECT_EQ(service.patch_offsets.size(),
              account::attachments::max_chunk_answers(size, kChunkBytes));
  }
}

TEST_F(HistoryWorker, UploadRefusalsEndTheJobWithTheirReason) {
  v1::Error refused_token;
  refused_token.set_code(v1::Error::Unauthorized);
  struct Case {
    unsigned patch_status;
    std::string patch_body;
    std::optional<std::string> finalize_sha;
    Stage stage;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {204, "", std::nullopt, Stage::done, std::nullopt},
      {204, "", std::string(), Stage::failed, "damaged"},         // no digest confirms nothing
      {204, "", std::string(32, 'x'), Stage::failed, "damaged"},  // it holds other bytes
      {404, "", std::nullopt, Stage::failed, "expired"},
      {401, proto::encode(refused_token), std::nullopt, Stage::failed, "signed_out"},
      {401, "", std::nullopt, Stage::failed, "refused"},  // not the code of a refused token
      {403, "", std::nullopt, Stage::failed, "refused"},
  };
  for (const auto& c : cases) {
    {
      std::lock_guard lock(service.mutex);
      service.data.clear();
      service.patch_status = c.patch_status;
      service.patch_body = c.patch_body;
      service.finalize_sha = c.finalize_sha;
    }
    const Job job = sending(std::string(100, 's'));
    ASSERT_TRUE(begin(*shared, listeners, *media, job));
    EXPECT_TRUE(std::holds_alternative<Idle>(run()));
    EXPECT_EQ(current().stage, c.stage) << c.patch_status;
    EXPECT_EQ(current().error, c.reason) << c.patch_status;
    EXPECT_FALSE(std::filesystem::exists(file(*shared, job.id, kOutSealed)));
  }
}

TEST_F(HistoryWorker, DownloadWaitsForTheBlobUntilItsExpiry) {
  {
    std::lock_guard lock(service.mutex);
    service.download_status = 404;
  }
  ASSERT_TRUE(begin(*shared, listeners, *media, receiving(200)));
  // Not there yet: the job waits and polls again after four base intervals.
  EXPECT_EQ(std::get<std::chrono::milliseconds>(run()), std::chrono::milliseconds(4000));
  EXPECT_EQ(current().stage, Stage::waiting);
  clock.advance(std::chrono::milliseconds(60'001));
  EXPECT_TRUE(std::holds_alternative<Idle>(run()));
  EXPECT_EQ(current().error, "timeout");
}

TEST_F(HistoryWorker, ABlobThatGoesAwayHalfwayExpiresTheJob) {
  {
    std::lock_guard lock(service.mutex);
    service.data = std::string(kChunkBytes + 500, 'd');
  }
  const Job job = receiving(kChunkBytes + 500);
  ASSERT_TRUE(begin(*shared, listeners, *media, job));
  ASSERT_TRUE(std::holds_alternative<Again>(*step(*shared, listeners)));
  EXPECT_EQ(current().stage, Stage::downloading);
  EXPECT_EQ(current().offset, kChunkBytes);
  {
    std::lock_guard lock(service.mutex);
    service.download_status = 404;
  }
  EXPECT_TRUE(std::holds_alternative<Idle>(run()));
  EXPECT_EQ(current().error, "expired");
  EXPECT_FALSE(std::filesystem::exists(file(*shared, job.id, kInSealed)));
}

// The worker's own thread, with a base so long that every wait it asks for outlasts the test.
class HistoryWorkerThread : public HistoryWorker {
 protected:
  HistoryWorkerThread() { timings.history_base = std::chrono::hours(1); }
  bool downloads_reach(unsigned n, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::unique_lock lock(service.mutex);
    return service.asked.wait_for(lock, bound, [&] { return service.downloads >= n; });
  }
};

TEST_F(HistoryWorkerThread, WakeUpsEndAWaitOnlyForAnotherJob) {
  {
    std::lock_guard lock(service.mutex);
    service.download_status = 404;
  }
  std::jthread worker(
      [this](std::stop_token stop) { history::run(*shared, listeners, *media, stop); });
  ASSERT_TRUE(begin(*shared, listeners, *media, receiving(200)));
  ASSERT_TRUE(downloads_reach(1));
  // Wake-ups of the attachment workers leave the two-hour poll wait as it is.
  // (A worker that took them for its own would ask again at once; the wait is hours long,
  // so no second request can come in this window from a worker that keeps it.)
  for (int i = 0; i < 3; ++i) media->notify();
  EXPECT_FALSE(downloads_reach(2, std::chrono::milliseconds(600)));
  // A new job is taken up at once.
  ASSERT_TRUE(begin(*shared, listeners, *media, receiving(200)));
  ASSERT_TRUE(downloads_reach(2));
  worker.request_stop();
  worker.join();
  std::lock_guard lock(service.mutex);
  EXPECT_EQ(service.downloads, 2u);
}

TEST(HistoryWorkerBackOff, FailedUnitsInARowWaitTwiceAsLongUpToThirtySeconds) {
  using std::chrono::milliseconds;
  const milliseconds base(1000);
  const std::vector<std::pair<unsigned, milliseconds>> cases = {
      {1, milliseconds(2000)},  {2, milliseconds(4000)},    {3, milliseconds(8000)},
      {4, milliseconds(16000)}, {5, milliseconds(30000)},   {6, milliseconds(30000)},
      {7, milliseconds(30000)}, {1000, milliseconds(30000)}};
  for (const auto& [errors, wait] : cases) EXPECT_EQ(error_delay(base, errors), wait) << errors;
  // A shorter base (the tests' timings) keeps the doubling.
  EXPECT_EQ(error_delay(milliseconds(10), 5), milliseconds(320));
}

}  // namespace
}  // namespace orlind::messenger::history
