// The Calls tab's conference list over the demo repository: what it lists and in which
// order, what it remembers across a restart, how events, archiving and the refresh
// timer change it, and the assistant plans stored per conference chat.

#include "features/meetings/upcoming_meetings.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>

#include "chats/chat_test_support.h"
#include "data/messaging/conference_cards_port.h"
#include "harness/qt_harness.h"
#include "meetings/signed_in_meetings.h"

namespace orlind::app {
namespace {

using testing::drain;

// The instant the manual clock starts at. Test dates are offsets from it, so what counts as soon,
// running or ended depends on steps of that clock and not on the day the tests run.
const QDateTime kNow(QDate(2027, 1, 10), QTime(12, 0), Qt::UTC);

// A demo repository whose reads of some chats and whose flag changes can be made to fail.
// Its one read of the conference cards answers `cards` when set, and fails otherwise (the
// notifier then reads the pages itself).
class Repo : public FakeMessagingRepository, public ConferenceCardsPort {
 public:
  using FakeMessagingRepository::FakeMessagingRepository;
  QSet<QString> unreadable;
  bool refuseFlags = false;
  int pagesRead = 0;
  std::optional<std::vector<ChatMessage>> cards;
  // Each read appends two entries, the chats and then the known ids, so a list of exactly two
  // entries also proves that there was a single read.
  QList<QStringList> cardReads;  // the chats and the known ids of each read
  void conferenceCards(const QStringList& chatIds, int recent, const QStringList& knownIds,
                       Reply<std::vector<ChatMessage>> done) override {
    EXPECT_EQ(recent, UpcomingMeetingsNotifier::kPageSize);
    cardReads << chatIds << knownIds;
    // The read is logged above before it fails, so a refused attempt still leaves its two entries
    // in cardReads.
    if (!cards) return done(std::unexpected(MessagingError::badState("no cards here")));
    done(*cards);
  }
  void listMessages(const QString& chatId, int limit, std::optional<QString> beforeId,
                    Reply<std::vector<ChatMessage>> done) override {
    // Counted before the failure check, so a page asked of an unreadable chat counts as well.
    ++pagesRead;
    if (unreadable.contains(chatId)) {
      return done(std::unexpected(MessagingError::badState("unreadable")));
    }
    FakeMessagingRepository::listMessages(chatId, limit, std::move(beforeId), std::move(done));
  }
  void setChatFlags(const QString& chatId, std::optional<bool> archived, std::optional<bool> muted,
                    std::optional<bool> pinned, DoneReply done) override {
    // Answers before the base class is reached, so a refused change leaves the chat's flags as
    // they were.
    if (refuseFlags) return done(std::unexpected(MessagingError::badState("refused")));
    FakeMessagingRepository::setChatFlags(chatId, archived, muted, pinned, std::move(done));
  }
};

// The chat id stays unset: a test that hands cards over without seeding them into a chat has to
// fill it in itself.
ChatMessage conference(const QString& id, const QDateTime& start, int minutes = 60,
                       bool cancelled = false, bool isConference = true) {
  ChatMessage m;
  m.id = id;
  m.outgoing = true;
  m.text = "fallback";
  m.sentAt = start.addDays(-1);
  m.status = MessageStatus::Sent;
  m.meeting = MeetingCard(start, minutes, 0, "UTC", "Topic " + id, {}, cancelled, isConference);
  return m;
}

ChatMessage plain(const QString& id) {
  ChatMessage m;
  m.id = id;
  m.text = "hi";
  m.sentAt = kNow.addDays(-30);
  m.status = MessageStatus::Delivered;
  return m;
}

// The notifier is not built with the fixture but by open(), so that a test can first seed chats,
// set preferences or make reads fail, and the first scan meets all of that.
struct Upcoming : test::SignedInMeetings<Repo> {
  Upcoming() : SignedInMeetings(kNow) {}
  ConferenceAutoArchive autoArchive;
  std::unique_ptr<UpcomingMeetingsNotifier> upcoming;

