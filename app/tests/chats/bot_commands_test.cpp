// A bot's slash commands: what a help text declares, what is kept per chat and
// what is offered for the composer's text, with hostile texts and stored values.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "features/chats/bots/bot_commands.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

TEST(BotCommandsIn, OnlyLinesThatBeginWithACommandCountUpToTheirDescription) {
  const struct {
    QString text;
    QStringList commands;
  } cases[] = {
      {"/voice - voice replies\n/text: text replies\n   /both \u2014 both at once", {"/voice", "/text", "/both"}},
      {"/new \u2013 a fresh start\n/menu:", {"/new", "/menu"}},
      {"/mode, /status: how it replies", {"/mode", "/status"}},
      {"\t/ab", {"/ab"}},                                     // two letters after "/" do
      {"/Voice - no\n/v - no\n/x" + QString(32, 'a'), {}},   // upper case, one letter, 33 after "/"
      {"/x" + QString(30, 'a') + " - the longest", {"/x" + QString(30, 'a')}},
      {"/etc/passwd\n/file.txt\n/a_b/c", {}},                 // paths and file names
      {"Type /help to see more\nsee: /menu", {}},             // mentioned in a sentence
      {"/help then /start - both before the dash", {"/help", "/start"}},
      {"/menu - opens /status and /mode", {"/menu"}},          // after the description: not
      {"/menu\n/menu - again", {"/menu"}},                     // no repeats
      {"/go\u00a0- after a no-break space", {"/go"}},
  };
  for (const auto& c : cases) EXPECT_EQ(botCommandsIn(c.text), c.commands) << c.text.toStdString();
}

TEST(BotCommandsIn, HostileTextsYieldOnlyWholeCommands) {
  // Control characters, direction overrides, NUL and a long run: whatever comes out is a command.
  const QString hostile[] = {
      QString("/ok\u202e - gnp.exe"),          // a right-to-left override right after it
      QString("/ok") + QChar(0) + "hidden - x",  // NUL: not a word character, so "/ok" stands
      QString("/ok\u200f\u061c - arabic marks"),
      QString("/\u202e") + "abc",               // the override between "/" and the name
      QString("\u0007/bell\r\n/cr\r"),          // control characters around lines
      QString("/") + QString(100'000, 'a'),     // far too long: no command at all
  };
  for (const QString& text : hostile) {
    for (const QString& c : botCommandsIn(text)) EXPECT_TRUE(isBotCommand(c)) << c.toStdString();
  }
  EXPECT_EQ(botCommandsIn(hostile[0]), QStringList{"/ok"});
  EXPECT_EQ(botCommandsIn(hostile[1]), QStringList{"/ok"});
  EXPECT_TRUE(botCommandsIn(hostile[3]).isEmpty());
  EXPECT_EQ(botCommandsIn(hostile[4]), (QStringList{"/cr"}));  // the bell stands before "/bell"
  EXPECT_TRUE(botCommandsIn(hostile[5]).isEmpty());
}

class BotCommandStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { _prefs = orlind::testing::signedInProfile(_dir); }
  void TearDown() override { SharedPreferences::resetForTests(); }
  QTemporaryDir _dir;
  std::shared_ptr<SharedPreferences> _prefs;
};

TEST_F(BotCommandStoreTest, LearnsNewCommandsInOrderOnceAndKeepsThemPerChat) {
  BotCommandStore store(_prefs);
  const QString help = "/voice - voice replies\n/text: text replies\n   /both \u2014 both";
  EXPECT_TRUE(store.learn("bot1", {help}));
  EXPECT_EQ(store.of("bot1"), (QStringList{"/voice", "/text", "/both"}));
  EXPECT_EQ(_prefs->getString("bot_commands.bot1"), QString(R"(["/voice","/text","/both"])"));
  EXPECT_FALSE(store.learn("bot1", {help}));
  EXPECT_FALSE(store.learn("bot1", {"no commands here", ""}));
  EXPECT_TRUE(store.of("bot2").isEmpty());
  // Another store over the same preferences reads what the first wrote.
  EXPECT_TRUE(BotCommandStore(_prefs).learn("bot1", {"/menu - menu", "/text: again"}));
  EXPECT_EQ(store.of("bot1"), (QStringList{"/voice", "/text", "/both", "/menu"}));
}

