// Call lines over a real store: one line per call id, the chat's timer, the chat list's
// summary and a reopened store.
#include "messenger/features/call_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chats/chats_fixture.h"
#include "group_state.pb.h"
#include "messenger/pipelines/chat_reads.h"
#include "messenger/records/expiry/chat_timer.h"
#include "messenger/records/groups/v2_record.h"
#include "store/tables.h"

namespace orlind::messenger {
namespace {

using store::CallOutcome;
using testing::kMe;

// Records calls through record_call_with and the fixture's port, then checks the returned message,
// the stored row and the events sent. The fill byte given to line() makes up the whole call id, so
// two reports with the same fill speak of one call and another fill opens a new line. Rows stay in
// the store for the length of a test, so separate cases within it need separate fills. Expected
// times come from the fixture's clock or from the start time passed in.
class CallLinesTest : public testing::ChatsFixture {
 protected:
  // The defaults describe a call with a known start and 90 seconds of length, so a test that
  // expects 0 for either proves that the code dropped it.
  static CallLine line(std::string chat, std::uint8_t fill, bool outgoing, CallOutcome outcome,
                       std::int64_t started = 1'699'999'000'000, std::uint32_t duration = 90) {
    return CallLine{
        std::move(chat), std::vector<std::uint8_t>(16, fill), outgoing, outcome, started, duration};
  }
  store::StoredMessage stored(const std::string& id) {
    auto db = shared->db();
    auto m = store::messages(*db).find(id);
    // Two layers can fail: the query itself, and the row that may not exist. Either one fails the
    // test and yields an empty message, so the caller can go on comparing.
    EXPECT_TRUE(m && *m);
    return m && *m ? **m : store::StoredMessage{};
  }
};

// The id has to be computable from the call id alone: a second report of a call finds the first
// line that way.
TEST_F(CallLinesTest, TheLineIdDependsOnlyOnTheCallId) {
  const std::vector<std::uint8_t> a(16, 1), b(16, 2);
  const std::string id = call_line_id(a);
  EXPECT_EQ(id, call_line_id(a));
  EXPECT_NE(id, call_line_id(b));
  auto parsed = util::Uuid::parse(id);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->to_string(), id);
  // Version 8 is the UUID layout RFC 9562 leaves to the application, which fits an id derived from
  // other bytes and not from time or chance.
  EXPECT_EQ(parsed->version(), 8);
  EXPECT_TRUE(parsed->rfc_variant());
}

// Covers a call id one byte short, an empty chat, the user's own id as chat, and two malformed
// group ids. The last one has the right length, but z is no hex digit, unlike the a and b of the
// groups used further down.
TEST_F(CallLinesTest, RefusalsNameTheirFaultAndWriteNothing) {
  struct Case {
    CallLine line;
    std::string text;
  } cases[] = {
      {CallLine{"@bob", std::vector<std::uint8_t>(15, 1)}, "call_id must be 16 bytes"},
      {CallLine{"", std::vector<std::uint8_t>(16, 1)}, "call lines need a chat"},
      {CallLine{kMe, std::vector<std::uint8_t>(16, 1)}, "call lines need a chat"},
      {CallLine{"g:1234", std::vector<std::uint8_t>(16, 1)}, "not a group chat"},
      {CallLine{"g:" + std::string(32, 'z'), std::vector<std::uint8_t>(16, 1)}, "not a group chat"},
  };
  for (const auto& c : cases) {
    auto r = record_call_with(port(), c.line);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, MessengerErrorKind::invalid);
    EXPECT_EQ(r.error().text(), "invalid argument: " + c.text);
  }
  // This line is valid, so only the closed messenger can be the reason for the refusal.
  closed = true;
  auto r = record_call_with(port(), line("@bob", 1, true, CallOutcome::Answered));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, MessengerErrorKind::closed);
  // Looks at the store once after all the refusals: no chat and no event means they came before
  // any write.
  auto chats = list_chats(*shared);
  ASSERT_TRUE(chats);
  EXPECT_TRUE(chats->empty());
  EXPECT_TRUE(events.empty());
}

