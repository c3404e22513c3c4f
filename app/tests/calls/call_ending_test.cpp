// How calls end: by the peer's hang-up, by a transport error, and what each records.

#include <gtest/gtest.h>

#include "call_pair.h"

namespace orlind::app::calls {
namespace {

using testing::CallPair;
using testing::outcomeOf;

// Each row plays a whole call on a fresh pair and then hands side a a hang-up. The reason alone
// does not settle the result: normal on an unanswered call from b is missed, while normal on an
// answered one is remoteHungUp with the outcome answered.
TEST(CallEnding, PeerHangUpsEndByWhoCalledAndWhetherItWasAnswered) {
  struct Case {
    bool weCall;
    bool answered;
    // Empty stands for a hang-up that names no reason. On our unanswered call it must read as
    // declined, like callbackLater; on an answered call it must read as remoteHungUp, like normal.
    std::optional<CallHangupReason> reason;
    CallEndReason end;
    CallOutcome outcome;
    CallEndCause cause;
    const char* tone;  // the last sound asked for, or "" for none
  } cases[] = {
      {false, false, CallHangupReason::normal, CallEndReason::missed, CallOutcome::missed, CallEndCause::unanswered, ""},
      {true, false, CallHangupReason::noMicrophone, CallEndReason::peerNoMic, CallOutcome::failed, CallEndCause::remote, "busy"},
      {true, false, CallHangupReason::noAnswer, CallEndReason::noAnswer, CallOutcome::noAnswer, CallEndCause::unanswered, "busy"},
      {true, false, CallHangupReason::callbackLater, CallEndReason::declined, CallOutcome::declined, CallEndCause::remote, "busy"},
      {true, false, std::nullopt, CallEndReason::declined, CallOutcome::declined, CallEndCause::remote, "busy"},
      {true, true, CallHangupReason::network, CallEndReason::network, CallOutcome::answered, CallEndCause::failed, "ended"},
      {false, true, CallHangupReason::normal, CallEndReason::remoteHungUp, CallOutcome::answered, CallEndCause::remote, "ended"},
      {false, true, std::nullopt, CallEndReason::remoteHungUp, CallOutcome::answered, CallEndCause::remote, "ended"},
  };
  for (const auto& c : cases) {
    CallPair p;
    // These two names serve the set-up alone. The checks below stay on p.a, so a row with weCall
    // false tests a as the one being called.
    auto& caller = c.weCall ? p.a : p.b;
    auto& callee = c.weCall ? p.b : p.a;
    caller.controller->startCall(callee.user, false);
    p.pump();
    if (c.answered) {
      callee.controller->accept();
      p.pump();
      // Accepting and pumping move no time; the 400 ms let the connection come up. The assert
      // keeps an answered row from being checked as an unanswered one.
      p.advance(400);
      ASSERT_EQ(p.a.phase(), CallPhase::active);
    }
    // `a` is the side under test; the hang-up comes from `b`.
    p.carry = false;
    // With carry off, nothing a sends from here on reaches b, so this hand-made signal is the one
    // thing that ends the call. It must bear the call id a holds now.
    CallSignalIn in;
    in.peerUserId = p.b.user;
    in.peerDevice = p.b.device;
    in.callId = p.a.controller->state()->callId;
    in.kind = CallSignalKind::hangup;
    in.reason = c.reason;
    in.sentAt = p.clock->now();
    // Sounds from ringing and connecting are dropped first, so the list holds just what the
    // hang-up caused. The missed row relies on this, as it expects no sound at all.
    p.a.sounds->played.clear();
    p.a.transport.deliver(in);
    p.pump();
    const auto& st = p.a.controller->state();
    ASSERT_TRUE(st);
    EXPECT_EQ(st->endReason, c.end) << int(c.end);
    EXPECT_EQ(outcomeOf(p.a.transport), c.outcome) << int(c.end);
    // The platform adds a cause each time the ongoing notice is cancelled; back() on an empty
    // vector would be undefined, hence the assert before it.
    ASSERT_FALSE(p.a.platform->causes.empty());
    EXPECT_EQ(p.a.platform->causes.back(), c.cause) << int(c.end);
    // last() may not be called on an empty list, so silence becomes a null QString, which compares
    // equal to the row's "".
    EXPECT_EQ(p.a.sounds->played.isEmpty() ? QString() : p.a.sounds->played.last(), QString::fromLatin1(c.tone))
        << int(c.end);
    EXPECT_TRUE(p.a.sentOf(CallSignalKind::hangup).empty()) << "a received hang-up is not answered";
  }
}

// The error is set before startCall, so the very first send meets it and b never hears of the
// call.
TEST(CallEnding, TransportErrorsEndTheCallByKind) {
  struct Case {
    CallTransportErrorKind kind;
    CallEndReason reason;
  } cases[] = {{CallTransportErrorKind::network, CallEndReason::offline},
               {CallTransportErrorKind::notImplemented, CallEndReason::unavailable},
               {CallTransportErrorKind::refused, CallEndReason::failed},
               {CallTransportErrorKind::verificationBroken, CallEndReason::failed}};
  for (const auto& c : cases) {
    CallPair p;
    p.a.transport.sendError = CallTransportError{c.kind, QStringLiteral("no")};
    p.a.controller->startCall(p.b.user, true);
    p.pump();
    ASSERT_TRUE(p.a.controller->state());
    EXPECT_EQ(p.a.controller->state()->endReason, c.reason);
    EXPECT_TRUE(p.a.transport.records.empty()) << "an outgoing call refused by the transport is not recorded";
    // refused and verificationBroken both end as failed; brokenRefusal is what tells them apart,
    // so it must stay empty for the other three kinds.
    EXPECT_EQ(p.a.controller->brokenRefusal().has_value(), c.kind == CallTransportErrorKind::verificationBroken);
  }
}

}  // namespace
}  // namespace orlind::app::calls
