// A bot chat on the conversation screen over the demo repository: the command
// chips above the composer (mouse and keys, both layouts, long and hostile
// commands), the progress bubble, the offline note and the header's presence,
// and the buttons under a bot's message; light and dark.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "chat_page_screen.h"
#include "shell/preference_flags.h"
#include "shell/settings.h"
#include "design/appearance.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;
using testing::drain;

const QString kDemo = FakeMessagingRepository::kDemoUserId;

// The parameter picks the theme, true for dark, so each test runs twice. openBotChat() has to come
// first: newestOwn() reads through the page pointer that it sets.
class BotScreens : public testing::ChatPageScreen, public ::testing::WithParamInterface<bool> {
 protected:
  // The theme and the bot are set before the screen opens, so that it is built with them. ASSERT_
  // needs a function that returns void, hence the page is kept in a member and not returned.
  void openBotChat(int width = 420) {
    if (GetParam()) _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
    repo().setBot(kDemo, std::nullopt);
    open(width, "/chats/" + kDemo, 760);
    ASSERT_TRUE(shows("composer"));
    _page = controller();
    ASSERT_NE(_page, nullptr);
  }
  // Clicks first, as the keys go to whatever has the focus. The text is added to what stands
  // there: "/" and then "t" make "/t".
  void type(const QString& text) {
    _harness->click(item("composer"));
    _harness->typeText(text);
    drain();
  }
  std::optional<ChatMessage> newestOwn() {
    const auto all = _page->ordered();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->outgoing) return *it;
    return std::nullopt;
  }
  // Gives an empty name when nothing has the focus, so it can be polled while the focus moves.
  QString focusedName() {
    QQuickItem* f = _harness->window()->activeFocusItem();
    return f ? f->objectName() : QString();
  }
  // Checks each item by name first, so a failure says which one is missing before a picture is
  // taken. The suffix keeps the two themes from writing to the same file.
  void pictures(const QString& name, const QStringList& mustShow) {
    for (const QString& n : mustShow) ASSERT_TRUE(shows(n)) << n.toStdString();
    EXPECT_TRUE(_harness->saveCheckedPng(name + (GetParam() ? "_dark" : "_light"), mustShow));
  }
  ChatPageController* _page = nullptr;
};

TEST_P(BotScreens, SlashShowsTheBotsCommandsAndAClickSendsOne) {
  repo().receive(kDemo, "/voice - voice replies\n/text - text replies\n/transcript - voice note text\n"
                        "/status - status\n/help - help");
  drain();
  openBotChat();
  EXPECT_TRUE(gone("bot-commands"));
  type("/");
  ASSERT_TRUE(shows("bot-commands"));
  // "/help" was learned with the others but never gets a chip.
  EXPECT_TRUE(gone("bot-cmd-/help"));
  ASSERT_TRUE(shows("bot-cmd-/voice"));
  // A command with a known label shows that label in place of its own text.
  EXPECT_EQ(item("bot-cmd-/voice")->property("text").toString(), QString::fromUtf8("🎤 Voice replies"));
  pictures("bot_commands", {"bot-commands", "bot-cmd-/voice", "bot-cmd-/text"});
  // The bar sits above the composer's field, inside the window.
  QQuickItem* bar = item("bot-commands");
  // Bottom edge of the bar against top edge of the field, both mapped to the scene because the two
  // may sit in different parents.
  EXPECT_LT(bar->mapToScene(QPointF(0, bar->height())).y(), item("composer")->mapToScene(QPointF(0, 0)).y());

  // The composer now holds "/t". "/transcript" must stand left of "/text", although the bot named
  // it later.
  type("t");
  ASSERT_TRUE(gone("bot-cmd-/voice"));
  QQuickItem* first = item("bot-cmd-/transcript");
  QQuickItem* second = item("bot-cmd-/text");
  ASSERT_TRUE(first && second);
  EXPECT_LT(first->mapToScene(QPointF(0, 0)).x(), second->mapToScene(QPointF(0, 0)).x());
  _harness->click(second);
  drain();
  const auto sent = newestOwn();
  ASSERT_TRUE(sent);
  // The chip sends its whole command, not the "/t" that was typed, and empties the composer.
  EXPECT_EQ(sent->text, "/text");
  EXPECT_EQ(item("composer")->property("text").toString(), "");
  EXPECT_TRUE(gone("bot-commands"));
}

