// Call signals between two accounts through the product library: checked when queued,
// delivered to the peer's event stream, and replayed to a stream that subscribes later; and
// the call line a call leaves in the chat.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "e2e/library.h"
#include "e2e/service_process.h"
#include "test_support/temp_dir.h"

namespace orlind::ffi::e2e {
namespace {

using test_support::TempDir;

// One side of a call: a device of the service, its data directory and the messenger opened over
// them. The directory outlives the messenger, so an account can be released and opened again on
// the same stored data. A handle of 0 means that no messenger is open.
struct Account {
  ServiceDevice device;
  TempDir dir{"orlind-ffi-e2e"};
  std::uint64_t handle = 0;
  std::unique_ptr<EventStream> events;
};

// Fields other than the kind keep their defaults, so each test sets only what it is about, and a
// hang-up made here has no reason.
CallSignalOut signal_of(CallSignalKind kind) {
  CallSignalOut s;
  s.kind = kind;
  return s;
}

// Both accounts are open and known to the service before a test body runs, so alice can signal bob
// at once. Tests send from alice and watch bob's event stream, or read alice's own chats.
class CallSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ready());
    alice.device = service.devices.at(0);
    bob.device = service.devices.at(1);
    for (Account* a : {&alice, &bob}) ASSERT_NO_FATAL_FAILURE(open(*a));
    for (Account* a : {&alice, &bob}) {
      // The open alone is not enough: the test goes on only if the service answers for each device
      // with a line starting with "keys ".
      const auto keys =
          service.ask("keys " + a->device.user_id + " " + std::to_string(a->device.device_id));
      ASSERT_TRUE(keys && keys->starts_with("keys ")) << keys.value_or("no answer");
    }
  }

  // A handle may be 0 here if SetUp stopped early or a test failed between releasing and
  // reopening, so each account is checked by itself.
  void TearDown() override {
    for (Account* a : {&alice, &bob})
      if (a->handle != 0) lib().release_messenger(std::exchange(a->handle, 0));
  }

  // This overwrites the account's handle and events, so an account that is already open must be
  // released first.
  void open(Account& a) {
    const MessengerConfig c = service.config_for(a.device, a.dir.path());
    open_messenger(c, a.handle, a.events, false);
  }

  // The predicate checks that the event has a call before reading its kind. The kind is captured
  // by value because the predicate is used after this function has returned.
  static auto call_signal(CallSignalKind kind) {
    return [kind](const MessengerEvent& e) {
      return e.kind == MessengerEventKind::call_signal && e.call && e.call->kind == kind;
    };
  }

  ServiceProcess service{{"+15550006001", "+15550006002"}};
  Account alice, bob;
};

