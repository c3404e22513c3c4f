// What the account calls send and how they read the answers, against loopback
// servers of the test: the fields of each registration variant and of the code
// request, the recovery states, the security calls' bodies and answers, the
// logged-out rule, and that no secret reaches an error or a log line.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "account/pin_key.h"
#include "accounts.pb.h"
#include "api/bodies.h"
#include "errors.pb.h"
#include "labels/labels.h"
#include "messenger/facade/free_state.h"
#include "proto/codec.h"
#include "accounts/signed_in.h"
#include "account/test_https.h"
#include "util/encoding.h"
#include "util/log.h"

namespace orlind::ffi {
namespace {

using account::testing::refused_port;
using account::testing::Reply;
using account::testing::SeenRequest;
using account::testing::TestHttpServer;

constexpr const char* kPhone = "+15550001234";

Reply ok(const google::protobuf::MessageLite& m) {
  return {200, proto::encode(m)};
}

// Status and code are chosen separately because the calls look at both, and some tests need them
// to disagree, such as status 409 with code TooLarge.
Reply error_reply(unsigned status, v1::Error::Code code, const std::string& message) {
  v1::Error e;
  e.set_code(code);
  e.set_message(message);
  return {status, proto::encode(e)};
}

// The registration test compares the resulting credentials with these same values (u-1, 3, tok-3,
// existing account), so the two must change together.
v1::Registered registered() {
  v1::Registered r;
  r.mutable_credentials()->set_user_id("u-1");
  r.mutable_credentials()->set_device_id(3);
  r.mutable_credentials()->set_device_token("tok-3");
  r.set_existing_account(true);
  return r;
}

// An account service that hands out easy challenges and answers each path as told.
struct Service {
  explicit Service(std::function<Reply(const SeenRequest&)> answer)
      : server(
            [answer](const SeenRequest& r) {
              // Challenges are answered here, so a test's own function sees just the other paths.
              // The server still records the challenge requests, which is why tests that count
              // requests pick them by path. The low difficulty keeps the proof quick.
              if (r.target == "/v1/accounts/challenge") {
                v1::PowChallenge c;
                c.set_challenge("ch");
                c.set_difficulty_bits(1);
                return ok(c);
              }
              return answer(r);
            },
            /*plain=*/true) {}

  // Keeps the order in which the server lists its requests; tests rely on this when they take
  // back() as the latest call to a path.
  std::vector<SeenRequest> to(const std::string& target) {
    std::vector<SeenRequest> out;
    for (auto& r : server.requests()) {
      if (r.target == target) out.push_back(r);
    }
    return out;
  }
  std::string url() const { return server.url(); }

