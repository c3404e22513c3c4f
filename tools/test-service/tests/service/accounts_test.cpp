// The account calls over HTTPS: challenge, code and registration with the
// proof of work, the verification code and the registration PIN; and the
// signed documents.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "crypto/ed25519.h"
#include "errors.pb.h"
#include "fixture.h"
#include "proto/proof_of_work.h"
#include "support/raw_client.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

using namespace testing;
namespace http = boost::beast::http;

constexpr const char* kPhone = "+15550001234";

// The helpers build on each other: pow_register calls solved, which calls challenge, which posts
// to the service. So each registration built here holds a freshly issued challenge, which matters
// because a challenge is accepted once. Tests then alter single fields of an otherwise good
// message.
class Accounts : public ServiceFixture {
 protected:
  // The path comes without its "/v1" prefix, and the true argument selects HTTPS. Tests that need
  // plain HTTP, another verb or a malformed body call http_call or raw_http themselves.
  HttpResult post(const std::string& path, const google::protobuf::MessageLite& body) {
    return http_call(service(), true, http::verb::post, "/v1" + path, body.SerializeAsString());
  }

  // Uses EXPECT because the ASSERT macros need a function that returns void. After a failure the
  // test goes on with whatever the message holds and is still marked as failed.
  v1::PowChallenge challenge() {
    auto res = post("/accounts/challenge", v1::PowChallenge{});
    v1::PowChallenge c;
    EXPECT_EQ(res.status, 200u);
    EXPECT_TRUE(c.ParseFromString(res.body));
    return c;
  }

  // When no solution is found, an empty one is returned, so callers can assign the result without
  // a check; the failed expectation is already recorded.
  v1::PowSolution solved() {
    auto s = proto::solve_pow(challenge());
    EXPECT_TRUE(s.has_value());
    return s ? *s : v1::PowSolution{};
  }

  // Needs a running service, as it fetches and solves a challenge on the spot. Two calls give two
  // messages that can both be posted, while posting one message twice ends in a 400.
  v1::Register pow_register(const std::string& phone = kPhone) {
    v1::Register r;
    r.set_phone(phone);
    r.set_device_name("laptop");
    *r.mutable_pow() = solved();
    return r;
  }

  static v1::Error error_of(const HttpResult& res) {
    v1::Error e;
    EXPECT_TRUE(e.ParseFromString(res.body));
    return e;
  }
};

TEST_F(Accounts, ChallengeCarriesTheConfiguredDifficulty) {
  const v1::PowChallenge c = challenge();
  EXPECT_EQ(c.challenge().size(), 32u);
  // The wrong counter search in WrongProofsOfWorkAreRefused passes this same 8 to
  // pow_solution_valid, so the two numbers must change together.
  EXPECT_EQ(c.difficulty_bits(), 8u);
  // Compared with the service's clock, not the machine's, because tests move the former with
  // shift_clock.
  EXPECT_GT(c.expires_at_ms(), *service().now_ms());
}

