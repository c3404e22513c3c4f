// The account client against loopback servers of the test: candidate order, remembered good
// server, answers and failures, registration and authorised calls.
#include "account/accounts_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include "account/pin_key.h"
#include "labels/labels.h"
#include "net/dial_state.h"
#include "proto/codec.h"
#include "proto/proof_of_work.h"
#include "account/test_https.h"

namespace orlind::account::accounts {
namespace {

using testing::refused_port;
using testing::Reply;
using testing::SeenRequest;
using testing::TestHttpServer;

std::string refused_url() { return "https://127.0.0.1:" + std::to_string(refused_port()); }

Reply ok(const google::protobuf::MessageLite& m) { return {200, proto::encode(m)}; }

Reply error_reply(unsigned status, v1::Error::Code code, const std::string& message,
                  std::uint32_t retry = 0) {
  v1::Error e;
  e.set_code(code);
  e.set_message(message);
  e.set_retry_after_s(retry);
  return {status, proto::encode(e)};
}

v1::CodeRequested code_requested(std::int64_t expires) {
  v1::CodeRequested c;
  c.set_expires_at_ms(expires);
  return c;
}

// A plain request of the fallback procedure, without proof of work.
std::expected<v1::CodeRequested, ApiError> ask(AccountsClient& client) {
  return client.request<v1::CodeRequested>("/accounts/code", false,
                                           [](const v1::PowSolution*) { return std::string("\x12\x02+1", 4); });
}

struct Servers : ::testing::Test {
  void SetUp() override { testing::trusted_pki(); }
  // Remembers which candidate answered, across the clients of one test.
  net::DialState state;
};

TEST(CandidateList, CleanedDedupedAndNeverEmpty) {
  auto a = AccountsClient::with_fallbacks("  https://a.example/ ",
                                          {"https://a.example", "", "https://b.example//", " "});
  EXPECT_EQ(a.candidates(), (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(a.current_index(), 0u);
  auto none = AccountsClient::with_fallbacks("", {});
  EXPECT_EQ(none.candidates(), std::vector<std::string>{""});
  EXPECT_EQ(AccountsClient::create("https://c.example///").current_url(), "https://c.example");

  // An empty candidate fails as a transport failure.
  auto r = ask(none);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::Network);
}

TEST_F(Servers, RefusedCandidateIsSkippedAndTheOneThatAnsweredIsRemembered) {
  TestHttpServer b([](const SeenRequest&) { return ok(code_requested(77)); });
  TestHttpServer c([](const SeenRequest&) { return ok(code_requested(88)); });
  const std::string a = refused_url();
  auto client = AccountsClient::with_fallbacks(a, {b.url(), c.url()}, &state);
  auto r = ask(client);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->expires_at_ms(), 77);
  EXPECT_EQ(client.current_index(), 1u);
  ASSERT_EQ(b.requests().size(), 1u);
  const SeenRequest seen = b.requests()[0];
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/v1/accounts/code");
  EXPECT_EQ(seen.headers.at("content-type"), "application/x-protobuf");
  EXPECT_FALSE(seen.headers.contains("authorization"));
  EXPECT_EQ(seen.body, std::string("\x12\x02+1", 4));
  EXPECT_EQ(state.last_good().get(a), b.url());

  // The next client for the same primary starts at the remembered one: A is not tried.
  auto next = AccountsClient::with_fallbacks(a, {b.url(), c.url()}, &state);
  EXPECT_EQ(next.current_index(), 1u);
  ASSERT_TRUE(ask(next));
  EXPECT_EQ(b.requests().size(), 2u);
  EXPECT_EQ(c.requests().size(), 0u);
  // Another dialling state remembers nothing of it.
  net::DialState other;
  EXPECT_EQ(AccountsClient::with_fallbacks(a, {b.url(), c.url()}, &other).current_index(), 0u);
}

TEST_F(Servers, AnErrorAnswerIsFinalAndItsServerRemembered) {
  TestHttpServer b([](const SeenRequest&) {
    return error_reply(500, v1::Error::Internal, "down for a bit", 30);
  });
  TestHttpServer c([](const SeenRequest&) { return ok(code_requested(1)); });
  const std::string a = refused_url();
  auto client = AccountsClient::with_fallbacks(a, {b.url(), c.url()}, &state);
  auto r = ask(client);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::server(500, v1::Error::Internal, "down for a bit", 30));
  EXPECT_EQ(r.error().text(), "server error 500: Internal down for a bit");
  EXPECT_EQ(c.requests().size(), 0u);
  EXPECT_EQ(AccountsClient::with_fallbacks(a, {b.url(), c.url()}, &state).current_index(), 1u);
}

TEST_F(Servers, AllRefusedTriesEachOnceAndStartsAfterTheLast) {
  const std::string a = refused_url(), b = refused_url(), c = refused_url();
  state.last_good().set(a, b);
  auto client = AccountsClient::with_fallbacks(a, {b, c}, &state);
  EXPECT_EQ(client.current_index(), 1u);
  auto r = ask(client);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::Network);
  EXPECT_TRUE(r.error().text().starts_with("network error: ")) << r.error().text();
  // B, C, A were tried; the next start is B, after A.
  EXPECT_EQ(client.current_index(), 1u);
  EXPECT_EQ(state.last_good().get(a), b);