  TestHttpServer server;
};

template <class M>
M parsed(const std::string& body) {
  M m;
  // EXPECT and not ASSERT, because ASSERT_TRUE can only be used in a function that returns void. A
  // body that does not parse is reported, and the caller goes on with whatever was read.
  EXPECT_TRUE(m.ParseFromString(body));
  return m;
}

// Registration variants called through their bodies with one set of inputs each.
struct RegisterCase {
  const char* name;
  // Takes the address as an argument because each case gets a server of its own, whose address is
  // known only once it runs.
  std::function<std::expected<DeviceCredentials, AccountError>(const std::string& url)> run;
  std::function<void(const v1::Register&)> check;
};

// Fills in a call without a PIN: a4 and a5 keep their defaults and src is empty. The remaining
// arguments choose the behaviour under test. A blank code brings in a proof of work, the previous
// id and token count only as a pair, and the mode is sent as 2 for true and 1 for false.
fn::accounts_register_device_login_as login_as(const std::string& url, std::string code,
                                               std::uint32_t prev_id, std::string prev_token,
                                               bool mode = true) {
  fn::accounts_register_device_login_as c;
  c.a0 = url;
  c.a2 = kPhone;
  c.a3 = std::move(code);
  c.a6 = "laptop";
  c.a7 = "";
  c.a8 = mode;
  c.a9 = prev_id;
  c.a10 = std::move(prev_token);
  c.a11 = "hint";
  return c;
}

TEST(RegistrationRequest, EachVariantSendsItsFields) {
  // One space, 64 times s and 35 times t, 100 characters in all. Trimming first leaves 99, and the
  // cut to 64 then keeps every s. Cutting first would keep the space and 63 s, so the expected 64
  // s also prove the order of the two steps.
  const std::string src100 = " " + std::string(64, 's') + std::string(35, 't');
  const std::vector<RegisterCase> cases = {
      {"blank code: proof of work, no code",
       [](const std::string& url) {
         // Without a code the body first fetches a challenge, then sends its solution: the
         // challenge text as received and a counter of eight bytes.
         auto c = login_as(url, "", 0, "");
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_TRUE(r.has_pow());
         EXPECT_EQ(r.pow().challenge(), "ch");
         EXPECT_EQ(r.pow().counter().size(), 8u);
         EXPECT_EQ(r.code(), "");
         EXPECT_EQ(r.register_mode(), 2u);
         EXPECT_EQ(r.login_hint(), "hint");
         EXPECT_EQ(r.device_name(), "laptop");
         EXPECT_EQ(r.phone(), kPhone);
       }},
      {"code of spaces: proof of work and the code as given",
       [](const std::string& url) {
         // Blankness only decides whether a proof is added. The code itself is not trimmed, so two
         // spaces go out as two spaces.
         auto c = login_as(url, "  ", 0, "");
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_TRUE(r.has_pow());
         EXPECT_EQ(r.code(), "  ");
       }},
      {"a code: no proof of work",
       [](const std::string& url) {
         auto c = login_as(url, "123456", 0, "", false);
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_FALSE(r.has_pow());
         EXPECT_EQ(r.code(), "123456");
         EXPECT_EQ(r.register_mode(), 1u);
       }},
      {"previous device id without a token: neither",
       [](const std::string& url) {
         // Half a pair is dropped whole: id 7 with an empty token is sent as id 0 and no token.
         // The next case is the reverse, where id 0 counts as no id and takes the token with it.
         auto c = login_as(url, "1", 7, "");
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_EQ(r.previous_device_id(), 0u);
         EXPECT_EQ(r.previous_device_token(), "");
       }},
      {"previous token with id 0: neither",
       [](const std::string& url) {
         auto c = login_as(url, "1", 0, "old");
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_EQ(r.previous_device_id(), 0u);
         EXPECT_EQ(r.previous_device_token(), "");
       }},
      {"previous id and token: both",
       [](const std::string& url) {
         auto c = login_as(url, "1", 7, "old");
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_EQ(r.previous_device_id(), 7u);
         EXPECT_EQ(r.previous_device_token(), "old");
       }},
      {"login without PIN or mode, src trimmed and cut",
       [src100](const std::string& url) {
         // This call type has no mode to give, so register_mode stays 0, which differs from both
         // the 1 and the 2 of the calls made by login_as.
         fn::accounts_register_device_login c;
         c.a0 = url;
         c.a2 = kPhone;
         c.a3 = "1";
         c.a6 = "laptop";
         c.a7 = src100;
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_TRUE(r.registration_lock().empty());
         EXPECT_TRUE(r.legacy_registration_lock().empty());
         EXPECT_EQ(r.register_mode(), 0u);
         EXPECT_FALSE(r.forgot_pin());
         EXPECT_EQ(r.src(), std::string(64, 's'));
         EXPECT_EQ(r.login_hint(), "");
       }},
      {"with src of spaces: none",
       [](const std::string& url) {
         fn::accounts_register_device_with_src c;
         c.a0 = url;
         c.a2 = kPhone;
         c.a3 = "1";
         c.a4 = "laptop";
         // Trimming leaves nothing of the three spaces, and the field is then as good as unset.
         c.a5 = "   ";
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_EQ(r.src(), "");
         EXPECT_EQ(r.register_mode(), 0u);
       }},
      {"a PIN: both lock keys, and the forgotten-PIN flag",
       [](const std::string& url) {
         // The PIN itself does not appear in the request's lock fields. They carry two keys
         // derived from the same PIN and phone, one under each label, and the check derives both
         // again to compare.
         fn::accounts_register_device_login c;
         c.a0 = url;
         c.a2 = kPhone;
         c.a3 = "1";
         c.a4 = "1234";
         c.a5 = true;
         c.a6 = "laptop";
         return fn::body(c);
       },
       [](const v1::Register& r) {
         auto current = account::accounts::derive_pin_key_with(labels::registration_lock_label,
                                                               "1234", kPhone);
         auto earlier = account::accounts::derive_pin_key_with(
             labels::registration_lock_earlier_label, "1234", kPhone);
         // ASSERT_TRUE leaves only the enclosing function, here this lambda, so a failed
         // derivation does not stop the loop over the other variants.
         ASSERT_TRUE(current && earlier);
         // Compared as hex, so that a mismatch prints readable text instead of raw bytes.
         EXPECT_EQ(util::to_hex(util::as_bytes(r.registration_lock())),
                   util::to_hex(current->view()));
         EXPECT_EQ(util::to_hex(util::as_bytes(r.legacy_registration_lock())),
                   util::to_hex(earlier->view()));
         EXPECT_TRUE(r.forgot_pin());
       }},
      {"with PIN: proof of work instead of a code",
       [](const std::string& url) {
         fn::accounts_register_device_with_pin c;
         c.a0 = url;
         c.a2 = kPhone;
         // In this call a3 holds the PIN, where the login call has its code. Twelve digits is the
         // upper end of the accepted 4 to 12. As there is no code to send, a proof of work goes
         // along.
         c.a3 = "000000000000";
         c.a4 = "laptop";
         return fn::body(c);
       },
       [](const v1::Register& r) {
         EXPECT_TRUE(r.has_pow());
         EXPECT_EQ(r.registration_lock().size(), 32u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each variant lets the test demand exactly one register request; a request
    // sent twice would fail the count below.
    Service svc([](const SeenRequest&) { return ok(registered()); });
    auto creds = c.run(svc.url());
    ASSERT_TRUE(creds) << creds.error().message;
    EXPECT_EQ(*creds, (DeviceCredentials{.user_id = "u-1",
                                         .device_id = 3,
                                         .device_token = "tok-3",
                                         .existing_account = true,
                                         .same_device = false}));
    auto seen = svc.to("/v1/accounts/register");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].headers["content-type"], "application/x-protobuf");
    c.check(parsed<v1::Register>(seen[0].body));
  }
}

TEST(RegistrationRequest, PinOfTheWrongFormAndMissingCredentialsFail) {
  // Answers with a Registered that has no credentials. Only the last call of this test gets that
  // far; the two before it must fail on their PIN.
  Service svc([](const SeenRequest&) { return ok(v1::Registered{}); });
  fn::accounts_register_device_login short_pin;
  short_pin.a0 = svc.url();
  short_pin.a2 = kPhone;
  short_pin.a3 = "1";
  short_pin.a4 = "123";
  auto r = fn::body(short_pin);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (AccountError{.kind = AccountErrorKind::invalid,
                                     .message = "the PIN must be 4 to 12 digits"}));
  // An empty PIN is an error here, while the login call takes an empty a4 to mean that there is no
  // PIN.
  fn::accounts_register_device_with_pin empty_pin;
  empty_pin.a0 = svc.url();
  empty_pin.a2 = kPhone;
  r = fn::body(empty_pin);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AccountErrorKind::invalid);
  // Has to come before the plain call below, which does reach the server. It shows that a bad PIN
  // is refused before anything is sent, the challenge request included.
  EXPECT_TRUE(svc.server.requests().empty());

