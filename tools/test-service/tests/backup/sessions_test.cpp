// The service's side of an archive upload, driven by the core's backup client and by plain
// requests: a chunk the service loses mid-run is sent again from the service's offset and the
// generation comes back byte for byte; chunks at a wrong offset, into another account's
// session, past the announced size, a wrong digest and a session past its window are refused
// with their own errors; and nothing of an unfinished session is ever listed or served.
#include <gtest/gtest.h>

#include <fstream>

#include "account/attachments.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "errors.pb.h"
#include "fixture.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/client.h"
#include "messenger/features/backup/transfer.h"
#include "messenger/records/backup/root_key.h"
#include "support/messenger_config.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

namespace bk = messenger::backup;
namespace bc = messenger::backup_client;

// A chunk answer: its status and the offset it names (none without the header).
struct Patched {
  unsigned status = 0;
  std::optional<std::uint64_t> offset;
  std::string message;  // the service's error message, for a refusal
};

class BackupSessions : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto mine = service().add_device("+15550008301", "laptop");
    auto theirs = service().add_device("+15550008302", "phone");
    ASSERT_TRUE(mine && theirs);
    me = *mine;
    other = *theirs;
    ASSERT_TRUE(service().set_backup_max_chunk(0));
    client_.emplace(service().http_url());
  }
  const bc::Client& client() const { return *client_; }

  bc::Request request(std::string method, std::string suffix, const std::string& token,
                      std::string body = {}) const {
    return bc::Request{.method = std::move(method),
                       .suffix = std::move(suffix),
                       .token = token,
                       .body = std::move(body),
                       .content_type = "application/x-protobuf"};
  }
  static std::string message_of(net::dial::HttpResponse& answer) {
    v1::Error e;
    auto body = bc::Client::body(answer, 65'536);
    return body && e.ParseFromString(*body) ? e.message() : std::string();
  }
  // A new session for `size` sealed bytes under the device's token.
  v1::BackupUploadCreated create(std::uint64_t size) {
    v1::BackupUploadStart start;
    start.set_size(static_cast<std::int64_t>(size));
    start.set_key_id(std::string(8, 'k'));
    start.set_delete_hash(std::string(32, 'h'));
    auto answer =
        client().send(request("POST", "/upload", me.device_token(), start.SerializeAsString()));
    v1::BackupUploadCreated created;
    EXPECT_TRUE(answer && answer->status() == 200);
    if (!answer) return created;
    auto body = bc::Client::body(*answer, 65'536);
    EXPECT_TRUE(body && created.ParseFromString(*body));
    return created;
  }
  Patched patch(const std::string& id, std::uint64_t offset, std::string body,
                const std::string* token = nullptr) {
    auto r = request("PATCH", "/upload/" + id, token ? *token : me.device_token(), std::move(body));
    r.content_type = "application/offset+octet-stream";
    r.headers = {{"Upload-Offset", std::to_string(offset)}};
    auto answer = client().send(std::move(r));
    EXPECT_TRUE(answer);
    if (!answer) return {};
    Patched out{answer->status(), {}, {}};
    if (auto h = answer->header("Upload-Offset")) out.offset = bk::upload_offset(*h);
    if (out.status >= 400) out.message = message_of(*answer);
    return out;
  }
  // The finalize answer's status and, for a refusal, the service's message.
  std::pair<unsigned, std::string> finalize(const std::string& id, const std::string& digest) {
    v1::BackupUploadFinish finish;
    finish.set_sha256(digest);
    auto answer = client().send(request("POST", "/upload/" + id + "/finalize", me.device_token(),
                                        finish.SerializeAsString()));
    EXPECT_TRUE(answer);
    if (!answer) return {};
    return {answer->status(), answer->status() >= 400 ? message_of(*answer) : std::string()};
  }
  static std::string digest_of(std::string_view bytes) {
    const auto d = crypto::sha256(crypto::bytes_of(bytes));
    return std::string(d.begin(), d.end());
  }
  // What the service lists and serves of the account.
  std::size_t listed() {
    auto info = client().info(me.device_token());
    EXPECT_TRUE(info);
    return info ? static_cast<std::size_t>(info->generations_size()) : 0;
  }
  unsigned blob_status(std::int64_t generation) {
    auto answer = client().send(
        request("GET", "/blob?generation=" + std::to_string(generation), me.device_token()));
    EXPECT_TRUE(answer);
    return answer ? answer->status() : 0;
  }
  std::size_t open_sessions() {
    std::size_t n = 0;
    EXPECT_TRUE(service().inspect([&](const Hub& h) { n = h.open_backup_uploads(); }));
    return n;
  }

  test_support::TempDir dir;
  v1::DeviceCredentials me, other;
  std::optional<bc::Client> client_;
};

// The service acknowledges the third chunk and loses it; the fourth is answered with the
// offset it really holds, the client goes back there, and what is stored opens to the very
// bytes that were packed.
TEST_F(BackupSessions, AChunkLostMidRunIsSentAgainAndTheGenerationComesBackWhole) {
  const std::uint64_t packed_size = 5 * bk::kSegment;
  const crypto::Bytes plain = crypto::random_bytes(packed_size);
  const auto file = dir.file("p.packed");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(plain.data()),
             static_cast<std::streamsize>(plain.size()));
  auto config = testing::config_for(service(), me, dir.path());
  config.server_url = service().http_url();  // the backup calls go there
  auto store = store::Store::open(dir.file("me.db"), std::vector<std::uint8_t>(32, 4));
  ASSERT_TRUE(store);
  auto context = test_support::context(std::move(config), std::move(*store));
  messenger::Shared& shared = *context;
  const auto key = bk::RootKey::generate(me.user_id());

  ASSERT_TRUE(service().lose_backup_chunk(2));
  auto g = bk::upload(shared, key, file, packed_size, {});
  ASSERT_TRUE(g) << g.error().text();
  constexpr std::uint64_t c = bk::kMinChunk;
  std::vector<std::uint64_t> offsets;
  ASSERT_TRUE(service().inspect([&](const Hub& h) { offsets = h.backup_chunk_offsets(); }));
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, c, 2 * c, 3 * c, 2 * c, 3 * c, 4 * c, 5 * c}));

  auto sealed = bk::download(shared, *g, std::chrono::milliseconds(1));
  ASSERT_TRUE(sealed) << sealed.error().text();
  ASSERT_EQ(sealed->size(), bk::sealed_estimate(packed_size));
  const std::string_view text(reinterpret_cast<const char*>(sealed->data()), sealed->size());
  const auto body = dir.file("sealed.body");
  std::ofstream(body, std::ios::binary) << text.substr(bk::kHeaderSize);
  const auto file_key = key.archive_key(3, crypto::bytes_of(text.substr(13, 16)));
  const auto opened = dir.file("opened");
  ASSERT_TRUE(account::attachments::decrypt_file_aad(
      body, file_key.view(),
      bk::aad(me.user_id(), key.id, static_cast<std::uint64_t>(g->generation())), packed_size,
      opened));
  std::ifstream in(opened, std::ios::binary);
  const crypto::Bytes back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(back == plain);
  EXPECT_EQ(open_sessions(), 0u);
}

