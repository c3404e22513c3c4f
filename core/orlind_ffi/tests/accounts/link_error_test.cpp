// The linking session's failures as the interface's link error, and the peers' optional
// texts.
#include <gtest/gtest.h>

#include "account/linking.h"
#include "api/link_session_handle.h"

namespace orlind::ffi::api {
namespace {

using account::accounts::ApiError;
using CoreError = account::linking::LinkError;

// The interface has fewer kinds than the core: an invalid QR code shares expired with a request
// that ran out, and an unreadable response shares server with a server's own failure. Within such
// a pair the message is what tells the cases apart, so the texts are compared exactly.
TEST(LinkErrorMapping, EveryCoreCaseHasItsKindAndText) {
  struct Case {
    CoreError in;
    LinkErrorKind kind;
    std::uint32_t retry;
    std::string message;
  };
  using K = CoreError::Kind;
  const std::vector<Case> cases = {
      {CoreError::of(K::InvalidQr), LinkErrorKind::expired, 0, "not a valid link QR code"},
      {CoreError::of(K::Expired), LinkErrorKind::expired, 0, "the link request expired"},
      {CoreError::of(K::Cancelled), LinkErrorKind::cancelled, 0, "linking was cancelled"},
      {CoreError::of(K::InvalidProvision), LinkErrorKind::bad_provision, 0,
       "the provision from the phone is invalid"},
      {CoreError::from(ApiError::network("refused")), LinkErrorKind::network, 0,
       "network error: refused"},
      {CoreError::from(ApiError::server(429, v1::Error::RateLimited, "slow down", 30)),
       LinkErrorKind::rate_limited, 30, "server error 429: RateLimited slow down"},
      // A retry-after on another code is not passed on.
      {CoreError::from(ApiError::server(503, v1::Error::Internal, "busy", 9)), LinkErrorKind::server,
       0, "server error 503: Internal busy"},
      {CoreError::from(ApiError::bad_response("malformed link ticket")), LinkErrorKind::server, 0,
       "bad response: malformed link ticket"},
  };
  for (const auto& c : cases) {
    // Runs both conversions in a row, the facade's and then the interface's, so a change in either
    // one shows up here.
    const ffi::LinkError out = link_error(messenger::facade::link_failure(c.in));
    EXPECT_EQ(out.kind, c.kind) << c.message;
    EXPECT_EQ(out.retry_after_s, c.retry) << c.message;
    EXPECT_EQ(out.message, c.message);
  }
}

TEST(NonEmpty, WhiteSpaceOnlyBecomesAbsentOtherTextStaysAsIs) {
  EXPECT_EQ(non_empty(std::nullopt), std::nullopt);
  // The entries with escaped high bytes are UTF-8 spaces outside ASCII. A check of single bytes
  // for ASCII blanks would let them through as text.
  for (const char* blank : {"", "  ", "\t\n", "\xC2\xA0", "\xE3\x80\x80 ", "\xE2\x80\x83"}) {
    EXPECT_EQ(non_empty(std::string(blank)), std::nullopt) << blank;
  }
  // Text that is kept is not trimmed: the outer spaces are still there.
  EXPECT_EQ(non_empty(std::string(" Ann ")), " Ann ");
  EXPECT_EQ(non_empty(std::string("\xE2\x80\x8B")), "\xE2\x80\x8B");  // zero width is not a space
}

}  // namespace
}  // namespace orlind::ffi::api