  fn::accounts_register_device plain;
  plain.a0 = svc.url();
  plain.a2 = kPhone;
  plain.a3 = "1";
  // A 200 answer that decodes but holds no credentials is a failure of kind server, not a success
  // with empty credentials.
  r = fn::body(plain);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (AccountError{.kind = AccountErrorKind::server,
                                     .message = "no credentials in response"}));
}

fn::accounts_request_verification_code code_call(const std::string& url, bool voice,
                                                 std::string language) {
  fn::accounts_request_verification_code c;
  c.a0 = url;
  c.a2 = kPhone;
  c.a3 = voice;
  c.a4 = std::move(language);
  return c;
}

TEST(CodeRequest, SendsTheProofAndReadsTheAnswer) {
  v1::CodeRequested answer;
  answer.set_expires_at_ms(1'000);
  answer.set_resend_after_s(60);
  // The reply is encoded from answer at each request, through a reference. Clearing answer further
  // down therefore changes what the second call receives, and answer has to be declared before the
  // server that uses it.
  Service svc([&](const SeenRequest&) { return ok(answer); });
  auto call = code_call(svc.url(), false, "");
  auto sent = fn::body(call);
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(*sent, (CodeSent{.expires_at_ms = 1'000, .resend_after_s = 60}));
  auto seen = svc.to("/v1/accounts/code");
  ASSERT_EQ(seen.size(), 1u);
  auto req = parsed<v1::CodeRequest>(seen[0].body);
  EXPECT_EQ(req.pow().challenge(), "ch");
  EXPECT_EQ(req.phone(), kPhone);
  // Nothing but the proof and the phone: no voice flag, no language.
  v1::CodeRequest only;
  *only.mutable_pow() = req.pow();
  only.set_phone(kPhone);
  // Comparing whole bodies catches any extra field that is set. The proof is copied from the
  // request, since its counter comes out of the solving and the test cannot know it beforehand.
  EXPECT_EQ(seen[0].body, proto::encode(only));

  call = code_call(svc.url(), true, "de");
  answer.Clear();
  sent = fn::body(call);
  ASSERT_TRUE(sent);
  // An answer with no fields set is still a success: both numbers read as 0.
  EXPECT_EQ(*sent, (CodeSent{}));
  req = parsed<v1::CodeRequest>(svc.to("/v1/accounts/code").back().body);
  EXPECT_TRUE(req.voice());
  EXPECT_EQ(req.language(), "de");
}

TEST(CodeRequest, ARefusedChallengeEndsTheCall) {
  // Uses the bare server because Service would answer the challenge itself. The refusal of the
  // challenge has to become the result of the call, and the one recorded request shows that no
  // code request followed.
  TestHttpServer svc(
      [](const SeenRequest&) { return error_reply(429, v1::Error::RateLimited, "slow"); }, true);
  auto call = code_call(svc.url(), false, "en");
  auto sent = fn::body(call);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, AccountErrorKind::rate_limited);
  ASSERT_EQ(svc.requests().size(), 1u);
  EXPECT_EQ(svc.requests()[0].target, "/v1/accounts/challenge");
}

// A refused candidate moves the whole attempt on, the challenge included, and
// the one that answered is remembered for the next call.
TEST(CodeRequest, MovesToTheNextCandidateAndRemembersIt) {
  v1::CodeRequested answer;
  answer.set_resend_after_s(5);
  Service svc([&](const SeenRequest&) { return ok(answer); });
  const std::string first = "http://127.0.0.1:" + std::to_string(refused_port());
  auto call = code_call(first, false, "");
  call.a1 = {svc.url()};
  ASSERT_TRUE(fn::body(call));
  // The memory is keyed by the address the call was given first, not by the one that answered. The
  // call can thus be repeated unchanged and still find its way to the working server.
  EXPECT_EQ(messenger::facade::free_dial_state().last_good().get(first), svc.url());
  EXPECT_EQ(svc.to("/v1/accounts/challenge").size(), 1u);
  ASSERT_TRUE(fn::body(call));
  EXPECT_EQ(svc.to("/v1/accounts/code").size(), 2u);
  // This state is shared by the whole process. Pointing the first address back to itself undoes
  // what the test stored, so a later test that gets the same port is not sent to a server that is
  // gone.
  messenger::facade::free_dial_state().last_good().set(first, first);
}

// The ticket's times, 5 and 6, are long past as times in milliseconds, yet calls made with it go
// through: the ticket's expiry is left for the service to judge. Device name and waiting are off
// unless a test sets a3 and a4.
fn::accounts_check_account_recovery check_call(const std::string& url, bool approval) {
  fn::accounts_check_account_recovery c;
  c.a0 = url;
  c.a2 = RecoveryTicket{.phone = kPhone,
                        .recovery_id = {1, 2, 3},
                        .recovery_secret = {9, 9},
                        .ready_at_ms = 5,
                        .expires_at_ms = 6,
                        .approval = approval};
  c.a3 = "";
  c.a4 = false;
  return c;
}

// What the service sends is not trusted: a challenge no device could meet in
// time, or answers that do not decode, end the call with a server error.
TEST(HostileAnswers, FailAsServerErrorsWithoutFurtherRequests) {
  v1::PowChallenge too_hard;
  too_hard.set_challenge("ch");
  // At 33 bits a solver would need some 8.6 billion tries on average, so the refusal has to come
  // before the solving starts.
  too_hard.set_difficulty_bits(33);
  struct Case {
    const char* name;
    Reply challenge;
    Reply answer;
    // Tells whether the calls get past the challenge, and with it how many requests to other paths
    // are expected.
    bool answer_reached;
  };
  const Case cases[] = {
      {"difficulty above the ceiling", ok(too_hard), ok(registered()), false},
      {"challenge that does not decode", {200, "\x0a\xff"}, ok(registered()), false},
      {"answer that does not decode", ok(v1::PowChallenge{}), {200, "\x0a\x05\x0a"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer svc(
        [&](const SeenRequest& r) {
          return r.target == "/v1/accounts/challenge" ? c.challenge : c.answer;
        },
        true);
    auto reg = login_as(svc.url(), "", 0, "");
    auto r = fn::body(reg);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AccountErrorKind::server) << r.error().message;
    EXPECT_FALSE(r.error().message.empty());
    auto code = code_call(svc.url(), false, "");
    auto sent = fn::body(code);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, AccountErrorKind::server);
    std::size_t answers = 0;
    for (const auto& seen : svc.requests()) answers += seen.target != "/v1/accounts/challenge";
    // Registration and code request both run against this server, so the last case expects two
    // requests beyond the challenge and the others none. The challenge of that last case is an
    // empty message, which is accepted, so it is the answer that fails.
    EXPECT_EQ(answers, c.answer_reached ? 2u : 0u);
  }
  // The recovery check asks for no challenge, so it does not fit the table above and gets a server
  // that answers every path with the same unreadable body.
  TestHttpServer garbage([](const SeenRequest&) { return Reply{200, "\x08\x80"}; }, true);
  auto check = check_call(garbage.url(), false);
  auto status = fn::body(check);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, AccountErrorKind::server);
}

// A challenge's expiry is the service's time. A computer whose clock runs far ahead reads it as
// long past; the proof is still made and sent, and the service judges its own expiry.
TEST(HostileAnswers, AChallengeThisMachinesClockReadsAsExpiredIsStillAnswered) {
  v1::PowChallenge expired;
  expired.set_challenge("ch");
  // Above 0, so that there is a proof to solve, yet small enough that solving takes only a moment.
  expired.set_difficulty_bits(8);
  expired.set_expires_at_ms(1);
  TestHttpServer svc(
      [&](const SeenRequest& r) {
        return r.target == "/v1/accounts/challenge" ? ok(expired) : ok(registered());
      },
      true);
  auto reg = login_as(svc.url(), "", 0, "");
  auto r = fn::body(reg);
  ASSERT_TRUE(r) << r.error().message;
  std::size_t answers = 0;
  for (const auto& seen : svc.requests()) answers += seen.target == "/v1/accounts/register";
  EXPECT_EQ(answers, 1u);
}

TEST(RecoveryCheck, StatesMapAndDoneCarriesCredentials) {
  // States 2 and 3 are the ones with a meaning of their own here. Numbers without one, such as 7
  // and -1, read as pending and not as an error.
  struct Case {
    int state;
    bool with_registered;
    std::optional<RecoveryState> expected;  // none: fails without credentials
  };
  const Case cases[] = {
      {0, false, RecoveryState::pending}, {1, false, RecoveryState::pending},
      {7, false, RecoveryState::pending}, {-1, false, RecoveryState::pending},
      {0, true, RecoveryState::pending},  {2, true, RecoveryState::cancelled},
      {3, true, RecoveryState::done},     {3, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    v1::RecoveryStatus status;
    status.set_state(c.state);
    status.set_ready_at_ms(77);
    if (c.with_registered) *status.mutable_registered() = registered();
    Service svc([&](const SeenRequest&) { return ok(status); });
    auto call = check_call(svc.url(), false);
    auto r = fn::body(call);
    if (!c.expected) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (AccountError{.kind = AccountErrorKind::server,
                                         .message = "no credentials in response"}));
      continue;
    }
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->state, *c.expected);
    EXPECT_EQ(r->ready_at_ms, 77);
    // Credentials are handed on only in the done state. The rows with state 0 and 2 that carry a
    // registration show that it is dropped there, even though the service sent it.
    EXPECT_EQ(r->credentials.has_value(), *c.expected == RecoveryState::done);
    if (r->credentials) {
      EXPECT_EQ(r->credentials->device_token, "tok-3");
    }
  }
}