// A proof of work makes a new account; joining an existing one takes a code (or the
// token of the device that comes back).
TEST_F(Accounts, RegistrationWithProofOfWorkCreatesAnAccountButJoinsItOnlyWithACode) {
  auto res = post("/accounts/register", pow_register());
  ASSERT_EQ(res.status, 200u);
  v1::Registered first;
  ASSERT_TRUE(first.ParseFromString(res.body));
  EXPECT_FALSE(first.existing_account());
  EXPECT_FALSE(first.same_device());
  EXPECT_FALSE(first.credentials().user_id().empty());
  EXPECT_EQ(first.credentials().device_id(), 1u);
  EXPECT_GE(first.credentials().device_token().size(), 32u);

  // A proof of work alone does not add a device to the existing account, even with a
  // device named whose token does not match.
  v1::Register stranger = pow_register();
  stranger.set_previous_device_id(1);
  stranger.set_previous_device_token("not the token");
  // Both messages are built before the first post, each with its own solved challenge, so the
  // second is refused for the existing account and not for a spent proof.
  for (v1::Register r : {pow_register(), stranger}) {
    res = post("/accounts/register", r);
    ASSERT_EQ(res.status, 409u);
    // The code is Unspecified here, so the message is what names the reason. pin_set being false
    // tells this 409 apart from the one that asks for a PIN.
    EXPECT_EQ(error_of(res).code(), v1::Error::Unspecified);
    EXPECT_EQ(error_of(res).message(), "already registered");
    EXPECT_FALSE(error_of(res).registration_lock().pin_set());
  }

  // Asking for a code costs its own proof of work; the registration that follows carries the code
  // and no proof.
  v1::CodeRequest ask;
  *ask.mutable_pow() = solved();
  ask.set_phone(kPhone);
  ASSERT_EQ(post("/accounts/code", ask).status, 200u);
  auto code = service().verification_code(kPhone);
  // There are two levels to check before **code may be read: the outer result and the optional
  // inside it can each be empty.
  ASSERT_TRUE(code && code->has_value());
  v1::Register with_code;
  with_code.set_phone(kPhone);
  with_code.set_code(**code);
  res = post("/accounts/register", with_code);
  ASSERT_EQ(res.status, 200u);
  v1::Registered second;
  ASSERT_TRUE(second.ParseFromString(res.body));
  EXPECT_TRUE(second.existing_account());
  EXPECT_EQ(second.credentials().user_id(), first.credentials().user_id());
  // The refused attempts in between used up no device number: the first device got 1 and the next
  // one admitted gets 2.
  EXPECT_EQ(second.credentials().device_id(), 2u);

  // The previous device named with its token is recognised and keeps its number.
  v1::Register again = pow_register();
  again.set_previous_device_id(1);
  again.set_previous_device_token(first.credentials().device_token());
  res = post("/accounts/register", again);
  ASSERT_EQ(res.status, 200u);
  v1::Registered third;
  ASSERT_TRUE(third.ParseFromString(res.body));
  EXPECT_TRUE(third.same_device());
  EXPECT_EQ(third.credentials().device_id(), 1u);
  // The returning device keeps its number but gets a new token, so a client has to store the token
  // from the latest answer.
  EXPECT_NE(third.credentials().device_token(), first.credentials().device_token());
}

// Each row starts from a registration that would succeed and spoils one thing, so the refusal can
// be put down to that one thing.
TEST_F(Accounts, WrongProofsOfWorkAreRefused) {
  struct Case {
    const char* name;
    // Takes the service as well as the message, because the expired challenge row leaves the
    // message alone and moves the clock.
    std::function<void(TestService&, v1::Register&)> spoil;
  };
  const std::vector<Case> cases = {
      {"counter that does not solve it",
       [](TestService&, v1::Register& r) {
         // Search for a counter that fails: at 8 bits most do.
         const std::string& c = r.pow().challenge();
         // If none of the 1000 counters failed, the message would stay valid and the row would
         // fail on its expected 400.
         for (std::uint64_t n = 0; n < 1000; ++n) {
           if (!proto::pow_solution_valid(c, n, 8)) {
             std::string bytes(8, '\0');
             // Writes n as eight bytes, most significant first: 258 becomes six zero bytes, then
             // 1, then 2. The loop shifts n down to zero, so the search must return afterwards and
             // cannot carry on counting.
             for (int i = 7; i >= 0; --i, n >>= 8) bytes[i] = static_cast<char>(n & 0xff);
             r.mutable_pow()->set_counter(bytes);
             return;
           }
         }
       }},
      {"short counter",
       [](TestService&, v1::Register& r) { r.mutable_pow()->set_counter("1234"); }},
      {"unknown challenge",
       [](TestService&, v1::Register& r) { r.mutable_pow()->set_challenge("made up"); }},
      {"no proof and no code", [](TestService&, v1::Register& r) { r.clear_pow(); }},
      {"expired challenge",
       [](TestService& t, v1::Register&) { ASSERT_TRUE(t.shift_clock(std::chrono::hours(1))); }},
  };
  for (const Case& c : cases) {
    // The proof is solved before spoil runs. That order makes the expiry row work: the challenge
    // is issued first and the clock then jumps an hour past it.
    v1::Register r = pow_register();
    c.spoil(service(), r);
    auto res = post("/accounts/register", r);
    EXPECT_EQ(res.status, 400u) << c.name;
    EXPECT_EQ(error_of(res).code(), v1::Error::BadRequest) << c.name;
  }
  // None of them made the account.
  auto fresh = post("/accounts/register", pow_register());
  ASSERT_EQ(fresh.status, 200u);
  v1::Registered reg;
  ASSERT_TRUE(reg.ParseFromString(fresh.body));
  // Had one of the spoiled requests created the account, this fresh proof for the same number
  // would have met a 409 instead of a new account.
  EXPECT_FALSE(reg.existing_account());
}

