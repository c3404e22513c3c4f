// The consent record: who is listed and in which order, how answers move a status, and
// what an ended record refuses.
#include "data/meetings/secretary_consent.h"

#include <gtest/gtest.h>

namespace orlind::app {
namespace {

using S = ParticipantStatus;
using A = ConsentAnswer;

// The default meeting "m1" is the one the records here are built with, so a test names a meeting
// just when it wants a mismatch.
ConsentReply reply(const QString& user, A answer, const QString& meeting = QStringLiteral("m1")) {
  ConsentReply r;
  r.meeting = meeting;
  r.user = user;
  r.answer = answer;
  return r;
}

// Brings B to `from` by answers, then applies `answer`.
S afterAnswer(S from, A answer) {
  // B is listed as Pending from the start, which is why the default branch has nothing to apply.
  SecretaryConsent c("m1", "A", {"B"});
  switch (from) {
    case S::Agreed:
      c.apply(reply("B", A::Agree));
      break;
    case S::Declined:
      c.apply(reply("B", A::Decline));
      break;
    case S::Stopped:
      c.apply(reply("B", A::Agree));
      // Stop moves a status just from Agreed; from Pending it would leave Pending, so the Agree
      // before it is needed.
      c.apply(reply("B", A::Stop));
      break;
    default:
      break;
  }
  // Checks the starting point first, or a broken setup would look like a wrong transition.
  EXPECT_EQ(c.statusOf("B"), from);
  // A true result means the reply was accepted, not that the status changed: Stop on Pending also
  // returns true.
  EXPECT_TRUE(c.apply(reply("B", answer)));
  return c.statusOf("B");
}

TEST(SecretaryConsent, AnswersMoveStatusesAsTabled) {
  struct Case {
    S from;
    A answer;
    S to;
  };
  // Four starting statuses by three answers. Decline depends on history: from Agreed it gives
  // Stopped, from the other three Declined.
  const Case cases[] = {
      {S::Pending, A::Agree, S::Agreed},     {S::Pending, A::Decline, S::Declined},
      {S::Pending, A::Stop, S::Pending},     {S::Agreed, A::Agree, S::Agreed},
      {S::Agreed, A::Decline, S::Stopped},   {S::Agreed, A::Stop, S::Stopped},
      {S::Declined, A::Agree, S::Agreed},    {S::Declined, A::Decline, S::Declined},
      {S::Declined, A::Stop, S::Declined},   {S::Stopped, A::Agree, S::Agreed},
      {S::Stopped, A::Decline, S::Declined}, {S::Stopped, A::Stop, S::Stopped},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(afterAnswer(c.from, c.answer), c.to)
        << "from " << toWire(c.from).toStdString() << " by " << toWire(c.answer).toStdString();
  }
}

TEST(SecretaryConsent, ListsOrganizerFirstOnceEach) {
  // The organizer is repeated among the participants and B comes twice; each keeps one entry, and
  // the organizer counts as agreed without answering.
  SecretaryConsent c("m1", "A", {"A", "B", "B", "C"});
  const SecretaryConsent::Statuses want = {{"A", S::Agreed}, {"B", S::Pending}, {"C", S::Pending}};
  EXPECT_EQ(c.statuses(), want);
  EXPECT_EQ(c.join("D"), S::Pending);
  c.apply(reply("B", A::Agree));
  EXPECT_EQ(c.join("B"), S::Agreed);  // already there: kept as it is
  EXPECT_EQ(c.agreed(), (QStringList{"A", "B"}));
  // The copy does not follow later changes.
  auto copy = c.statuses();
  c.apply(reply("C", A::Agree));
  EXPECT_EQ(copy[2].second, S::Pending);
  EXPECT_EQ(c.statuses().back().first, "D");
}

TEST(SecretaryConsent, RefusesWhatItCannotApply) {
  SecretaryConsent c("m1", "A", {"B"});
  EXPECT_FALSE(c.apply(reply("Z", A::Agree)));           // not listed
  EXPECT_FALSE(c.apply(reply("B", A::Agree, "other")));  // another meeting
  EXPECT_EQ(c.statusOf("B"), S::Pending);
  // An unlisted user also reads as Pending, so statusOf cannot tell who is listed.
  EXPECT_EQ(c.statusOf("Z"), S::Pending);
  EXPECT_FALSE(c.active());  // only the organizer agreed
  EXPECT_TRUE(c.mayTranscribe("A"));
  EXPECT_FALSE(c.mayTranscribe("B"));

  ASSERT_TRUE(c.apply(reply("B", A::Agree)));
  EXPECT_TRUE(c.active());
  EXPECT_TRUE(c.mayTranscribe("B"));
  // Ending keeps the statuses as a record, but B and even the organizer may no longer be
  // transcribed.
  c.end();
  EXPECT_FALSE(c.apply(reply("B", A::Decline)));
  EXPECT_EQ(c.statusOf("B"), S::Agreed);
  EXPECT_FALSE(c.active());
  EXPECT_FALSE(c.mayTranscribe("B"));
  EXPECT_FALSE(c.mayTranscribe("A"));
}

TEST(SecretaryConsent, ParticipantsNameAndMarkEveryone) {
  SecretaryConsent c("m1", "A", {"B", "C", "D", "E"});
  c.apply(reply("B", A::Agree));
  c.apply(reply("C", A::Agree));
  c.apply(reply("D", A::Decline));
  // C and E have no entry and D an empty one; in these cases the user id serves as the name.
  const QHash<QString, QString> names = {{"A", "Ann"}, {"B", "Bob"}, {"D", ""}};
  // The second argument lists who has no transcript of their own. It turns C's Agreed into
  // NoTranscriber.
  const auto got = c.participants(names, {"C", "D"});
  const std::vector<MeetingParticipant> want = {
      {"A", "Ann", S::Agreed}, {"B", "Bob", S::Agreed}, {"C", "C", S::NoTranscriber},
      {"D", "D", S::Declined},  // listed without transcript, but not agreed
      {"E", "E", S::Pending},
  };
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace orlind::app