// The approval flag stays on the device: it marks what kind of ticket the caller holds, but the
// request is byte for byte the same.
TEST(RecoveryCheck, ApprovalAndRecoveryTicketsSendTheSameBody) {
  Service svc([](const SeenRequest&) { return ok(v1::RecoveryStatus{}); });
  auto recovery = check_call(svc.url(), false);
  auto approval = check_call(svc.url(), true);
  ASSERT_TRUE(fn::body(recovery));
  ASSERT_TRUE(fn::body(approval));
  auto seen = svc.to("/v1/accounts/recovery/check");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].body, seen[1].body);
  v1::RecoveryCheck expected;
  expected.set_recovery_id(std::string("\x01\x02\x03", 3));
  expected.set_recovery_secret(std::string("\x09\x09", 2));
  EXPECT_EQ(seen[0].body, proto::encode(expected));  // no device name, no wait
  // Checking a recovery takes no proof of work, unlike starting one.
  EXPECT_TRUE(svc.to("/v1/accounts/challenge").empty());

  auto waiting = check_call(svc.url(), false);
  waiting.a3 = "laptop";
  waiting.a4 = true;
  ASSERT_TRUE(fn::body(waiting));
  auto req = parsed<v1::RecoveryCheck>(svc.to("/v1/accounts/recovery/check").back().body);
  EXPECT_EQ(req.device_name(), "laptop");
  EXPECT_TRUE(req.wait());

  TestHttpServer missing(
      [](const SeenRequest&) { return error_reply(404, v1::Error::NotFound, "no such recovery"); },
      true);
  auto gone = check_call(missing.url(), false);
  auto r = fn::body(gone);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AccountErrorKind::not_found);
}

