// Meeting cards through the messaging layer: the core's form turned into the app's
// card (hostile values held to bounds), and the demo repository sending, editing and
// answering cards with MessageUpdated events.

#include <gtest/gtest.h>

#include "chats/chat_test_support.h"
#include "data/messaging/core_conversions.h"
#include "features/chats/message_list_model.h"

namespace orlind::app {
namespace {

using testing::DemoRepo;
using testing::drain;
namespace gen = bridge;

const QString kPeer = FakeMessagingRepository::kDemoUserId;
// Both are bare code points with no variation selector. The answers test depends on that: a tick
// followed by U+FE0F is a different string and must not count as an answer.
const QString kYes = QStringLiteral("\u2705");
const QString kNo = QStringLiteral("\u274C");

// Gives a new, valid form on each call, so a test can spoil one field without touching another
// test. The refusal by u2 comes first on purpose: a conversion that sorted the replies by user
// would fail the order check. The offset is negative and not a whole hour, -210 minutes being
// three and a half hours behind UTC.
gen::Meeting wireMeeting() {
  gen::Meeting m;
  m.startsAtMs = 1'800'000'000'000;
  m.durationMin = 45;
  m.tzOffsetMin = -210;
  m.tzName = "NST";
  m.topic = "Plan";
  m.agenda = "Items";
  m.conference = true;
  m.video = true;
  m.replies = {{"u2", false}, {"u1", true}};
  return m;
}

TEST(MeetingConversion, TheCoresCardBecomesTheAppsWithItsRepliesInOrder) {
  const std::optional<MeetingCard> c = core_forms::meeting(wireMeeting());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->startsAt(), QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC));
  // QDateTime compares instants, so the check above would also pass for the same moment held in
  // local time; the time spec needs its own check.
  EXPECT_EQ(c->startsAt().timeSpec(), Qt::UTC);
  EXPECT_EQ(c->durationMin(), 45);
  EXPECT_EQ(c->tzOffsetMin(), -210);
  EXPECT_EQ(c->tzName(), "NST");
  EXPECT_EQ(c->agenda(), "Items");
  EXPECT_TRUE(c->conference() && c->video() && !c->cancelled());
  EXPECT_EQ(c->replies(), (std::vector<MeetingReply>{{"u2", false}, {"u1", true}}));

  // Back to the core without the replies, which are reactions there.
  const gen::Meeting back = core_forms::meetingToCore(*c);
  // The expected form is the starting one with its replies emptied. Comparing whole structs also
  // covers what the checks above skip, such as the topic.
  gen::Meeting expected = wireMeeting();
  expected.replies.clear();
  EXPECT_EQ(back, expected);

  gen::ChatMessage msg;
  msg.id = "m1";
  msg.chatId = "g:abc";
  msg.text = "fallback";
  EXPECT_FALSE(core_forms::message(msg).meeting) << "no card on a message without one";
  msg.meeting = wireMeeting();
  // The card inside a message must equal the one converted on its own, so message() cannot follow
  // different rules from meeting().
  EXPECT_EQ(core_forms::message(msg).meeting, c);
}

