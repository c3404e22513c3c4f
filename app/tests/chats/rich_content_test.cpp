// Polls, checklists and contact cards apart from any screen: the sheets'
// drafts, what the bubbles show for a viewer, the demo repository's rules and
// the order of quick checklist taps.

#include <gtest/gtest.h>

#include "chat_test_support.h"
#include "features/chats/rich/rich_content.h"
#include "features/chats/rich/rich_drafts.h"
#include "features/chats/rich/rich_faces.h"

namespace orlind::app {
namespace {

using testing::DemoRepo;
using testing::drain;

const QString kChat = QString::fromLatin1(FakeMessagingRepository::kDemoUserId);

// Blank fields don't count towards the two options a poll needs, but they don't block it either:
// "Pizza", "Soup" and an empty field are ready.
TEST(PollDraft, ReadinessFollowsTheTrimmedQuestionAndTheFilledOptions) {
  struct Case {
    QString question;
    QStringList options;
    bool ready;
  };
  const Case cases[] = {
      {"   ", {"a", "b"}, false},           // a blank question, whatever the options
      {"Lunch?", {"Pizza", " "}, false},    // one filled option
      {"Lunch?", {"Pizza", "Soup", ""}, true},
      {"", {"", ""}, false},
  };
  for (const Case& c : cases) {
    PollDraft d;
    // Grows the draft to the size of the case first, because setField ignores an index that has no
    // field.
    d.setQuestion(c.question);
    while (d.fields().size() < c.options.size()) d.addField();
    for (int i = 0; i < c.options.size(); ++i) d.setField(i, c.options[i]);
    EXPECT_EQ(d.ready(), c.ready) << c.question.toStdString() << " " << c.options.join('|').toStdString();
  }
  PollDraft d;
  d.setQuestion("  Lunch?\n");
  d.addField();
  d.setField(0, " Pizza ");
  // Field 1 stays blank, so "Soup" moves up from field 2 to option 1 in the finished poll. Votes
  // refer to options by index, so they count in the closed-up list and not in the draft's fields.
  d.setField(2, "\tSoup");
  const ChatPoll p = d.poll();
  EXPECT_EQ(p.question, "Lunch?");
  EXPECT_EQ(p.options, (QStringList{"Pizza", "Soup"}));
  EXPECT_FALSE(p.closed);
  EXPECT_TRUE(p.votes.empty());
  // Ten fields at most; an eleventh is not added.
  for (int i = 0; i < 20; ++i) d.addField();
  EXPECT_EQ(d.fields().size(), kPollMaxOptions);
  EXPECT_FALSE(d.canAdd());
  // With ten fields the last index is 9, so 10 is the first one out of range.
  d.setField(10, "x");  // no such field: nothing changes
  EXPECT_EQ(d.fields().size(), kPollMaxOptions);
}

TEST(ChecklistDraft, OneFilledItemIsEnoughAndThirtyIsTheMost) {
  ChecklistDraft d;
  EXPECT_FALSE(d.ready());
  // Field 1 exists without any addField, and spaces alone don't make it a filled item.
  d.setField(1, "   ");
  EXPECT_FALSE(d.ready());
  d.setField(0, " Milk ");
  EXPECT_TRUE(d.ready());  // the title may stay empty
  d.setTitle("  Shopping ");
  const ChatChecklist c = d.checklist();
  EXPECT_EQ(c.title, "Shopping");
  EXPECT_EQ(c.items, QStringList{"Milk"});
  EXPECT_TRUE(c.done.isEmpty());
  for (int i = 0; i < 40; ++i) d.addField();
  EXPECT_EQ(d.fields().size(), kChecklistMaxItems);
  EXPECT_FALSE(d.canAdd());
}

// Builds a three-option poll for the face tests. Each vote pairs a voter's id with an option index
// from 0 to 2, and outgoing decides whether the viewer counts as the author.
ChatMessage pollMessage(bool outgoing, bool closed, std::vector<PollVote> votes) {
  ChatMessage m;
  m.id = "p1";
  m.outgoing = outgoing;
  m.poll = ChatPoll{"Q", {"a", "b", "c"}, closed, std::move(votes)};
  return m;
}

TEST(PollFace, ResultsShowOnceVotedClosedOrOwnAndPercentagesRoundEachOnTheirOwn) {
  // Someone else's open poll the viewer has not voted on: no results, taps count.
  QVariantMap f = pollFace(pollMessage(false, false, {{"x", 0}}), "me");
  EXPECT_FALSE(f["resultsShown"].toBool());
  EXPECT_TRUE(f["canVote"].toBool());
  EXPECT_FALSE(f["canClose"].toBool());
  // Voted: results on every row, the viewer's row marked.
  f = pollFace(pollMessage(false, false, {{"x", 0}, {"me", 1}, {"y", 1}}), "me");
  EXPECT_TRUE(f["resultsShown"].toBool());
  const QVariantList rows = f["options"].toList();
  // One of three votes is 33.3 and rounds down to 33; two of three is 66.7 and rounds up to 67.
  EXPECT_EQ(rows[0].toMap()["percent"].toInt(), 33);
  EXPECT_EQ(rows[1].toMap()["percent"].toInt(), 67);
  EXPECT_TRUE(rows[1].toMap()["mine"].toBool());
  EXPECT_FALSE(rows[0].toMap()["mine"].toBool());
  EXPECT_EQ(f["total"].toInt(), 3);
  // One vote on each of three: every row 33 %, not adding up to 100.
  f = pollFace(pollMessage(false, false, {{"x", 0}, {"y", 1}, {"z", 2}}), "me");
  for (const QVariant& r : f["options"].toList()) EXPECT_EQ(r.toMap()["percent"].toInt(), 33);
  // The author sees results before any vote, and may close while open.
  f = pollFace(pollMessage(true, false, {}), "me");
  EXPECT_TRUE(f["resultsShown"].toBool());
  EXPECT_TRUE(f["canClose"].toBool());
  // With no votes at all the total is 0, and the row has to show 0 rather than divide by it.
  EXPECT_EQ(f["options"].toList()[0].toMap()["percent"].toInt(), 0);
  // Closed: results for all, no taps, no menu.
  f = pollFace(pollMessage(true, true, {{"x", 0}}), "me");
  EXPECT_TRUE(f["resultsShown"].toBool());
  EXPECT_FALSE(f["canVote"].toBool());
  EXPECT_FALSE(f["canClose"].toBool());
  EXPECT_EQ(votePercent(1, 8), 13);  // 12.5 goes up
  EXPECT_EQ(votePercent(0, 0), 0);
}

TEST(RichFace, ThePayloadDecidesTheCardAndADeletedMessageHasNone) {
  ChatMessage m = pollMessage(false, false, {});
  // The message now holds a poll and a checklist together, to show that the poll wins. Taking the
  // payloads away one by one then lets the next kind through.
  m.checklist = ChatChecklist{"", {"x"}, {}};
  EXPECT_EQ(richFace(m, "")["kind"], "poll");
  m.poll.reset();
  EXPECT_EQ(richFace(m, "")["kind"], "checklist");
  m.checklist.reset();
  m.contact = SharedContact{"Ann", "+15550001", "u-ann"};
  QVariantMap f = richFace(m, "me");
  EXPECT_EQ(f["kind"], "contact");
  EXPECT_TRUE(f["canWrite"].toBool());
  EXPECT_FALSE(richFace(m, "u-ann")["canWrite"].toBool());  // the viewer's own account
  // An empty user id means a card with a phone alone: there is no account to write to.
  m.contact = SharedContact{"Bob", "+15550002", ""};
  f = richFace(m, "me");
  EXPECT_FALSE(f["onOrlind"].toBool());
  EXPECT_FALSE(f["canWrite"].toBool());
  // The contact is still set here, so the empty face comes from the deleted flag and not from a
  // missing payload.
  m.deleted = true;
  EXPECT_TRUE(richFace(m, "me").isEmpty());
  EXPECT_TRUE(richFace(ChatMessage{}, "me").isEmpty());
}

// Names match on any part, without regard to case or outer spaces, so "MAR" finds both Maria and
// Omar. Phones are compared digits to digits, so "(30) 112" is looked up as "30112".
TEST(ContactShare, TheSearchMatchesNamesAndPhoneDigitsFromThreeOn) {
  const std::vector<Contact> all{{"u1", "+79121234567", QString("Maria"), {}},
                                 {"u2", "+15550001234", QString("Omar"), {}},
                                 {"u3", "+4930112233", std::nullopt, {}},
                                 {"u4", "", QString("Bob 12"), {}}};
  auto ids = [&](const QString& q) {
    QStringList out;
    for (const Contact& c : contactShareMatches(all, q)) out << c.userId;
    return out;
  };
  EXPECT_EQ(ids(""), (QStringList{"u1", "u2", "u3", "u4"}));
  EXPECT_EQ(ids("  MAR "), (QStringList{"u1", "u2"}));
  // The first three phones all contain "12", so a match on two digits would list everyone; only
  // the name "Bob 12" may answer.
  EXPECT_EQ(ids("12"), QStringList{"u4"});           // too few digits for the phones
  EXPECT_EQ(ids("+7 912"), QStringList{"u1"});       // "7912" in the digits of a phone
  EXPECT_EQ(ids("(30) 112"), QStringList{"u3"});
  // A contact without a name is shared under its shown phone, its phone as stored.
  EXPECT_EQ(sharedContactOf(all[2], "+49 30 112233"), (SharedContact{"+49 30 112233", "+4930112233", "u3"}));
  // A contact with a name keeps it, and the shown phone passed in is not used.
  EXPECT_EQ(sharedContactOf(all[0], "x").name, "Maria");
}

// A tick sends the whole set, so a second quick tap must start from the set last sent. If {0} is
// on its way and the tap on item 1 started from the empty reported set, it would send {1} and lose
// the first tick.
TEST(ChecklistBasis, QuickTapsBuildOnTheSetStillOnItsWay) {
  const QSet<int> none;
  // While inFlight is above 0 the sent set is the basis. Once it is 0, sent holds as long as
  // reported still equals over; when they differ, reported wins. In the last case reported {2}
  // differs from the empty over, so the result is {2} and not the sent {0}.
  struct Case {
    const char* what;
    QSet<int> reported;
    std::optional<QSet<int>> sent;
    QSet<int> over;
    int inFlight;
    QSet<int> want;
  };
  const Case cases[] = {
      {"nothing sent", {1}, std::nullopt, none, 0, {1}},
      {"unanswered", none, QSet<int>{0}, none, 1, {0}},
      {"answered, not reported yet", none, QSet<int>{0}, none, 0, {0}},
      {"a first of two reports while the second is on its way", {0}, QSet<int>{0, 1}, none, 1, {0, 1}},
      {"reported back", {0, 1}, QSet<int>{0, 1}, none, 0, {0, 1}},
      {"changed elsewhere since, all answered", {2}, QSet<int>{0}, none, 0, {2}},
  };
  for (const Case& c : cases) EXPECT_EQ(checklistBasis(c.reported, c.sent, c.over, c.inFlight), c.want) << c.what;
}

// ---- the demo repository -------------------------------------------------------

TEST(DemoRichContent, PollsAreTrimmedVotedWithdrawnAndClosedByTheirAuthorOnly) {
  DemoRepo d;
  // Refused: too few options once blanks are gone, or more than ten.
  ChatPoll bad{"Q", {"a", "  "}, false, {}};
  auto r = d.ask<ChatMessage>([&](auto done) { d.repo->sendPoll(kChat, bad, "f", done); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "a poll needs a question and 2 to 10 options");
  bad.options = QStringList(11, "x");
  EXPECT_FALSE(d.ask<ChatMessage>([&](auto done) { d.repo->sendPoll(kChat, bad, "f", done); }));

  // Carries a vote from "someone" and a blank option in the middle, neither of which may survive
  // sending.
  ChatPoll p{"  Lunch? ", {" Pizza", "", "Soup "}, false, {{"someone", 0}}};
  auto sent = d.ask<ChatMessage>([&](auto done) { d.repo->sendPoll(kChat, p, "fallback", done); });
  ASSERT_TRUE(sent) << sent.error().message.toStdString();
  ASSERT_TRUE(sent->poll);
  EXPECT_EQ(sent->poll->question, "Lunch?");
  EXPECT_EQ(sent->poll->options, (QStringList{"Pizza", "Soup"}));
  EXPECT_TRUE(sent->poll->votes.empty());  // a new poll has no votes
  EXPECT_EQ(sent->text, "fallback");
  const QString id = sent->id;

  // The steps run in order on the same poll, each starting from the vote the one before it left.
  // mine is the viewer's vote expected afterwards, reaction the viewer's own emoji, and an empty
  // error means success.
  struct Step {
    std::optional<int> option;
    std::optional<int> mine;
    QString reaction;
    QString error;
  };
  // The own vote also shows as a keycap reaction counted from 1, so option 1 gives the keycap 2.
  // Index 2 is refused because the poll has two options left once its blank was dropped. A refused
  // vote leaves the state as it was, here with no vote.
  const Step steps[] = {
      {1, 1, QString::fromUtf8("2\uFE0F\u20E3"), {}},
      {0, 0, QString::fromUtf8("1\uFE0F\u20E3"), {}},  // moved: still one vote
      {std::nullopt, std::nullopt, {}, {}},            // withdrawn
      {2, std::nullopt, {}, "no such option"},
      {-1, std::nullopt, {}, "no such option"},
  };
  for (const Step& s : steps) {
    const Done done = d.askDone([&](DoneReply reply) { d.repo->vote(id, s.option, reply); });
    EXPECT_EQ(done ? QString() : done.error().message, s.error);
    const ChatMessage now = *d.message(kChat, id);
    EXPECT_EQ(now.poll->voteOf(FakeMessagingRepository::kMyId), s.mine);
    EXPECT_LE(now.poll->votes.size(), 1u);
    // Stays empty when none of the reactions is the viewer's, which is what a withdrawn vote has
    // to leave behind.
    QString mineReaction;
    for (const Reaction& x : now.reactions)
      if (x.mine) mineReaction = x.emoji;
    EXPECT_EQ(mineReaction, s.reaction);
  }

  // Someone else's poll is not closed here; the own one is, with its new text.
  ChatMessage theirs;
  // Seeded into the chat instead of sent, because a poll sent through the repository would be the
  // viewer's own.
  theirs.id = d.repo->nextMessageId();
  theirs.sentAt = d.repo->nextMessageTime();
  theirs.poll = ChatPoll{"Theirs", {"a", "b"}, false, {}};
  d.repo->seedMessages(kChat, {theirs});
  Done done = d.askDone([&](DoneReply reply) { d.repo->closePoll(theirs.id, "x", reply); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "only own polls can be closed");
  EXPECT_TRUE(d.askDone([&](DoneReply reply) { d.repo->closePoll(id, "closed text", reply); }));
  const ChatMessage closed = *d.message(kChat, id);
  EXPECT_TRUE(closed.poll->closed);
  EXPECT_EQ(closed.text, "closed text");
  // Option 0 exists, so the refusal can only come from the poll being closed.
  done = d.askDone([&](DoneReply reply) { d.repo->vote(id, 0, reply); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "the poll is closed");
  done = d.askDone([&](DoneReply reply) { d.repo->vote("no-such-id", 0, reply); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "not a poll");
}

TEST(DemoRichContent, ChecklistsKeepOnlyExistingTicksOfTheAuthorsOwnList) {
  DemoRepo d;
  auto r = d.ask<ChatMessage>([&](auto done) {
    d.repo->sendChecklist(kChat, ChatChecklist{"t", {" ", ""}, {}}, "f", done);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "a checklist needs at least one item");
  auto sent = d.ask<ChatMessage>([&](auto done) {
    // The ticks {0, 1} would both fit the two items that remain, yet they are dropped: a checklist
    // starts unticked.
    d.repo->sendChecklist(kChat, ChatChecklist{" Trip ", {" Tent", "", "Map "}, {0, 1}}, "f", done);
  });
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->checklist->title, "Trip");
  EXPECT_EQ(sent->checklist->items, (QStringList{"Tent", "Map"}));
  EXPECT_TRUE(sent->checklist->done.isEmpty());  // sent with nothing ticked
  // With two items left, only index 1 is valid; 5 and -2 are dropped silently and the call
  // succeeds, unlike a vote for an unknown option, which is an error. The message text is replaced
  // in the same call.
  EXPECT_TRUE(d.askDone([&](DoneReply reply) { d.repo->setChecklistDone(sent->id, {1, 5, -2}, "f2", reply); }));
  const ChatMessage ticked = *d.message(kChat, sent->id);
  EXPECT_EQ(ticked.checklist->done, QSet<int>{1});
  EXPECT_EQ(ticked.text, "f2");

  ChatMessage theirs;
  theirs.id = d.repo->nextMessageId();
  theirs.sentAt = d.repo->nextMessageTime();
  theirs.checklist = ChatChecklist{"", {"a"}, {}};
  d.repo->seedMessages(kChat, {theirs});
  // Item 0 exists in this list, so the refusal is about the author and not the index.
  const Done done = d.askDone([&](DoneReply reply) { d.repo->setChecklistDone(theirs.id, {0}, "x", reply); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "only the author ticks a checklist");
  EXPECT_TRUE(d.message(kChat, theirs.id)->checklist->done.isEmpty());
}

// The name is required and spaces don't count as one. Beyond that, either a phone or an account id
// is enough, so the first card fails in spite of having both.
TEST(DemoRichContent, AContactCardNeedsANameAndAPhoneOrAnAccount) {
  DemoRepo d;
  const struct {
    SharedContact card;
    bool ok;
  } cases[] = {
      {{"  ", "+15550001", "u1"}, false},
      {{"Ann", "", ""}, false},
      {{"Ann", "+15550001", ""}, true},
      {{"Ann", "", "u1"}, true},
  };
  for (const auto& c : cases) {
    auto r = d.ask<ChatMessage>([&](auto done) { d.repo->sendContact(kChat, c.card, "f", done); });
    EXPECT_EQ(bool(r), c.ok) << c.card.name.toStdString() << "/" << c.card.phone.toStdString();
    if (r) EXPECT_EQ(r->contact, c.card);
    if (!r) EXPECT_EQ(r.error().message, "a contact needs a name and a phone or an account");
  }
  // A group the person is not in takes none of them.
  auto r = d.ask<ChatMessage>([&](auto done) {
    // The card itself is valid, so the error comes from the membership check.
    d.repo->sendContact("g:nowhere", SharedContact{"Ann", "+1555", ""}, "f", done);
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "not a member of g:nowhere");
}

}  // namespace
}  // namespace orlind::app