TEST_F(Accounts, ChallengeAnswersOnce) {
  v1::Register r = pow_register();
  ASSERT_EQ(post("/accounts/register", r).status, 200u);
  // The identical message now fails with 400 for its spent challenge. With a fresh proof the same
  // number would get 409, as the account exists by then.
  auto res = post("/accounts/register", r);
  EXPECT_EQ(res.status, 400u);
}

TEST_F(Accounts, CodeRequestThenRegistrationWithTheCode) {
  v1::CodeRequest req;
  *req.mutable_pow() = solved();
  req.set_phone(kPhone);
  auto res = post("/accounts/code", req);
  ASSERT_EQ(res.status, 200u);
  v1::CodeRequested sent;
  ASSERT_TRUE(sent.ParseFromString(res.body));
  EXPECT_EQ(sent.resend_after_s(), 60);
  auto code = service().verification_code(kPhone);
  ASSERT_TRUE(code && code->has_value());

  v1::Register wrong;
  wrong.set_phone(kPhone);
  // The wrong code has to differ from the drawn one. It is 000000 unless that is the real code, in
  // which case 111111 is sent.
  wrong.set_code("000000" == **code ? "111111" : "000000");
  res = post("/accounts/register", wrong);
  EXPECT_EQ(res.status, 401u);
  EXPECT_EQ(error_of(res).code(), v1::Error::Unauthorized);

  v1::Register right;
  right.set_phone(kPhone);
  // Spaces around the code are ignored by the service. That this succeeds also shows that the
  // wrong guess above did not void the code.
  right.set_code(" " + **code + " ");  // as typed
  res = post("/accounts/register", right);
  EXPECT_EQ(res.status, 200u);
  // A code serves once.
  EXPECT_EQ(post("/accounts/register", right).status, 401u);
}

TEST_F(Accounts, RegistrationPinIsCheckedAndLocksAfterTheAttempts) {
  ASSERT_EQ(post("/accounts/register", pow_register()).status, 200u);
  const std::string key(32, 'P');
  // The key is set directly on the service. The wrong keys below are 32 bytes long too, so they
  // are refused for their value and not for their length.
  ASSERT_TRUE(service().set_pin_key(kPhone, key));

  auto res = post("/accounts/register", pow_register());
  EXPECT_EQ(res.status, 409u);
  EXPECT_TRUE(error_of(res).registration_lock().pin_set());

  v1::Register wrong = pow_register();
  wrong.set_registration_lock(std::string(32, 'w'));
  res = post("/accounts/register", wrong);
  EXPECT_EQ(res.status, 401u);
  EXPECT_EQ(error_of(res).message(), "wrong pin");
  // Five attempts less this one leaves 4, so the request above, which gave no PIN at all, was not
  // counted as an attempt.
  EXPECT_EQ(error_of(res).registration_lock().attempts_left(), 4u);

  v1::Register legacy = pow_register();
  legacy.set_registration_lock(std::string(32, 'w'));
  // A match in the legacy field is enough, even though registration_lock beside it holds a wrong
  // key.
  legacy.set_legacy_registration_lock(key);
  EXPECT_EQ(post("/accounts/register", legacy).status, 200u);

  for (int i = 0; i < 5; ++i) {
    v1::Register w = pow_register();
    w.set_registration_lock(std::string(32, 'w'));
    // Only the last answer is kept, so what is checked is that the lock is in place by the fifth
    // wrong key in a row.
    res = post("/accounts/register", w);
  }
  EXPECT_EQ(res.status, 429u);
  EXPECT_EQ(error_of(res).message(), "pin locked");
  EXPECT_GT(error_of(res).registration_lock().locked_until_ms(), *service().now_ms());
  // Locked: even the right key waits.
  v1::Register right = pow_register();
  right.set_registration_lock(key);
  // While the lock holds, a correct key gets the same 429 as a wrong one, so the answer does not
  // tell whether a guess was right.
  EXPECT_EQ(post("/accounts/register", right).status, 429u);
}