TEST_F(BackupSessions, RefusalsKeepTheSessionAsItWasAndNothingHalfWrittenIsServed) {
  const std::string bytes = std::string(60, 'a') + std::string(40, 'b');
  const auto created = create(bytes.size());
  const std::string id = created.upload_id();
  ASSERT_FALSE(id.empty());
  const std::int64_t generation = created.generation();

  const auto at40 = patch(id, 0, bytes.substr(0, 40));
  EXPECT_EQ(at40.status, 204u);
  EXPECT_EQ(at40.offset, 40u);

  const std::string other_token = other.device_token();
  const struct {
    const char* name;
    std::string id;
    std::uint64_t offset;
    std::string body;
    const std::string* token;
    unsigned status;
    std::optional<std::uint64_t> named;
    std::string message;
  } refused[] = {
      {"behind the service", id, 10, bytes.substr(10, 30), nullptr, 409, 40, "offset"},
      {"ahead of the service", id, 80, bytes.substr(80), nullptr, 409, 40, "offset"},
      {"another account's token",
       id,
       40,
       bytes.substr(40),
       &other_token,
       404,
       {},
       "no such upload"},
      {"a session id never given",
       "0123456789abcdef0123456789abcdef",
       40,
       bytes.substr(40),
       nullptr,
       404,
       {},
       "no such upload"},
      {"a byte past the announced size",
       id,
       40,
       bytes.substr(40) + "x",
       nullptr,
       400,
       {},
       "past the announced size"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    const auto got = patch(r.id, r.offset, r.body, r.token);
    EXPECT_EQ(got.status, r.status);
    EXPECT_EQ(got.offset, r.named);
    EXPECT_EQ(got.message, r.message);
    // The session still holds its 40 bytes: an empty chunk there names them.
    EXPECT_EQ(patch(id, 40, {}).offset, 40u);
  }

  // Finalising early is refused and keeps the session; nothing is listed or served.
  EXPECT_EQ(finalize(id, digest_of(bytes)), std::pair(409u, std::string("upload incomplete")));
  EXPECT_EQ(listed(), 0u);
  EXPECT_EQ(blob_status(generation), 404u);

  EXPECT_EQ(patch(id, 40, bytes.substr(40)).offset, 100u);
  // A wrong digest stores nothing either; the digest of the bytes held does.
  EXPECT_EQ(finalize(id, digest_of("something else")),
            std::pair(400u, std::string("digest mismatch")));
  EXPECT_EQ(listed(), 0u);
  EXPECT_EQ(blob_status(generation), 404u);
  EXPECT_EQ(finalize(id, digest_of(bytes)).first, 200u);
  EXPECT_EQ(listed(), 1u);
  EXPECT_EQ(blob_status(generation), 200u);
  EXPECT_EQ(open_sessions(), 0u);
}

TEST_F(BackupSessions, AnAbandonedSessionExpiresAndAResetDropsTheOpenOnes) {
  const std::string bytes(64, 'z');
  const std::string id = create(bytes.size()).upload_id();
  ASSERT_EQ(patch(id, 0, bytes.substr(0, 10)).offset, 10u);
  // A minute before its window ends the session is still there.
  ASSERT_TRUE(service().shift_clock(std::chrono::milliseconds(kBackupUploadWindowMs - 60'000)));
  EXPECT_EQ(patch(id, 10, bytes.substr(10, 10)).offset, 20u);
  ASSERT_TRUE(service().shift_clock(std::chrono::minutes(1)));
  // Any backup request sweeps it away; its chunks and its finalize are then unknown.
  EXPECT_EQ(listed(), 0u);
  EXPECT_EQ(open_sessions(), 0u);
  const auto late = patch(id, 20, bytes.substr(20));
  EXPECT_EQ(late.status, 404u);
  EXPECT_EQ(late.message, "no such upload");
  EXPECT_EQ(finalize(id, digest_of(bytes)).first, 404u);

  // A reset of the account's backup ends the sessions it had open, even a complete one.
  const std::string full = create(bytes.size()).upload_id();
  ASSERT_EQ(patch(full, 0, bytes).offset, 64u);
  auto reset = client().send(request("DELETE", "", me.device_token()));
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->status(), 204u);
  EXPECT_EQ(finalize(full, digest_of(bytes)).first, 404u);
  EXPECT_EQ(listed(), 0u);

  // Another account's open session is not touched by this account's reset.
  v1::BackupUploadStart start;
  start.set_size(64);
  start.set_key_id(std::string(8, 'o'));
  auto theirs =
      client().send(request("POST", "/upload", other.device_token(), start.SerializeAsString()));
  ASSERT_TRUE(theirs && theirs->status() == 200);
  ASSERT_TRUE(client().send(request("DELETE", "", me.device_token())));
  EXPECT_EQ(open_sessions(), 1u);
}

}  // namespace
}  // namespace orlind::testsvc