  // Remembering the first candidate itself forgets.
  state.last_good().set(a, a);
  EXPECT_FALSE(state.last_good().get(a));
}

TEST_F(Servers, ResetAfterTheRequestDoesNotMoveOn) {
  TestHttpServer a([](const SeenRequest&) { return Reply{.status = 0, .body = {}, .reset = true}; });
  TestHttpServer b([](const SeenRequest&) { return ok(code_requested(1)); });
  auto client = AccountsClient::with_fallbacks(a.url(), {b.url()}, &state);
  auto r = ask(client);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::Network);
  EXPECT_EQ(a.requests().size(), 1u);
  EXPECT_EQ(b.requests().size(), 0u);
  EXPECT_EQ(AccountsClient::with_fallbacks(a.url(), {b.url()}, &state).current_index(), 1u);
}

TEST_F(Servers, AnswerBodiesAreCappedAndDecoded) {
  struct Case {
    const char* name;
    Reply reply;
    ApiError::Kind kind;
  };
  const std::vector<Case> cases = {
      {"over the cap", {200, std::string(kMaxAnswerBytes + 1, '\0')}, ApiError::Kind::Network},
      {"error over the cap", {500, std::string(kMaxAnswerBytes + 1, '\0')}, ApiError::Kind::Network},
      {"undecodable success", {200, "\x08"}, ApiError::Kind::BadResponse},
      {"wrong wire type", {200, std::string("\x0a\x01\x00", 3)}, ApiError::Kind::BadResponse},
  };
  for (const Case& c : cases) {
    TestHttpServer a([&](const SeenRequest&) { return c.reply; });
    TestHttpServer b([](const SeenRequest&) { return ok(code_requested(1)); });
    auto client = AccountsClient::with_fallbacks(a.url(), {b.url()}, &state);
    auto r = ask(client);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name;
    EXPECT_EQ(b.requests().size(), 0u) << c.name;
  }
  // Exactly at the cap is read.
  v1::CodeRequested big;
  big.set_expires_at_ms(5);
  std::string body = proto::encode(big);
  body += "\x1a";  // unknown field 3, bytes, filling up to the cap
  const std::size_t rest = kMaxAnswerBytes - body.size() - 3;
  body += static_cast<char>(0x80 | (rest & 0x7f));
  body += static_cast<char>(0x80 | ((rest >> 7) & 0x7f));
  body += static_cast<char>(rest >> 14);
  body += std::string(rest, 'x');
  ASSERT_EQ(body.size(), kMaxAnswerBytes);
  TestHttpServer full([&](const SeenRequest&) { return Reply{200, body}; });
  auto client = AccountsClient::create(full.url());
  auto r = ask(client);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->expires_at_ms(), 5);
}

TEST_F(Servers, ErrorBodiesGiveCodeMessageAndRetry) {
  struct Case {
    Reply reply;
    ApiError expected;
  };
  v1::Error high;
  high.set_code(static_cast<v1::Error::Code>(11));
  high.set_message("odd");
  const std::vector<Case> cases = {
      {error_reply(429, v1::Error::RateLimited, "slow down", 60),
       ApiError::server(429, v1::Error::RateLimited, "slow down", 60)},
      {{503, "not an error body \xff"}, ApiError::server(503, v1::Error::Unspecified, "", 0)},
      {{404, ""}, ApiError::server(404, v1::Error::Unspecified, "", 0)},
      {{400, proto::encode(high)}, ApiError::server(400, v1::Error::Unspecified, "odd", 0)},
  };
  for (const Case& c : cases) {
    TestHttpServer s([&](const SeenRequest&) { return c.reply; });
    auto client = AccountsClient::create(s.url());
    auto r = ask(client);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected) << r.error().text();
  }
}