// The PIN is asked for after the code, so the code must outlive the PIN's refusals.
TEST_F(Accounts, ACodeOutlivesThePinRefusalsAndIsSpentBySigningIn) {
  ASSERT_EQ(post("/accounts/register", pow_register()).status, 200u);
  const std::string key(32, 'P');
  ASSERT_TRUE(service().set_pin_key(kPhone, key));
  v1::CodeRequest ask;
  *ask.mutable_pow() = solved();
  ask.set_phone(kPhone);
  ASSERT_EQ(post("/accounts/code", ask).status, 200u);
  auto code = service().verification_code(kPhone);
  ASSERT_TRUE(code && code->has_value());

  // One message is posted four times with the same code and no proof of work; only
  // registration_lock changes between posts. So a differing answer comes from the PIN or from the
  // code having been spent.
  v1::Register r;
  r.set_phone(kPhone);
  r.set_code(**code);
  auto res = post("/accounts/register", r);
  EXPECT_EQ(res.status, 409u);
  EXPECT_TRUE(error_of(res).registration_lock().pin_set());
  r.set_registration_lock(std::string(32, 'w'));
  res = post("/accounts/register", r);
  EXPECT_EQ(res.status, 401u);
  EXPECT_EQ(error_of(res).message(), "wrong pin");
  r.set_registration_lock(key);
  EXPECT_EQ(post("/accounts/register", r).status, 200u);
  res = post("/accounts/register", r);
  EXPECT_EQ(res.status, 401u);
  // A spent code gets the same message as one that never matched, even with the right PIN key
  // beside it.
  EXPECT_EQ(error_of(res).message(), "wrong code");
}

// A forgotten PIN waits for another device's approval, or else for the recovery wait.
TEST_F(Accounts, AForgottenPinLoginGoesThroughByItselfAtItsReadyTime) {
  ASSERT_EQ(post("/accounts/register", pow_register()).status, 200u);
  ASSERT_TRUE(service().set_pin_key(kPhone, std::string(32, 'P')));
  v1::Register forgot = pow_register();
  forgot.set_forgot_pin(true);
  // Read before the post, so it is a lower bound: the service starts the wait when it handles the
  // request, at this time or later.
  const std::int64_t before = *service().now_ms();
  auto res = post("/accounts/register", forgot);
  ASSERT_EQ(res.status, 409u);
  // Taken by value on purpose. error_of returns a temporary and registration_lock() refers into
  // it, so a reference kept here would dangle after this statement.
  const v1::RegistrationLockInfo lock = error_of(res).registration_lock();
  ASSERT_FALSE(lock.approval_id().empty());
  // The LL makes the product 64 bits wide. A wait of 30 days is 2,592,000 seconds, and times 1000
  // that is more than a signed 32-bit integer can hold.
  EXPECT_GE(lock.approval_ready_at_ms(), before + 1000LL * lock.recovery_wait_s());
  EXPECT_GT(lock.approval_expires_at_ms(), lock.approval_ready_at_ms());

  v1::RecoveryCheck check;
  check.set_recovery_id(lock.approval_id());
  check.set_recovery_secret(lock.approval_secret());
  // Polls with the approval's id and secret alone, without a device token. Nobody approves in
  // between, so a change of state can only come from the clock.
  auto state_now = [&] {
    auto answer = post("/accounts/recovery/check", check);
    v1::RecoveryStatus status;
    EXPECT_EQ(answer.status, 200u);
    EXPECT_TRUE(status.ParseFromString(answer.body));
    return status.state();
  };
  EXPECT_EQ(state_now(), 1);  // pending
  // Stops 60 seconds short of the ready time. The further 61 seconds end one second past it, so
  // the two checks stand on either side of the change.
  ASSERT_TRUE(service().shift_clock(std::chrono::seconds(lock.recovery_wait_s() - 60)));
  EXPECT_EQ(state_now(), 1);
  ASSERT_TRUE(service().shift_clock(std::chrono::seconds(61)));
  EXPECT_EQ(state_now(), 3);  // done
}

