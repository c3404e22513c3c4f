// Two devices exchange envelopes through the service: sequence numbers,
// acknowledgement, redelivery after a reconnect, fan-out and stale devices.
#include <gtest/gtest.h>

#include "fixture.h"
#include "net/close_forms.h"
#include "support/frames.h"

namespace orlind::testsvc {
namespace {

using namespace testing;

class Exchange : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    alice_ = *service().add_device("+15550000001", "alice laptop");
    bob_ = *service().add_device("+15550000002", "bob laptop");
  }

  // A greeted session that has published its device keys.
  std::unique_ptr<RawClient> online(const v1::DeviceCredentials& c, std::uint64_t acked = 0,
                                    v1::HelloOk* ok = nullptr) {
    auto client = greet(service(), c, acked, ok);
    if (!client) return nullptr;
    auto count = client->call(keys_upload(c, 0, true));
    if (!count || !count->has_keys_count()) return nullptr;
    client->events_until_pong();  // device-list notices of the upload itself
    return client;
  }

  // Alice online, and Bob online on two devices.
  void two_bob_devices() {
    bob2_ = *service().add_device("+15550000002", "bob phone");
    a_ = online(alice_);
    b1_ = online(bob_);
    b2_ = online(bob2_);
    ASSERT_TRUE(a_ && b1_ && b2_);
    b1_->events_until_pong();  // the notice of bob2's keys
  }

  v1::ClientFrame send_to(const Address& to, const std::string& text, char id = 1) {
    v1::ClientFrame f;
    *f.mutable_send()->add_envelopes() = envelope(alice_, to, text, id);
    return f;
  }

  v1::DeviceCredentials alice_;
  v1::DeviceCredentials bob_;
  v1::DeviceCredentials bob2_;
  std::unique_ptr<RawClient> a_, b1_, b2_;
};

TEST_F(Exchange, EnvelopeArrivesWithSequenceAndIsRedeliveredUntilAcknowledged) {
  auto a = online(alice_);
  auto b = online(bob_);
  ASSERT_TRUE(a && b);

  auto accepted = a->call(send_to(address_of(bob_), "first", 1));
  ASSERT_TRUE(accepted && accepted->has_accepted());
  ASSERT_EQ(accepted->accepted().envelope_ids_size(), 1);
  EXPECT_EQ(accepted->accepted().envelope_ids(0), std::string(16, 1));
  EXPECT_GT(accepted->accepted().server_time_ms(), 0);

  auto pushed = b->recv();
  ASSERT_TRUE(pushed && pushed->has_event());
  const v1::InboxEvent first = pushed->event();
  ASSERT_TRUE(first.has_envelope());
  EXPECT_EQ(first.envelope().ciphertext(), "first");
  EXPECT_EQ(first.envelope().sender().user_id(), alice_.user_id());
  EXPECT_GT(first.seq(), 0u);

  ASSERT_TRUE(a->call(send_to(address_of(bob_), "second", 2)));
  pushed = b->recv();
  ASSERT_TRUE(pushed && pushed->has_event());
  const v1::InboxEvent second = pushed->event();
  EXPECT_EQ(second.envelope().ciphertext(), "second");
  EXPECT_EQ(second.seq(), first.seq() + 1);

  // Only the first is acknowledged; the session drops.
  b->send(ack_frame(first.seq()));
  b->events_until_pong();
  b->close();

  // The reconnect names the first as acknowledged: the second comes again, alone.
  v1::HelloOk ok;
  auto again = greet(service(), bob_, first.seq(), &ok);
  ASSERT_TRUE(again);
  EXPECT_EQ(ok.inbox_head_seq(), second.seq());
  EXPECT_EQ(ok.user_id(), bob_.user_id());
  EXPECT_EQ(ok.device_id(), bob_.device_id());
  auto redelivered = again->events_until_pong();
  ASSERT_EQ(redelivered.size(), 1u);
  EXPECT_EQ(redelivered[0].seq(), second.seq());
  EXPECT_EQ(redelivered[0].envelope().ciphertext(), "second");

  // Once acknowledged, nothing comes back on the next connection.
  again->send(ack_frame(second.seq()));
  again->events_until_pong();
  again->close();
  auto third = greet(service(), bob_, second.seq());
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->events_until_pong().empty());
}