TEST_F(CallLinesTest, TheFirstOutcomeStaysAndIsAnnouncedOnce) {
  auto first = record_call_with(port(), line("@bob", 3, false, CallOutcome::Missed));
  ASSERT_TRUE(first) << first.error().text();
  // Same call id, but with the other direction and outcome. The call succeeds and hands back the
  // first record unchanged.
  auto second = record_call_with(port(), line("@bob", 3, true, CallOutcome::Answered));
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(first->id, second->id);
  ASSERT_TRUE(second->call);
  EXPECT_EQ(second->call->outcome, CallOutcome::Missed);
  EXPECT_FALSE(second->call->outgoing);
  EXPECT_EQ(events_of<events::MessageAdded>().size(), 1u);

  const auto m = stored(first->id);
  EXPECT_EQ(m.peer, "@bob");
  EXPECT_TRUE(m.text.empty());
  EXPECT_FALSE(m.outgoing);
  // An incoming line is stored as delivered, an outgoing one as sent (see the answered call
  // below). Its message time is the start of the call.
  EXPECT_EQ(m.status, store::MessageStatus::delivered);
  EXPECT_EQ(m.sent_at, 1'699'999'000'000);
  // Only an answered call keeps its length.
  EXPECT_EQ(m.call->duration_s, 0u);
  auto chats = list_chats(*shared);
  ASSERT_TRUE(chats && chats->size() == 1u);
  EXPECT_EQ((*chats)[0].chat.unread, 1u);  // a missed call waits to be seen
}

// A group call rings once on a device and runs on: the person who let it ring by or declined
// it may join it later, and then answered it. Nothing else moves a recorded outcome.
TEST_F(CallLinesTest, AGroupCallJoinedAfterItRangIsAnsweredAfterAll) {
  const std::string group = "g:" + std::string(32, 'b');
  struct Case {
    std::string chat;
    bool outgoing;
    CallOutcome first, then, shown;
  } cases[] = {
      {group, false, CallOutcome::Declined, CallOutcome::Answered, CallOutcome::Answered},
      {group, false, CallOutcome::Missed, CallOutcome::Answered, CallOutcome::Answered},
      {group, false, CallOutcome::Canceled, CallOutcome::Answered, CallOutcome::Answered},
      {group, false, CallOutcome::Answered, CallOutcome::Declined, CallOutcome::Answered},
      {group, false, CallOutcome::Declined, CallOutcome::Failed, CallOutcome::Declined},
      {group, true, CallOutcome::NoAnswer, CallOutcome::Answered, CallOutcome::NoAnswer},
      {"@bob", false, CallOutcome::Declined, CallOutcome::Answered, CallOutcome::Declined},
  };
  // Raised before use, so the cases run with fills 41 to 47 and none meets the line of another.
  std::uint8_t fill = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(static_cast<int>(c.first)) + " then " +
                 ::testing::PrintToString(static_cast<int>(c.then)) + " in " + c.chat);
    ++fill;
    // The first report has length 0 and the second 75, so the stored length tells which report it
    // came from.
    auto first =
        record_call_with(port(), line(c.chat, fill, c.outgoing, c.first, 1'699'999'000'000, 0));
    ASSERT_TRUE(first) << first.error().text();
    // Forgets the first report's events, so the counts below belong to the second one.
    events.clear();
    auto then =
        record_call_with(port(), line(c.chat, fill, c.outgoing, c.then, 1'699'999'000'000, 75));
    ASSERT_TRUE(then) << then.error().text();
    ASSERT_TRUE(then->call);
    EXPECT_EQ(then->call->outcome, c.shown);
    const auto m = stored(first->id);
    EXPECT_EQ(m.call->outcome, c.shown);
    // True for the first three cases: an incoming group call that was declined, missed or canceled
    // and then answered. The existing line is then changed in place, with one update, one chat
    // change and no added message. The other four keep outcome and length and stay silent.
    const bool moved = c.shown != c.first;
    EXPECT_EQ(m.call->duration_s, moved ? 75u : 0u);
    EXPECT_EQ(events_of<events::MessageUpdated>().size(), moved ? 1u : 0u);
    EXPECT_EQ(events_of<events::ChatChanged>().size(), moved ? 1u : 0u);
    EXPECT_TRUE(events_of<events::MessageAdded>().empty());
  }
}

TEST_F(CallLinesTest, AnAnsweredOutgoingCallWithoutAStartTimeStartsNow) {
  // A start time of 0 stands for unknown: both the message time and the call's start then take the
  // current time, while the length of 90 is kept.
  auto r = record_call_with(port(), line("@bob", 4, true, CallOutcome::Answered, 0, 90));
  ASSERT_TRUE(r) << r.error().text();
  const auto m = stored(r->id);
  EXPECT_TRUE(m.outgoing);
  EXPECT_EQ(m.status, store::MessageStatus::sent);
  EXPECT_EQ(m.sent_at, clock.wall_ms());
  EXPECT_EQ(m.call->started_at_ms, clock.wall_ms());
  EXPECT_EQ(m.call->duration_s, 90u);
  // The chat has no timer, so the line has neither a lifetime nor a deadline.
  EXPECT_EQ(m.expires_in, 0u);
  EXPECT_FALSE(m.expire_at);
}