// Walks the way of a person without a mouse: Tab goes from the field to the first chip, the arrow
// key to the next, Escape back to the field, and Return sends the chip in focus.
TEST_P(BotScreens, TabReachesTheChipsArrowsMoveAndReturnSends) {
  repo().receive(kDemo, "/menu - menu\n/mode - mode\n/status - status");
  drain();
  openBotChat();
  type("/m");
  ASSERT_TRUE(shows("bot-cmd-/mode"));
  _harness->pressKey(Qt::Key_Tab);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return focusedName() == "bot-cmd-/menu"; })) << focusedName().toStdString();
  EXPECT_EQ(item("composer")->property("text").toString(), "/m");  // no tab typed into the text
  _harness->pressKey(Qt::Key_Right);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return focusedName() == "bot-cmd-/mode"; }));
  // Leaving the chips does not clear the draft, so the bar still stands and the Tab after it
  // reaches the first chip again.
  _harness->pressKey(Qt::Key_Escape);
  EXPECT_TRUE(QmlHarness::waitFor([&] { return focusedName() == "composer"; }));
  _harness->pressKey(Qt::Key_Tab);
  _harness->pressKey(Qt::Key_Right);
  _harness->pressKey(Qt::Key_Return);
  drain();
  const auto sent = newestOwn();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->text, "/mode");
}

TEST_P(BotScreens, TheLargeLayoutWrapsEveryCommandWithinThreeLinesAndLongOnesStayInside) {
  QString help;
  // Forty commands alone would fill the store. The message received before this help brings two
  // more, so not all of these can be kept.
  for (int i = 0; i < 40; ++i) help += "/command_number_" + QString::number(i) + " - one of many\n";
  help += "/x" + QString(31, 'w') + " - the longest a command can be\n";  // 41st: never kept
  // Received first, so that both commands find room under the limit. The long one has 32
  // characters after its slash.
  repo().receive(kDemo, "/q" + QString(31, 'z') + " - long\n/ok\u202e - with an override after it");
  repo().receive(kDemo, help);
  drain();
  // Developer mode gives both the large layout and an offer on an empty composer, so nothing has
  // to be typed.
  _scope.read(developerModeProvider).set(true);
  openBotChat(360);
  ASSERT_TRUE(shows("bot-commands"));
  const QString longest = "bot-cmd-/q" + QString(31, 'z');
  ASSERT_TRUE(shows(longest));
  ASSERT_TRUE(shows("bot-cmd-/ok"));
  // The command ends where the override begins, so the override never gets into the chip's text.
  EXPECT_EQ(item("bot-cmd-/ok")->property("text").toString(), "/ok");
  QQuickItem* bar = item("bot-commands");
  QQuickItem* chip = item(longest);
  // Compares right edges in the scene: the longest command must not push its chip out of the bar.
  EXPECT_LE(chip->mapToScene(QPointF(chip->width(), 0)).x(), bar->mapToScene(QPointF(bar->width(), 0)).x());
  // Forty kept, the bar bounded: three lines of 44 and the margins.
  EXPECT_EQ(_page->botCommands()->chips().size(), 40);
  // 3 * 44 + 2 * 8 + 16 = 164: the height has this bound however many commands are kept.
  EXPECT_LE(bar->height(), 3 * 44 + 2 * 8 + 16);
  EXPECT_TRUE(shows("composer"));
  pictures("bot_commands_large", {"bot-commands", longest});
}