TEST_F(CallSignals, RefusedSignalsNameTheirFault) {
  const wire::Bytes id(16, 7);
  // Reason and minutes are set independently, so a case can pair a reason with minutes that do not
  // belong to it.
  auto hangup = [](std::optional<CallHangupReason> reason, std::uint32_t minutes) {
    CallSignalOut s = signal_of(CallSignalKind::hangup);
    s.reason = reason;
    s.callback_in_minutes = minutes;
    return s;
  };
  const auto later = CallHangupReason::callback_later;
  // The cases try both edges of each rule. A call id of 15 bytes is refused where 16 pass. For
  // callback_later, 0 and 241 minutes are refused while 1 and 240 are queued. With declined, 999
  // is queued, because the range applies only to a callback.
  struct Case {
    std::string peer;
    wire::Bytes call_id;
    CallSignalOut signal;
    std::string refusal;  // empty: queued
  } cases[] = {
      {bob.device.user_id, wire::Bytes(15, 7), signal_of(CallSignalKind::ringing),
       "call_id must be 16 bytes"},
      {"", id, signal_of(CallSignalKind::ringing), "calls need another user"},
      {alice.device.user_id, id, signal_of(CallSignalKind::ringing), "calls need another user"},
      {"g:" + std::string(32, 'a'), id, signal_of(CallSignalKind::ringing),
       "group calls are not supported"},
      {bob.device.user_id, id, hangup(later, 0), "callback_in_minutes must be 1-240"},
      {bob.device.user_id, id, hangup(later, 241), "callback_in_minutes must be 1-240"},
      {bob.device.user_id, id, hangup(later, 1), ""},
      {bob.device.user_id, id, hangup(later, 240), ""},
      {bob.device.user_id, id, hangup(CallHangupReason::declined, 999), ""},
  };
  for (const auto& c : cases) {
    auto r = lib().call<fn::Messenger_send_call_signal>(alice.handle, c.peer, c.call_id, c.signal);
    if (c.refusal.empty()) {
      EXPECT_TRUE(r.has_value()) << c.peer;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << c.refusal;
    // A failed call may carry a panic text instead of an error, so the error is checked before its
    // kind and message are read.
    ASSERT_TRUE(r.error().error.has_value()) << r.error().panic;
    EXPECT_EQ(r.error().error->kind, MessengerErrorKind::invalid);
    // The whole text is compared, such as "invalid argument: calls need another user", so a case
    // refused for the wrong reason fails.
    EXPECT_EQ(r.error().error->message, "invalid argument: " + c.refusal);
  }
}

TEST_F(CallSignals, AQueuedSignalReachesThePeerAndIsReplayedToALateStream) {
  const wire::Bytes id(16, 0x5a);
  CallSignalOut offer = signal_of(CallSignalKind::offer);
  offer.sdp = "v=0 offer";
  offer.video = true;
  ASSERT_TRUE(
      lib().call<fn::Messenger_send_call_signal>(alice.handle, bob.device.user_id, id, offer));
  ASSERT_TRUE(bob.events->wait_for(call_signal(CallSignalKind::offer)));
  // The last event seen is taken as the offer just waited for, so these checks must come before
  // the next wait, which can add events behind it.
  const auto& seen = bob.events->seen().back();
  ASSERT_TRUE(seen.call.has_value());
  EXPECT_EQ(seen.call->peer, alice.device.user_id);
  EXPECT_EQ(seen.call->device_id, alice.device.device_id);
  // Alice is another account, so bob must not take the signal for one from a device of his own.
  EXPECT_FALSE(seen.call->from_own_device);
  EXPECT_EQ(seen.call->call_id, id);
  EXPECT_EQ(seen.call->sdp, "v=0 offer");
  EXPECT_TRUE(seen.call->video);

  // A hang-up without a reason arrives as a normal one.
  ASSERT_TRUE(lib().call<fn::Messenger_send_call_signal>(alice.handle, bob.device.user_id, id,
                                                         signal_of(CallSignalKind::hangup)));
  ASSERT_TRUE(bob.events->wait_for(call_signal(CallSignalKind::hangup)));
  EXPECT_EQ(bob.events->seen().back().call->reason, CallHangupReason::normal);

  // A stream opened now still hears both, in order.
  EventStream late(lib().new_port());
  // The port goes over as decimal text and adds a second stream to bob's open messenger.
  ASSERT_TRUE(lib().call<fn::Messenger_events>(bob.handle, std::to_string(late.port())));
  // The hang-up was sent last, so waiting for it leaves time for the offer before it. Waiting for
  // the offer could end before the hang-up was replayed.
  ASSERT_TRUE(late.wait_for(call_signal(CallSignalKind::hangup)));
  std::vector<CallSignalKind> kinds;
  // Other kinds of events may be mixed in, so only call signals are collected. The exact
  // comparison then fails on a missing, repeated or swapped signal.
  for (const auto& e : late.seen())
    if (e.kind == MessengerEventKind::call_signal) kinds.push_back(e.call->kind);
  EXPECT_EQ(kinds, (std::vector<CallSignalKind>{CallSignalKind::offer, CallSignalKind::hangup}));
}

TEST_F(CallSignals, ACallLineIsListedOnceAndOutlivesAReopen) {
  const wire::Bytes id(16, 0x3c);
  const std::string& peer = bob.device.user_id;
  auto first =
      lib().call<fn::Messenger_record_call>(alice.handle, peer, id, true, CallOutcome::answered,
                                            std::int64_t{1'700'000'000'000}, std::uint32_t{75});
  ASSERT_TRUE(first.has_value()) << (first.error().error ? first.error().error->message
                                                         : first.error().panic);
  ASSERT_TRUE(first->call.has_value());
  EXPECT_EQ(first->call->call_id, id);
  EXPECT_EQ(first->call->duration_s, 75u);
  // Another device's later report of the same call answers the line already written.
  auto again = lib().call<fn::Messenger_record_call>(
      alice.handle, peer, id, false, CallOutcome::missed, std::int64_t{0}, std::uint32_t{0});
  ASSERT_TRUE(again.has_value()) << (again.error().error ? again.error().error->message
                                                         : again.error().panic);
  // The second report differs in everything but peer and call id, yet the first line stands: same
  // message id, and still answered rather than missed.
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->call->outcome, CallOutcome::answered);
  auto refused = lib().call<fn::Messenger_record_call>(alice.handle, std::string("g:12"), id, true,
                                                       CallOutcome::answered, std::int64_t{0},
                                                       std::uint32_t{0});
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(refused.error().error.has_value());
  EXPECT_EQ(refused.error().error->message, "invalid argument: not a group chat");

  // Nothing is returned when the listing fails, when there is no chat with the peer, or when that
  // chat has no call. The handle is read at each call, so the same lambda works after the reopen.
  auto last_call = [&]() -> std::optional<CallRecord> {
    auto chats = lib().call<fn::Messenger_list_chats>(alice.handle);
    EXPECT_TRUE(chats.has_value());
    if (!chats) return std::nullopt;
    for (const auto& c : *chats)
      if (c.peer == peer) return c.last_call;
    return std::nullopt;
  };
  auto listed = last_call();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->call_id, id);

  // The order matters: the messenger is closed and released, its old stream is seen to end, and
  // only then does open replace both handle and stream over the same directory.
  ASSERT_TRUE(lib().call<fn::Messenger_close>(alice.handle).has_value());
  lib().release_messenger(std::exchange(alice.handle, 0));
  ASSERT_TRUE(alice.events->wait_end());
  ASSERT_NO_FATAL_FAILURE(open(alice));
  auto reopened = last_call();
  ASSERT_TRUE(reopened.has_value());
  // The whole record is compared, so a field lost in storage would show, not just a missing call.
  EXPECT_EQ(*reopened, *listed);
  auto page = lib().call<fn::Messenger_list_messages>(alice.handle, peer,
                                                      std::optional<std::string>(), 10u);
  ASSERT_TRUE(page.has_value());
  // The page has room for 10, so a size of 1 shows that neither the repeated report nor the
  // refused one left a line.
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ((*page)[0].id, first->id);
  EXPECT_TRUE((*page)[0].outgoing);
}

}  // namespace
}  // namespace orlind::ffi::e2e