TEST(RecoveryStart, SolvesAProofAndKeepsThePhoneAsGiven) {
  v1::RecoveryTicket ticket;
  ticket.set_recovery_id("id");
  ticket.set_recovery_secret("secret");
  ticket.set_ready_at_ms(10);
  ticket.set_expires_at_ms(20);
  Service svc([&](const SeenRequest&) { return ok(ticket); });
  fn::accounts_start_account_recovery call;
  call.a0 = svc.url();
  call.a2 = " +1 555 ";
  call.a3 = "detail";
  auto r = fn::body(call);
  ASSERT_TRUE(r) << r.error().message;
  // The answer sets no phone. The call adds the one it was given, spaces included, and sets
  // approval to false.
  EXPECT_EQ(*r, (RecoveryTicket{.phone = " +1 555 ",
                                .recovery_id = {'i', 'd'},
                                .recovery_secret = {'s', 'e', 'c', 'r', 'e', 't'},
                                .ready_at_ms = 10,
                                .expires_at_ms = 20,
                                .approval = false}));
  auto seen = svc.to("/v1/accounts/recovery/start");
  ASSERT_EQ(seen.size(), 1u);
  auto req = parsed<v1::RecoveryStart>(seen[0].body);
  EXPECT_EQ(req.phone(), " +1 555 ");
  EXPECT_EQ(req.device_name(), "detail");
  EXPECT_EQ(req.pow().challenge(), "ch");
}

