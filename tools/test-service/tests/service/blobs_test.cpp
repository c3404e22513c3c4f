// The service's attachment storage driven by the core's attachment client and sealer: a
// resumable upload and a ranged download of a real sealed file, the refusals, the "busy"
// answers and the requests no well-behaved client sends.
#include <gtest/gtest.h>

#include "account/attachments.h"
#include "account/attachments_client.h"
#include "crypto/random.h"
#include "support/raw_client.h"
#include "support/trusted_service.h"
#include "test_support/temp_dir.h"

namespace orlind::testsvc {
namespace {

using account::attachments::AttachmentsClient;
using account::attachments::ChunkOptions;
using account::attachments::Sealer;
using Kind = account::attachments::TransferError::Kind;

class Blobs : public TrustedServiceFixture {
 protected:
  void SetUp() override {
    TrustedServiceFixture::SetUp();
    auto a = service().add_device("+15550001001");
    auto b = service().add_device("+15550001002");
    ASSERT_TRUE(a && b);
    token_ = a->device_token();
    other_ = b->device_token();
  }
  AttachmentsClient client() { return AttachmentsClient(service().https_url() + "/"); }

  // An upload of `size` sealed bytes created by the first device; its id.
  std::string created(std::uint64_t size) {
    auto c = client().create(token_, size);
    EXPECT_TRUE(c) << c.error().describe();
    return c ? c->attachment_id() : std::string();
  }

  std::string token_, other_;
  test_support::TempDir dir_{"orlind-blobs"};
};

TEST_F(Blobs, ASealedFileGoesUpInResumedChunksAndComesBackByRanges) {
  const crypto::Bytes plain = crypto::random_bytes(200000);
  write_file(dir_.file("plain"), plain);
  const crypto::SecretBytes key = account::attachments::new_key();
  auto sealer = Sealer::open(dir_.file("plain"), key.view(), plain.size());
  ASSERT_TRUE(sealer);
  const std::uint64_t size = sealer->sealed_size();
  const auto digest = sealer->digest().value();
  ASSERT_TRUE(service().set_max_chunk(100000));

  auto c = client();
  auto up = c.create(token_, size);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->max_chunk_bytes(), 100000);
  const std::string id = up->attachment_id();

  std::uint64_t offset = 0;
  auto send = [&](std::uint64_t at, std::uint64_t len) {
    auto patched = c.patch_with(token_, id, at, sealer->range(at, len).value(), ChunkOptions{});
    EXPECT_TRUE(patched) << patched.error().describe();
    return patched ? patched->offset : ~0ull;
  };
  offset = send(0, 70000);
  EXPECT_EQ(offset, 70000u);
  // A chunk whose answer was lost, sent again: the service names its real offset.
  EXPECT_EQ(send(0, 70000), 70000u);
  EXPECT_EQ(c.offset_of(token_, id).value(), 70000u);
  while (offset < size) offset = send(offset, 100000);
  EXPECT_EQ(offset, size);
  auto ready = c.finalize(token_, id, digest);
  ASSERT_TRUE(ready) << ready.error().describe();
  EXPECT_EQ(ready->sha256(), std::string(digest.begin(), digest.end()));
  EXPECT_EQ(ready->size(), static_cast<std::int64_t>(size));

  // Ranged download into a partial file, verified and opened.
  crypto::Bytes fetched;
  while (fetched.size() < size) {
    auto part = c.download_with(up->download_token(), id, fetched.size(), 65536, ChunkOptions{});
    ASSERT_TRUE(part) << part.error().describe();
    ASSERT_FALSE(part->empty());
    fetched.insert(fetched.end(), part->begin(), part->end());
  }
  EXPECT_TRUE(c.download_with(up->download_token(), id, size, 10, {})->empty());  // 416
  write_file(dir_.file("sealed"), fetched);
  EXPECT_EQ(account::attachments::file_digest(dir_.file("sealed")).value(), digest);
  ASSERT_TRUE(account::attachments::decrypt_file_aad(dir_.file("sealed"), key.view(), {},
                                                     plain.size(), dir_.file("out")));
  EXPECT_EQ(read_file(dir_.file("out")), plain);

