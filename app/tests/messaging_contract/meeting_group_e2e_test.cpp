// A meeting card in a new group end to end: three app instances (this program and two
// children, app_instance.h) on the real core and the test service. The organiser makes a
// group of the other two and posts a card into it; one answers with the tick and one with
// the cross, and the organiser's card shows both answers, as the event brings them and as
// the chat reads back; the organiser changes the time, then cancels, and both reach the
// others.

#include <gtest/gtest.h>

#include <algorithm>

#include "app_instance.h"
#include "data/messaging/messaging_providers.h"
#include "features/groups/group_providers.h"
#include "features/meetings/meeting_text.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

#ifdef ORLIND_E2E_SERVICE
using orlind::testing::QmlHarness;
using testing::ChatApp;
using testing::fromParent;
using testing::tellParent;
using namespace std::chrono_literals;

constexpr std::chrono::seconds kTurn(300);
constexpr char kYesVariable[] = "ORLIND_E2E_MEETING_GROUP_YES";
constexpr char kNoVariable[] = "ORLIND_E2E_MEETING_GROUP_NO";
const QString kOrganiser = QStringLiteral("+15550007701");
const QString kComing = QStringLiteral("+15550007702");
const QString kNotComing = QStringLiteral("+15550007703");

const MeetingCard& plannedCard() {
  static const MeetingCard card(QDateTime(QDate(2031, 6, 3), QTime(14, 0), Qt::UTC), 60, 120,
                                "CEST", "Roadmap", "Three items", false, true, false);
  return card;
}

// The same meeting an hour later.
const MeetingCard& movedCard() {
  static const MeetingCard card(QDateTime(QDate(2031, 6, 3), QTime(15, 0), Qt::UTC), 60, 120,
                                "CEST", "Roadmap", "Three items", false, true, false);
  return card;
}

// The newest card the repository reported for each message.
struct Cards {
  QHash<QString, ChatMessage> latest;
  void listen(MessagingRepository& repo) {
    QObject::connect(&repo, &MessagingRepository::event, [this](const MessagingEvent& e) {
      if (e.message && e.message->meeting) latest[e.message->id] = *e.message;
    });
  }
  bool shows(const QString& id, const std::function<bool(const MeetingCard&)>& pred) {
    return QmlHarness::waitFor([&] { return latest.contains(id) && pred(*latest[id].meeting); },
                               60s);
  }
};

// The group's information has come in with its three members.
bool knowsGroup(ChatApp& app, const QString& chatId) {
  auto& groups = app.scope().read(groupInfoProvider);
  return QmlHarness::waitFor(
      [&] {
        const auto& s = groups.state(chatId);
        if (s.hasValue() && s.value->members.size() == 3) return true;
        // Not here yet: asked again once this answer is in.
        if (s.state == AsyncValue<GroupInfo>::State::Error || s.hasValue()) groups.discard(chatId);
        return false;
      },
      120s);
}

std::vector<MeetingReply> sorted(std::vector<MeetingReply> replies) {
  std::sort(replies.begin(), replies.end(),
            [](const MeetingReply& a, const MeetingReply& b) { return a.userId < b.userId; });
  return replies;
}

// A member's side: in the group, it sees the card as sent, answers it with `emoji`, then sees
// the new time and the cancel.
void answerAsMember(const QString& phone, const QString& emoji) {
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_FALSE(testing::registerAsPeerApp(app, phone).isEmpty());
  Cards seen;
  seen.listen(app.repo());
  const auto line = fromParent();
  ASSERT_TRUE(line && line->startsWith("group ")) << line.value_or("no line").toStdString();
  const QString group = line->mid(6);
  ASSERT_TRUE(knowsGroup(app, group));
  tellParent("ready");

  ASSERT_EQ(fromParent(), QString("sent"));
  QString id;
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : app.added)
          if (!m.outgoing && m.meeting && m.chatId == group) id = m.id;
        return !id.isEmpty();
      },
      60s));
  EXPECT_EQ(seen.latest[id].meeting, plannedCard()) << "every field arrives as sent";

  std::optional<Done> answered;
  app.repo().react(id, emoji, [&](Done r) { answered = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return answered.has_value(); }, 30s));
  ASSERT_TRUE(*answered) << answered->error().message.toStdString();
  tellParent("answered");

  ASSERT_EQ(fromParent(), QString("moved"));
  EXPECT_TRUE(
      seen.shows(id, [](const MeetingCard& c) { return c.startsAt() == movedCard().startsAt(); }));
  tellParent("saw moved");
  ASSERT_EQ(fromParent(), QString("cancelled"));
  EXPECT_TRUE(seen.shows(id, [](const MeetingCard& c) { return c.cancelled(); }));
  EXPECT_TRUE(seen.latest[id].text.startsWith(QStringLiteral("\u274C")))
      << seen.latest[id].text.toStdString();
  tellParent("seen");
}