// Two kinds of bad input are told apart: a missing topic or an unusable start gives no card, while
// an oversized length, text, offset or reply list still gives one, cut down to limits.
TEST(MeetingConversion, HostileValuesAreHeldToBoundsOrGiveNoCard) {
  struct Row {
    const char* what;
    // Alters one field of an otherwise valid form, so the row's outcome can be put down to that
    // field alone.
    std::function<void(gen::Meeting&)> change;
    bool card;
  } rows[] = {
      {"no topic", [](gen::Meeting& m) { m.topic = ""; }, false},
      {"a blank topic", [](gen::Meeting& m) { m.topic = " \n\t "; }, false},
      {"a start at the epoch", [](gen::Meeting& m) { m.startsAtMs = 0; }, false},
      {"a start before it",
       [](gen::Meeting& m) { m.startsAtMs = std::numeric_limits<std::int64_t>::min(); }, false},
      {"a start beyond any date text",
       [](gen::Meeting& m) { m.startsAtMs = std::numeric_limits<std::int64_t>::max(); }, false},
      {"the longest length",
       [](gen::Meeting& m) { m.durationMin = std::numeric_limits<std::uint32_t>::max(); }, true},
  };
  for (const Row& r : rows) {
    gen::Meeting m = wireMeeting();
    r.change(m);
    EXPECT_EQ(core_forms::meeting(m).has_value(), r.card) << r.what;
  }

  // Now the values that are limited rather than refused, all in one form, so no single limit may
  // depend on the other fields being normal.
  gen::Meeting m = wireMeeting();
  m.durationMin = std::numeric_limits<std::uint32_t>::max();
  m.tzOffsetMin = std::numeric_limits<std::int32_t>::min();
  m.topic = QString(100'000, u'x');
  m.agenda = QString(100'000, u'y');
  m.tzName = QString(10'000, u'z');
  m.replies = QList<gen::MeetingReply>(5000, gen::MeetingReply{"u", true});
  const std::optional<MeetingCard> c = core_forms::meeting(m);
  ASSERT_TRUE(c);
  // The largest unsigned 32-bit length, 4294967295, would turn into -1 if it were simply cast to a
  // 32-bit int.
  EXPECT_GT(c->durationMin(), 0) << "a length past the int range is not read as negative";
  // Guards the arithmetic after the limit as well: a length that overflowed while being added to
  // the start would put the end before it.
  EXPECT_GT(c->endsAt(), c->startsAt());
  // The lowest offset is held at -1080 minutes, which is -18 times 60. That is why the zone label
  // below reads 18 hours behind UTC, written with the minus sign U+2212 and not a hyphen.
  EXPECT_EQ(c->tzOffsetMin(), -1080);
  EXPECT_LE(c->topic().size(), 200);
  EXPECT_LE(c->agenda().size(), 2000);
  EXPECT_LE(c->tzName().size(), 64);
  EXPECT_EQ(meetingZoneLabel(*c), "UTC\u221218");
  EXPECT_EQ(c->replyOf("u"), true);
}

// Used as a plain local object in each test rather than through TEST_F, so a test can change
// `plan` before the first send.
struct Meetings : DemoRepo {
  MeetingCard plan =
      MeetingCard(QDateTime(QDate(2027, 2, 1), QTime(10, 0), Qt::UTC), 30, 60, "CET", "Plan");

  // Picks the MessageUpdated events for one message, oldest first, as copies. Sending gives
  // MessageAdded, which is not counted, so the list stays empty until a reaction or an edit.
  std::vector<ChatMessage> updatesOf(const QString& id) const {
    std::vector<ChatMessage> out;
    for (const MessagingEvent& e : events) {
      if (e.kind == MessagingEvent::Kind::MessageUpdated && e.message && e.message->id == id)
        out.push_back(*e.message);
    }
    return out;
  }
  // A refused send comes back as a default message instead of failing here, so a test that needs
  // the card has to check `meeting` itself.
  ChatMessage sendPlan() {
    auto sent =
        ask<ChatMessage>([&](auto done) { repo->sendMeeting(kPeer, plan, "fallback", done); });
    return sent ? *sent : ChatMessage{};
  }
};

TEST(MeetingDemoRepository, SendsACardWithItsFallbackAndKeepsTheCoresRefusals) {
  Meetings t;
  // Replies given by the sender are not the card's: only reactions make them.
  t.plan = t.plan.copyWith(std::nullopt, std::vector<MeetingReply>{{"x", true}});
  const ChatMessage sent = t.sendPlan();
  ASSERT_TRUE(sent.meeting);
  EXPECT_EQ(sent.text, "fallback");
  EXPECT_TRUE(sent.meeting->replies().empty());
  EXPECT_EQ(sent.meeting->topic(), "Plan");
  ASSERT_FALSE(t.events.empty());
  EXPECT_EQ(t.events.front().kind, MessagingEvent::Kind::MessageAdded);
  EXPECT_EQ(t.events.front().message->meeting, sent.meeting);

  // A cancelled card, a blank topic and a start at the epoch. Cancelling is refused here only
  // because the card is new; the edit test below sets the same flag on a sent card.
  const MeetingCard refused[] = {
      t.plan.copyWith(true),
      MeetingCard(t.plan.startsAt(), 30, 60, "CET", "  "),
      MeetingCard(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), 30, 60, "CET", "Plan"),
  };
  for (const MeetingCard& c : refused) {
    auto r = t.ask<ChatMessage>([&](auto done) { t.repo->sendMeeting(kPeer, c, "x", done); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, MessagingError::Kind::BadArgument);
  }
}

TEST(MeetingDemoRepository, AnswersAreTheExactTickAndCrossReactionsAndEachChangeIsAnUpdate) {
  Meetings t;
  const ChatMessage sent = t.sendPlan();
  ASSERT_TRUE(sent.meeting);
  // Reads the newest update event, not the stored message, so it shows what a listener was told.
  // Before the first update it gives an empty list.
  auto repliesNow = [&] {
    const auto updates = t.updatesOf(sent.id);
    return updates.empty() ? std::vector<MeetingReply>{} : updates.back().meeting->replies();
  };
  ASSERT_TRUE(t.askDone([&](auto done) { t.repo->react(sent.id, kYes, done); }));
  EXPECT_EQ(repliesNow(), (std::vector<MeetingReply>{{FakeMessagingRepository::kMyId, true}}));
  t.repo->receiveReaction(sent.id, "u-ann", kNo);
  t.repo->receiveReaction(sent.id, "u-bob",
                          QStringLiteral("\u2705\uFE0F"));  // not exactly the tick
  t.repo->receiveReaction(sent.id, "u-cat", QStringLiteral("\U0001F44D"));
  // receiveReaction takes no callback to wait on, so the queue is drained before the events are
  // read.
  drain();
  EXPECT_EQ(repliesNow(),
            (std::vector<MeetingReply>{{FakeMessagingRepository::kMyId, true}, {"u-ann", false}}));
  // Changing the own answer, then taking it back.
  ASSERT_TRUE(t.askDone([&](auto done) { t.repo->react(sent.id, kNo, done); }));
  // A changed answer moves to the end: own yes, Ann no becomes Ann no, own no.
  EXPECT_EQ(repliesNow(),
            (std::vector<MeetingReply>{{"u-ann", false}, {FakeMessagingRepository::kMyId, false}}));
  ASSERT_TRUE(t.askDone([&](auto done) { t.repo->react(sent.id, std::nullopt, done); }));
  EXPECT_EQ(repliesNow(), (std::vector<MeetingReply>{{"u-ann", false}}));
  // The stored message must agree with the last event, or a chat opened later would show other
  // answers.
  const auto stored = t.message(kPeer, sent.id);
  ASSERT_TRUE(stored && stored->meeting);
  EXPECT_EQ(stored->meeting->replies(), repliesNow());
}

TEST(MeetingDemoRepository,
     AnEditReplacesCardAndFallbackKeepsAnswersAndNeverSwitchesConferenceOff) {
  Meetings t;
  // The trailing false, true, true mean not cancelled, with conference and video both on.
  t.plan = MeetingCard(t.plan.startsAt(), 30, 60, "CET", "Plan", {}, false, true, true);
  const ChatMessage sent = t.sendPlan();
  // The answer comes before the edit, so the edit has to carry it over; `moved` itself holds no
  // replies.
  t.repo->receiveReaction(sent.id, "u-ann", kYes);
  drain();
  const MeetingCard moved(t.plan.startsAt().addSecs(3600), 60, 60, "CET", "Plan v2", "New", false,
                          false, false);
  ASSERT_TRUE(t.askDone([&](auto done) { t.repo->editMeeting(sent.id, moved, "moved", done); }));
  // Kept in a named local because `after` refers into this copy. The reaction already caused one
  // update, so the edit is the last entry.
  const auto updates = t.updatesOf(sent.id);
  ASSERT_FALSE(updates.empty());
  const ChatMessage& after = updates.back();
  ASSERT_TRUE(after.meeting);
  EXPECT_EQ(after.text, "moved");
  EXPECT_EQ(after.meeting->startsAt(), moved.startsAt());
  EXPECT_EQ(after.meeting->topic(), "Plan v2");
  EXPECT_TRUE(after.meeting->conference() && after.meeting->video());
  EXPECT_EQ(after.meeting->replies(), (std::vector<MeetingReply>{{"u-ann", true}}));
  EXPECT_TRUE(after.editedAt);

  ASSERT_TRUE(t.askDone(
      [&](auto done) { t.repo->editMeeting(sent.id, moved.copyWith(true), "off", done); }));
  EXPECT_TRUE(t.updatesOf(sent.id).back().meeting->cancelled());

  const ChatMessage text = t.send(kPeer, "hello");
  const ChatMessage incoming = t.repo->receive(kPeer, "theirs");
  // An own text without a card, an id that matches no message, and a message from the other side.
  for (const QString& id : {text.id, QStringLiteral("m-none"), incoming.id}) {
    EXPECT_FALSE(t.askDone([&](auto done) { t.repo->editMeeting(id, moved, "x", done); }))
        << id.toStdString();
  }
  EXPECT_FALSE(t.askDone([&](auto done) {
    t.repo->editMeeting(sent.id, MeetingCard(moved.startsAt(), 30, 0, "", ""), "x", done);
  })) << "an edit needs a topic too";
}

TEST(MeetingDemoRepository, TheMessageListGivesQmlTheCardAsItsMeetingRow) {
  Meetings t;
  const ChatMessage sent = t.sendPlan();
  ChatMessage text = t.send(kPeer, "hello");
  ChatMessage gone = t.sendPlan();
  gone.deleted = true;
  // Declared before the model, whose lookup captures it by reference, so it outlives the model.
  // The deleted flag is set on a local copy; the repository is not told.
  const std::map<QString, ChatMessage> byId{{sent.id, sent}, {text.id, text}, {gone.id, gone}};
  MessageListModel model([&](const QString& id) {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &it->second;
  });
  model.replaceAll({sent, text, gone});
  // QML binds by name, so the role is looked up from its name. An unknown name would give key 0,
  // which the next check catches.
  const int role = model.roleNames().key("meeting");
  ASSERT_EQ(role, MessageListModel::MeetingRole);
  const QVariantMap row = model.data(model.index(model.rowOf(sent.id)), role).toMap();
  EXPECT_EQ(row, meetingRow(*sent.meeting));
  EXPECT_EQ(row["topic"].toString(), "Plan");
  EXPECT_TRUE(model.data(model.index(model.rowOf(text.id)), role).toMap().isEmpty());
  // `gone` still holds its card, so the empty row must come from the deleted flag.
  EXPECT_TRUE(model.data(model.index(model.rowOf(gone.id)), role).toMap().isEmpty())
      << "a deleted card shows nothing";
}

}  // namespace
}  // namespace orlind::app