// --- the calls of a signed-in device ---

v1::AccountSecurity full_security() {
  v1::AccountSecurity s;
  s.set_pin_set(true);
  s.set_pin_set_at_ms(123);
  // A negative wait is not refused or clamped: converted to an unsigned 32-bit number, -1 becomes
  // 0xFFFFFFFF, which the test below expects.
  s.set_recovery_wait_s(-1);
  auto* p = s.add_recoveries();
  p->set_requested_at_ms(1);
  p->set_ready_at_ms(2);
  p->set_device_name("phone");
  p->set_recovery_id("rid");
  p->set_approval(true);
  // Kinds 1 and 8 have names on the interface; 0, 9 and -3 read as other. Five notices go in and
  // five come out in the same order, so an unknown kind does not make a notice disappear.
  for (int kind : {0, 1, 8, 9, -3}) {
    auto* n = s.add_recent();
    n->set_kind(static_cast<v1::AccountNotice::Kind>(kind));
    n->set_at_ms(kind);
    n->set_device_name("d");
  }
  return s;
}

TEST(SecurityCalls, SendTheirBodiesWithTheTokenAndReadTheState) {
  TestHttpServer svc([](const SeenRequest&) { return ok(full_security()); }, true);
  // The slash at the end of the address must not double the one that starts each path; the exact
  // comparison of targets below would show it.
  test::SignedIn m(svc.url() + "/", "device-token", kPhone);

  auto security = m.call<fn::accounts_account_security>();
  auto info = fn::body(security);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_TRUE(info->pin_set);
  EXPECT_EQ(info->pin_since_ms, 123);
  EXPECT_EQ(info->recovery_delay_s, 0xFFFFFFFFu);
  ASSERT_EQ(info->recoveries.size(), 1u);
  EXPECT_EQ(info->recoveries[0], (PendingRecoveryInfo{.started_at_ms = 1,
                                                      .ready_at_ms = 2,
                                                      .device_name = "phone",
                                                      .approval = true,
                                                      .recovery_id = {'r', 'i', 'd'}}));
  std::vector<AccountNoticeKind> kinds;
  for (const auto& n : info->notices) kinds.push_back(n.kind);
  using N = AccountNoticeKind;
  EXPECT_EQ(kinds, (std::vector<N>{N::other, N::registration_attempt, N::login_approved, N::other,
                                   N::other}));

  auto report = m.call<fn::accounts_account_security_report>();
  ASSERT_TRUE(fn::body(report));
  // The same call is run twice. An empty hint leaves the body empty, and a set one adds its field.
  // The approval below does the same with its id.
  report.a1 = "hint";
  ASSERT_TRUE(fn::body(report));
  auto approve = m.call<fn::accounts_approve_account_login>();
  ASSERT_TRUE(fn::body(approve));
  approve.a1 = {'r', 'i', 'd'};
  ASSERT_TRUE(fn::body(approve));
  auto cancel = m.call<fn::accounts_cancel_account_recovery>();
  ASSERT_TRUE(fn::body(cancel));
  auto remove = m.call<fn::accounts_remove_registration_pin>();
  ASSERT_TRUE(fn::body(remove));
  auto set = m.call<fn::accounts_set_registration_pin>();
  set.a1 = "1234";
  ASSERT_TRUE(fn::body(set));

  // Setting a PIN sends the key under the current label alone, whereas a registration with a PIN
  // sends the keys of both labels.
  auto key =
      account::accounts::derive_pin_key_with(labels::registration_lock_label, "1234", kPhone);
  ASSERT_TRUE(key);
  const std::string key_bytes(reinterpret_cast<const char*>(key->data()), key->size());
  // Listed in the order of the calls above. Bodies are written as protobuf bytes, a tag, a length
  // and the content: "hint" takes 2 + 4 = 6 bytes, "rid" 2 + 3 = 5, and the key follows the length
  // 0x20, which is 32. Written out like this, they also catch a changed field number, which
  // encoding the expected message would not.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/v1/accounts/security", ""},
      {"/v1/accounts/security", ""},
      {"/v1/accounts/security", std::string("\x12\x04hint", 6)},
      {"/v1/accounts/recovery/approve", ""},
      {"/v1/accounts/recovery/approve", std::string("\x0a\x03rid", 5)},
      {"/v1/accounts/recovery/cancel", ""},
      {"/v1/accounts/pin/remove", ""},
      {"/v1/accounts/pin/set", std::string("\x0a\x20", 2) + key_bytes},
  };
  auto seen = svc.requests();
  // Must end the test on a mismatch, as the loop uses the same index for both lists.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].target, expected[i].first);
    EXPECT_EQ(seen[i].body, expected[i].second);
    EXPECT_EQ(seen[i].headers["authorization"], "Bearer device-token");
    EXPECT_EQ(seen[i].headers["content-type"], "application/x-protobuf");
  }
}

