#include "proto/error_reply.h"

#include <gtest/gtest.h>

#include "proto/codec.h"

namespace orlind::proto {
namespace {

std::string error_body(int code, std::string message, std::uint32_t retry = 0) {
  v1::Error e;
  e.set_code(static_cast<v1::Error::Code>(code));
  e.set_message(std::move(message));
  e.set_retry_after_s(retry);
  return encode(e);
}

struct HttpCase {
  int status;
  int code;
  const char* message;
  HttpFailureKind want;
};

TEST(HttpFailure, ClassifiedFirstMatchWins) {
  using K = HttpFailureKind;
  const HttpCase cases[] = {
      {401, 1, "wrong pin", K::WrongPin},
      {401, 1, "Wrong pin", K::Unauthorized},
      {409, 0, "approval needed", K::ApprovalNeeded},
      {429, 2, "pin locked", K::PinLocked},
      {409, 0, "taken", K::Conflict},
      {409, 9, "", K::Conflict},
      {409, 4, "", K::NotFound},
      {404, 0, "", K::NotFound},
      {500, 4, "", K::NotFound},
      {500, 1, "", K::Unauthorized},
      {429, 0, "", K::RateLimited},
      {500, 2, "", K::RateLimited},
      {403, 0, "", K::Blocked},
      {500, 9, "", K::Blocked},
      {400, 0, "", K::BadRequest},
      {500, 3, "", K::BadRequest},
      {500, 10, "", K::Server},
      {502, 0, "", K::Server},
  };
  for (const auto& c : cases) {
    const HttpFailure f = classify_http_failure(c.status, error_body(c.code, c.message));
    EXPECT_EQ(f.kind, c.want) << c.status << " " << c.code << " " << c.message;
  }
}

TEST(HttpFailure, TextsAndLockState) {
  v1::Error e;
  e.set_code(v1::Error::RateLimited);
  e.set_retry_after_s(30);
  e.mutable_registration_lock()->set_attempts_left(2);
  e.add_missing_devices()->set_user_id("x");
  const HttpFailure f = classify_http_failure(429, encode(e));
  EXPECT_EQ(f.message, "server error 429");
  EXPECT_EQ(f.retry_after_s, 30u);
  ASSERT_TRUE(f.registration_lock);
  EXPECT_EQ(f.registration_lock->attempts_left(), 2u);

  const HttpFailure garbage = classify_http_failure(503, "\xff\xff");
  EXPECT_FALSE(garbage.code);
  EXPECT_FALSE(garbage.registration_lock);
  EXPECT_EQ(garbage.message, "server error 503");
  EXPECT_EQ(garbage.kind, HttpFailureKind::Server);
  // an out-of-range code reads as Unspecified
  EXPECT_EQ(classify_http_failure(500, error_body(42, "x")).code, v1::Error::Unspecified);
}

TEST(SendError, Verdicts) {
  auto verdict = [](int code, std::uint32_t retry = 0) {
    v1::Error e;
    e.set_code(static_cast<v1::Error::Code>(code));
    e.set_retry_after_s(retry);
    return classify_send_error(e);
  };
  EXPECT_EQ(verdict(2).action, SendErrorAction::Retry);
  EXPECT_EQ(verdict(2).wait_s, 5u);
  EXPECT_EQ(verdict(2, 17).wait_s, 17u);
  EXPECT_EQ(verdict(0).action, SendErrorAction::Retry);
  EXPECT_EQ(verdict(10).action, SendErrorAction::Retry);
  EXPECT_EQ(verdict(99).action, SendErrorAction::Retry);  // reads as Unspecified
  for (int final_code : {1, 3, 4, 5, 7, 8, 9}) {
    EXPECT_EQ(verdict(final_code).action, SendErrorAction::Fail) << final_code;
  }

  v1::Error stale;
  stale.set_code(v1::Error::StaleDevices);
  stale.add_missing_devices()->set_user_id("b");
  stale.add_unknown_devices()->set_user_id("a");
  stale.add_unknown_devices()->set_user_id("b");
  const auto v = classify_send_error(stale);
  EXPECT_EQ(v.action, SendErrorAction::RefreshDevices);
  EXPECT_EQ(v.stale_users, (std::vector<std::string>{"b", "a"}));
}

TEST(SessionError, FixedTexts) {
  using CB = v1::ClientFrame::BodyCase;
  v1::Error unauthorized;
  unauthorized.set_code(v1::Error::Unauthorized);
  for (CB r : {CB::kHello, CB::kKeysUpload, CB::kPushTokenUpload, CB::kRouteKeyUpload}) {
    EXPECT_EQ(read_session_error(r, unauthorized).text, "device token rejected");
  }
  EXPECT_EQ(read_session_error(CB::kKeysQuery, unauthorized).text, "");
  v1::Error blocked;
  blocked.set_code(v1::Error::Blocked);
  EXPECT_EQ(read_session_error(CB::kKeysUpload, blocked).text, "blocked");
  v1::Error bad;
  bad.set_code(v1::Error::BadRequest);
  EXPECT_TRUE(read_session_error(CB::kRouteKeyUpload, bad).route_keys_unsupported);
  EXPECT_FALSE(read_session_error(CB::kKeysUpload, bad).route_keys_unsupported);
}

TEST(GroupError, FinalCodes) {
  for (int c = -1; c <= 12; ++c) {
    v1::Error e;
    e.set_code(static_cast<v1::Error::Code>(c));
    const bool want = c == 3 || c == 4 || c == 5 || c == 9;
    EXPECT_EQ(is_final_group_error(e), want) << c;
  }
}

}  // namespace
}  // namespace orlind::proto