TEST(MeetingGroupEndToEndMembers, FirstMemberSaysYes) {
  if (qEnvironmentVariableIsEmpty(kYesVariable)) GTEST_SKIP() << "run by MeetingGroupEndToEnd";
  answerAsMember(kComing, QStringLiteral("\u2705"));
}

TEST(MeetingGroupEndToEndMembers, SecondMemberSaysNo) {
  if (qEnvironmentVariableIsEmpty(kNoVariable)) GTEST_SKIP() << "run by MeetingGroupEndToEnd";
  answerAsMember(kNotComing, QStringLiteral("\u274C"));
}

class MeetingGroupEndToEnd : public testing::AppsTest {
 protected:
  MeetingGroupEndToEnd()
      : AppsTest({{kYesVariable, "MeetingGroupEndToEndMembers.FirstMember*"},
                  {kNoVariable, "MeetingGroupEndToEndMembers.SecondMember*"}},
                 {kOrganiser, kComing, kNotComing}) {}
  testing::ChildApp& yes() { return *_children[0]; }
  testing::ChildApp& no() { return *_children[1]; }
  // Both members' next lines are `line`.
  void expectBoth(const QString& line) {
    EXPECT_EQ(yes().next(kTurn), line);
    EXPECT_EQ(no().next(kTurn), line);
  }
  void toBoth(const QString& line) {
    yes().send(line);
    no().send(line);
  }
};

TEST_F(MeetingGroupEndToEnd, BothAnswersReachTheOrganisersCardAndAChangeAndACancelReachTheMembers) {
  const auto y = childRegisters(yes(), kComing);
  ASSERT_TRUE(y);
  const auto n = childRegisters(no(), kNotComing);
  ASSERT_TRUE(n);
  ChatApp app(_service.value("http"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  ASSERT_NO_FATAL_FAILURE(registerAndIntroduce(app, kOrganiser, {*y, *n}));
  Cards mine;
  mine.listen(app.repo());

  std::optional<MessagingResult<QString>> made;
  app.repo().createGroup("Roadmap", {y->userId, n->userId}, std::nullopt,
                         [&](auto r) { made = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return made.has_value(); }, 60s));
  ASSERT_TRUE(*made) << made->error().message.toStdString();
  const QString group = **made;
  toBoth("group " + group);
  expectBoth("ready");

  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  std::optional<MessagingResult<ChatMessage>> sent;
  app.repo().sendMeeting(group, plannedCard(), meetingFallbackText(*en, plannedCard()),
                         [&](auto r) { sent = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sent.has_value(); }, 30s));
  ASSERT_TRUE(*sent) << sent->error().message.toStdString();
  const QString id = (*sent)->id;
  toBoth("sent");
  expectBoth("answered");

  // Both answers, each under its member, on the card the events bring ...
  const std::vector<MeetingReply> both = sorted({{y->userId, true}, {n->userId, false}});
  EXPECT_TRUE(mine.shows(id, [&](const MeetingCard& c) { return sorted(c.replies()) == both; }))
      << (mine.latest.contains(id) ? mine.latest[id].meeting->replies().size() : 0) << " answers";
  // ... and on the card the chat reads back.
  std::optional<MessagingResult<std::vector<ChatMessage>>> page;
  app.repo().listMessages(group, 50, std::nullopt, [&](auto r) { page = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return page.has_value(); }, 30s));
  ASSERT_TRUE(*page) << page->error().message.toStdString();
  const auto read = std::find_if((*page)->begin(), (*page)->end(),
                                 [&](const ChatMessage& m) { return m.id == id; });
  ASSERT_NE(read, (*page)->end());
  ASSERT_TRUE(read->meeting);
  EXPECT_EQ(sorted(read->meeting->replies()), both);

  // A change of time, then a cancel, each an edit of the card.
  struct Edit {
    MeetingCard card;
    QString word, echo;
  };
  for (const Edit& e : {Edit{movedCard(), "moved", "saw moved"},
                        Edit{movedCard().copyWith(true), "cancelled", "seen"}}) {
    SCOPED_TRACE(e.word.toStdString());
    const MeetingCard& card = e.card;
    std::optional<Done> edited;
    app.repo().editMeeting(id, card, meetingFallbackText(*en, card), [&](Done r) { edited = r; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return edited.has_value(); }, 30s));
    ASSERT_TRUE(*edited) << edited->error().message.toStdString();
    EXPECT_TRUE(mine.shows(id, [&](const MeetingCard& c) {
      return c.startsAt() == card.startsAt() && c.cancelled() == card.cancelled();
    })) << "the own edit comes back as an update";
    toBoth(e.word);
    expectBoth(e.echo);
  }
  expectChildPassed(yes(), "the first member's own checks");
  expectChildPassed(no(), "the second member's own checks");
}
#endif

}  // namespace
}  // namespace orlind::app