// Follows one chat through its states: offline, working with a progress, answered, and then
// offline again after an own message gets no answer. In each of them the header and the newest end
// of the chat have to tell the same story.
TEST_P(BotScreens, TheProgressBubbleAndTheOfflineNoteStandAtTheNewestEnd) {
  setMotion(true);  // the band runs only with motion
  // An own message then stays at Sent, which the offline note at the end depends on.
  repo().neverDeliver(kDemo);
  repo().receive(kDemo, "hello, I am a bot");
  drain();
  openBotChat();
  ASSERT_TRUE(shows("bot-status"));
  EXPECT_EQ(item("bot-status")->property("text").toString(), "offline");
  ASSERT_TRUE(shows("bot-badge"));
  // The progress is given in percent: 50 lights the strip from segment 5 on, which `first` shows
  // below.
  repo().peerTyping(kDemo, 50);
  drain();
  ASSERT_TRUE(shows("bot-progress"));
  // The progress bubble takes the place of the plain typing indicator, just as "Working…" takes
  // the place of the status in the header.
  EXPECT_TRUE(gone("typing-indicator"));
  ASSERT_TRUE(shows("chat-typing"));
  EXPECT_EQ(item("chat-typing")->property("text").toString(), QString::fromUtf8("Working…"));
  EXPECT_TRUE(gone("bot-status"));
  // With motion the band runs; at rest the segments from the progress on stand lit.
  QQuickItem* strip = item("bot-progress-strip");
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->property("first").toInt(), 5);
  // The animation needs some time to get going, so the phase is polled and not read once.
  EXPECT_TRUE(QmlHarness::waitFor([&] { return strip->property("phase").toDouble() > 0.1; }));
  _scope.read(appearanceProvider).setAnimations(false);
  drain();
  EXPECT_FALSE(strip->property("active").toBool());
  // Reads the alpha off the segment on screen, so this covers the way from the rule to the drawn
  // colour.
  const auto alpha = [&](int i) {
    return item("bot-progress-seg-" + QString::number(i))->property("color").value<QColor>().alphaF();
  };
  // Segment 4 is the last one below the first lit segment, 5 the first lit one: the pair shows the
  // edge at rest.
  EXPECT_NEAR(alpha(4), 0.18, 0.01);
  EXPECT_NEAR(alpha(5), 0.85, 0.01);
  pictures("bot_progress", {"bot-progress", "bot-progress-seg-9", "bot-badge"});

  repo().receive(kDemo, "done");
  drain();
  EXPECT_TRUE(gone("bot-progress"));
  typeAndSend("still there?");
  step(kStep);
  step(kStep);
  // The bot was never seen, so 5 s without an answer are enough. The two short steps before let
  // the sending finish.
  step(5000);
  ASSERT_TRUE(shows("bot-offline"));
  pictures("bot_offline", {"bot-offline", "bot-status"});
  // While the note shows a typing bot reads as offline, not as working.
  repo().peerTyping(kDemo, 0);
  drain();
  EXPECT_TRUE(shows("bot-offline"));
  EXPECT_TRUE(gone("bot-progress"));
  EXPECT_TRUE(gone("chat-typing"));
}

// Written as a QML array, since show() pastes it into the source as it stands. The third label is
// too long for the block on purpose.
const QString kButtons = R"([{id: "a", label: "Yes, go on", style: "primary", chosen: false},
              {id: "b", label: "Not now", style: "normal", chosen: false},
              {id: "c", label: "Delete the whole project with everything in it", style: "danger", chosen: false}])";