// The refusals that the service names only in its words are read once, from its answer:
// the whole words with their status, or a rate limit's "daily". Near words, the words under
// another status or code, or a body that is no Error name none.
TEST_F(Servers, RefusalsNamedOnlyInWordsAreReadFromTheAnswer) {
  using R = ApiError::Refusal;
  struct Case {
    Reply reply;
    R refusal;
  };
  const Case cases[] = {
      {error_reply(401, v1::Error::Unauthorized, "wrong pin"), R::wrong_pin},
      {error_reply(401, v1::Error::Unauthorized, "Wrong pin"), R::unnamed},
      {error_reply(403, v1::Error::Unauthorized, "wrong pin"), R::unnamed},
      {error_reply(409, v1::Error::Unspecified, "approval needed"), R::approval_needed},
      {error_reply(409, v1::Error::Unspecified, "approval needed "), R::unnamed},
      {error_reply(429, v1::Error::RateLimited, "pin locked"), R::pin_locked},
      {error_reply(429, v1::Error::RateLimited, "daily lookup quota reached"), R::daily_limit},
      {error_reply(503, v1::Error::RateLimited, "over the daily limit"), R::daily_limit},
      {error_reply(429, v1::Error::RateLimited, "slow down"), R::unnamed},
      {error_reply(429, v1::Error::Internal, "daily maintenance"), R::unnamed},
      {{429, "daily \xff"}, R::unnamed},
  };
  for (const Case& c : cases) {
    TestHttpServer s([&](const SeenRequest&) { return c.reply; });
    auto found = AccountsClient::create(s.url()).lookup_contacts("tok", {"+15550001111"});
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().refusal, c.refusal) << found.error().text();
  }
}

// A registration server: hands out challenges and checks what the register body carries.
struct Registrar {
  std::uint32_t difficulty = 8;
  Reply register_reply;
  std::vector<v1::Register> registers;
  std::vector<std::string> challenges;

  Reply operator()(const SeenRequest& r) {
    if (r.target == "/v1/accounts/challenge") {
      EXPECT_TRUE(r.body.empty());
      v1::PowChallenge ch;
      ch.set_challenge("challenge-" + std::to_string(challenges.size()));
      ch.set_difficulty_bits(difficulty);
      challenges.push_back(ch.challenge());
      return ok(ch);
    }
    EXPECT_EQ(r.target, "/v1/accounts/register");
    auto body = proto::decode<v1::Register>(r.body);
    EXPECT_TRUE(body);
    if (body) registers.push_back(*body);
    return register_reply;
  }
};

v1::Registered registered(const std::string& user) {
  v1::Registered out;
  out.mutable_credentials()->set_user_id(user);
  out.mutable_credentials()->set_device_id(3);
  out.mutable_credentials()->set_device_token("tok");
  out.set_existing_account(true);
  return out;
}

TEST_F(Servers, RegistrationWithoutCodeSolvesTheCandidatesChallenge) {
  Registrar reg;
  reg.register_reply = ok(registered("@u"));
  TestHttpServer s([&](const SeenRequest& r) { return reg(r); });
  auto client = AccountsClient::with_fallbacks(refused_url(), {s.url()}, &state);
  LoginDevice login{"hint", 7, std::string("old-token"), 2};
  auto r = client.register_request("+15550001111", "", "laptop", std::string_view("2468"),
                                   "  " + std::string(100, 's'), false, login);
  ASSERT_TRUE(r) << r.error().error.text();
  EXPECT_EQ(r->credentials().user_id(), "@u");
  ASSERT_EQ(reg.registers.size(), 1u);
  const v1::Register& body = reg.registers[0];
  EXPECT_EQ(body.phone(), "+15550001111");
  EXPECT_TRUE(body.code().empty());
  EXPECT_EQ(body.device_name(), "laptop");
  ASSERT_TRUE(body.has_pow());
  EXPECT_EQ(body.pow().challenge(), reg.challenges.at(0));
  std::uint64_t counter = 0;
  for (unsigned char b : body.pow().counter()) counter = (counter << 8) | b;
  EXPECT_TRUE(proto::pow_solution_valid(body.pow().challenge(), counter, reg.difficulty));
  auto current = derive_pin_key_with(labels::registration_lock_label, "2468", "+15550001111");
  auto earlier = derive_pin_key_with(labels::registration_lock_earlier_label, "2468", "+15550001111");
  EXPECT_EQ(body.registration_lock(),
            std::string(reinterpret_cast<const char*>(current->data()), 32));
  EXPECT_EQ(body.legacy_registration_lock(),
            std::string(reinterpret_cast<const char*>(earlier->data()), 32));
  EXPECT_EQ(body.src(), std::string(64, 's'));
  EXPECT_FALSE(body.forgot_pin());
  EXPECT_EQ(body.register_mode(), 2u);
  EXPECT_EQ(body.previous_device_id(), 7u);
  EXPECT_EQ(body.previous_device_token(), "old-token");
  EXPECT_EQ(body.login_hint(), "hint");
}

