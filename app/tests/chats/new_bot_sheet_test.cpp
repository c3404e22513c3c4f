/*
 * Tests making a bot from the chat list by trading messages with a computer's bot channel. The
 * first test calls the plain functions that read answers, build requests and pick the channel. The
 * others run the sheet's controller, or the whole screen, over a demo repository, where the test
 * seeds the computer's replies itself. Waiting is driven by a manual clock: a reply is seeded
 * first, then a tick lets the sheet's next probe find it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "app.h"
#include "harness/demo_scope.h"
#include "chat_test_support.h"
#include "shell/settings.h"
#include "shell/shared_preferences.h"
#include "data/messaging/messaging_providers.h"
#include "data/router.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chat_list/new_bot_sheet.h"
#include "harness/qt_harness.h"
#include "harness/test_profile.h"
#include "main.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

// Sets only what the answer readers are tested on; other fields keep their defaults. Buttons are
// moved in, since the vector is taken by value.
ChatMessage msg(const char* id, bool outgoing, const char* text, std::vector<BotButton> buttons = {}) {
  ChatMessage m;
  m.id = id;
  m.outgoing = outgoing;
  m.text = text;
  m.buttons = std::move(buttons);
  return m;
}
BotButton button(const char* data, const char* label = "x", bool pressed = false) {
  return BotButton{data, label, BotButtonStyle::Normal, pressed};
}

TEST(NewBotChannel, AnswersCountOnlyWhenNewAndWellFormed) {
  // The ids that were in the channel before the request. A message with one of these is never an
  // answer, whatever its buttons say.
  const QSet<QString> marked{"old"};
  const struct {
    std::vector<ChatMessage> newest;
    std::optional<QString> made;
    std::optional<QString> failed;
  } cases[] = {
      {{msg("old", false, "", {button("orlind-open:b1")})}, {}, {}},  // there before the request
      {{msg("n1", true, "", {button("orlind-open:b1")})}, {}, {}},    // sent by this account
      {{msg("n1", false, "", {button("orlind-open:")})}, {}, {}},
      {{msg("n1", false, "", {button("orlind-open:a/b")})}, {}, {}},
      {{msg("n1", false, "", {button("orlind-open:bot 1?x#y")})}, QString("bot 1?x#y"), {}},
      {{msg("n1", false, "❌ No such folder")}, {}, QString("❌ No such folder")},
      {{msg("n1", false, "no"), msg("n0", false, "", {button("orlind-open:b2")})}, QString("b2"), {}},
  };
  // The expected chat id is what follows the prefix, kept as it is with spaces, ? and #, while an
  // empty one or one with a slash is no answer. The ASSERT on the variant's kind comes first
  // because std::get throws on the wrong one.
  for (const auto& c : cases) {
    const auto got = newBotAnswerAfter(c.newest, marked);
    if (c.made) {
      ASSERT_TRUE(got && std::holds_alternative<NewBotMade>(*got));
      EXPECT_EQ(std::get<NewBotMade>(*got).chatId, *c.made);
    } else if (c.failed) {
      ASSERT_TRUE(got && std::holds_alternative<NewBotFailed>(*got));
      EXPECT_EQ(std::get<NewBotFailed>(*got).text, *c.failed);
    } else {
      EXPECT_FALSE(got.has_value());
    }
  }
  // A list with a chosen button is not offered again; a list answer may be a plain "/newbot" text.
  EXPECT_FALSE(newBotLastList({msg("l", false, "", {button("orlind-newbot:a"), button("orlind-newbot:b", "b", true)})}));
  // The counterpart of the check above: the same kind of button with none pressed makes the list
  // usable.
  EXPECT_TRUE(newBotLastList({msg("l", false, "", {button("orlind-newbot:a")})}));
  EXPECT_TRUE(newBotListAfter({msg("t", false, "use /newbot name")}, {}));
  EXPECT_FALSE(newBotListAfter({msg("t", false, "hello")}, {}));

  EXPECT_EQ(newBotRequest("  My \t  garden\nshed "), "/newbot My garden shed");
  // A known prefix is cut only from the start of the text; the third case has one in the middle
  // and stays whole.
  EXPECT_EQ(newBotCleanError("Bad state: folder taken"), "folder taken");
  EXPECT_EQ(newBotCleanError("Invalid argument(s): empty"), "empty");
  EXPECT_EQ(newBotCleanError("it says Exception: x"), "it says Exception: x");
  // The number of tries is the wait divided by the interval: 20 seconds at 7000 is 20000 / 7000 =
  // 2.86, which gives 3. It is never below 1, even for a zero wait or a zero interval, and the
  // last row, which would divide out to 100000000, stops at 100000.
  const struct {
    int seconds, interval, tries;
  } waits[] = {{20, 1000, 20}, {60, 1000, 60}, {20, 7000, 3}, {60, 100000, 1}, {0, 1000, 1}, {60, 0, 1},
               {100000, 1, 100000}};
  for (const auto& w : waits) EXPECT_EQ(newBotTries(w.seconds, w.interval), w.tries) << w.interval;

  // The channel is the bot seen last that is not a group. The group loses to b although its time
  // is later, 9 against 5, and a bot never seen is taken only when no seen one is there.
  ChatSummary a, b, group, person;
  a.id = "a", a.bot = true;  // never seen
  b.id = "b", b.bot = true, b.botOnlineAt = QDateTime::fromMSecsSinceEpoch(5);
  group.id = "g:1", group.bot = true, group.group = true, group.botOnlineAt = QDateTime::fromMSecsSinceEpoch(9);
  person.id = "p";
  EXPECT_EQ(newBotChannel({a, group, b, person})->id, "b");
  EXPECT_EQ(newBotChannel({a, person})->id, "a");
  EXPECT_FALSE(newBotChannel({person, group}));
}

// The sheet's controller over the demo repository, the test standing in for the computer.
class NewBotFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    _prefs = orlind::testing::signedInProfile(_dir, _scope);
    _scope.overrideWith<MessagingRepositoryHolder>(messagingRepositoryProvider,
                                                   demoMessagingRepositoryHolder);
    // The scope gets the fixture's own clock, so advancing _clock in a test moves the time that
    // the sheet's polling waits on.
    _scope.overrideWith<MessagingClockHolder>(messagingClockProvider, [this](ProviderScope&) {
      return std::make_unique<MessagingClockHolder>(_clock);
    });
  }
  // The harness goes first because its root view was installed over _scope and must not outlive
  // what the scope provides. The preferences are reset through a static call, so that the next
  // test does not start from this one's.
  void TearDown() override {
    _harness.reset();
    _scope.disposeAll();
    SharedPreferences::resetForTests();
  }
  FakeMessagingRepository& repo() {
    // The cast holds because SetUp put the demo holder behind this provider.
    return static_cast<FakeMessagingRepository&>(_scope.read(messagingRepositoryProvider).repository());
  }
  NewBotSheetController::Ports services() {
    wireChatScreens(_scope);
    return newBotSheetPorts(_scope);
  }
  // A computer's bot channel, seen `agoS` seconds ago.
  void channel(int agoS) {
    incoming("hello from the computer");
    // The tests use 10 seconds for a channel that counts as online and 301 for one that does not.
    repo().setBot(kBot, _clock->now().addSecs(-agoS));
    testing::drain();
  }
  // Places a message in the channel as if the computer had written it, leaving outgoing at its
  // default. It does not drain or move the clock, so a waiting sheet finds it at its next tick.
  // The id is returned for tests that look the message up again.
  QString incoming(const QString& text, std::vector<BotButton> buttons = {}) {
    ChatMessage m;
    m.id = repo().nextMessageId();
    m.chatId = kBot;
    m.text = text;
    m.sentAt = repo().nextMessageTime();
    m.status = MessageStatus::Delivered;
    m.buttons = std::move(buttons);
    repo().seedMessages(kBot, {m});
    return m.id;
  }
  std::vector<ChatMessage> messages() {
    std::optional<std::vector<ChatMessage>> got;
    repo().listMessages(kBot, 100, std::nullopt, [&](auto r) { got = *r; });
    // The listing answers through a callback that writes to the local got, so it has to be
    // delivered before this function returns.
    testing::drain();
    return got.value_or(std::vector<ChatMessage>{});
  }
  QStringList sent() {
    QStringList out;
    for (const ChatMessage& m : messages()) {
      // Prepending turns the listing round, so a list that comes newest first is returned oldest
      // first.
      if (m.outgoing) out.prepend(m.text);
    }
    return out;
  }
  // Moves one poll interval at a time and drains after each, so that a probe's answer is handled
  // and the next probe is set before time moves on.
  void tick(int times = 1) {
    for (int i = 0; i < times; ++i) {
      _clock->advance(NewBotSheetController::kPollMs);
      testing::drain();
    }
  }
  static constexpr const char* kBot = "bot-channel";
  // Declared first and so destroyed last: the folder of the signed-in profile outlives the
  // preferences and the scope.
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
  std::shared_ptr<ManualSimulationClock> _clock =
      std::make_shared<ManualSimulationClock>(QDateTime::fromMSecsSinceEpoch(1'800'000'000'000));
  orlind::testing::DemoScope _scope;
  std::unique_ptr<QmlHarness> _harness;
};

TEST_F(NewBotFlow, NoChannelSaysHowToConnectAndSendsNothing) {
  // A chat exists, so the mode below comes from there being no bot, not from an empty chat list.
  repo().receive("p1", "a person, no bot");
  testing::drain();
  NewBotSheetController sheet(services());
  testing::drain();
  EXPECT_EQ(sheet.mode(), "none");
}

TEST_F(NewBotFlow, OnlineChannelIsAskedForItsListAndAFolderButtonMakesTheBot) {
  channel(10);
  // An earlier list whose folder was already chosen is not offered again.
  incoming("folders", {button("orlind-newbot:Old", "Old", true), button("orlind-newbot:Older", "Older")});
  NewBotSheetController sheet(services());
  testing::drain();
  ASSERT_EQ(sheet.mode(), "remote");
  EXPECT_TRUE(sheet.online());
  EXPECT_TRUE(sheet.listLoading());
  EXPECT_EQ(sent(), QStringList({"/newbot"}));

  tick(3);  // the computer takes three seconds
  EXPECT_TRUE(sheet.listLoading());
  const QString list = incoming("Pick a folder", {button("orlind-newbot:Garden", "Garden"),
                                                  button("orlind-newbot:Shed", "Shed"),
                                                  button("other", "Not a folder")});
  tick();
  EXPECT_FALSE(sheet.listLoading());
  // Three buttons came, but only two carry the orlind-newbot: prefix, so the third is left out.
  ASSERT_EQ(sheet.folders()->count(), 2);
  EXPECT_EQ(sheet.folders()->at(0).label, "Garden");

  // A message there before the press, even one with an open button, is no answer.
  incoming("old news", {button("orlind-open:stale")});
  QSignalSpy opened(&sheet, &NewBotSheetController::openChat);
  // A folder is picked by its button's data, not by its label.
  sheet.pickFolder("orlind-newbot:Garden");
  // Lets the press go out before any answer is seeded; a message already there at the press would
  // not count.
  testing::drain();
  EXPECT_TRUE(sheet.busy());
  for (const ChatMessage& m : messages()) {
    if (m.id == list) EXPECT_TRUE(m.buttons[0].pressed);
  }
  incoming("", {button("orlind-open:")});  // no chat: not an answer
  tick();
  EXPECT_TRUE(opened.isEmpty());
  incoming("Made it", {button("orlind-open:bot-7")});
  tick();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened.front().front().toString(), "bot-7");
}

TEST_F(NewBotFlow, ATypedNameIsRefusedOrUnansweredAfterSixtyProbes) {
  channel(10);
  incoming("folders", {button("orlind-newbot:Garden", "Garden")});
  NewBotSheetController sheet(services());
  testing::drain();
  ASSERT_FALSE(sheet.listLoading());  // the last list is still good: nothing asked
  EXPECT_TRUE(sent().isEmpty());
  // Nothing is left of this name once its spaces are trimmed, so no request starts.
  sheet.createFromName("   ");
  EXPECT_FALSE(sheet.busy());

  sheet.createFromName("  Big \t project ");
  testing::drain();
  EXPECT_EQ(sent(), QStringList({"/newbot Big project"}));
  incoming("❌  That folder exists");
  tick();
  EXPECT_FALSE(sheet.busy());
  // The mark and the spaces after it are gone here, though newBotAnswerAfter still returns them;
  // the sheet strips them for display.
  EXPECT_EQ(sheet.error(), "That folder exists");

  sheet.createFromName("Quiet");
  testing::drain();
  // After 58 ticks the sheet still waits and the next one ends it, so the two checks hold the
  // limit from both sides.
  tick(58);
  EXPECT_TRUE(sheet.busy());
  tick();
  EXPECT_FALSE(sheet.busy());
  // Silence is told as information and not as an error, since the request may still be carried
  // out.
  EXPECT_EQ(sheet.info(), "newBotNoAnswer");
  EXPECT_TRUE(sheet.error().isEmpty());
  EXPECT_EQ(_clock->pending(), 0u);  // the wait is over: nothing polls any more
}

TEST_F(NewBotFlow, AnOfflineChannelIsNotAskedAndARequestIsQueued) {
  channel(301);
  NewBotSheetController sheet(services());
  testing::drain();
  ASSERT_EQ(sheet.mode(), "remote");
  EXPECT_FALSE(sheet.online());
  EXPECT_FALSE(sheet.listLoading());
  EXPECT_EQ(sheet.folders()->count(), 0);
  EXPECT_TRUE(sent().isEmpty());
  // The request is sent all the same, but the sheet does not wait for an answer: it is free at
  // once and says that the request is queued.
  sheet.createFromName("Garden");
  testing::drain();
  EXPECT_EQ(sent(), QStringList({"/newbot Garden"}));
  EXPECT_FALSE(sheet.busy());
  EXPECT_EQ(sheet.info(), "newBotQueued");
}

TEST_F(NewBotFlow, ClosingDuringAWaitStopsThePolling) {
  channel(10);
  size_t waiting = 0;
  {
    NewBotSheetController sheet(services());
    testing::drain();
    EXPECT_TRUE(sheet.listLoading());
    waiting = _clock->pending();  // the sheet's next probe, beside the demo's own timers
  }
  // Compared as a difference because the demo keeps timers of its own; exactly one, the sheet's
  // probe, must go with the sheet.
  EXPECT_EQ(_clock->pending(), waiting - 1);
  tick(30);  // nothing runs against the gone sheet
}

TEST_F(NewBotFlow, TheSheetOnTheChatListShowsTheFoldersInLightAndDark) {
  channel(10);
  incoming("folders", {button("orlind-newbot:Garden", "Garden"), button("orlind-newbot:Shed", "Shed")});
  _harness = std::make_unique<QmlHarness>();
  installRootView(*_harness->window()->engine(), _scope);
  _harness->window()->resize(900, 760);
  // The route is set before the view loads, so the chat list is the first screen shown.
  _scope.read(routerProvider).go("/chats");
  ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  for (const char* mode : {"light", "dark"}) {
    _scope.read(settingsProvider).setThemeModeByName(mode);
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _harness->find("new-bot") && _harness->find("new-bot")->isVisible(); }));
    _harness->click(_harness->find("new-bot"));
    QQuickItem* garden = nullptr;
    QPointF last(-1, -1);
    int still = 0;
    // The sheet may still be moving when the folder first shows. The picture is taken only after
    // the item was found at the same place ten looks in a row; any move sets the count back to 0.
    ASSERT_TRUE(QmlHarness::waitFor([&] {
      garden = _harness->find("new-bot-folder-Garden");
      if (!garden || !garden->isVisible()) return false;
      const QPointF at = garden->mapToScene(QPointF(0, 0));
      still = at == last ? still + 1 : 0;
      last = at;
      return still >= 10;
    }));
    EXPECT_TRUE(_harness->saveCheckedPng(QString("new_bot_sheet_%1").arg(mode),
                                         {"new-bot-folder-Garden", "new-bot-name"}));
    _harness->pressKey(Qt::Key_Escape);
    // The old sheet must be gone before the next round, or the search there could find its folder
    // button instead of the new one's.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !_harness->find("new-bot-folder-Garden"); }));
  }
}

// The sheet's body hands the made bot and its buttons to the sheet, which closes and
// opens the chat.
TEST_F(NewBotFlow, TheSheetOpensTheMadeBotsChatAndItsButtonsClose) {
  channel(301);  // offline: a typed name is queued, and the sheet says so with its buttons
  _harness = std::make_unique<QmlHarness>();
  installRootView(*_harness->window()->engine(), _scope);
  _harness->window()->resize(900, 760);
  _scope.read(routerProvider).go("/chats");
  ASSERT_TRUE(_harness->loadUrl(kRootViewUrl)) << _harness->error().toStdString();
  // Treats a hidden item as missing, so the waits below need only test for null.
  const auto shown = [&](const char* name) -> QQuickItem* {
    QQuickItem* item = _harness->find(name);
    return item && item->isVisible() ? item : nullptr;
  };
  const auto openSheet = [&](const char* waitFor) {
    // The round before may have ended in the channel's own chat, where the sheet is not opened
    // from, so each opening first returns to the list.
    _scope.read(routerProvider).go("/chats");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("new-bot") != nullptr; }));
    _harness->click(shown("new-bot"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown(waitFor) != nullptr; })) << waitFor;
  };
  const struct {
    const char* button;
    QString location;
  } buttons[] = {{"new-bot-done", "/chats"}, {"new-bot-open-channel", QString("/chats/") + kBot}};
  for (const auto& b : buttons) {
    openSheet("new-bot-name");
    _harness->click(shown("new-bot-name"));
    _harness->typeText("Shed");
    _harness->click(shown("new-bot-create"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown(b.button) != nullptr; })) << b.button;
    _harness->click(shown(b.button));
    // The sheet has to close before the location is compared: done stays on the list, while the
    // other button leads to the channel's chat.
    ASSERT_TRUE(QmlHarness::waitFor([&] { return !shown("new-bot-sheet"); })) << b.button;
    EXPECT_EQ(_scope.read(routerProvider).location(), b.location) << b.button;
  }

  // Online again: a folder's button makes the bot, and its answer opens the bot's chat.
  repo().setBot(kBot, _clock->now().addSecs(-10));
  incoming("folders", {button("orlind-newbot:Garden", "Garden")});
  openSheet("new-bot-folder-Garden");
  _harness->click(shown("new-bot-folder-Garden"));
  // The press must be handled before the answer is seeded, or the answer would count as a message
  // that was there already.
  testing::drain();
  incoming("Made it", {button("orlind-open:bot-7")});
  // The sheet polls on the manual clock, which waitFor does not move, so this tick is what makes
  // it see the answer.
  tick();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return _scope.read(routerProvider).location() == "/chats/bot-7"; }));
  EXPECT_TRUE(QmlHarness::waitFor([&] { return !shown("new-bot-sheet"); }));
}

}  // namespace
}  // namespace orlind::app