// The buttons' block on its own, as the bubble places it under a bot's message.
class BotButtonScreens : public testing::ChatPageScreen, public ::testing::WithParamInterface<bool> {
 protected:
  // Loads the block without a page around it, so `pending` changes only when a test sets it.
  // Presses are gathered in `asked` by assigning a new array, because changing the old one in
  // place would not notify QML.
  void show(const QString& pending, bool simple = false, const QString& buttons = kButtons) {
    if (GetParam()) _scope.read(settingsProvider).setThemeMode(ThemeMode::Dark);
    installRootView(*_harness->window()->engine(), _scope);
    _harness->window()->resize(360, 240);
    // The three texts are filled in by one arg() call, which replaces them in a single pass: a
    // "%1" inside a label would stay as it is.
    const QString qml = QString(R"(
import QtQuick
import Orlind.Design
import Orlind.Chats
Rectangle {
  width: 360; height: 240
  color: Theme.chat.incomingBubble
  property var asked: []
  BotButtons {
    objectName: "block"
    x: 12; y: 12; width: 336
    messageId: "m1"
    pending: "%1"
    simple: %2
    buttons: %3
    onPressAsked: (id) => parent.asked = parent.asked.concat([id])
  }
})").arg(pending, simple ? "true" : "false", buttons);
    ASSERT_TRUE(_harness->loadText(qml.toUtf8())) << _harness->error().toStdString();
  }
  // Looks only among the button's direct children. `border` is a grouped property and has to be
  // read as an object before its colour. Without a frame the colour is invalid.
  QColor border(const QString& button) {
    for (QQuickItem* c : item(button)->childItems())
      if (c->objectName() == "bot-button-frame") return c->property("border").value<QObject*>()->property("color").value<QColor>();
    return {};
  }
};

// The block reports a press and takes its lock from `pending`. The test plays the page's part: it
// sets "b" as after a press and clears it again as after a refusal.
TEST_P(BotButtonScreens, APressAsksOnceAndAPendingPressLocksTheBlock) {
  show("");
  ASSERT_TRUE(shows("bot-button-m1-a"));
  EXPECT_TRUE(item("bot-button-m1-c")->isEnabled());
  // Kept from the unlocked block, to be compared once the block is locked.
  const QColor freeDanger = border("bot-button-m1-c");
  // The long label is cut within the block.
  QQuickItem* c = item("bot-button-m1-c");
  EXPECT_LE(c->x() + c->width(), item("block")->width());
  EXPECT_TRUE(_harness->saveCheckedPng(QString("bot_buttons") + (GetParam() ? "_dark" : "_light"),
                                       {"bot-button-m1-a", "bot-button-m1-b", "bot-button-m1-c"}));
  _harness->click(item("bot-button-m1-b"));
  drain();
  EXPECT_EQ(_harness->root()->property("asked").toStringList(), QStringList{"b"});

  // What the page holds after that press: the block locks, the check on "b".
  _harness->root()->findChild<QQuickItem*>("block")->setProperty("pending", "b");
  drain();
  for (const char* id : {"a", "b", "c"}) EXPECT_FALSE(item(QString("bot-button-m1-") + id)->isEnabled()) << id;
  // The check may exist while hidden, so its visibility decides, not its presence.
  auto checkShown = [&](const QString& button) {
    for (QQuickItem* i : item(button)->findChildren<QQuickItem*>("bot-button-check"))
      if (i->isVisible()) return true;
    return false;
  };
  EXPECT_TRUE(checkShown("bot-button-m1-b"));
  EXPECT_FALSE(checkShown("bot-button-m1-a"));
  EXPECT_NE(border("bot-button-m1-c"), freeDanger);  // the outline-variant side of a locked danger button
  _harness->click(item("bot-button-m1-a"));
  drain();
  // Still the one entry from before: a click on a locked button asks for nothing.
  EXPECT_EQ(_harness->root()->property("asked").toStringList(), QStringList{"b"});
  EXPECT_TRUE(_harness->saveCheckedPng(QString("bot_buttons_locked") + (GetParam() ? "_dark" : "_light"),
                                       {"bot-button-m1-b"}));
  // Refused: the page clears it and the block opens again.
  _harness->root()->findChild<QQuickItem*>("block")->setProperty("pending", "");
  drain();
  EXPECT_TRUE(item("bot-button-m1-a")->isEnabled());
  EXPECT_FALSE(checkShown("bot-button-m1-b"));
}