TEST_F(Servers, RegistrationWithCodeSendsItAsGivenAndNoProof) {
  Registrar reg;
  reg.register_reply = ok(registered("@u"));
  TestHttpServer s([&](const SeenRequest& r) { return reg(r); });
  auto client = AccountsClient::create(s.url());
  // A blank code still means a proof of work, and is sent as it is.
  for (std::string code : {"123456", "  "}) {
    LoginDevice login{"", 7, std::string(), 0};  // an id without a token sends neither
    auto r = client.register_request("+1", code, "d", std::nullopt, "   ", true, login);
    ASSERT_TRUE(r) << r.error().error.text();
    const v1::Register& body = reg.registers.back();
    EXPECT_EQ(body.code(), code);
    EXPECT_EQ(body.has_pow(), code == "  ");
    EXPECT_TRUE(body.registration_lock().empty());
    EXPECT_TRUE(body.legacy_registration_lock().empty());
    EXPECT_TRUE(body.src().empty());
    EXPECT_TRUE(body.forgot_pin());
    EXPECT_EQ(body.register_mode(), 0u);
    EXPECT_EQ(body.previous_device_id(), 0u);
  }
  EXPECT_EQ(reg.challenges.size(), 1u);
}

TEST_F(Servers, RegistrationErrorsCarryTheLockDetails) {
  Registrar reg;
  v1::Error e;
  e.set_code(v1::Error::Unauthorized);
  e.set_message("wrong pin");
  e.mutable_registration_lock()->set_pin_set(true);
  e.mutable_registration_lock()->set_attempts_left(2);
  reg.register_reply = {401, proto::encode(e)};
  TestHttpServer s([&](const SeenRequest& r) { return reg(r); });
  auto client = AccountsClient::create(s.url());
  auto r = client.register_request("+1", "111", "d", std::string_view("1234"), "", false, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error, ApiError::server(401, v1::Error::Unauthorized, "wrong pin", 0));
  ASSERT_TRUE(r.error().lock);
  EXPECT_TRUE(r.error().lock->pin_set());
  EXPECT_EQ(r.error().lock->attempts_left(), 2u);

  // A PIN of the wrong form ends the call before any request.
  const std::size_t before = s.requests().size();
  auto bad = client.register_request("+1", "", "d", std::string_view("12"), "", false, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().error.message, "the PIN must be 4 to 12 digits");
  EXPECT_FALSE(bad.error().lock);
  EXPECT_EQ(s.requests().size(), before);
}

TEST_F(Servers, ChallengeFailuresEndOrMoveTheAttempt) {
  // Refused at A: the whole attempt moves to B, challenge included.
  Registrar b_reg;
  b_reg.register_reply = ok(registered("@b"));
  TestHttpServer b([&](const SeenRequest& r) { return b_reg(r); });
  auto client = AccountsClient::with_fallbacks(refused_url(), {b.url()}, &state);
  ASSERT_TRUE(client.register_request("+1", "", "d", std::nullopt, "", false, {}));
  EXPECT_EQ(b_reg.challenges.size(), 1u);

  // An error answer to the challenge ends the call without a register request.
  TestHttpServer limited([](const SeenRequest&) {
    return error_reply(429, v1::Error::RateLimited, "later", 9);
  });
  TestHttpServer spare([&](const SeenRequest& r) { return b_reg(r); });
  auto c2 = AccountsClient::with_fallbacks(limited.url(), {spare.url()}, &state);
  auto r = c2.register_request("+1", "", "d", std::nullopt, "", false, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().error, ApiError::server(429, v1::Error::RateLimited, "later", 9));
  EXPECT_EQ(limited.requests().size(), 1u);
  EXPECT_EQ(spare.requests().size(), 0u);

  // A challenge no one can meet ends the call too.
  Registrar greedy;
  greedy.difficulty = 255;
  TestHttpServer g([&](const SeenRequest& r) { return greedy(r); });
  auto c3 = AccountsClient::create(g.url());
  auto hard = c3.register_request("+1", "", "d", std::nullopt, "", false, {});
  ASSERT_FALSE(hard);
  EXPECT_EQ(hard.error().error.kind, ApiError::Kind::BadResponse);
  EXPECT_TRUE(greedy.registers.empty());
}