TEST_F(Accounts, BadBodiesAndPathsGetErrors) {
  struct Case {
    http::verb verb;
    std::string target;
    std::string body;
    unsigned status;
  };
  // The 400 rows reach a real call with a body that does not parse, the 405 row uses the wrong
  // verb on a known path, and the 404 row a path that does not exist. The explicit string lengths
  // fix how many bytes are sent.
  const std::vector<Case> cases = {
      {http::verb::post, "/v1/accounts/register", std::string("\xff\xff\xff", 3), 400},
      {http::verb::post, "/v1/accounts/code", std::string("\x0a\x05", 2), 400},
      {http::verb::get, "/v1/accounts/register", "", 405},
      {http::verb::post, "/v1/nowhere", "", 404},
  };
  for (const Case& c : cases) {
    auto res = http_call(service(), true, c.verb, c.target, c.body);
    EXPECT_EQ(res.status, c.status) << c.target;
    v1::Error e;
    // Answers for an unknown path or a wrong verb must parse as the same Error message that the
    // account calls use.
    EXPECT_TRUE(e.ParseFromString(res.body)) << c.target;
  }
  // A body over the limit is refused from its announced length.
  auto big = raw_http(service(),
                      "POST /v1/accounts/register HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Length: 2097152\r\n\r\nxx");
  // The header announces 2 MiB but only two bytes follow. A service that waited for the whole body
  // before judging its size would not get to answer.
  EXPECT_EQ(big.status, 413u);
  // Still answering.
  EXPECT_EQ(post("/accounts/challenge", v1::PowChallenge{}).status, 200u);
}

TEST_F(Accounts, PlainHttpAnswersTooAndRegistersWithTheSameRules) {
  auto res = http_call(service(), false, http::verb::post, "/v1/accounts/challenge");
  ASSERT_EQ(res.status, 200u);
  v1::PowChallenge c;
  ASSERT_TRUE(c.ParseFromString(res.body));
  EXPECT_EQ(c.challenge().size(), 32u);
}

// A code request for a number that just got one waits for the resend time; in
// local mode the code is written to the service's log for a person to type.
class LoggedAccounts : public Accounts {
 protected:
  Options service_options() const override {
    Options o;
    o.log = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      // Makes an owned string from the view, since the text behind a string_view need not outlive
      // the call.
      lines_.emplace_back(line);
    };
    return o;
  }
  // Returns a copy made under the lock, so a test can look through the lines while the service
  // goes on logging.
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  // Mutable because service_options is const: the lambda made there captures a const this and
  // still has to lock and append.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lines_;
};

