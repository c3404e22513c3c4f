// The test hooks: injected envelopes and raw bytes, dropped and delayed
// answers, stalls, closes and the shifted clock.
#include <gtest/gtest.h>

#include "fixture.h"
#include "support/frames.h"

namespace orlind::testsvc {
namespace {

using namespace testing;

class Hooks : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    bob_ = *service().add_device("+15550000002", "bob");
  }
  v1::DeviceCredentials bob_;
};

TEST_F(Hooks, InjectedEnvelopeArrivesAsIsWithTheNextSequence) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  v1::Envelope raw;
  raw.set_kind(static_cast<v1::EnvelopeKind>(3));
  raw.set_ciphertext("anything");
  auto seq = service().inject_envelope(address_of(bob_), raw);
  ASSERT_TRUE(seq);
  auto events = b->events_until_pong();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].seq(), *seq);
  EXPECT_EQ(events[0].envelope().kind(), 3);
  EXPECT_FALSE(events[0].envelope().has_sender());
  EXPECT_FALSE(service().inject_envelope(Address{"nobody", 1}, raw));
}

TEST_F(Hooks, RawBytesReachTheLiveSession) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  v1::ServerFrame f;
  f.set_request_id(77);
  f.mutable_pong()->set_client_time_ms(5);
  ASSERT_TRUE(service().send_raw(address_of(bob_), f.SerializeAsString()));
  auto got = b->recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->request_id(), 77u);
}

TEST_F(Hooks, DroppedAnswerIsNeverSentAndTheNextOneIs) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  ASSERT_TRUE(service().drop_answers(v1::ClientFrame::kKeysCountQuery, 1, address_of(bob_)));
  v1::ClientFrame count;
  count.set_request_id(100);
  count.mutable_keys_count_query();
  b->send(count);
  count.set_request_id(101);
  auto answer = b->call(count);
  ASSERT_TRUE(answer && answer->has_keys_count());
  EXPECT_EQ(answer->request_id(), 101u);
}

TEST_F(Hooks, DelayedAnswerComesAfterLaterOnes) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  ASSERT_TRUE(service().delay_answers(v1::ClientFrame::kKeysCountQuery, std::chrono::milliseconds(200)));
  v1::ClientFrame count;
  count.set_request_id(100);
  count.mutable_keys_count_query();
  b->send(count);
  v1::ClientFrame ping;
  ping.set_request_id(101);
  ping.mutable_ping();
  b->send(ping);
  auto first = b->recv();
  ASSERT_TRUE(first && first->has_pong());
  auto second = b->recv();
  ASSERT_TRUE(second && second->has_keys_count());
  EXPECT_EQ(second->request_id(), 100u);
}

TEST_F(Hooks, StalledSessionHoldsFramesUntilReleased) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  b->events_until_pong();
  ASSERT_TRUE(service().stall(address_of(bob_)));
  v1::Envelope e;
  e.set_ciphertext("held");
  ASSERT_TRUE(service().inject_envelope(address_of(bob_), e));
  ASSERT_TRUE(service().stall(address_of(bob_), false));
  auto events = b->events_until_pong();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].envelope().ciphertext(), "held");
}

TEST_F(Hooks, CloseUsesTheGivenCode) {
  auto b = greet(service(), bob_);
  ASSERT_TRUE(b);
  ASSERT_TRUE(service().close_connection(address_of(bob_), 4026));
  EXPECT_EQ(b->wait_closed(), 4026);
  ASSERT_TRUE(service().wait_until(
      [&](const Hub& h) { return !h.connected(address_of(bob_)); }, std::chrono::seconds(10)));
  EXPECT_FALSE(service().close_connection(address_of(bob_)));
}

TEST_F(Hooks, ShiftedClockMovesServerTimes) {
  const std::int64_t before = *service().now_ms();
  ASSERT_TRUE(service().shift_clock(std::chrono::hours(24)));
  v1::HelloOk ok;
  auto b = greet(service(), bob_, 0, &ok);
  ASSERT_TRUE(b);
  EXPECT_GE(ok.server_time_ms(), before + 24 * 3600 * 1000);
}

TEST_F(Hooks, InjectedClockDrivesTheService) {
  util::ManualClock clock(1'800'000'000'000);
  Options o;
  o.clock = &clock;
  auto svc = TestService::start(o);
  ASSERT_TRUE(svc);
  EXPECT_EQ(*(*svc)->now_ms(), 1'800'000'000'000);
  clock.advance(std::chrono::seconds(5));
  EXPECT_EQ(*(*svc)->now_ms(), 1'800'000'005'000);
}

TEST_F(Hooks, ManyInstancesRunSideBySide) {
  std::vector<std::unique_ptr<TestService>> all;
  for (int i = 0; i < 4; ++i) {
    auto s = TestService::start();
    ASSERT_TRUE(s);
    all.push_back(std::move(*s));
  }
  for (auto& s : all) {
    auto c = *s->add_device("+15550000003", "x");
    EXPECT_TRUE(greet(*s, c));
    EXPECT_NE(s->tls_port(), service().tls_port());
  }
}

}  // namespace
}  // namespace orlind::testsvc