TEST_F(Exchange, OfflineRecipientGetsEventsInOrderOnConnect) {
  auto a = online(alice_);
  ASSERT_TRUE(a);
  auto b = online(bob_);
  ASSERT_TRUE(b);
  b->close();
  for (char i = 1; i <= 3; ++i) ASSERT_TRUE(a->call(send_to(address_of(bob_), std::string(1, 'a' + i), i)));
  auto later = greet(service(), bob_);
  ASSERT_TRUE(later);
  auto events = later->events_until_pong();
  std::vector<std::string> texts;
  for (const auto& e : events)
    if (e.has_envelope()) texts.push_back(e.envelope().ciphertext());
  EXPECT_EQ(texts, (std::vector<std::string>{"b", "c", "d"}));
  for (std::size_t i = 1; i < events.size(); ++i) EXPECT_LT(events[i - 1].seq(), events[i].seq());
}

TEST_F(Exchange, SendFansOutToEveryAddressedDevice) {
  ASSERT_NO_FATAL_FAILURE(two_bob_devices());
  auto& a = a_;
  auto& b1 = b1_;
  auto& b2 = b2_;
  const auto& bob2 = bob2_;
  v1::ClientFrame f;
  *f.mutable_send()->add_envelopes() = envelope(alice_, address_of(bob_), "to one", 1);
  *f.mutable_send()->add_envelopes() = envelope(alice_, address_of(bob2), "to two", 2);
  auto accepted = a->call(f);
  ASSERT_TRUE(accepted && accepted->has_accepted());
  EXPECT_EQ(accepted->accepted().envelope_ids_size(), 2);
  auto e1 = b1->events_until_pong();
  auto e2 = b2->events_until_pong();
  ASSERT_EQ(e1.size(), 1u);
  ASSERT_EQ(e2.size(), 1u);
  EXPECT_EQ(e1[0].envelope().ciphertext(), "to one");
  EXPECT_EQ(e2[0].envelope().ciphertext(), "to two");
}

TEST_F(Exchange, SendCoveringTooFewOrUnknownDevicesIsStale) {
  ASSERT_NO_FATAL_FAILURE(two_bob_devices());
  auto& a = a_;
  auto& b1 = b1_;
  const auto& bob2 = bob2_;

  auto answer = a->call(send_to(address_of(bob_), "partial"));
  ASSERT_TRUE(answer && answer->has_error());
  EXPECT_EQ(answer->error().code(), v1::Error::StaleDevices);
  ASSERT_EQ(answer->error().missing_devices_size(), 1);
  EXPECT_EQ(answer->error().missing_devices(0).user_id(), bob_.user_id());
  EXPECT_EQ(answer->error().missing_devices(0).device_id(), bob2.device_id());
  EXPECT_EQ(answer->error().unknown_devices_size(), 0);

  v1::ClientFrame f;
  *f.mutable_send()->add_envelopes() = envelope(alice_, address_of(bob_), "x", 1);
  *f.mutable_send()->add_envelopes() = envelope(alice_, address_of(bob2), "x", 2);
  *f.mutable_send()->add_envelopes() = envelope(alice_, Address{bob_.user_id(), 99}, "x", 3);
  answer = a->call(f);
  ASSERT_TRUE(answer && answer->has_error());
  EXPECT_EQ(answer->error().code(), v1::Error::StaleDevices);
  ASSERT_EQ(answer->error().unknown_devices_size(), 1);
  EXPECT_EQ(answer->error().unknown_devices(0).device_id(), 99u);
  // A refused send delivers nothing.
  EXPECT_TRUE(b1->events_until_pong().empty());
}

