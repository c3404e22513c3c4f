// A bot chat's page without a window: the command bar's offer and its send,
// the rules of the progress strip and of the offline note, the note's timing
// on the page, and the presses of bot buttons.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>

#include "chat_page_fixture.h"
#include "features/chats/bots/bot_views.h"
#include "shell/preference_flags.h"

namespace orlind::app {
namespace {

using testing::drain;

// Adds two readers over the page fixture. Both read the page anew on each call, so a test lets
// pending work finish with drain() or step() before it asks.
class BotPage : public testing::ChatPageFixture {
 protected:
  // Takes just the command out of each chip's map, in the order of the bar, so that a test can
  // compare plain lists.
  QStringList chipCommands(ChatPageController& page) {
    QStringList out;
    for (const QVariant& c : page.botCommands()->chips())
      out << c.toMap().value("command").toString();
    return out;
  }
  // Walks from the back, which relies on ordered() running from oldest to newest. Gives nothing
  // when the person has not written yet.
  std::optional<ChatMessage> newestOwn(ChatPageController& page) {
    const auto all = page.ordered();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->outgoing) return *it;
    return std::nullopt;
  }
};

// One chat turns from a person's into a bot's while its page is open, which shows that learning
// and offering are separate: the commands arrive first and appear as soon as the peer is a bot,
// with no new message.
TEST_F(BotPage, CommandsAreLearnedInEveryChatButOfferedOnlyToABotsComposer) {
  repo().receive(kPeer, "/voice - voice replies\n/text - text replies\n/help - this help");
  auto page = openPage();
  BotCommandOffer* offer = page->botCommands();
  page->composer()->setDraftText("/");
  EXPECT_FALSE(offer->shown());  // a person's chat
  // Marks the peer as a bot that has never been seen. drain() then lets the change reach the page.
  repo().setBot(kPeer, std::nullopt);
  drain();
  ASSERT_TRUE(offer->shown());
  EXPECT_EQ(chipCommands(*page), (QStringList{"/voice", "/text"}));
  EXPECT_EQ(offer->chips().first().toMap().value("labelKey"), "botCmdVoice");

  // A bot's message arriving now teaches more; the person's own texts teach nothing.
  repo().receive(kPeer, "/menu: the menu");
  drain();
  EXPECT_EQ(chipCommands(*page), (QStringList{"/voice", "/text", "/menu"}));
  // "/mine" would match the "/m" typed next, so learning from own texts would show up as a second
  // chip beside "/menu".
  sendOwn(*page, "/mine - not a bot's");
  page->composer()->setDraftText("/m");
  EXPECT_EQ(chipCommands(*page), QStringList{"/menu"});

  // An argument, an edit or plain text take the bar away.
  for (const QString& text : {QString("/menu now"), QString("hello")}) {
    page->composer()->setDraftText(text);
    EXPECT_FALSE(offer->shown()) << text.toStdString();
  }
  page->composer()->setDraftText("/");
  const auto mine = newestOwn(*page);
  ASSERT_TRUE(mine);
  // The draft is set to "/" again after the edit begins, so that the edit alone is what hides the
  // bar. Once it is cancelled, the same text brings the bar back.
  page->composer()->startEdit(mine->id);
  page->composer()->setDraftText("/");
  EXPECT_FALSE(offer->shown());
  page->cancelSomething();
  page->composer()->setDraftText("/");
  EXPECT_TRUE(offer->shown());
  // The commands outlast the page.
  page.reset();
  auto again = openPage();
  again->composer()->setDraftText("/");
  EXPECT_EQ(chipCommands(*again), (QStringList{"/voice", "/text", "/menu"}));
}

TEST_F(BotPage, DeveloperModeOffersTheWholeListAndSimpleModeMakesTheChipsLarge) {
  repo().setBot(kPeer, std::nullopt);
  repo().receive(kPeer, "/status - status\n/projects - projects\n/start - start");
  auto page = openPage();
  BotCommandOffer* offer = page->botCommands();
  // Counts from here on; the end of the test compares two counts, since the switches in between
  // may tell of changes as well.
  QSignalSpy changes(offer, &BotCommandOffer::changed);
  EXPECT_FALSE(offer->shown());
  _scope.read(developerModeProvider).set(true);
  EXPECT_TRUE(offer->shown());
  EXPECT_TRUE(offer->large());
  // The offer and the chips differ on purpose: "/projects" is offered but gets no chip, while
  // "/start" is in neither.
  EXPECT_EQ(*offer->offered(), (QStringList{"/status", "/projects"}));
  EXPECT_EQ(chipCommands(*page), QStringList{"/status"});
  _scope.read(developerModeProvider).set(false);
  EXPECT_FALSE(offer->shown());
  EXPECT_FALSE(offer->large());
  _scope.read(settingsProvider).setSimpleMode(true);
  // Either mode makes the chips large, but only developer mode opens the bar on an empty composer.
  EXPECT_TRUE(offer->large());
  EXPECT_FALSE(offer->shown());  // simple mode alone shows nothing on an empty composer
  // "/projects" typed: the bar stands, without a chip.
  page->composer()->setDraftText("/pro");
  EXPECT_TRUE(offer->shown());
  EXPECT_TRUE(offer->chips().isEmpty());
  const qsizetype told = changes.size();
  page->composer()->setDraftText("/proj");  // the same offer: nothing to tell
  EXPECT_EQ(changes.size(), told);
}

// A chip's send must behave like a send from the composer: it carries the reply and then clears
// both reply and draft, although the draft held "/st" and not the command.
TEST_F(BotPage, AChipSendsItsCommandAsTheComposersTextWithTheReply) {
  repo().setBot(kPeer, std::nullopt);
  const QString help = repo().receive(kPeer, "/status - status").id;
  auto page = openPage();
  page->composer()->startReply(help);
  page->composer()->setDraftText("/st");
  // send() checks the command against the present offer, which for "/st" holds only "/status".
  page->botCommands()->send("/other");  // not offered: nothing goes
  page->botCommands()->send("/status");
  step(kStep);
  const auto sent = newestOwn(*page);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->text, "/status");
  ASSERT_TRUE(sent->replyTo);
  EXPECT_EQ(sent->replyTo->messageId, help);
  EXPECT_EQ(page->composer()->draftText(), "");
  EXPECT_FALSE(page->composer()->replying());
  // The help text and the one command sent; "/other" left no message behind.
  EXPECT_EQ(page->ordered().size(), 2u);
}