TEST_F(Servers, PostAsSendsTheTokenToTheCurrentServerOnly) {
  v1::DeviceList list;
  list.add_devices()->set_device_id(1);
  TestHttpServer s([&](const SeenRequest& r) {
    if (r.target == "/v1/devices/revoke") return ok(list);
    return error_reply(401, v1::Error::Unauthorized, "bye");
  });
  auto client = AccountsClient::create(s.url() + "/");
  auto devices = client.revoke_device("secret-token", 4);
  ASSERT_TRUE(devices) << devices.error().text();
  EXPECT_EQ(devices->devices_size(), 1);
  ASSERT_EQ(s.requests().size(), 1u);
  const SeenRequest seen = s.requests()[0];
  EXPECT_EQ(seen.headers.at("authorization"), "Bearer secret-token");
  EXPECT_EQ(seen.headers.at("content-type"), "application/x-protobuf");
  EXPECT_EQ(seen.body, std::string("\x08\x04", 2));

  v1::AccountSecurityRequest empty;
  auto security = client.post_as<v1::AccountSecurity>("secret-token", "/accounts/security", empty);
  ASSERT_FALSE(security);
  EXPECT_TRUE(security.error().signed_out());
  EXPECT_EQ(s.requests().back().body, "");
}

TEST_F(Servers, ListDevicesAsksWithAnEmptyBodyAndRefusesWhatDoesNotDecode) {
  v1::DeviceList list;
  auto* d = list.add_devices();
  d->set_device_id(3);
  d->set_name("Laptop");
  d->set_created_at_ms(1'700'000'000'000);
  std::string answer = proto::encode(list);
  int status = 200;
  TestHttpServer s([&](const SeenRequest& r) {
    if (r.target != "/v1/devices/list") return error_reply(404, v1::Error::NotFound, "no");
    if (status != 200) return error_reply(status, v1::Error::Unauthorized, "bye");
    return Reply{200, answer};
  });
  auto client = AccountsClient::create(s.url());
  auto devices = client.list_devices("secret-token");
  ASSERT_TRUE(devices) << devices.error().text();
  ASSERT_EQ(devices->devices_size(), 1);
  EXPECT_EQ(devices->devices(0).name(), "Laptop");
  EXPECT_EQ(devices->devices(0).created_at_ms(), 1'700'000'000'000);
  const SeenRequest seen = s.requests().back();
  EXPECT_EQ(seen.headers.at("authorization"), "Bearer secret-token");
  EXPECT_EQ(seen.body, "");

  answer = "\xff\xff\xff";  // not a device list
  auto bad = client.list_devices("secret-token");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, ApiError::Kind::BadResponse);

  status = 401;
  auto gone = client.list_devices("secret-token");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().signed_out());
}

// The first IPv4 address of this machine that is not loopback, if any.
std::optional<std::string> outside_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> out;
  for (ifaddrs* i = list; i != nullptr && !out; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    if (!std::string_view(text).starts_with("127.")) out = text;
  }
  freeifaddrs(list);
  return out;
}

TEST_F(Servers, TokenNeverTravelsInClearToAnOutsideHost) {
  v1::DeviceList list;
  auto answer = [&](const SeenRequest&) { return ok(list); };
  // Plain HTTP to loopback is allowed (the test service).
  TestHttpServer local(answer, /*plain=*/true);
  ASSERT_TRUE(AccountsClient::create(local.url()).revoke_device("t", 1));

  const auto address = outside_address();
  if (!address) GTEST_SKIP() << "no address outside loopback";
  TestHttpServer outside(answer, /*plain=*/true, "0.0.0.0");
  const std::string url = "http://" + *address + ":" + std::to_string(outside.port());
  auto r = AccountsClient::create(url).revoke_device("t", 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::Network);
  EXPECT_EQ(outside.connections(), 0);
  // Without a token the same host is reached: it is the token that is held back.
  EXPECT_TRUE(AccountsClient::create(url).challenge_at(url));
  EXPECT_EQ(outside.connections(), 1);
}

}  // namespace
}  // namespace orlind::account::accounts