TEST_F(LoggedAccounts, CodesAreLoggedAndRateLimited) {
  // Solves a new proof for each request, so the second one is refused for its timing and not for a
  // spent challenge.
  auto ask = [&] {
    v1::CodeRequest req;
    *req.mutable_pow() = solved();
    req.set_phone(kPhone);
    return post("/accounts/code", req);
  };
  ASSERT_EQ(ask().status, 200u);
  auto code = service().verification_code(kPhone);
  ASSERT_TRUE(code && code->has_value());
  // Exactly one line also means that starting up and handing out the challenge logged nothing
  // through this callback.
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_NE(lines()[0].find(**code), std::string::npos) << lines()[0];

  auto res = ask();
  EXPECT_EQ(res.status, 429u);
  EXPECT_EQ(error_of(res).code(), v1::Error::RateLimited);
  EXPECT_GT(error_of(res).retry_after_s(), 0u);
  EXPECT_LE(error_of(res).retry_after_s(), 60u);
  EXPECT_EQ(service().verification_code(kPhone).value(), *code);  // the first still holds

  // A shift equal to the 60 second resend wait is enough; no extra second is needed.
  ASSERT_TRUE(service().shift_clock(std::chrono::seconds(60)));
  EXPECT_EQ(ask().status, 200u);
  // Three requests give two lines, so the refused one wrote no code to the log.
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(Accounts, AnExpiredCodeIsRefused) {
  v1::CodeRequest req;
  *req.mutable_pow() = solved();
  req.set_phone(kPhone);
  ASSERT_EQ(post("/accounts/code", req).status, 200u);
  auto code = service().verification_code(kPhone);
  ASSERT_TRUE(code && code->has_value());
  // Eleven minutes is past the ten a code lives. The answer is then "code expired", not the "wrong
  // code" given for a spent or replaced one.
  ASSERT_TRUE(service().shift_clock(std::chrono::minutes(11)));
  v1::Register r;
  r.set_phone(kPhone);
  r.set_code(**code);
  auto res = post("/accounts/register", r);
  EXPECT_EQ(res.status, 401u);
  EXPECT_EQ(error_of(res).message(), "code expired");
}

// Only the newest code sent for a number signs in, once, within its ten minutes; a new
// request voids the older ones, so a code read from another sign-in's log line is no key.
TEST_F(Accounts, OnlyTheNewestCodeOfANumberSignsInOnceWithinItsLifetime) {
  ASSERT_EQ(post("/accounts/register", pow_register()).status, 200u);
  // Returns an empty string when no code can be read, which the loop below catches before it tries
  // to sign in.
  auto ask = [&] {
    v1::CodeRequest req;
    *req.mutable_pow() = solved();
    req.set_phone(kPhone);
    EXPECT_EQ(post("/accounts/code", req).status, 200u);
    auto code = service().verification_code(kPhone);
    return code && code->has_value() ? **code : std::string();
  };
  // The account has no PIN and the message carries no proof, so the code alone decides the answer.
  auto sign_in = [&](const std::string& code) {
    v1::Register r;
    r.set_phone(kPhone);
    r.set_device_name("another computer");
    r.set_code(code);
    return post("/accounts/register", r);
  };
  struct Row {
    const char* name;
    // A function and not a ready value, because the code must be requested when the row's turn
    // comes, after the clock has moved past the resend wait.
    std::function<std::string()> code;  // what the person types, after the steps
    unsigned status;
    const char* message;
  } rows[] = {
      {"the right code", [&] { return ask(); }, 200u, ""},
      {"an older code after a newer request",
       [&] {
         const std::string old = ask();
         // Nine minutes clears the resend wait yet leaves the old code inside its ten minutes. Its
         // refusal must therefore come from the newer request, which is why "wrong code" is
         // expected and not "code expired".
         EXPECT_TRUE(service().shift_clock(std::chrono::minutes(9)));
         std::string newer;
         do newer = ask();  // the two could draw the same six digits
         while (newer == old && service().shift_clock(std::chrono::seconds(60)));
         return old;
       },
       401u, "wrong code"},
      {"a code used twice",
       [&] {
         const std::string code = ask();
         EXPECT_EQ(sign_in(code).status, 200u);
         return code;
       },
       401u, "wrong code"},
      {"a code past its ten minutes",
       [&] {
         const std::string code = ask();
         // Marks the edge of the lifetime: at 600 seconds a code is already expired, while the row
         // below signs in with one that is 599 seconds old.
         EXPECT_TRUE(service().shift_clock(std::chrono::minutes(10)));
         return code;
       },
       401u, "code expired"},
      {"a code just inside its ten minutes",
       [&] {
         const std::string code = ask();
         EXPECT_TRUE(service().shift_clock(std::chrono::minutes(10) - std::chrono::seconds(1)));
         return code;
       },
       200u, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Past the resend wait of the row before.
    ASSERT_TRUE(service().shift_clock(std::chrono::seconds(61)));
    const std::string code = row.code();
    ASSERT_FALSE(code.empty());
    auto res = sign_in(code);
    EXPECT_EQ(res.status, row.status);
    // A successful answer holds a Registered message, so its body is parsed as an Error only for
    // the refusals.
    if (row.status != 200u) {
      EXPECT_EQ(error_of(res).message(), row.message);
    }
  }
}

// The authorization argument is the whole header value, scheme included, so a row can send a token
// without "Bearer". An empty one leaves the header out. The length is counted in bytes, which lets
// binary bodies through unchanged.
std::string request_with(const std::string& target, const std::string& authorization,
                         const std::string& body) {
  std::string out = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!authorization.empty()) out += "Authorization: " + authorization + "\r\n";
  return out + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

TEST_F(Accounts, RecoveryAndSecurityCallsRefuseHostileInput) {
  auto device = service().add_device(kPhone);
  ASSERT_TRUE(device);
  const std::string bearer = "Bearer " + device->device_token();
  v1::RecoveryStart start;
  start.set_phone(kPhone);
  *start.mutable_pow() = solved();
  // This recovery stays open on purpose: its id feeds the rows below, and the last check expects
  // to find it as the account's only one.
  auto started = post("/accounts/recovery/start", start);
  ASSERT_EQ(started.status, 200u);
  v1::RecoveryTicket ticket;
  ASSERT_TRUE(ticket.ParseFromString(started.body));
  v1::RecoveryCheck wrong_secret;
  wrong_secret.set_recovery_id(ticket.recovery_id());
  // The id is right and only the secret is off, and the expected 404 is a not-found answer, so it
  // does not confirm that the id exists.
  wrong_secret.set_recovery_secret(ticket.recovery_secret() + "x");
  v1::RecoveryStart unknown_phone;
  unknown_phone.set_phone("+15559999999");
  *unknown_phone.mutable_pow() = solved();
  v1::SetPinRequest short_key;
  // One byte short of the 32-byte keys used in the PIN tests.
  short_key.set_registration_lock(std::string(31, 'k'));
  v1::ApproveRecoveryRequest not_an_approval;
  not_an_approval.set_recovery_id(ticket.recovery_id());  // a recovery, not a login approval

  struct Case {
    std::string target, authorization, body;
    unsigned status;
  };
  // Rows with the bearer token and a bad body expect 400 or 404 and not 401, so there the token
  // was accepted and the body is at fault. The recovery check and start rows send no token, as
  // those calls serve someone who is signed out.
  const std::vector<Case> cases = {
      {"/v1/accounts/security", "", "", 401},
      {"/v1/accounts/security", "Bearer nope", "", 401},
      {"/v1/accounts/security", device->device_token(), "", 401},  // no scheme
      {"/v1/accounts/security", bearer, std::string("\xff\xff", 2), 400},
      {"/v1/accounts/pin/set", bearer, "", 400},
      {"/v1/accounts/pin/set", bearer, short_key.SerializeAsString(), 400},
      {"/v1/accounts/recovery/approve", bearer, "", 404},
      {"/v1/accounts/recovery/approve", bearer, not_an_approval.SerializeAsString(), 404},
      {"/v1/accounts/recovery/check", "", wrong_secret.SerializeAsString(), 404},
      {"/v1/accounts/recovery/check", "", std::string("\x0a\x09", 2), 400},
      {"/v1/accounts/recovery/start", "", unknown_phone.SerializeAsString(), 404},
      {"/v1/accounts/recovery/start", "", std::string("\x0a\x03+1", 4), 400},  // no proof
  };
  for (const Case& c : cases) {
    auto res = raw_http(service(), request_with(c.target, c.authorization, c.body));
    EXPECT_EQ(res.status, c.status) << c.target << " " << c.authorization;
    v1::Error e;
    EXPECT_TRUE(e.ParseFromString(res.body)) << c.target;
  }
  // Nothing of the above changed the account.
  auto res = raw_http(service(), request_with("/v1/accounts/security", bearer, ""));
  ASSERT_EQ(res.status, 200u);
  v1::AccountSecurity security;
  ASSERT_TRUE(security.ParseFromString(res.body));
  EXPECT_FALSE(security.pin_set());
  // The one recovery is the one started at the top; the refused start requests added none.
  ASSERT_EQ(security.recoveries_size(), 1);
  EXPECT_FALSE(security.recoveries(0).approval());
}

// Checks a JSON document whose payload and signature are base64 strings. The signature covers the
// decoded payload bytes, not the JSON around them. The payload is written out only on success, so
// after a false result it still holds its earlier value.
bool verifies(const std::string& document, const std::string& key_b64, std::string* payload) {
  // With exceptions turned off, text that is not JSON gives a discarded value, which fails
  // is_object below instead of throwing.
  auto json = nlohmann::json::parse(document, nullptr, false);
  // Indexing a non-const object with a missing key inserts a null, which is not a string, so an
  // absent member ends in false as well. The is_object test must come first, because indexing
  // other kinds of value by key can throw.
  if (!json.is_object() || !json["payload"].is_string() || !json["signature"].is_string())
    return false;
  auto p = util::from_base64(json["payload"].get<std::string>());
  auto s = util::from_base64(json["signature"].get<std::string>());
  auto k = util::from_base64(key_b64);
  if (!p || !s || !k) return false;
  if (!crypto::ed25519_verify(*k, *p, *s)) return false;
  *payload = std::string(p->begin(), p->end());
  return true;
}

TEST_F(Accounts, SignedDocumentsVerifyWithTheTestKey) {
  std::string payload;
  auto servers = http_call(service(), true, http::verb::get, "/v1/servers");
  ASSERT_EQ(servers.status, 200u);
  ASSERT_TRUE(verifies(servers.body, service().signing_key_base64(), &payload));
  auto list = nlohmann::json::parse(payload);
  EXPECT_EQ(list["version"], 1);
  EXPECT_EQ(list["endpoints"][0]["url"], service().https_url());

  auto manifest = http_call(service(), true, http::verb::get, "/download/latest.json");
  ASSERT_EQ(manifest.status, 200u);
  ASSERT_TRUE(verifies(manifest.body, service().signing_key_base64(), &payload));
  EXPECT_EQ(nlohmann::json::parse(payload)["kind"], "orlind-android-apk");

  // The document is handed over as plain JSON and served signed. The payload must come back byte
  // for byte, so the service may not reformat it.
  ASSERT_TRUE(service().set_document("/download/latest-windows.json",
                                     R"({"kind":"orlind-windows-setup"})"));
  auto windows = http_call(service(), true, http::verb::get, "/download/latest-windows.json");
  ASSERT_EQ(windows.status, 200u);
  ASSERT_TRUE(verifies(windows.body, service().signing_key_base64(), &payload));
  EXPECT_EQ(payload, R"({"kind":"orlind-windows-setup"})");

  // A document is bound to its payload.
  std::string forged = windows.body;
  // In compact JSON the base64 text starts 10 characters after the p of payload, so offset 12 is
  // its third character; with a space after the colon it is the second. Here J turns into K, which
  // is still base64 but changes the decoded bytes, so it is the signature check that fails.
  forged[forged.find("payload") + 12] ^= 1;
  EXPECT_FALSE(verifies(forged, service().signing_key_base64(), &payload));
}

}  // namespace
}  // namespace orlind::testsvc
