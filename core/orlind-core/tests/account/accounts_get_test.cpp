// The account client's token-less GET against a loopback server: it asks the current URL with
// no credential and takes the answer as a POST's is taken, refusing what does not decode.
#include <gtest/gtest.h>

#include "account/accounts_client.h"
#include "cards.pb.h"
#include "proto/codec.h"
#include "account/test_https.h"

namespace orlind::account::accounts {
namespace {

using testing::Reply;
using testing::SeenRequest;
using testing::TestHttpServer;

TEST(AccountsGet, AsksWithoutATokenAndRefusesWhatDoesNotDecode) {
  testing::trusted_pki();
  v1::InviteBlob blob;
  blob.set_blob("sealed");
  Reply reply{200, proto::encode(blob)};
  TestHttpServer s([&](const SeenRequest&) { return reply; });
  auto client = AccountsClient::create(s.url() + "/");
  v1::InviteBlob got;
  ASSERT_TRUE(client.get_into("/invites/abc", got));
  EXPECT_EQ(got.blob(), "sealed");
  const SeenRequest seen = s.requests().back();
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target, "/v1/invites/abc");
  EXPECT_FALSE(seen.headers.contains("authorization"));

  v1::Error refusal;
  refusal.set_code(v1::Error::Unauthorized);
  refusal.set_message("no");
  struct Case {
    Reply reply;
    ApiError::Kind kind;
    std::uint16_t status;
  };
  const Case cases[] = {
      {{200, std::string(kMaxAnswerBytes + 1, '\0')}, ApiError::Kind::Network, 0},
      {{200, "\x0a\x05"}, ApiError::Kind::BadResponse, 0},  // a length past the end
      {{404, "\xff\xff"}, ApiError::Kind::Server, 404},
      {{401, proto::encode(refusal)}, ApiError::Kind::Server, 401},
  };
  for (const auto& c : cases) {
    reply = c.reply;
    v1::InviteBlob out;
    auto r = client.get_into("/invites/abc", out);
    ASSERT_FALSE(r) << c.reply.status;
    EXPECT_EQ(r.error().kind, c.kind) << r.error().text();
    EXPECT_EQ(r.error().status, c.status) << r.error().text();
  }
}

}  // namespace
}  // namespace orlind::account::accounts