TEST(SecurityCalls, EmptyAnswerGivesDefaults) {
  // An empty body is a valid protobuf message with no field set, so it is read as defaults and not
  // reported as a bad answer.
  TestHttpServer svc([](const SeenRequest&) { return Reply{200, ""}; }, true);
  test::SignedIn m(svc.url(), "t", kPhone);
  auto call = m.call<fn::accounts_account_security>();
  auto info = fn::body(call);
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, AccountSecurityInfo{});
}

TEST(SecurityCalls, PinOfTheWrongFormOrNoPhoneSendsNothing) {
  TestHttpServer svc([](const SeenRequest&) { return ok(v1::AccountSecurity{}); }, true);
  test::SignedIn m(svc.url(), "t", kPhone);
  // Three digits and thirteen lie just outside the range of 4 to 12. The escaped entry is four
  // characters of two bytes each, so its length is in range whether counted as 4 or 8, and it has
  // to fail because its bytes are not ASCII digits. Unlike in the login call, an empty PIN is
  // refused.
  for (std::string pin : {"123", "1234567890123", "12a4", "\xd9\xa1\xd9\xa2\xd9\xa3\xd9\xa4", ""}) {
    auto call = m.call<fn::accounts_set_registration_pin>();
    call.a1 = pin;
    auto r = fn::body(call);
    ASSERT_FALSE(r) << pin;
    EXPECT_EQ(r.error(),
              (MessengerError{.kind = MessengerErrorKind::invalid,
                              .retry_after_s = 0,
                              .message = "invalid argument: the PIN must be 4 to 12 digits"}));
  }
  EXPECT_TRUE(svc.requests().empty());

  // The key is derived from the PIN and the phone together, so without a phone even a valid PIN
  // cannot be set. The PIN has the right form here, so the error can only come from the phone.
  test::SignedIn no_phone(svc.url(), "t", "");
  auto call = no_phone.call<fn::accounts_set_registration_pin>();
  call.a1 = "1234";
  auto r = fn::body(call);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "invalid argument: the account's phone number is unknown on this device");
  EXPECT_TRUE(svc.requests().empty());
}

TEST(SecurityCalls, FailuresConvertByCode) {
  struct Case {
    Reply reply;
    MessengerErrorKind kind;
    std::uint32_t retry;
    std::string message;
  };
  v1::Error limited;
  limited.set_code(v1::Error::RateLimited);
  limited.set_message("slow");
  limited.set_retry_after_s(9);
  // Status and code decide together: TooLarge means too_many_devices with 409 but plain server
  // with 413. An error body that is no protobuf keeps its status and reads as Unspecified with an
  // empty text. A 200 that does not decode is a server failure, while an answer of 1,048,577
  // bytes, one more than 1 MiB, ends as a network failure.
  const Case cases[] = {
      {error_reply(400, v1::Error::BadRequest, "bad"), MessengerErrorKind::invalid, 0,
       "server error 400: BadRequest bad"},
      {{429, proto::encode(limited)},
       MessengerErrorKind::rate_limited,
       9,
       "server error 429: RateLimited slow"},
      {error_reply(404, v1::Error::NotFound, "x"), MessengerErrorKind::not_found, 0,
       "server error 404: NotFound x"},
      {error_reply(409, v1::Error::TooLarge, ""), MessengerErrorKind::too_many_devices, 0,
       "server error 409: TooLarge "},
      {error_reply(413, v1::Error::TooLarge, ""), MessengerErrorKind::server, 0,
       "server error 413: TooLarge "},
      {{503, "not a protobuf \xff"},
       MessengerErrorKind::server,
       0,
       "server error 503: Unspecified "},
      {{200, "\xff\xff"}, MessengerErrorKind::server, 0, ""},
      {{200, std::string(1024 * 1024 + 1, '\0')}, MessengerErrorKind::network, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TestHttpServer svc([&](const SeenRequest&) { return c.reply; }, true);
    test::SignedIn m(svc.url(), "t", kPhone);
    auto call = m.call<fn::accounts_account_security>();
    auto r = fn::body(call);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().retry_after_s, c.retry);
    // An empty text in the table means that the message is not compared, not that it should be
    // empty.
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message);
    }
    // None of these failures may log the device out, whatever its kind.
    EXPECT_FALSE(m.shared().logged_out);
  }
}