// The first segment is the progress times ten, rounded down and held between 0 and 7: 0.35 gives
// 3, while 0.99 would give 9 and is held at 7. So at least three of the ten segments stay free for
// the band. An unknown progress or NaN starts at 0.
TEST(BotProgressRules, FirstSegmentAndAlphas) {
  const struct {
    std::optional<double> progress;
    int first;
  } firsts[] = {{std::nullopt, 0}, {0.05, 0}, {0.35, 3}, {0.5, 5},         {0.99, 7},
                {1.0, 7},          {7.0, 7},  {-0.3, 0}, {std::nan(""), 0}};
  for (const auto& f : firsts) EXPECT_EQ(botProgressFirstSegment(f.progress), f.first);
  // At rest with half done: dim below, lit from the fifth on.
  for (int i = 0; i < 10; ++i)
    EXPECT_DOUBLE_EQ(botSegmentAlpha(i, 5, 5, false), i < 5 ? 0.18 : 0.85) << i;
  // Moving: the band trails the head by up to three segments.
  const double want[] = {0.4, 0.6, 0.8, 1.0, 0.4};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(botSegmentAlpha(i, 0, 3.5, true), want[i], 1e-9) << i;
  // A segment below the first stays dim even when the band's reach covers it.
  EXPECT_DOUBLE_EQ(botSegmentAlpha(1, 2, 3.5, true), 0.18);
}