TEST_F(BotCommandStoreTest, TheFortyFirstCommandIsNeverStored) {
  BotCommandStore store(_prefs);
  QString many;
  for (int i = 0; i < 45; ++i) many += "/cmd" + QString::number(i) + " - number " + QString::number(i) + "\n";
  EXPECT_TRUE(store.learn("b", {many}));
  const QStringList kept = store.of("b");
  ASSERT_EQ(kept.size(), BotCommandStore::kMaxPerChat);
  EXPECT_EQ(kept.first(), "/cmd0");
  EXPECT_EQ(kept.last(), "/cmd39");
  // Full: a new command still reports a change but nothing more is kept.
  EXPECT_TRUE(store.learn("b", {"/later - too late"}));
  EXPECT_EQ(store.of("b"), kept);
  EXPECT_FALSE(store.learn("b", {"/cmd3 - known"}));
}

TEST_F(BotCommandStoreTest, StoredValuesThatAreNoCommandListsReadAsWhatIsSoundInThem) {
  const struct {
    const char* stored;
    QStringList read;
  } cases[] = {
      {"not json", {}},
      {R"({"a":"/voice"})", {}},
      {R"("/voice")", {}},
      {R"([1, null, "/Voice", "/voice; rm -rf", "/voice", "/voice", "/ok"])", {"/voice", "/ok"}},
  };
  BotCommandStore store(_prefs);
  for (const auto& c : cases) {
    _prefs->setString("bot_commands.b", c.stored);
    EXPECT_EQ(store.of("b"), c.read) << c.stored;
  }
  // Learning on a spoilt entry writes a sound one.
  _prefs->setString("bot_commands.b", "[\"/ok\", 7]");
  EXPECT_TRUE(store.learn("b", {"/new - new"}));
  EXPECT_EQ(_prefs->getString("bot_commands.b"), QString(R"(["/ok","/new"])"));
}

TEST(BotCommandSuggestions, FollowTheComposerTextAndTheDeveloperMode) {
  const QStringList stored{"/start", "/voice", "/text", "/transcript", "/both", "/help", "/projects", "/vpn"};
  const QStringList all{"/voice", "/text", "/transcript", "/both", "/projects", "/vpn"};
  const struct {
    QString text;
    bool developer;
    std::optional<QStringList> offered;
  } cases[] = {
      {"", false, std::nullopt},
      {"", true, all},
      {"   ", true, all},                           // leading blanks go first
      {"/", false, all},
      {"  /v", false, QStringList{"/voice", "/vpn"}},
      {"/V", false, QStringList{"/voice", "/vpn"}},   // typed in upper case
      {"/\u0432", false, QStringList{"/voice", "/vpn"}},  // the Cyrillic twin of "v"
      {"/\u0433", false, QStringList{"/voice", "/vpn"}},
      {"/\u043e", false, QStringList{"/both"}},
      {"/t", false, QStringList{"/transcript", "/text"}},  // the transcript first
      {"/te", false, QStringList{"/text"}},
      {"/voice", false, QStringList{"/voice"}},
      {"/voice now", false, std::nullopt},           // a command with an argument
      {"/voice\n", true, std::nullopt},
      {"/x", true, std::nullopt},                   // no match
      {"/help", false, std::nullopt},               // never offered
      {"hello /v", true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(botCommandSuggestions(stored, c.text, c.developer), c.offered)
        << c.text.toStdString() << " " << c.developer;
  }
  // Nothing but "/help" and "/start": no bar at all, even in developer mode.
  EXPECT_EQ(botCommandSuggestions({"/help", "/start"}, "", true), std::nullopt);
  EXPECT_EQ(botCommandSuggestions({"/help", "/start"}, "/", true), std::nullopt);
  EXPECT_EQ(botCommandSuggestions({}, "/", true), std::nullopt);
}

TEST(BotCommandChips, LeaveOutProjectsStartAndHelpAndNameTheKnownOnes) {
  EXPECT_EQ(botCommandChips({"/projects"}), QStringList{});  // a bar without chips
  EXPECT_EQ(botCommandChips({"/help", "/project", "/start", "/projects", "/x1"}), (QStringList{"/project", "/x1"}));
  const struct {
    const char* command;
    const char* key;
  } labels[] = {{"/voice", "botCmdVoice"}, {"/transcript", "botCmdTranscript"}, {"/project", "botCmdProject"},
                {"/projects", "botCmdProject"}, {"/help", "botCmdHelp"}, {"/voices", ""}, {"/start", ""}};
  for (const auto& l : labels) EXPECT_EQ(botCommandLabelKey(l.command), QString(l.key)) << l.command;
}

}  // namespace
}  // namespace orlind::app
