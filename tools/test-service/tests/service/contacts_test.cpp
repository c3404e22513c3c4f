// Finding accounts by phone number: the service's checks of the caller and the request, and
// the client's batching of a long list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/accounts_client.h"
#include "directory.pb.h"
#include "errors.pb.h"
#include "fixture.h"
#include "support/raw_client.h"

namespace orlind::testsvc {
namespace {

using account::accounts::AccountsClient;
using account::accounts::ApiError;

std::string number(int i) { return "+1555" + std::to_string(9'000'000 - i); }

class Contacts : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto creds = service().add_device("+15550003333", "phone");
    ASSERT_TRUE(creds);
    me = *creds;
  }

  std::string user_of(const std::string& phone) {
    auto creds = service().add_device(phone);
    EXPECT_TRUE(creds);
    return creds ? creds->user_id() : std::string();
  }

  std::vector<std::size_t> batches() {
    std::vector<std::size_t> out;
    EXPECT_TRUE(service().inspect([&](const Hub& hub) { out = hub.lookup_batches(); }));
    return out;
  }

  v1::DeviceCredentials me;
};

TEST_F(Contacts, ClientAsksInBatchesAndKeepsTheOrderOfTheRequest) {
  // Registered out of order, so an answer sorted by the service would show.
  const std::string last = user_of(number(1000));
  const std::string first = user_of(number(0));
  const std::string edge_b = user_of(number(500));
  const std::string edge_a = user_of(number(499));
  std::vector<std::string> phones;
  for (int i = 0; i < 1001; ++i) phones.push_back(number(i));
  phones.insert(phones.begin() + 3, "");         // dropped
  phones.insert(phones.begin() + 7, number(0));  // asked once
  phones.push_back(number(499));
  phones.push_back("");

  auto found = AccountsClient::create(service().http_url()).lookup_contacts(me.device_token(), phones);
  ASSERT_TRUE(found) << found.error().text();
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& m : *found) got.emplace_back(m.phone(), m.user_id());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {number(0), first}, {number(499), edge_a}, {number(500), edge_b},
                     {number(1000), last}}));
  EXPECT_EQ(batches(), (std::vector<std::size_t>{500, 500, 1}));
}

TEST_F(Contacts, NothingToAskSendsNoRequest) {
  auto client = AccountsClient::create(service().http_url());
  for (const auto& phones : {std::vector<std::string>{}, std::vector<std::string>{"", ""}}) {
    auto found = client.lookup_contacts(me.device_token(), phones);
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_TRUE(found->empty());
  }
  EXPECT_TRUE(batches().empty());
}

TEST_F(Contacts, ServiceAnswersRegisteredNumbersOnceAndNothingElse) {
  const std::string friend_id = user_of("+15550004444");
  v1::LookupContactsRequest req;
  for (const char* p : {"", "+15550004444", "+15550009999", "+15550004444", "not a number", ""}) {
    req.add_phones(p);
  }
  auto answer = AccountsClient::create(service().http_url())
                    .post_as<v1::LookupContactsResponse>(me.device_token(), "/contacts/lookup", req);
  ASSERT_TRUE(answer) << answer.error().text();
  ASSERT_EQ(answer->matches_size(), 1);
  EXPECT_EQ(answer->matches(0).phone(), "+15550004444");
  EXPECT_EQ(answer->matches(0).user_id(), friend_id);
}

TEST_F(Contacts, ServiceRefusesUnknownCallersAndOversizedRequests) {
  v1::LookupContactsRequest small;
  small.add_phones(number(1));
  v1::LookupContactsRequest big;
  for (int i = 0; i < 501; ++i) big.add_phones(number(i));
  struct Case {
    const char* what;
    std::string token;
    const v1::LookupContactsRequest* body;
    unsigned status;
    v1::Error::Code code;
  };
  const Case cases[] = {
      {"no token", "", &small, 401, v1::Error::Unauthorized},
      {"a token of nobody", "not-a-token", &small, 401, v1::Error::Unauthorized},
      {"501 numbers", me.device_token(), &big, 400, v1::Error::BadRequest},
  };
  auto client = AccountsClient::create(service().http_url());
  for (const Case& c : cases) {
    auto answer = client.post_as<v1::LookupContactsResponse>(c.token, "/contacts/lookup", *c.body);
    ASSERT_FALSE(answer) << c.what;
    ASSERT_EQ(answer.error().kind, ApiError::Kind::Server) << c.what << ": " << answer.error().text();
    EXPECT_EQ(answer.error().status, c.status) << c.what;
    EXPECT_EQ(answer.error().code, c.code) << c.what;
  }

  // A body that is no request at all: a length that runs past its end.
  const std::string body = "\x0a\x7f+1555";
  auto res = testing::raw_http(
      service(), "POST /v1/contacts/lookup HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                     me.device_token() + "\r\nContent-Type: application/x-protobuf\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  EXPECT_EQ(res.status, 400u);
  v1::Error err;
  ASSERT_TRUE(err.ParseFromString(res.body));
  EXPECT_EQ(err.code(), v1::Error::BadRequest);
  EXPECT_TRUE(batches().empty());
}

}  // namespace
}  // namespace orlind::testsvc

namespace orlind::testsvc {
namespace {

TEST_F(Contacts, TheDailyQuotaCountsDistinctNumbersAndOpensAgainTheNextDay) {
  ASSERT_TRUE(service().set_lookup_quota(3));
  const std::string friend_id = user_of(number(1));
  auto ask = [&](std::vector<std::string> phones) {
    v1::LookupContactsRequest req;
    for (auto& p : phones) req.add_phones(p);
    return AccountsClient::create(service().http_url())
        .post_as<v1::LookupContactsResponse>(me.device_token(), "/contacts/lookup", req);
  };
  auto refused = [](const auto& answer) {
    return !answer && answer.error().status == 429 &&
           answer.error().code == v1::Error::RateLimited &&
           answer.error().message.find("daily") != std::string::npos;
  };
  ASSERT_TRUE(ask({number(1), number(2), number(1)}));  // two distinct numbers
  ASSERT_TRUE(ask({number(2), ""}));                     // asked before: free
  EXPECT_TRUE(refused(ask({number(3), number(4)})));     // would be four
  auto last = ask({number(3)});                          // the refusal counted nothing
  ASSERT_TRUE(last) << last.error().text();
  EXPECT_TRUE(refused(ask({number(4)})));

  ASSERT_TRUE(service().shift_clock(std::chrono::hours(24)));
  auto next_day = ask({number(4), number(5), number(1)});
  ASSERT_TRUE(next_day) << next_day.error().text();
  ASSERT_EQ(next_day->matches_size(), 1);
  EXPECT_EQ(next_day->matches(0).user_id(), friend_id);
}

TEST_F(Contacts, ANumberHiddenFromDiscoveryIsNotFound) {
  auto other = service().add_device("+15550004445");
  ASSERT_TRUE(other);
  v1::DiscoverySettingsRequest hide;
  hide.set_update(true);
  hide.set_hidden(true);
  auto client = AccountsClient::create(service().http_url());
  auto set =
      client.post_as<v1::DiscoverySettings>(other->device_token(), "/contacts/discovery", hide);
  ASSERT_TRUE(set) << set.error().text();
  ASSERT_TRUE(set->hidden());
  v1::LookupContactsRequest req;
  req.add_phones("+15550004445");
  auto answer =
      client.post_as<v1::LookupContactsResponse>(me.device_token(), "/contacts/lookup", req);
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(answer->matches_size(), 0);
}

}  // namespace
}  // namespace orlind::testsvc