// The due time is the later of two: the sending plus 45 s for a bot seen within the last 300 s, or
// plus 5 s otherwise, and 5 s after the wait was noticed. Sent at t0 and noticed at t0 + 10 s, the
// note is due at t0 + 15 s for a bot long away.
TEST(BotOfflineNoteAt, DueOnlyWhileTheNewestOwnMessageWaitsForABotNotSeenSince) {
  const QDateTime t0 = QDateTime::fromString("2026-03-01T12:00:00Z", Qt::ISODate);
  const auto own = [&](MessageStatus s, bool deleted = false) {
    ChatMessage m;
    m.id = "own";
    m.outgoing = true;
    m.sentAt = t0;
    m.status = s;
    m.deleted = deleted;
    return m;
  };
  ChatMessage theirs;
  theirs.id = "theirs";
  theirs.sentAt = t0.addSecs(1);
  const QDateTime now = t0.addSecs(10);
  const struct {
    const char* what;
    // Oldest first: the last message that is not deleted decides whether the person is still
    // waiting.
    std::vector<ChatMessage> messages;
    std::optional<QDateTime> seen;
    // `since` is when the wait was first noticed. It keeps a message sent long ago from being due
    // at once.
    QDateTime now, since;
    std::optional<QDateTime> due;
  } cases[] = {
      {"seen a minute before",
       {own(MessageStatus::Sent)},
       t0.addSecs(-60),
       now,
       now,
       t0.addSecs(45)},
      {"seen exactly 300 s ago",
       {own(MessageStatus::Sent)},
       now.addSecs(-300),
       now,
       now,
       t0.addSecs(45)},
      {"seen 300.001 s ago",
       {own(MessageStatus::Sent)},
       now.addMSecs(-300'001),
       now,
       now,
       now.addSecs(5)},
      {"never seen", {own(MessageStatus::Sent)}, std::nullopt, t0, t0, t0.addSecs(5)},
      {"first seen waiting later",
       {own(MessageStatus::Sent)},
       std::nullopt,
       now,
       t0.addSecs(50),
       t0.addSecs(55)},
      {"seen after it went out", {own(MessageStatus::Sent)}, t0.addSecs(1), now, now, std::nullopt},
      {"delivered", {own(MessageStatus::Delivered)}, std::nullopt, now, now, std::nullopt},
      {"still sending", {own(MessageStatus::Sending)}, std::nullopt, now, now, std::nullopt},
      {"failed", {own(MessageStatus::Failed)}, std::nullopt, now, now, std::nullopt},
      {"answered", {own(MessageStatus::Sent), theirs}, std::nullopt, now, now, std::nullopt},
      {"a deleted one is skipped",
       {own(MessageStatus::Sent),
        [&] {
          // A deleted answer does not count as one, so the own message before it is still waiting.
          ChatMessage d = theirs;
          d.deleted = true;
          return d;
        }()},
       std::nullopt,
       t0,
       t0,
       t0.addSecs(5)},
      {"nothing", {}, std::nullopt, now, now, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(botOfflineNoteAt(c.messages, c.seen, c.now, c.since), c.due) << c.what;
}

TEST_F(BotPage, TheOfflineNoteShowsWhenTheBotStaysAwayAndGoesWithItsAnswer) {
  repo().setBot(kPeer, std::nullopt);
  // Keeps own messages at Sent, the one status the note waits on; a delivered message would never
  // bring it up.
  repo().neverDeliver(kPeer);
  repo().receive(kPeer, "hello, I am a bot");
  auto page = openPage();
  BotViews* views = page->botViews();
  EXPECT_EQ(views->status(), "offline");
  sendOwn(*page, "are you there?");
  ASSERT_EQ(newestOwn(*page)->status, MessageStatus::Sent);
  EXPECT_FALSE(views->offline());
  // 4 s and then 1 s more reach the 5 s given to a bot that was never seen.
  step(4000);
  EXPECT_FALSE(views->offline());
  step(1000);
  EXPECT_TRUE(views->offline());
  repo().receive(kPeer, "back");
  drain();
  EXPECT_FALSE(views->offline());

  // A bot seen a moment ago gets 45 s, and counts as online meanwhile.
  repo().setBot(kPeer, _clock->now().addSecs(-10));
  drain();
  EXPECT_TRUE(views->online());
  EXPECT_EQ(views->status(), "online");
  sendOwn(*page, "and now?");
  step(30'000);
  EXPECT_FALSE(views->offline());
  step(15'000);
  EXPECT_TRUE(views->offline());
  // The note and the presence must agree: once the note stands, the bot no longer counts as
  // online.
  EXPECT_FALSE(views->online());
  EXPECT_TRUE(views->status().startsWith("last seen ")) << views->status().toStdString();
  // The bot seen again after the message hides the note.
  repo().setBot(kPeer, _clock->now());
  drain();
  EXPECT_FALSE(views->offline());
}

// The message is a day old, so 5 s after its sending is long past. The wait is counted from the
// opening of the page instead, and the note does not flash up at once.
TEST_F(BotPage, OpeningAnOldUnansweredChatShowsTheNoteFiveSecondsLater) {
  repo().setBot(kPeer, std::nullopt);
  ChatMessage old;
  old.id = repo().nextMessageId();
  old.outgoing = true;
  old.text = "yesterday's question";
  old.sentAt = _clock->now().addDays(-1);
  old.status = MessageStatus::Sent;
  repo().seedMessages(kPeer, {old});
  auto page = openPage();
  EXPECT_FALSE(page->botViews()->offline());
  step(5000);
  EXPECT_TRUE(page->botViews()->offline());
  page.reset();  // its timer goes with it
  // Runs the clock well past the page's end; a timer that outlived the page would fire into a
  // destroyed object here.
  step(60'000);
}

TEST_F(BotPage, AButtonPressLocksItsMessageUntilTheRepositoryRefusesIt) {
  // The demo repository with a switch: it notes each press that reaches it, then refuses it or
  // hands it on to the base class.
  class RefusingRepo : public FakeMessagingRepository {
   public:
    using FakeMessagingRepository::FakeMessagingRepository;
    void pressButton(const QString& messageId, const QString& buttonData, DoneReply done) override {
      pressed << buttonData;
      if (!refuse)
        return FakeMessagingRepository::pressButton(messageId, buttonData, std::move(done));
      // The refusal is queued, so it arrives after press() has returned. That gives the test a
      // moment in which the message is locked and the answer still out.
      QMetaObject::invokeMethod(
          this, [done] { done(std::unexpected(MessagingError::badState("no"))); },
          Qt::QueuedConnection);
    }
    bool refuse = true;
    QStringList pressed;
  };
  // The page needs services built around this repository instead of the fixture's. They are
  // declared before the page and so outlive it.
  OwnServices<RefusingRepo> own(*this);
  ChatMessage m;
  m.id = own.repo->nextMessageId();
  m.text = "Pick one";
  m.sentAt = own.repo->nextMessageTime();
  m.status = MessageStatus::Delivered;
  m.buttons = {{"a", "One", BotButtonStyle::Normal, false},
               {"b", "Two", BotButtonStyle::Primary, false},
               {"c", "Three", BotButtonStyle::Danger, false}};
  own.repo->seedMessages(kPeer, {m});
  own.repo->setBot(kPeer, std::nullopt);
  ChatPageController page(own.services, kPeer);
  drain();
  BotViews* views = page.botViews();
  views->press(m.id, "b");
  EXPECT_EQ(views->pending().value(m.id), "b");
  views->press(m.id, "a");  // locked: no second press
  drain();
  // Just one press arrived, so the second was stopped by the page and not by the repository.
  EXPECT_EQ(own.repo->pressed, QStringList{"b"});
  EXPECT_FALSE(views->pending().contains(m.id));  // refused: unlocked, nothing said

  own.repo->refuse = false;
  views->press(m.id, "c");
  drain();
  EXPECT_EQ(views->pending().value(m.id), "c");  // pressed: stays locked
  // The rows come from the message itself, so the chosen mark here was set by the repository,
  // apart from the page's own pending entry.
  const QVariantList rows = botButtonRows(page.messages().value(m.id));
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[2].toMap().value("style"), "danger");
  EXPECT_TRUE(rows[2].toMap().value("chosen").toBool());
  views->press(m.id, "a");  // chosen by the data layer: still locked
  drain();
  EXPECT_EQ(own.repo->pressed, (QStringList{"b", "c"}));
}

TEST_F(BotPage, AnOpenButtonGoesToItsChatEncodedAndAMalformedOneIsPressed) {
  repo().setBot(kPeer, std::nullopt);
  ChatMessage m;
  m.id = repo().nextMessageId();
  m.text = "Your new bot";
  m.sentAt = repo().nextMessageTime();
  m.status = MessageStatus::Delivered;
  m.buttons = {{"orlind-open:bot 1?x#y", "Open", BotButtonStyle::Primary, false},
               {"orlind-open:a/b", "Bad", BotButtonStyle::Normal, false}};
  repo().seedMessages(kPeer, {m});
  auto page = openPage();
  page->botViews()->press(m.id, "orlind-open:bot 1?x#y");
  drain();
  // Space, "?" and "#" are encoded as %20, %3F and %23. Left as they are, the last two would end
  // the path and cut the chat's id short.
  EXPECT_EQ(_scope.read(routerProvider).location(), "/chats/bot%201%3Fx%23y");
  // Opening a chat is navigation, so no press is pending and the message is not locked.
  EXPECT_TRUE(page->botViews()->pending().isEmpty());
  page->botViews()->press(m.id, "orlind-open:a/b");
  drain();
  // An id with a slash would add a segment to the path, so the button counts as an ordinary one
  // and its press goes out and locks the message.
  EXPECT_EQ(page->botViews()->pending().value(m.id), "orlind-open:a/b");
}

}  // namespace
}  // namespace orlind::app