TEST_F(Exchange, SenderMustBeTheGreetedDevice) {
  auto a = online(alice_);
  auto b = online(bob_);
  ASSERT_TRUE(a && b);
  v1::ClientFrame f;
  v1::Envelope e = envelope(alice_, address_of(bob_), "forged");
  e.mutable_sender()->set_user_id(bob_.user_id());
  *f.mutable_send()->add_envelopes() = e;
  auto answer = a->call(f);
  ASSERT_TRUE(answer && answer->has_error());
  EXPECT_EQ(answer->error().code(), v1::Error::BadRequest);
  EXPECT_TRUE(b->events_until_pong().empty());
}

TEST_F(Exchange, ResentEnvelopeIsDeliveredOnce) {
  auto a = online(alice_);
  auto b = online(bob_);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->call(send_to(address_of(bob_), "once", 7)));
  auto again = a->call(send_to(address_of(bob_), "once", 7));
  ASSERT_TRUE(again && again->has_accepted());
  EXPECT_EQ(again->accepted().envelope_ids_size(), 1);
  EXPECT_EQ(b->events_until_pong().size(), 1u);
}

TEST_F(Exchange, EphemeralSendReachesOnlyLiveDevicesWithoutSequence) {
  auto a = online(alice_);
  auto b = online(bob_);
  ASSERT_TRUE(a && b);
  v1::ClientFrame f = send_to(address_of(bob_), "typing");
  f.mutable_send()->set_ephemeral(true);
  ASSERT_TRUE(a->call(f));
  auto events = b->events_until_pong();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].seq(), 0u);
  b->close();
  ASSERT_TRUE(a->call(f));
  // Acknowledging past the head acknowledges everything stored.
  auto later = greet(service(), bob_, 1000);
  ASSERT_TRUE(later);
  EXPECT_TRUE(later->events_until_pong().empty());
}

TEST_F(Exchange, NewDeviceKeysAndRemovalNotifyWatchers) {
  auto a = online(alice_);
  ASSERT_TRUE(a);
  // Alice asks about Bob, so she hears of his device-list changes.
  v1::ClientFrame q;
  q.mutable_keys_query()->set_user_id(bob_.user_id());
  ASSERT_TRUE(a->call(q));
  auto b = online(bob_);
  ASSERT_TRUE(b);
  auto events = a->events_until_pong();
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(events[0].has_device_list_changed());
  EXPECT_EQ(events[0].device_list_changed().user_id(), bob_.user_id());
  EXPECT_GT(events[0].seq(), 0u);

  ASSERT_TRUE(service().remove_device(address_of(bob_)));
  EXPECT_EQ(b->wait_closed(), net::close_forms::kRevoked);
  events = a->events_until_pong();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].has_device_list_changed());

  // The revoked token cannot open a session again.
  RawClient c(service(), true);
  c.send([&] {
    auto h = hello_frame(bob_.device_token());
    h.set_request_id(1);
    return h;
  }());
  EXPECT_EQ(c.wait_closed(), net::close_forms::kRevoked);
}

TEST_F(Exchange, NewerConnectionReplacesTheOlder) {
  auto first = online(bob_);
  ASSERT_TRUE(first);
  auto second = greet(service(), bob_);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->wait_closed(), net::close_forms::kReplaced);
  EXPECT_TRUE(*service().connected(address_of(bob_)));
}

TEST_F(Exchange, PlainPortSpeaksTheSameSession) {
  v1::HelloOk ok;
  auto b = greet(service(), bob_, 0, &ok, false);
  ASSERT_TRUE(b);
  EXPECT_EQ(ok.user_id(), bob_.user_id());
  EXPECT_EQ(ok.ping_interval_s(), 15u);
}

}  // namespace
}  // namespace orlind::testsvc