  // Drops the notifier while the rest of the fixture it was built over is still whole. A
  // ConferenceByChatNotifier made in a test body refers to it, but as a local it is gone by now.
  void TearDown() override { upcoming.reset(); }
  void group(const QString& chatId, std::vector<ChatMessage> messages) {
    GroupInfo g;
    g.chatId = chatId;
    g.name = "Team " + chatId;
    g.memberCount = 2;
    repo->seedGroup(g);
    repo->seedMessages(chatId, std::move(messages));
  }
  // The chat list is loaded before the notifier is built, so its first scan finds the seeded
  // groups. Without a window that scan is over when this returns; with one it may still be
  // waiting.
  void open(QQuickWindow* window = nullptr) {
    chats.refresh();
    drain();
    upcoming = std::make_unique<UpcomingMeetingsNotifier>(UpcomingMeetingsNotifier::Parts{
        ports.session(), ports.port(messagesPortProvider), ports.port(chatListPortProvider),
        account, chats, prefs, meetingClock, clock, autoArchive, [window] { return window; }});
    drain();
  }
  // Refreshing the chat list comes first: a group seeded after open() has to be in it before the
  // scan asked for by invalidate() runs.
  void rescan() {
    chats.refresh();
    drain();
    upcoming->invalidate();
    drain();
  }
  QStringList listed() const {
    QStringList out;
    // A marker in place of ids keeps a list that has not been read yet apart from one that was
    // read and is empty.
    if (!upcoming->state().value) return {"(loading)"};
    for (const ChatMessage& m : *upcoming->state().value) out << m.id;
    return out;
  }
  // Draining after the clock moves lets the work of a timer that came due finish before the test
  // looks. The cast to int limits one step to about 24 days.
  void step(qint64 ms) {
    clock->advance(int(ms));
    drain();
  }
  // A preference that was never written, or one that does not parse, comes out as an empty object,
  // so a check for a missing chat needs no case of its own.
  QJsonObject remembered() const {
    return QJsonDocument::fromJson(
               prefs->getString(conferenceCardsPreferenceKey()).value_or("").toUtf8())
        .object();
  }
};

TEST_F(Upcoming, ListsActiveConferencesSoonestFirstThenTheLastEndedOfEachChat) {
  // Seeded out of time order, so the last ended card must be found by its time and not by its
  // position: a-ended-mid started just a minute before a-ended-last.
  group("g:a",
        {conference("a-ended-old", kNow.addDays(-3)), conference("a-ended-last", kNow.addDays(-2)),
         conference("a-ended-mid", kNow.addDays(-2).addSecs(-60)), plain("a-text")});
  // b-ended is the most recently ended card of all the groups, yet it stays out because its chat
  // still has active conferences.
  group("g:b", {conference("b-ended", kNow.addDays(-1)), conference("b-later", kNow.addDays(2)),
                conference("b-soon", kNow.addSecs(300))});
  // The cancelled card is a day newer than c-ended-old but does not count, so the older one stands
  // for the chat.
  group("g:c", {conference("c-ended-old", kNow.addDays(-5)),
                conference("c-cancelled", kNow.addDays(-4), 60, true)});
  group("g:d",
        {conference("d-meeting", kNow.addDays(1), 60, false, false)});  // a meeting, no conference
  // Began ten minutes ago and lasts thirty, so it has twenty minutes left: still active, and ahead
  // of b-soon, which starts in five minutes.
  group("g:e", {conference("e-running", kNow.addSecs(-600), 30)});
  // A conference card in a one-to-one chat is none of the list's.
  repo->seedMessages(FakeMessagingRepository::kDemoUserId, {conference("dm", kNow.addDays(1))});
  open();
  EXPECT_EQ(listed(),
            (QStringList{"e-running", "b-soon", "b-later", "a-ended-last", "c-ended-old"}));

  // Cancelling the latest one of a chat brings back the one before.
  group("g:f", {});
  ChatMessage older = conference("f-old", kNow.addDays(-2));
  ChatMessage newer = conference("f-new", kNow.addDays(-1));
  repo->seedMessages("g:f", {older, newer});
  rescan();
  EXPECT_TRUE(listed().contains("f-new"));
  // No rescan follows the edit, so the list has to change through the repository's own event.
  repo->editMeeting("f-new", newer.meeting->copyWith(true), "cancelled", {});
  drain();
  EXPECT_TRUE(listed().contains("f-old"));
  EXPECT_FALSE(listed().contains("f-new"));
}

TEST_F(Upcoming, WithoutAnAccountTheListIsEmptyAndUnreadableChatsAreSkipped) {
  group("g:a", {conference("a1", kNow.addDays(1))});
  group("g:b", {conference("b1", kNow.addDays(2))});
  repo->unreadable.insert("g:a");
  open();
  EXPECT_EQ(listed(), QStringList{"b1"});

  account.signOut();
  drain();
  // Empty and not "(loading)": signing out gives a finished list without entries.
  EXPECT_EQ(listed(), QStringList{});
}

TEST_F(Upcoming, RememberedConferencesAreFoundDeepInTheHistoryAfterARestart) {
  // The card goes in first, with 250 texts after it, which puts it at the far end of the history.
  // Its place in the vector decides that, since its sentAt is later than theirs.
  std::vector<ChatMessage> history{conference("deep", kNow.addDays(3))};
  for (int i = 0; i < 250; ++i) history.push_back(plain(QStringLiteral("t%1").arg(i)));
  group("g:a", history);
  open();
  EXPECT_EQ(listed(), QStringList{}) << "a chat without remembered ids is read one page deep";

  // Besides the real id this holds a number among the ids, an id no message has and a chat whose
  // value is not a list. None of them may stop the scan.
  prefs->setString(conferenceCardsPreferenceKey(),
                   R"({"g:a":["deep", 7, "gone"], "g:x": "no list"})");
  repo->pagesRead = 0;
  rescan();
  EXPECT_EQ(listed(), QStringList{"deep"});
  // "gone" is never met, so the scan runs to the chat's first message: three pages.
  EXPECT_EQ(repo->pagesRead, 3);
  // The scan writes back what it met, so "gone" and the 7 drop out and later scans need not search
  // the whole history for them.
  EXPECT_EQ(remembered().value("g:a").toArray(), QJsonArray{"deep"});
}

TEST_F(Upcoming, OneReadOfTheCardsGivesTheListAndTheBadgesADeepCardIncluded) {
  std::vector<ChatMessage> history{conference("deep", kNow.addDays(3))};
  for (int i = 0; i < 250; ++i) history.push_back(plain(QStringLiteral("t%1").arg(i)));
  group("g:a", history);
  group("g:b", {conference("b-soon", kNow.addDays(1))});
  prefs->setString(conferenceCardsPreferenceKey(), R"({"g:a":["deep"]})");
  auto in = [](ChatMessage m, const QString& chat) {
    m.chatId = chat;
    return m;
  };
  // Starts between b-soon and deep, so it would show up in the middle of the list if the deleted
  // flag were ignored.
  ChatMessage removed = in(conference("removed", kNow.addDays(2)), "g:b");
  removed.deleted = true;
  repo->cards = std::vector<ChatMessage>{
      in(conference("deep", kNow.addDays(3)), "g:a"),
      in(conference("b-soon", kNow.addDays(1)), "g:b"),
      in(conference("meeting", kNow.addDays(1), 60, false, false), "g:b"), removed};
  open();
  ConferenceByChatNotifier byChat(*upcoming);
  EXPECT_EQ(repo->cardReads, (QList<QStringList>{{"g:b", "g:a"}, {"deep"}}));
  EXPECT_EQ(repo->pagesRead, 0);
  EXPECT_EQ(listed(), (QStringList{"b-soon", "deep"}));
  EXPECT_EQ(byChat.cards().value("g:a").topic(), "Topic deep");
  EXPECT_EQ(byChat.cards().value("g:b").topic(), "Topic b-soon");

  // A repository that cannot read them so gives the same list from the chats' pages.
  repo->cards.reset();
  rescan();
  // Three pages to reach the remembered card behind 250 texts in g:a, and one for g:b.
  EXPECT_EQ(repo->pagesRead, 4);
  EXPECT_EQ(listed(), (QStringList{"b-soon", "deep"}));
  EXPECT_EQ(byChat.cards().value("g:a").topic(), "Topic deep");
}

TEST_F(Upcoming, TheRememberedListKeepsFivePerChatAndForgetsLongEndedOnesUnlessKeptForever) {
  std::vector<ChatMessage> cards;
  for (int i = 0; i < 7; ++i)
    cards.push_back(conference(QStringLiteral("f%1").arg(i), kNow.addDays(i + 1)));
  // With its hour of length it ended 189 hours ago, inside the limit of 192, but the five places
  // go to the cards with the latest times, f2 to f6.
  cards.push_back(conference("ended-190h", kNow.addSecs(-190 * 3600)));
  cards.push_back(conference("ended-194h", kNow.addSecs(-194 * 3600)));
  group("g:a", cards);
  group("g:b", {conference("ended-194h-b", kNow.addSecs(-194 * 3600))});
  open();
  EXPECT_EQ(remembered().value("g:a").toArray(), (QJsonArray{"f2", "f3", "f4", "f5", "f6"}));
  EXPECT_FALSE(remembered().contains("g:b")) << "ended more than 24 + 168 hours ago";

  // Zero hours stands for keeping forever, so the card that ended 193 hours ago is remembered
  // after the next scan.
  prefs->setInt(conferenceKeepHoursPreferenceKey(), 0);
  rescan();
  EXPECT_EQ(remembered().value("g:b").toArray(), QJsonArray{"ended-194h-b"});
}

TEST_F(Upcoming, EventsAddUpdateAndRemoveConferencesAtOnce) {
  group("g:a", {plain("x")});
  open();
  ASSERT_EQ(listed(), QStringList{});
  const MeetingCard card(kNow.addDays(1), 60, 0, "UTC", "Launch", {}, false, true);
  std::optional<MessagingResult<ChatMessage>> sent;
  repo->sendMeeting("g:a", card, "fallback", [&](MessagingResult<ChatMessage> r) { sent = r; });
  drain();
  ASSERT_TRUE(sent && *sent);
  // Points into `sent`, which must stay untouched for as long as the id is read through it.
  const ChatMessage* m = &**sent;
  EXPECT_EQ(listed(), QStringList{m->id});
  EXPECT_EQ(remembered().value("g:a").toArray(), QJsonArray{m->id});

  repo->deleteMessage(m->id, true, {});
  drain();
  EXPECT_EQ(listed(), QStringList{}) << "a deleted conference leaves the list at once";
}

TEST_F(Upcoming, ArchivingHidesAnEndedConferenceUntilItIsMovedAheadAgain) {
  group("g:a", {conference("a1", kNow.addDays(-1))});
  open();
  ASSERT_EQ(listed(), QStringList{"a1"});
  // A copy, because the list it comes from is replaced as archiving changes it. After the edit
  // below it still carries the old start time.
  const ChatMessage a1 = upcoming->state().value->front();

  repo->refuseFlags = true;
  std::optional<bool> ok;
  upcoming->archive(a1, [&](bool r) { ok = r; });
  drain();
  // The failed flag change must reach the caller as false, and the conference must stay listed.
  EXPECT_EQ(ok, false);
  EXPECT_EQ(listed(), QStringList{"a1"});

  repo->refuseFlags = false;
  upcoming->archive(a1, [&](bool r) { ok = r; });
  drain();
  EXPECT_EQ(ok, true);
  EXPECT_EQ(listed(), QStringList{});
  ASSERT_TRUE(chats.find("g:a"));
  EXPECT_TRUE(chats.find("g:a")->archived);

  // Moved into the future it is active again, though its id stays archived.
  repo->editMeeting("a1", MeetingCard(kNow.addDays(2), 60, 0, "UTC", "Again", {}, false, true),
                    "again", {});
  drain();
  EXPECT_EQ(listed(), QStringList{"a1"});

  std::optional<Done> back;
  upcoming->unarchive(a1, [&](Done r) { back = r; });
  drain();
  ASSERT_TRUE(back && *back);
  EXPECT_FALSE(chats.find("g:a")->archived);
}

TEST_F(Upcoming, TheArchivedSetKeepsTheNewestFiveHundred) {
  QJsonArray ids;
  // Fills the set to its limit, so archiving a1 makes 501 ids and pushes out the one at the front,
  // old0.
  for (int i = 0; i < 500; ++i) ids << QStringLiteral("old%1").arg(i);
  prefs->setString(conferenceArchivedPreferenceKey(),
                   QString::fromUtf8(QJsonDocument(ids).toJson()));
  group("g:a", {conference("a1", kNow.addDays(-1))});
  open();
  upcoming->archive(upcoming->state().value->front());
  drain();
  const QJsonArray after =
      QJsonDocument::fromJson(prefs->getString(conferenceArchivedPreferenceKey())->toUtf8())
          .array();
  ASSERT_EQ(after.size(), 500);
  EXPECT_EQ(after.first().toString(), "old1");
  EXPECT_EQ(after.last().toString(), "a1");
}

TEST_F(Upcoming, TheRefreshTimerFollowsTheNextEndAtMostAnHourAhead) {
  group("g:a", {conference("ended", kNow.addDays(-1))});
  open();
  EXPECT_FALSE(upcoming->refreshAt()) << "no active conference and no automatic archive: no timer";

  group("g:b", {conference("b1", kNow.addSecs(90 * 60), 60)});  // ends in two and a half hours
  rescan();
  // The end is 150 minutes away, so the limit of one hour wins. The next two times are 120
  // minutes, again the limit, and then 150 minutes and a second, when the end is nearer.
  ASSERT_EQ(upcoming->refreshAt(), kNow.addSecs(3600));
  step(3600 * 1000);
  ASSERT_EQ(upcoming->refreshAt(), kNow.addSecs(2 * 3600)) << "armed again";
  step(3600 * 1000);
  // One second after the end, the list is published with the conference ended.
  ASSERT_EQ(upcoming->refreshAt(), kNow.addSecs(150 * 60 + 1));
  step(1000 * (30 * 60 + 1));
  // b1 comes first because ended conferences are listed latest first, and the other one was over a
  // day earlier.
  EXPECT_EQ(listed(), (QStringList{"b1", "ended"}));
  EXPECT_FALSE(upcoming->refreshAt());
}

TEST_F(Upcoming, AutomaticArchivingListsAnEndedConferenceForTheKeptHoursThenArchivesIt) {
  autoArchive.setOn(true);
  prefs->setInt(conferenceKeepHoursPreferenceKey(), 3);
  group("g:a", {conference("a1", kNow.addSecs(-3600), 30)});  // ended 30 minutes ago
  open();
  EXPECT_EQ(listed(), QStringList{"a1"});
  ASSERT_EQ(upcoming->refreshAt(), kNow.addSecs(3600)) << "at most an hour";
  step(3600 * 1000);
  step(3600 * 1000);
  // Ended at minus 30 minutes and kept for 180, it is due at plus 150 minutes. The clock stands at
  // 120, so this is nearer than an hour, and the extra second puts the timer past the limit.
  ASSERT_EQ(upcoming->refreshAt(), kNow.addSecs(2 * 3600 + 30 * 60 + 1));
  step((30 * 60 + 1) * 1000);
  EXPECT_EQ(listed(), QStringList{});
  EXPECT_TRUE(chats.find("g:a")->archived);
  // Archived now, so nothing is left to time but the ten-minute look after an archive.
  step(10 * 60 * 1000);
  EXPECT_FALSE(upcoming->refreshAt());
}

TEST_F(Upcoming, TheBadgeOfAChatIsItsFirstListedConference) {
  group("g:a", {conference("a-ended", kNow.addDays(-1)), conference("a-late", kNow.addDays(5)),
                conference("a-soon", kNow.addDays(1))});
  group("g:b", {conference("b-ended", kNow.addDays(-1))});
  open();
  ConferenceByChatNotifier byChat(*upcoming);
  ASSERT_EQ(byChat.cards().size(), 2);
  // The ended card is seeded first and a-late before a-soon, so the badge follows the order of the
  // list and not that of the messages.
  EXPECT_EQ(byChat.cards().value("g:a").topic(), "Topic a-soon");
  EXPECT_EQ(byChat.cards().value("g:b").topic(), "Topic b-ended");
}

TEST_F(Upcoming, TheFirstScanWaitsForTheWindowToRestThenAnnouncesTheSoonOne) {
  group("g:a", {conference("a-soon", kNow.addSecs(300))});
  group("g:b", {plain("b-text")});
  QQuickWindow window;
  window.resize(200, 200);
  window.show();
  // Draining the events inside open() is not enough for the window to come to rest, which is why
  // the test has to wait further down before it sees a list.
  open(&window);
  ConferenceByChatNotifier byChat(*upcoming);
  // The window is drawing its first frames: no page is read yet, nothing is announced.
  EXPECT_EQ(repo->pagesRead, 0);
  EXPECT_EQ(listed(), QStringList{"(loading)"});
  EXPECT_TRUE(byChat.cards().isEmpty());

  ASSERT_TRUE(
      orlind::testing::QmlHarness::waitFor([&] { return listed() != QStringList{"(loading)"}; }));
  EXPECT_EQ(listed(), QStringList{"a-soon"});
  EXPECT_EQ(byChat.cards().value("g:a").topic(), "Topic a-soon");
  // One page for each of the two chats, so the wait did not cause a second scan.
  EXPECT_EQ(repo->pagesRead, 2);

  // A scan asked for later (the pull to refresh) reads at once.
  repo->pagesRead = 0;
  rescan();
  EXPECT_EQ(repo->pagesRead, 2);
  EXPECT_EQ(listed(), QStringList{"a-soon"});
}

TEST_F(Upcoming, AssistantPlansAreStoredPerChatOnlyWhenSomethingWasChosen) {
  ConferenceAssistantsStore store(prefs);
  store.save("g:a", {true, {"lawyer", "tax"}, false});
  store.save("g:b", {false, {}, true});
  EXPECT_EQ(store.of("g:a"), (ConferenceAssistantsPlan{true, {"lawyer", "tax"}, false}));
  EXPECT_EQ(store.of("g:b"), (ConferenceAssistantsPlan{false, {}, true}))
      << "video alone is a plan";
  // Saving a plan with nothing chosen removes the chat's entry instead of storing an empty one.
  store.save("g:a", {});
  EXPECT_EQ(store.of("g:a"), std::nullopt);
  EXPECT_FALSE(prefs->getString(conferenceAssistantsPreferenceKey())->contains("g:a"));

  // Written past the store, which still sees it: the preference is read again on each call. In g:c
  // the 1 and "yes" count as false and just the string "pm" stays, which is enough for a plan. In
  // g:d nothing is left, and g:e is no object.
  prefs->setString(
      conferenceAssistantsPreferenceKey(),
      R"({"g:c": {"s": 1, "e": ["pm", 3, null], "v": "yes"}, "g:d": {"s": 1}, "g:e": [true]})");
  EXPECT_EQ(store.of("g:c"), (ConferenceAssistantsPlan{false, {"pm"}, false}))
      << "only exact truths count";
  EXPECT_EQ(store.of("g:d"), std::nullopt);
  EXPECT_EQ(store.of("g:e"), std::nullopt);
  for (const char* broken : {"not json", "[1,2]", ""}) {
    // Overwrites the whole preference on each round, so the g:f saved in the round before cannot
    // make the last check pass.
    prefs->setString(conferenceAssistantsPreferenceKey(), broken);
    EXPECT_EQ(store.of("g:c"), std::nullopt) << broken;
    store.save("g:f", {true, {}, false});
    EXPECT_TRUE(store.of("g:f")) << "a broken store is replaced by the next save";
  }
}

}  // namespace
}  // namespace orlind::app
