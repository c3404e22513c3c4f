// Meeting cards end to end on the real core and the test service: the first app sends
// a card, the second sees it and answers with the tick reaction, which comes back to
// the first as the card's reply; the first cancels by an edit, which reaches the second.

#include <gtest/gtest.h>

#include "app_instance.h"
#include "data/messaging/messaging_providers.h"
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

// The variable's name decides which role a process plays: TwoAppTest is given it, and the peer
// test skips itself while it is empty. A plain run of this program therefore shows the peer test
// as skipped.
constexpr char kChildVariable[] = "ORLIND_E2E_MEETING_PEER_APP";
const QString kMine = QStringLiteral("+15550007501");
const QString kTheirs = QStringLiteral("+15550007502");

// The newest card the repository reported for each message, with the message's text.
struct Cards {
  QHash<QString, ChatMessage> latest;
  void listen(MessagingEvents& events) {
    QObject::connect(&events, &MessagingEvents::event, [this](const MessagingEvent& e) {
      if (e.message && e.message->meeting) latest[e.message->id] = *e.message;
    });
  }
};

// Both processes build this card from the same code, so the peer can compare what arrived with it
// without the expected fields being passed across.
const MeetingCard& plannedCard() {
  static const MeetingCard card(QDateTime(QDate(2031, 5, 20), QTime(9, 30), Qt::UTC), 45, 120,
                                "CEST", "Budget", "Numbers", false, true, true);
  return card;
}

TEST(MeetingEndToEndPeerApp, SeesTheCardAnswersItAndSeesItCancelled) {
  if (qEnvironmentVariableIsEmpty(kChildVariable))
    GTEST_SKIP() << "run by MeetingEndToEnd as its second app";
  qputenv("ORLIND_CORE_DIR", REAL_CORE_DIR);
  ChatApp app(qEnvironmentVariable("ORLIND_E2E_SERVICE_HTTP"));
  ASSERT_NO_FATAL_FAILURE(app.start("/chats"));
  const QString other = testing::registerAsPeerApp(app, kTheirs);
  ASSERT_FALSE(other.isEmpty());
  Cards seen;
  // The listener is connected before the first line is awaited, so a card update that comes in
  // during any later wait is already kept in `latest`.
  seen.listen(app.session().events());

  ASSERT_EQ(fromParent(), QString("sent"));
  QString id;
  // The result of the wait is not used; a timeout leaves `id` empty and the next assertion reports
  // it.
  QmlHarness::waitFor(
      [&] {
        for (const ChatMessage& m : app.added)
          if (!m.outgoing && m.meeting) id = m.id;
        return !id.isEmpty();
      },
      60s);
  ASSERT_FALSE(id.isEmpty());
  const ChatMessage got =
      *std::find_if(app.added.begin(), app.added.end(), [&](auto& m) { return m.id == id; });
  // The comparison comes before this side reacts, because a reply would be part of the card and
  // make it differ from the planned one.
  EXPECT_EQ(got.meeting, plannedCard()) << "every field arrives as sent";
  // The sender made the text from the English catalogue, so the expectation names "en" too and
  // does not depend on the peer's locale.
  EXPECT_EQ(got.text, meetingFallbackText(*lookupL10nOrEnglish(L10nLocale("en")), plannedCard()));

  std::optional<Done> answered;
  app.port(messagesPortProvider)->react(id, QStringLiteral("\u2705"), [&](Done r) { answered = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return answered.has_value(); }, 30s));
  ASSERT_TRUE(*answered) << answered->error().message.toStdString();
  tellParent("answered");

  ASSERT_EQ(fromParent(), QString("cancelled"));
  // `contains` has to come first: on a missing id, `operator[]` would insert a default message
  // with no card to look into.
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return seen.latest.contains(id) && seen.latest[id].meeting->cancelled(); }, 60s));
  EXPECT_TRUE(seen.latest[id].text.startsWith(QStringLiteral("\u274C")))
      << seen.latest[id].text.toStdString();
  tellParent("seen");
}

class MeetingEndToEnd : public testing::TwoAppTest {
 protected:
  // The filter selects the peer test by its suite name, so renaming that suite means changing this
  // string as well.
  MeetingEndToEnd() : TwoAppTest(kChildVariable, "MeetingEndToEndPeerApp.*", {kMine, kTheirs}) {}
};

TEST_F(MeetingEndToEnd, ACardTravelsItsTickComesBackAsAReplyAndACancelReachesThePeer) {
  ChatApp app(_service.value("http"));
  QString other;
  ASSERT_NO_FATAL_FAILURE(startIntroduced(app, kMine, kTheirs, other));
  Cards mine;
  mine.listen(app.session().events());

  const auto en = lookupL10nOrEnglish(L10nLocale("en"));
  std::optional<MessagingResult<ChatMessage>> sent;
  app.port(meetingsPortProvider)->sendMeeting(other, plannedCard(), meetingFallbackText(*en, plannedCard()),
                         [&](auto r) { sent = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return sent.has_value(); }, 30s));
  ASSERT_TRUE(*sent) << (*sent).error().message.toStdString();
  const QString id = (*sent)->id;
  EXPECT_EQ((*sent)->meeting, plannedCard());
  toChild("sent");

  ASSERT_EQ(fromChild(), QString("answered"));
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] {
        // The whole vector is compared: exactly one reply, under the peer's id and with `true` for
        // coming. A second entry or one under another id keeps the wait going until it times out.
        return mine.latest.contains(id) &&
               mine.latest[id].meeting->replies() == std::vector<MeetingReply>{{other, true}};
      },
      60s));

  const MeetingCard off = plannedCard().copyWith(true);
  std::optional<Done> edited;
  // The fallback is made from `off`, not from the planned card, since the peer checks that the
  // text it holds starts with the cross.
  app.port(meetingsPortProvider)->editMeeting(id, off, meetingFallbackText(*en, off), [&](Done r) { edited = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return edited.has_value(); }, 30s));
  ASSERT_TRUE(*edited) << edited->error().message.toStdString();
  EXPECT_TRUE(QmlHarness::waitFor(
      [&] { return mine.latest.contains(id) && mine.latest[id].meeting->cancelled(); }, 30s))
      << "the own edit comes back as an update";
  // The peer waits for this line before it looks for the cancel, so its 60 seconds start after the
  // edit was accepted here.
  toChild("cancelled");
  ASSERT_EQ(fromChild(), QString("seen"));
  expectChildPassed();
}
#endif

}  // namespace
}  // namespace orlind::app