TEST(SecurityCalls, RefusedDeviceIsLoggedOutOnce) {
  TestHttpServer svc(
      [](const SeenRequest& r) {
        // Both answers have status 401 and differ in the code, so the test can tell which of the
        // two causes the logout.
        if (r.target == "/v1/accounts/pin/remove")
          return error_reply(401, v1::Error::Unspecified, "");
        return error_reply(401, v1::Error::Unauthorized, "device token rejected");
      },
      true);
  test::SignedIn m(svc.url(), "t", kPhone);
  std::atomic<int> logged_out_events{0};
  m.shared().listen([&](messenger::Event e) {
    if (std::holds_alternative<messenger::events::LoggedOut>(e)) ++logged_out_events;
  });

  // 401 without the Unauthorized code is no logout.
  auto remove = m.call<fn::accounts_remove_registration_pin>();
  auto r = fn::body(remove);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::server);
  EXPECT_FALSE(m.shared().logged_out);

  auto first = m.call<fn::accounts_account_security>();
  // Both calls are created before either runs, so the second one starts when the first has already
  // logged the device out. It has to fail as well, but without raising the event a second time.
  auto second = m.call<fn::accounts_cancel_account_recovery>();
  r = fn::body(first);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::unauthorized);
  EXPECT_EQ(r.error().message, "server error 401: Unauthorized device token rejected");
  EXPECT_FALSE(fn::body(second));
  EXPECT_TRUE(m.shared().logged_out);
  EXPECT_EQ(logged_out_events.load(), 1);
}

// Tokens, PIN keys, recovery and approval secrets stay out of errors and logs.
TEST(Secrets, NeverInErrorsOrLogLines) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink keeps references to mutex and lines, and it locks because log lines may come from
  // other threads than the test's.
  auto previous = util::set_log_sink([&](util::LogArea, util::LogLevel, std::string_view text) {
    std::lock_guard lock(mutex);
    lines.emplace_back(text);
  });
  // Lowered to debug so that the more detailed lines are searched too.
  util::set_log_level(util::LogLevel::debug);

  const std::string token = "tok-SECRET-0123456789";
  const std::string recovery_secret = "rec-SECRET-0123456789";
  auto key =
      account::accounts::derive_pin_key_with(labels::registration_lock_label, "9876", kPhone);
  ASSERT_TRUE(key);
  const std::string key_hex = util::to_hex(key->view());
  std::vector<std::string> errors;

  // Failing answers that echo nothing secret, and a server that is not there.
  TestHttpServer svc(
      [](const SeenRequest&) { return error_reply(500, v1::Error::Internal, "down"); }, true);
  const std::string gone = "http://127.0.0.1:" + std::to_string(refused_port());
  // The two addresses take different ways to fail: one answers with status 500, the other refuses
  // the connection. Four calls on each give eight error texts to search.
  for (const std::string& url : {svc.url(), gone}) {
    test::SignedIn m(url, token, kPhone);
    auto set = m.call<fn::accounts_set_registration_pin>();
    set.a1 = "9876";
    auto r = fn::body(set);
    ASSERT_FALSE(r);
    errors.push_back(r.error().message);
    auto security = m.call<fn::accounts_account_security>();
    r = fn::body(security);
    ASSERT_FALSE(r);
    errors.push_back(r.error().message);

    // Puts the token in the place of the previous device's, together with an id, because a token
    // without an id would be dropped and never be at risk of showing up.
    auto register_call = login_as(url, "1", 7, token);
    register_call.a4 = "9876";
    auto reg = fn::body(register_call);
    ASSERT_FALSE(reg);
    errors.push_back(reg.error().message);

    auto check = check_call(url, true);
    check.a2.recovery_secret.assign(recovery_secret.begin(), recovery_secret.end());
    auto status = fn::body(check);
    ASSERT_FALSE(status);
    errors.push_back(status.error().message);
  }
  // Put back before mutex and lines go out of scope, as the sink refers to both.
  util::set_log_sink(std::move(previous));
  util::set_log_level(util::LogLevel::info);

  std::lock_guard lock(mutex);
  std::vector<std::string> texts = errors;
  texts.insert(texts.end(), lines.begin(), lines.end());
  EXPECT_FALSE(lines.empty());  // the refused connections were logged
  // The key is searched for both as raw bytes and as hex, since a log line could show it in either
  // form.
  const std::string key_bytes(reinterpret_cast<const char*>(key->data()), key->size());
  for (const auto& t : texts) {
    EXPECT_EQ(t.find(token), std::string::npos) << t;
    EXPECT_EQ(t.find(recovery_secret), std::string::npos) << t;
    EXPECT_EQ(t.find(key_hex), std::string::npos) << t;
    EXPECT_EQ(t.find(key_bytes), std::string::npos) << t;
    EXPECT_EQ(t.find("9876"), std::string::npos) << t;
  }
}

}  // namespace
}  // namespace orlind::ffi