// The raw string keeps the escapes and the repeat() call as text; the QML engine turns them into
// the real characters and the 20'000 letters.
TEST_P(BotButtonScreens, HostileLabelsStayOnOneCutLineInsideTheBlock) {
  // A direction override, line breaks, control characters and a very long label, from a bot.
  show("", true, R"([{id: "x", label: "\u202egnp.exe\nsecond line\rthird\u0007", style: "normal", chosen: true},
                     {id: "y", label: "w".repeat(20000), style: "danger", chosen: false}])");
  ASSERT_TRUE(shows("bot-button-m1-x"));
  QQuickItem* block = item("block");
  for (const char* id : {"x", "y"}) {
    QQuickItem* b = item(QString("bot-button-m1-") + id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->height(), 48) << id;  // simple mode's height
    for (QQuickItem* t : b->findChildren<QQuickItem*>()) {
      // Text items are told from the others by having a line count. One line each means that
      // neither the line breaks nor the long label may make a button grow.
      if (t->property("lineCount").isValid()) EXPECT_EQ(t->property("lineCount").toInt(), 1) << id;
      if (t->property("lineCount").isValid()) EXPECT_LE(t->width(), block->width()) << id;
    }
    EXPECT_LE(b->x() + b->width(), block->width()) << id;
    EXPECT_FALSE(b->isEnabled()) << id;  // "x" is chosen: the block is locked
  }
  // Two buttons of 48 and a gap of 6, 102 in all.
  EXPECT_LE(block->height(), 2 * 48 + 6);
}

// A bot's message in the conversation carries its buttons under the text; a press goes to
// the repository and leaves the pressed one marked.
TEST_P(BotScreens, TheButtonsUnderABotsMessageShowInItsBubbleAndAPressGoesOut) {
  // Seeded with its buttons before the screen opens, so they have to appear from the message
  // alone.
  ChatMessage m;
  m.id = repo().nextMessageId();
  m.text = "Pick one";
  m.sentAt = repo().nextMessageTime();
  m.status = MessageStatus::Delivered;
  m.buttons = {{"a", "One", BotButtonStyle::Normal, false}, {"b", "Two", BotButtonStyle::Primary, false}};
  repo().seedMessages(kDemo, {m});
  openBotChat();
  const QString two = "bot-button-" + m.id + "-b";
  ASSERT_TRUE(shows(two));
  ASSERT_TRUE(shows("bot-button-" + m.id + "-a"));
  // Under the message's text, inside its bubble.
  QQuickItem* text = item("text-" + m.id);
  ASSERT_NE(text, nullptr);
  // Compares the top edges in the scene, since the button and the text may have different parents.
  EXPECT_GT(item(two)->mapToScene(QPointF(0, 0)).y(), text->mapToScene(QPointF(0, 0)).y());
  pictures("bot_buttons_in_chat", {two, "text-" + m.id});
  clickSettled(two);
  // The mark comes from the repository some time after the click, so it is polled. It is read from
  // the page's message and not from the button, which shows that the press made the whole trip.
  // The size is checked first to keep rows[1] in range.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    const auto rows = botButtonRows(_page->messages().value(m.id));
    return rows.size() == 2 && rows[1].toMap().value("chosen").toBool();
  }));
  // A message without buttons has no button block.
  repo().receive(kDemo, "plain");
  drain();
  // The button's name is built from the message's id, so a lookup for a message without buttons
  // must find nothing.
  for (const ChatMessage& other : _page->ordered())
    if (other.buttons.empty()) EXPECT_EQ(item("bot-button-" + other.id + "-a"), nullptr);
}

// Runs the suite once per theme and puts "Light" or "Dark" into the test's name in place of an
// index.
INSTANTIATE_TEST_SUITE_P(Themes, BotScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });
// Each fixture needs its own instantiation; without one its TEST_P cases have no parameter to run
// with.
INSTANTIATE_TEST_SUITE_P(Themes, BotButtonScreens, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace orlind::app