TEST_F(CallLinesTest, TheChatTimerRunsFromNowExceptForAnUnseenMissedCall) {
  {
    auto db = shared->db();
    ASSERT_TRUE(store::chats(*db).set_timer("@bob", 60, 1, true));
  }
  const std::int64_t now = clock.wall_ms();
  auto out = record_call_with(port(), line("@bob", 5, true, CallOutcome::NoAnswer));
  auto missed = record_call_with(port(), line("@bob", 6, false, CallOutcome::Missed));
  auto declined = record_call_with(port(), line("@bob", 7, false, CallOutcome::Declined));
  ASSERT_TRUE(out && missed && declined);
  const auto o = stored(out->id), mi = stored(missed->id), d = stored(declined->id);
  EXPECT_EQ(o.expires_in, 60u);
  EXPECT_EQ(o.timer_version, 0u);
  // The minute runs from the moment of recording, not from the start time of the call.
  EXPECT_EQ(o.expire_at, now + 60'000);
  EXPECT_EQ(mi.expires_in, 60u);
  // The missed call keeps its lifetime of 60 seconds but gets no deadline yet. The declined one,
  // also incoming, starts to run at once.
  EXPECT_FALSE(mi.expire_at);
  EXPECT_EQ(d.expire_at, now + 60'000);
}

TEST_F(CallLinesTest, AGroupCallLineGoesIntoItsGroupChatWithTheGroupsTimer) {
  const std::string group = "g:" + std::string(32, 'a');
  groups_v2::V2Record record;
  v1::GroupStateV2 state;
  // The 600 seconds are held in the group's own state and not in the chat's timer setting that the
  // test above uses.
  state.mutable_settings()->set_expires_in_s(600);
  record.states.emplace_back(state.SerializeAsString(), std::string(64, 's'));
  {
    auto db = shared->db();
    ASSERT_TRUE(record.save(*db, group));
  }
  outbound::SendServices services;
  // This lookup reaches the saved group record; the lifetime of 600 s becomes a deadline 600'000
  // ms from now.
  services.chat_timer = expiry::chat_timer;
  auto r = record_call_with(port(), line(group, 8, true, CallOutcome::Answered), services);
  ASSERT_TRUE(r) << r.error().text();
  const auto m = stored(r->id);
  EXPECT_EQ(m.peer, group);
  EXPECT_EQ(m.expires_in, 600u);
  EXPECT_EQ(m.expire_at, clock.wall_ms() + 600'000);
}

TEST_F(CallLinesTest, TheLineIsListedAndOutlivesTheStore) {
  // Lies 1,000 seconds before the call, so the call is the newest entry and the one the chat list
  // has to show.
  put("@bob", 1'699'998'000'000, "before the call");
  auto r = record_call_with(port(), line("@bob", 9, true, CallOutcome::Answered));
  ASSERT_TRUE(r) << r.error().text();
  auto chats = list_chats(*shared);
  ASSERT_TRUE(chats && chats->size() == 1u);
  ASSERT_TRUE((*chats)[0].chat.last_call);
  EXPECT_EQ((*chats)[0].chat.last_call->call_id, std::vector<std::uint8_t>(16, 9));
  EXPECT_EQ((*chats)[0].chat.last_call->duration_s, 90u);

  // Lets go of the fixture's store first, so that what follows is read from the file.
  shared.reset();
  auto reopened = store::Store::open(dir.file("profile.db"), store::testing::root_key(7));
  ASSERT_TRUE(reopened) << reopened.error().message();
  // The id is computed again from the call id and not taken from r, as a later run of the program
  // would have to do.
  auto m = store::messages(*reopened).find(call_line_id(std::vector<std::uint8_t>(16, 9)));
  ASSERT_TRUE(m && *m);
  ASSERT_TRUE((*m)->call);
  EXPECT_EQ(*(*m)->call, (store::CallRecord{std::vector<std::uint8_t>(16, 9), true,
                                            CallOutcome::Answered, 1'699'999'000'000, 90}));
}

}  // namespace
}  // namespace orlind::messenger
