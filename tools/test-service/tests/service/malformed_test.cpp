// Hostile and malformed input on the session: every bad frame gets an Error
// frame and the service goes on serving.
#include <gtest/gtest.h>

#include "crypto/random.h"
#include "fixture.h"
#include "session.h"
#include "support/frames.h"

namespace orlind::testsvc {
namespace {

using namespace testing;

// The tests here drive one service through two kinds of client: greet() returns a session already
// signed in as bob_, while a bare RawClient has sent no hello yet. Refusals are checked by error
// code, and a later request on the same or a new session shows that the service still answers.
class Malformed : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    bob_ = *service().add_device("+15550000002", "bob");
  }
  v1::DeviceCredentials bob_;
};

std::string frame_bytes(const v1::ClientFrame& f) { return f.SerializeAsString(); }

TEST_F(Malformed, BadFramesGetErrorFramesAndTheSessionLives) {
  v1::ClientFrame no_body;
  no_body.set_request_id(5);
  v1::ClientFrame deep_send;
  deep_send.set_request_id(6);
  // Calling the mutable accessor is enough to mark the send body as present, so this frame carries
  // a send with nothing in it. It differs from no_body, where just the request id is set.
  deep_send.mutable_send();
  struct Case {
    const char* name;
    std::string bytes;
    bool binary;
    v1::Error::Code code;
  };
  // The last two entries are well-formed protobuf, so their refusal has to come from checks made
  // after parsing. The text entry is the one sent with binary set to false.
  const std::vector<Case> cases = {
      {"truncated varint", std::string("\x08\xff", 2), true, v1::Error::BadRequest},
      {"length past the end", std::string("\x52\x7f\x08", 3), true, v1::Error::BadRequest},
      {"wrong wire type for a body", std::string("\x50\x01", 2), true, v1::Error::BadRequest},
      {"text message", "hello", false, v1::Error::BadRequest},
      {"no body", frame_bytes(no_body), true, v1::Error::BadRequest},
      {"send without envelopes", frame_bytes(deep_send), true, v1::Error::BadRequest},
  };
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  // Reads off whatever the service pushed after the greeting. An event left in the queue would be
  // taken by the first recv() below as the answer to the first case.
  b->events_until_pong();
  for (const Case& c : cases) {
    b->send_bytes(c.bytes, c.binary);
    auto answer = b->recv();
    ASSERT_TRUE(answer) << c.name;
    ASSERT_TRUE(answer->has_error()) << c.name;
    EXPECT_EQ(answer->error().code(), c.code) << c.name;
  }
  // The session still works.
  EXPECT_TRUE(b->events_until_pong().empty());
  EXPECT_FALSE(b->ended());
}

TEST_F(Malformed, RandomBytesNeverEndTheService) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  b->events_until_pong();
  for (int i = 0; i < 200; ++i) {
    // Adding 1 keeps the message from being empty. Answers are not read in this loop, because
    // random bytes have no predictable outcome for the session that sent them.
    auto junk = crypto::random_bytes(1 + crypto::random_below(64));
    b->send_bytes(std::string(junk.begin(), junk.end()), true);
  }
  // Whatever each did, the service answers a ping on a new session.
  auto again = greet(service(), bob_);
  ASSERT_TRUE(again);
  v1::ClientFrame ping;
  // The value is echoed back in the pong, so 42 ties the answer to this ping.
  ping.mutable_ping()->set_client_time_ms(42);
  auto pong = again->call(ping);
  ASSERT_TRUE(pong && pong->has_pong());
  EXPECT_EQ(pong->pong().client_time_ms(), 42);
}

TEST_F(Malformed, RequestsBeforeHelloAndBadHellosAreRefused) {
  // All five calls share this connection, so each refusal must leave it usable for the next step.
  // The order matters: the good hello comes after the bad ones, and the repeated hello needs it to
  // have succeeded.
  RawClient c(service(), true);
  v1::ClientFrame count;
  count.mutable_keys_count_query();
  auto answer = c.call(count);
  ASSERT_TRUE(answer && answer->has_error());
  EXPECT_EQ(answer->error().code(), v1::Error::Unauthorized);

  auto bad_token = c.call(hello_frame("not a token"));
  ASSERT_TRUE(bad_token && bad_token->has_error());
  EXPECT_EQ(bad_token->error().code(), v1::Error::Unauthorized);

  v1::ClientFrame v2 = hello_frame(bob_.device_token());
  // The token is valid here, so the version alone is at fault, and the code is BadRequest instead
  // of Unauthorized.
  v2.mutable_hello()->set_version(2);
  auto wrong_version = c.call(v2);
  ASSERT_TRUE(wrong_version && wrong_version->has_error());
  EXPECT_EQ(wrong_version->error().code(), v1::Error::BadRequest);

  auto ok = c.call(hello_frame(bob_.device_token()));
  ASSERT_TRUE(ok && ok->has_hello_ok());
  auto twice = c.call(hello_frame(bob_.device_token()));
  ASSERT_TRUE(twice && twice->has_error());
}

TEST_F(Malformed, NetworkCheckHelloGetsAnAnonymousSession) {
  RawClient c(service(), true);
  auto ok = c.call(hello_frame(""));
  ASSERT_TRUE(ok && ok->has_hello_ok());
  // A hello_ok does not by itself mean signed in: this session has no user id, and the key count
  // below is refused with Unauthorized, just as it is before any hello.
  EXPECT_TRUE(ok->hello_ok().user_id().empty());
  EXPECT_GT(ok->hello_ok().server_time_ms(), 0);
  v1::ClientFrame count;
  count.mutable_keys_count_query();
  auto refused = c.call(count);
  ASSERT_TRUE(refused && refused->has_error());
  EXPECT_EQ(refused->error().code(), v1::Error::Unauthorized);
}

TEST_F(Malformed, UnsupportedRequestsAreBadRequests) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  v1::ClientFrame package;
  package.mutable_key_package_upload()->set_key_package("kp");
  auto answer = b->call(package);
  ASSERT_TRUE(answer && answer->has_error());
  EXPECT_EQ(answer->error().code(), v1::Error::BadRequest);
}

TEST_F(Malformed, ARouteKeyWithoutTheDevicesSignatureIsNotTaken) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  // The three keys are 32, 31 and 0 bytes long with the same filler signature. All get Blocked, so
  // a wrong length does not change the code the client sees.
  for (const std::string& key : {std::string(32, 'r'), std::string(31, 'r'), std::string()}) {
    v1::ClientFrame route;
    route.mutable_route_key_upload()->set_route_key(key);
    route.mutable_route_key_upload()->set_signature(std::string(64, 's'));
    auto answer = b->call(route);
    ASSERT_TRUE(answer && answer->has_error());
    EXPECT_EQ(answer->error().code(), v1::Error::Blocked);
  }
  // Starts non-empty so that the final check can pass only if the callback ran and copied an empty
  // key out of the hub.
  std::string stored = "x";
  ASSERT_TRUE(
      service().inspect([&](const Hub& hub) { stored = hub.device(address_of(bob_))->route_key; }));
  EXPECT_TRUE(stored.empty());
}

TEST_F(Malformed, OversizedMessageEndsOnlyThatSession) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  // One byte over the limit is the smallest message that must be refused.
  b->send_bytes(std::string(kMaxClientMessageBytes + 1, 'x'), true);
  // The close may be seen while waiting or may already have happened, so either counts.
  EXPECT_TRUE(b->wait_closed().has_value() || b->ended());
  EXPECT_TRUE(greet(service(), bob_));
}

}  // namespace
}  // namespace orlind::testsvc
