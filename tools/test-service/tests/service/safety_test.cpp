// The account's safety calls at the service: only a signed-in device of the account is
// answered, malformed bodies are refused without a change, and a deleted account signs out.
#include <gtest/gtest.h>

#include <string>

#include "account/accounts_client.h"
#include "fixture.h"
#include "safety.pb.h"

namespace orlind::testsvc {
namespace {

using account::accounts::AccountsClient;

// Two accounts with one device each: me makes most of the calls, and other is both the target of
// blocks and the check that a change stays within one account.
class SafetyCalls : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto a = service().add_device("+15550006001", "phone");
    auto b = service().add_device("+15550006002", "phone");
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use both
    // credentials without checking them again.
    ASSERT_TRUE(a && b);
    me = *a;
    other = *b;
  }

  // Answer appears in no parameter, so callers must name it. The request is taken as MessageLite,
  // which lets a test send a message that does not belong to the path.
  template <class Answer>
  std::expected<Answer, account::accounts::ApiError> post(
      const std::string& token, std::string_view path, const google::protobuf::MessageLite& req) {
    return AccountsClient::create(service().http_url()).post_as<Answer>(token, path, req);
  }
  v1::SetBlockedRequest block(const std::string& user, bool blocked = true) {
    v1::SetBlockedRequest r;
    r.set_user_id(user);
    r.set_blocked(blocked);
    return r;
  }

  v1::DeviceCredentials me, other;
};

TEST_F(SafetyCalls, BlockListChangesOneUserAtATimeForTheCallerOnly) {
  auto set = post<v1::BlockList>(me.device_token(), "/blocks/set", block(other.user_id()));
  ASSERT_TRUE(set) << set.error().text();
  ASSERT_EQ(set->users_size(), 1);
  EXPECT_EQ(set->users(0).user_id(), other.user_id());
  // Repeating the same block succeeds and leaves one entry, so a client may safely send it again.
  set = post<v1::BlockList>(me.device_token(), "/blocks/set", block(other.user_id()));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->users_size(), 1);  // once
  // Being blocked does not show up in the blocked user's own list.
  auto theirs = post<v1::BlockList>(other.device_token(), "/blocks/list", v1::BlockListRequest());
  ASSERT_TRUE(theirs);
  EXPECT_EQ(theirs->users_size(), 0);
  set = post<v1::BlockList>(me.device_token(), "/blocks/set", block(other.user_id(), false));
  ASSERT_TRUE(set);
  EXPECT_EQ(set->users_size(), 0);
}

TEST_F(SafetyCalls, StrangersAndMalformedBodiesAreRefused) {
  auto stranger = post<v1::BlockList>("no-such-token", "/blocks/list", v1::BlockListRequest());
  ASSERT_FALSE(stranger);
  EXPECT_TRUE(stranger.error().signed_out());
  // Covers a missing user id and the caller's own id; both come back as a plain 400, not as signed
  // out.
  for (const auto& self : {std::string(), me.user_id()}) {
    auto refused = post<v1::BlockList>(me.device_token(), "/blocks/set", block(self));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().status, 400);
  }
  // The reported user is valid, so the unset kind is what gets this report refused.
  v1::Report no_kind;
  no_kind.set_user_id(other.user_id());
  auto report = post<v1::ReportAccepted>(me.device_token(), "/reports", no_kind);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().status, 400);
  // A body that is not a request of its path.
  v1::BlockedUser garbage;
  garbage.set_user_id(std::string("\xff\xfe", 2));
  auto bad = post<v1::BlockList>(me.device_token(), "/blocks/set", garbage);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().status, 400);
  // Runs after all the refusals. A null block list is stricter than an empty one: a refused call
  // must not even create a list for the caller. Starting from false means the callback has to run
  // for the check to pass.
  bool nothing = false;
  ASSERT_TRUE(service().inspect([&](const Hub& hub) {
    nothing = hub.reports().empty() && hub.block_list(me.user_id()) == nullptr;
  }));
  EXPECT_TRUE(nothing);
}

TEST_F(SafetyCalls, ADeletedAccountIsSignedOutEverywhere) {
  auto gone =
      post<v1::AccountDeleted>(me.device_token(), "/account/delete", v1::DeleteAccountRequest());
  ASSERT_TRUE(gone) << gone.error().text();
  EXPECT_GT(gone->deleted_at_ms(), 0);
  // The token that just authorised the deletion is now answered as signed out.
  auto after = post<v1::BlockList>(me.device_token(), "/blocks/list", v1::BlockListRequest());
  ASSERT_FALSE(after);
  EXPECT_TRUE(after.error().signed_out());
  // The other account's token still works, so deletion reaches no further than the caller's
  // account.
  EXPECT_TRUE(post<v1::BlockList>(other.device_token(), "/blocks/list", v1::BlockListRequest()));
}

}  // namespace
}  // namespace orlind::testsvc