  // Someone else cannot delete it; its owner can, once and for all.
  EXPECT_EQ(c.delete_blob(other_, id).error().status, 403u);
  EXPECT_TRUE(c.delete_blob(token_, id));
  EXPECT_TRUE(c.delete_blob(token_, id));  // 404 counts as deleted
  EXPECT_EQ(c.download_with(up->download_token(), id, 0, 10, {}).error().kind, Kind::NotFound);
}

TEST_F(Blobs, RefusalsReachTheClientAsTheirKinds) {
  auto c = client();
  EXPECT_EQ(c.create("nobody", 16).error().kind, Kind::Unauthorized);
  EXPECT_EQ(c.create(token_, 104857601).error().kind, Kind::Rejected);
  const std::string id = created(20);
  const crypto::Bytes four(4, 1), thirty(30, 1), digest(32, 9);
  EXPECT_EQ(c.patch_with(other_, id, 0, four, {}).error().kind, Kind::Rejected);    // not the owner
  EXPECT_EQ(c.patch_with(token_, id, 0, thirty, {}).error().kind, Kind::Rejected);  // past size
  EXPECT_TRUE(c.patch_with(token_, "0123456789abcdef", 0, four, {})->gone);
  // Finalize before the last byte: refused, the upload stays.
  ASSERT_EQ(c.patch_with(token_, id, 0, four, {})->offset, 4u);
  EXPECT_EQ(c.finalize(token_, id, digest).error().kind, Kind::Rejected);
  EXPECT_EQ(c.offset_of(token_, id).value(), 4u);
  // A digest that does not match drops the upload: the client starts a new one.
  ASSERT_EQ(c.patch_with(token_, id, 4, crypto::Bytes(16, 2), {})->offset, 20u);
  EXPECT_EQ(c.finalize(token_, id, digest).error().kind, Kind::Rejected);
  EXPECT_EQ(c.offset_of(token_, id).error().kind, Kind::NotFound);
  // An empty digest is not compared.
  const std::string plain_id = created(16);
  ASSERT_EQ(c.patch_with(token_, plain_id, 0, crypto::Bytes(16, 3), {})->offset, 16u);
  auto ready = c.finalize(token_, plain_id, {});
  ASSERT_TRUE(ready);
  EXPECT_EQ(c.download_with("wrong-token", plain_id, 0, 16, {}).error().kind, Kind::NotFound);
}

TEST_F(Blobs, BusyAnswersAskForARetryAndThenPass) {
  const std::string id = created(16);
  struct Case {
    BlobFault fault;
    std::uint32_t retry;
  } cases[] = {{{"", 423, 0, 0, 1}, 1}, {{"PATCH", 429, 2, 7, 1}, 7}, {{"", 503, 0, 0, 2}, 5}};
  auto c = client();
  for (const auto& k : cases) {
    ASSERT_TRUE(service().add_blob_fault(k.fault));
    // An empty chunk at the upload's offset: the plainest request that reads a body.
    for (std::uint32_t i = 0; i < k.fault.times; ++i) {
      auto r = c.patch_with(token_, id, 0, {}, {});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, Kind::Retry);
      EXPECT_EQ(r.error().retry_after_s, k.retry);
    }
    EXPECT_EQ(c.patch_with(token_, id, 0, {}, {})->offset, 0u);
  }
  // A fault for one method leaves the others alone.
  ASSERT_TRUE(service().add_blob_fault({"DELETE", 503, 0, 0, 1}));
  EXPECT_EQ(c.offset_of(token_, id).value(), 0u);
}

