// The attachment-storage client against a loopback server of the test: the requests it
// sends, the answers it takes, and how it classifies refusals and hostile answers.
#include "account/attachments_client.h"

#include <gtest/gtest.h>

#include "proto/codec.h"
#include "account/test_https.h"

namespace orlind::account::attachments {
namespace {

using testing::refused_port;
using testing::Reply;
using testing::SeenRequest;
using testing::TestHttpServer;
using Kind = TransferError::Kind;

// The body carries the refusal's code, because the client classifies by that record as well as by
// the status. Cases that pass an empty body instead get the same status with no code.
Reply error_reply(unsigned status, v1::Error::Code code, std::uint32_t retry = 0) {
  v1::Error e;
  e.set_code(code);
  e.set_message("no");
  e.set_retry_after_s(retry);
  return {status, proto::encode(e)};
}

// The offset is text rather than a number, so a case can also send values that do not parse, such
// as "-1" or "12abc".
Reply with_offset(unsigned status, std::string offset) {
  Reply r{status, ""};
  r.headers.emplace_back("Upload-Offset", std::move(offset));
  return r;
}

// SetUp runs before each TEST_F body, so trusted_pki() is called before that test starts its
// server or client. The tests for classification and ids connect to nothing and do without it.
struct Client : ::testing::Test {
  void SetUp() override { testing::trusted_pki(); }
};

TEST(Classification, StatusesAndRecordsMapToTheirKinds) {
  v1::Error limited;
  limited.set_code(v1::Error::RateLimited);
  limited.set_retry_after_s(7);
  v1::Error limited_now = limited;
  limited_now.set_retry_after_s(0);
  v1::Error refused_token;
  refused_token.set_code(v1::Error::Unauthorized);
  v1::Error unknown_code;
  unknown_code.set_message("odd");
  // Joined protobuf encodings parse as one merged message, so this record keeps its message and
  // gains a code number that the enum does not list.
  const std::string unknown = proto::encode(unknown_code) + std::string("\x08\x63", 2);  // code 99
  struct Case {
    unsigned status;
    std::string body;
    Kind kind;
    std::uint32_t retry;
  } cases[] = {
      {429, proto::encode(limited), Kind::Retry, 7},
      {400, proto::encode(limited_now), Kind::Retry, 1},  // a rate limit waits at least 1 s
      {401, proto::encode(refused_token), Kind::Unauthorized, 0},
      {401, "", Kind::Rejected, 0},  // a 401 without the code of a refused token
      {404, "", Kind::NotFound, 0},
      {423, "", Kind::Retry, 1},
      {413, "\xff\xff garbage", Kind::Rejected, 0},
      {500, "", Kind::Retry, 5},
      {503, proto::encode(unknown_code), Kind::Retry, 5},
      {418, unknown, Kind::Rejected, 0},
  };
  // A rate-limit code decides over the status, so even a 400 becomes Retry, with the record's 7 s
  // kept and 0 raised to 1. Without that code the status sets the wait: 1 s for 423, 5 s for 500
  // and for 503, whose record has no code.
  for (const auto& c : cases) {
    const TransferError e = AttachmentsClient::error(c.status, c.body);
    EXPECT_EQ(e.kind, c.kind) << c.status;
    EXPECT_EQ(e.retry_after_s, c.retry) << c.status;
  }
  // An unlisted code reads as Unspecified, so callers that switch on the code never meet the raw
  // number.
  EXPECT_EQ(AttachmentsClient::error(418, unknown).record.code(), v1::Error::Unspecified);
}

TEST(Ids, OnlyPlainIdsReachARequestPath) {
  EXPECT_TRUE(plain_id("abcXYZ019"));
  EXPECT_TRUE(plain_id(std::string(64, 'a')));
  // An id becomes part of a request path, so characters that could add a segment, a query or an
  // escape are refused, as are an empty id and one of 65 characters, one over the limit. The id
  // with a zero byte needs its explicit length, or the literal would end after "a".
  for (std::string bad :
       {std::string(), std::string(65, 'a'), std::string("../x"), std::string("a/b"),
        std::string("a?b"), std::string("a%2f"), std::string("a\0b", 3), std::string("\xc3\xa9")}) {
    EXPECT_FALSE(plain_id(bad)) << bad;
  }
}

TEST_F(Client, AnUploadGoesCreateChunksAndFinalizeWithTheRightRequests) {
  // The server acts as if 5 bytes had already arrived, and adds the size of a chunk to that.
  // Whatever is not a create, HEAD or PATCH falls through to the finalize answer.
  TestHttpServer server([](const SeenRequest& r) -> Reply {
    if (r.method == "POST" && r.target == "/v1/attachments") {
      v1::UploadCreated c;
      c.set_attachment_id("up1");
      c.set_download_token("dl");
      c.set_max_chunk_bytes(1 << 20);
      return {201, proto::encode(c)};
    }
    if (r.method == "HEAD") return with_offset(200, "5");
    if (r.method == "PATCH") return with_offset(204, std::to_string(5 + r.body.size()));
    v1::AttachmentReady ready;
    ready.set_attachment_id("up1");
    ready.set_sha256(std::string(32, 'd'));
    return {200, proto::encode(ready)};
  });
  // The extra slashes must be dropped from the base URL, since the targets checked below start
  // with a single "/v1".
  AttachmentsClient client(server.url() + "//");
  auto created = client.create("tok", 21);
  ASSERT_TRUE(created) << created.error().describe();
  EXPECT_EQ(created->attachment_id(), "up1");
  EXPECT_EQ(client.offset_of("tok", "up1").value(), 5u);
  const crypto::Bytes chunk(16, 7);
  // The chunk starts at the offset the HEAD reported, and its 16 bytes complete the declared size:
  // 5 + 16 = 21.
  auto patched = client.patch_with("tok", "up1", 5, chunk, {});
  ASSERT_TRUE(patched);
  EXPECT_FALSE(patched->gone);
  EXPECT_EQ(patched->offset, 21u);
  const crypto::Bytes digest(32, 'd');
  auto ready = client.finalize("tok", "up1", digest);
  ASSERT_TRUE(ready);

  const auto seen = server.requests();
  // This has to be an ASSERT: the checks below index seen[0] to seen[3] and would read past the
  // end if a request were absent.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].headers.at("authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].headers.at("content-type"), "application/x-protobuf");
  EXPECT_EQ(proto::decode<v1::CreateUploadRequest>(seen[0].body)->size(), 21);
  EXPECT_EQ(seen[1].method, "HEAD");
  EXPECT_EQ(seen[1].target, "/v1/attachments/up1");
  EXPECT_EQ(seen[2].target, "/v1/attachments/up1");
  EXPECT_EQ(seen[2].headers.at("upload-offset"), "5");
  EXPECT_EQ(seen[2].headers.at("content-type"), "application/offset+octet-stream");
  // The chunk travels as raw bytes, while create and finalize send protobuf bodies.
  EXPECT_EQ(seen[2].body, std::string(16, '\x07'));
  EXPECT_EQ(seen[3].target, "/v1/attachments/up1/finalize");
  EXPECT_EQ(proto::decode<v1::FinalizeUploadRequest>(seen[3].body)->sha256(), std::string(32, 'd'));
}

// An Upload-Offset that parses makes the answer a success even with status 400 or 409, because it
// tells the caller where to resume. A 404 is also a success, with gone set. The kind is read only
// for failing rows, so Network in the others is a filler. The value 18446744073709551616 is 2^64,
// one more than the offset type can hold.
TEST_F(Client, ChunkAnswersGiveTheServiceOffsetGoneOrAnError) {
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    bool gone;
    std::uint64_t offset;
    Kind kind;
  } cases[] = {
      {"200 with offset", with_offset(200, "40"), true, false, 40, Kind::Network},
      {"409 resynchronises", with_offset(409, "3"), true, false, 3, Kind::Network},
      {"400 with offset", with_offset(400, "0"), true, false, 0, Kind::Network},
      {"404 is gone", {404, ""}, true, true, 0, Kind::Network},
      {"204 without offset", {204, ""}, false, false, 0, Kind::Network},
      {"negative offset", with_offset(204, "-1"), false, false, 0, Kind::Network},
      {"offset with junk", with_offset(204, "12abc"), false, false, 0, Kind::Network},
      {"offset past 64 bits", with_offset(204, "18446744073709551616"), false, false, 0,
       Kind::Network},
      {"409 without offset", {409, ""}, false, false, 0, Kind::Rejected},
      {"401 refusing the token", error_reply(401, v1::Error::Unauthorized), false, false, 0,
       Kind::Unauthorized},
      {"401 of another code", {401, ""}, false, false, 0, Kind::Rejected},
      {"rate limited", error_reply(429, v1::Error::RateLimited, 9), false, false, 0, Kind::Retry},
  };
  for (auto& c : cases) {
    // The handler refers to the current row, so each case gets its own server, which ends with the
    // iteration.
    TestHttpServer server([&](const SeenRequest&) { return c.reply; });
    AttachmentsClient client(server.url());
    auto r = client.patch_with("tok", "up1", 0, crypto::Bytes(4, 1), {});
    ASSERT_EQ(r.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(r->gone, c.gone) << c.name;
      EXPECT_EQ(r->offset, c.offset) << c.name;
    } else {
      EXPECT_EQ(r.error().kind, c.kind) << c.name;
    }
  }
}

TEST_F(Client, DownloadsYieldExactlyTheAskedRangeWhateverTheServerSends) {
  const std::string blob = "0123456789abcdefghij";
  // The handler reads mode by reference, so get() must set it before it sends the request.
  std::string mode;
  TestHttpServer server([&](const SeenRequest&) -> Reply {
    if (mode == "whole") return {200, blob};                       // ignores Range
    // These 510 bytes stay under the reading limit of 10 + 1024, so the client cuts them to 10 and
    // succeeds; the 100000 of "flood" exceed it and fail.
    if (mode == "long") return {206, std::string(10 + 500, 'x')};  // more than asked
    if (mode == "flood") return {206, std::string(100000, 'x')};   // far more than asked
    if (mode == "past") return {416, ""};
    if (mode == "refused") return error_reply(401, v1::Error::Unauthorized);
    return {206, blob.substr(5, 10)};
  });
  AttachmentsClient client(server.url());
  auto get = [&](std::string m, std::uint64_t offset = 5, std::uint64_t length = 10) {
    mode = std::move(m);
    return client.download_with("dtok", "blob9", offset, length, {});
  };
  auto ranged = get("ranged");
  ASSERT_TRUE(ranged);
  EXPECT_EQ(std::string(ranged->begin(), ranged->end()), blob.substr(5, 10));
  const auto seen = server.requests();
  EXPECT_EQ(seen.back().target, "/v1/attachments/blob9/content");
  // The end of an HTTP byte range is inclusive: 10 bytes from offset 5 end at 5 + 10 - 1 = 14.
  EXPECT_EQ(seen.back().headers.at("range"), "bytes=5-14");
  EXPECT_EQ(seen.back().headers.at("authorization"), "Bearer dtok");

  auto whole = get("whole");
  // A 200 brings the blob from its start, so the client has to skip the first 5 bytes itself.
  EXPECT_EQ(std::string(whole->begin(), whole->end()), blob.substr(5, 10));
  EXPECT_TRUE(get("whole", 30)->empty());  // a range past the end of the whole blob
  EXPECT_EQ(get("long")->size(), 10u);
  EXPECT_EQ(get("flood").error().kind, Kind::Network);  // not read past length + 1 KiB
  // A 416 gives the same empty result as a range past the end of a whole blob, so a caller sees
  // the end in one way.
  EXPECT_TRUE(get("past")->empty());
  // The sender's token refused, even with the device-token code, refuses the download only.
  EXPECT_EQ(get("refused").error().kind, Kind::Rejected);
  EXPECT_EQ(client.download_with("dtok", "../etc", 0, 1, {}).error().kind, Kind::Rejected);
  // Seven calls of get() reached the server: ranged, whole twice, long, flood, past and refused.
  EXPECT_EQ(server.requests().size(), 7u);  // the bad id never went out
}

TEST_F(Client, HostileCreateAnswersAndDeletionStatuses) {
  std::string created_id = "ok1";
  unsigned delete_status = 204;
  TestHttpServer server([&](const SeenRequest& r) -> Reply {
    if (r.method == "DELETE") return {delete_status, ""};
    // "<garbage>" is a marker for the handler and is never sent as an id; it selects a body that
    // does not decode.
    if (created_id == "<garbage>") return {200, "\xff\xff\xff"};
    v1::UploadCreated c;
    c.set_attachment_id(created_id);
    return {200, proto::encode(c)};
  });
  AttachmentsClient client(server.url());
  EXPECT_TRUE(client.create("tok", 0));
  // The id from a create answer goes into later request paths, so one that is not plain fails the
  // create like an undecodable body does.
  for (std::string bad : {"<garbage>", "../../admin", ""}) {
    created_id = bad;
    auto r = client.create("tok", 16);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, Kind::Network) << bad;
  }
  // A 404 counts as deleted, so a deletion can be repeated after its first answer was lost.
  for (unsigned s : {200u, 204u, 404u}) {
    delete_status = s;
    EXPECT_TRUE(client.delete_blob("tok", "blob1")) << s;
  }
  delete_status = 500;
  auto failed = client.delete_blob("tok", "blob1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, DeleteError::Kind::Status);
  EXPECT_EQ(failed.error().status, 500u);
  EXPECT_EQ(server.requests().back().target, "/v1/attachments/blob1");

  // Nothing listens here, so no status exists. Deletion has its own error type and calls this
  // Transport, while create reports Network.
  AttachmentsClient nobody("https://127.0.0.1:" + std::to_string(refused_port()));
  EXPECT_EQ(nobody.delete_blob("tok", "blob1").error().kind, DeleteError::Kind::Transport);
  EXPECT_EQ(nobody.create("tok", 16).error().kind, Kind::Network);
}

}  // namespace
}  // namespace orlind::account::attachments
