// Sealed invite cards kept by the service: posted, replaced and deleted only by the account
// that made them, fetched by anyone holding the id.
#include <gtest/gtest.h>

#include <string>

#include "cards.pb.h"
#include "errors.pb.h"
#include "fixture.h"
#include "support/raw_client.h"
#include "uploads.pb.h"

namespace orlind::testsvc {
namespace {

class Invites : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto a = service().add_device("+15550004444", "phone");
    auto b = service().add_device("+15550005555", "phone");
    ASSERT_TRUE(a && b);
    owner = *a;
    other = *b;
  }

  testing::HttpResult call(const std::string& method, const std::string& path,
                           const std::string& body, const std::string& token) {
    std::string req = method + " " + path + " HTTP/1.1\r\nHost: x\r\n";
    if (!token.empty()) req += "Authorization: Bearer " + token + "\r\n";
    req += "Content-Type: application/x-protobuf\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
    return testing::raw_http(service(), req);
  }

  std::string create(const std::string& blob) {
    v1::CreateInviteRequest req;
    req.set_blob(blob);
    auto res = call("POST", "/v1/invites", req.SerializeAsString(), owner.device_token());
    EXPECT_EQ(res.status, 200u);
    v1::CreateInviteResponse out;
    EXPECT_TRUE(out.ParseFromString(res.body));
    return out.invite_id();
  }

  std::string fetch(const std::string& id, unsigned expect = 200) {
    auto res = call("GET", "/v1/invites/" + id, "", "");
    EXPECT_EQ(res.status, expect) << id;
    v1::InviteBlob out;
    out.ParseFromString(res.body);
    return out.blob();
  }

  v1::DeviceCredentials owner, other;
};

TEST_F(Invites, OwnerPostsReplacesAndDeletesAndAnyoneFetches) {
  const std::string id = create("card-1");
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(fetch(id), "card-1");

  v1::UpdateInviteRequest up;
  up.set_invite_id(id);
  up.set_blob("card-2");
  // Another account may not touch the card.
  EXPECT_EQ(call("POST", "/v1/invites/update", up.SerializeAsString(), other.device_token()).status, 404u);
  EXPECT_EQ(fetch(id), "card-1");
  EXPECT_EQ(call("POST", "/v1/invites/update", up.SerializeAsString(), owner.device_token()).status, 200u);
  EXPECT_EQ(fetch(id), "card-2");

  v1::DeleteInviteRequest del;
  del.set_invite_id(id);
  EXPECT_EQ(call("POST", "/v1/invites/delete", del.SerializeAsString(), other.device_token()).status, 404u);
  EXPECT_EQ(call("POST", "/v1/invites/delete", del.SerializeAsString(), owner.device_token()).status, 200u);
  fetch(id, 404);
}

TEST_F(Invites, BadCallsAreRefusedAndStoreNothing) {
  v1::CreateInviteRequest big;
  big.set_blob(std::string(8193, 'x'));
  struct Case {
    const char* what;
    std::string method, path, body, token;
    unsigned status;
  };
  const std::string ok_body = [] {
    v1::CreateInviteRequest r;
    r.set_blob("c");
    return r.SerializeAsString();
  }();
  const Case cases[] = {
      {"no token", "POST", "/v1/invites", ok_body, "", 401},
      {"bad token", "POST", "/v1/invites", ok_body, "nope", 401},
      {"oversized card", "POST", "/v1/invites", big.SerializeAsString(), owner.device_token(), 413},
      {"empty card", "POST", "/v1/invites", "", owner.device_token(), 400},
      {"truncated body", "POST", "/v1/invites", "\x0a\x7f" "abc", owner.device_token(), 400},
      {"GET on create", "GET", "/v1/invites", "", owner.device_token(), 405},
      {"unknown id", "GET", "/v1/invites/00", "", "", 404},
      {"update of nothing", "POST", "/v1/invites/update", ok_body, owner.device_token(), 404},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.method, c.path, c.body, c.token).status, c.status) << c.what;
  bool none = false;
  EXPECT_TRUE(service().inspect([&](const Hub& hub) { none = hub.invite_count() == 0; }));
  EXPECT_TRUE(none);
}

}  // namespace
}  // namespace orlind::testsvc