TEST_F(Blobs, AChangedBlobFailsItsDigestAndDoesNotOpen) {
  const crypto::Bytes plain = crypto::random_bytes(1000);
  write_file(dir_.file("plain"), plain);
  const crypto::SecretBytes key = account::attachments::new_key();
  auto sealer = Sealer::open(dir_.file("plain"), key.view(), plain.size()).value();
  auto c = client();
  auto up = c.create(token_, sealer.sealed_size()).value();
  ASSERT_TRUE(c.patch_with(token_, up.attachment_id(), 0, sealer.range(0, 2000).value(), {}));
  const auto digest = sealer.digest().value();
  ASSERT_TRUE(c.finalize(token_, up.attachment_id(), digest));
  ASSERT_TRUE(service().corrupt_blob(up.attachment_id(), 500));
  EXPECT_FALSE(service().corrupt_blob(up.attachment_id(), 5000));

  auto got = c.download_with(up.download_token(), up.attachment_id(), 0, 2000, {}).value();
  write_file(dir_.file("sealed"), got);
  EXPECT_NE(account::attachments::file_digest(dir_.file("sealed")).value(), digest);
  auto opened = account::attachments::decrypt_file_aad(dir_.file("sealed"), key.view(), {},
                                                       plain.size(), dir_.file("out"));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, account::attachments::FileErrorKind::auth);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out")));
}

TEST_F(Blobs, MalformedRequestsAreRefusedAndChangeNothing) {
  const std::string id = created(40);
  const std::string auth = "Authorization: Bearer " + token_ + "\r\n";
  auto raw = [&](const std::string& head, const std::string& body) {
    return testing::raw_http(service(), head + auth +
                                            "Content-Length: " + std::to_string(body.size()) +
                                            "\r\nConnection: close\r\n\r\n" + body);
  };
  const std::string patch = "PATCH /v1/attachments/" + id + " HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    unsigned status;
  } cases[] = {
      {"create body not protobuf", "POST /v1/attachments HTTP/1.1\r\nHost: x\r\n", "\xff\xff\xff",
       400},
      {"negative size", "POST /v1/attachments HTTP/1.1\r\nHost: x\r\n",
       std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11), 400},
      {"no offset", patch, "abcd", 400},
      {"offset not a number", patch + "Upload-Offset: 0x0\r\n", "abcd", 400},
      {"offset ahead", patch + "Upload-Offset: 8\r\n", "abcd", 409},
      {"finalize body not protobuf",
       "POST /v1/attachments/" + id + "/finalize HTTP/1.1\r\nHost: x\r\n", "\xff", 400},
      {"unknown call", "PUT /v1/attachments/" + id + " HTTP/1.1\r\nHost: x\r\n", "", 405},
      {"path escape", "GET /v1/attachments/../v1/probes HTTP/1.1\r\nHost: x\r\n", "", 404},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(raw(k.head, k.body).status, k.status) << k.name;
  }
  EXPECT_EQ(client().offset_of(token_, id).value(), 0u);

  // Ranges: a bad form is refused, an open end runs to the last byte.
  auto c = client();
  ASSERT_EQ(c.patch_with(token_, id, 0, crypto::Bytes(40, 'z'), {})->offset, 40u);
  auto ready = c.finalize(token_, id, {});
  ASSERT_TRUE(ready);
  std::string download_token;
  ASSERT_TRUE(
      service().inspect([&](const Hub& h) { download_token = h.blob(id)->download_token; }));
  const std::string get = "GET /v1/attachments/" + id + "/content HTTP/1.1\r\nHost: x\r\n" +
                          "Authorization: Bearer " + download_token + "\r\n";
  auto ranged = [&](const std::string& range) {
    return testing::raw_http(service(), get + "Range: " + range + "\r\nConnection: close\r\n\r\n");
  };
  EXPECT_EQ(ranged("bytes=5-2").status, 400u);
  EXPECT_EQ(ranged("items=0-1").status, 400u);
  EXPECT_EQ(ranged("bytes=-5").status, 400u);
  EXPECT_EQ(ranged("bytes=38-").body, "zz");
  EXPECT_EQ(ranged("bytes=38-1000").body, "zz");
  EXPECT_EQ(ranged("bytes=40-41").status, 416u);
}

}  // namespace
}  // namespace orlind::testsvc
