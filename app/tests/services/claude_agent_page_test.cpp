// The local coding-agent page over the simulated manager: the setup with its steps and
// the person's turn, the folders with their busy and running states, the error box, the
// idle menu's entries, the removal behind its confirmation; each state light and dark.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "data/messaging/messaging_providers.h"
#include "bots/claude_agent_page.h"
#include "services/screen_fixture.h"

namespace orlind::app {
namespace {

using namespace std::chrono_literals;
using orlind::testing::QmlHarness;

class ClaudeAgentPageTest : public ScreenFixture {
 protected:
  void open(bool dark = false) {
    openScreen("ClaudeAgentPage", dark, 1400, [](ProviderScope& scope) {
      scope.overrideWith<FakeClaudeAgentManager>(claudeAgentManagerProvider, [](ProviderScope&) {
        return std::make_unique<FakeClaudeAgentManager>(
            FakeClaudeAgentManager::Timings{.step = 5ms, .userStepLimit = 20s});
      });
    });
    manager = &scope.read(claudeAgentManagerProvider);
  }
  bool enabled(const QString& name) {
    QQuickItem* i = harness->find(name);
    return i && i->isEnabled();
  }
  void click(const QString& name) {
    QQuickItem* i = harness->find(name);
    ASSERT_NE(i, nullptr) << name.toStdString();
    harness->click(i);
  }
  // Sets the manager up with two folders, one running.
  void makeReady() {
    bool finished = false;
    manager->install([this](const InstallStep& s) {
      if (s.state == InstallStepState::needsUser) manager->completeUserStep();
    }, [&] { finished = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return finished; }, 10s));
    bool a = false, b = false;
    manager->startIn("D:\\Projects\\site", [&](auto) { a = true; });
    manager->createBot("D:\\Projects\\INVEST", std::nullopt, false, [&](auto) { b = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return a && b; }, 10s));
  }

  FakeClaudeAgentManager* manager = nullptr;
};

TEST_F(ClaudeAgentPageTest, TheSetupShowsItsStepsAndThePersonsTurn) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    open(dark);
    const QString look = dark ? "dark" : "light";
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-install"); }));
    EXPECT_FALSE(shown("claude-state-ready"));
    EXPECT_FALSE(shown("claude-uninstall"));
    // The intro's glyph stands in its own room at the start of the title's row.
    QQuickItem* glyph = harness->find("claude-intro-glyph");
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->width(), 32);
    EXPECT_EQ(glyph->height(), 32);
    EXPECT_TRUE(harness->saveCheckedPng("claude-page-not-installed-" + look, {"claude-install", "claude-intro"}));

    click("claude-install");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("step-claude-needsUser"); }, 10s));
    EXPECT_FALSE(enabled("claude-install")) << "one setup at a time";
    EXPECT_TRUE(shown("step-python-skipped"));
    EXPECT_TRUE(harness->saveCheckedPng("claude-page-installing-" + look, {"step-claude-needsUser"}));

    manager->completeUserStep();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-state-ready"); }, 10s));
    EXPECT_FALSE(shown("step-node-done")) << "a clean setup clears its steps";
    EXPECT_TRUE(shown("claude-no-folders"));
    closeScreen();
  }
}

TEST_F(ClaudeAgentPageTest, FoldersShowTheirStateAndABusyOneDisablesOnlyItself) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    open(dark);
    const QString look = dark ? "dark" : "light";
    makeReady();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-session-bot-site-bot-running"); }));
    EXPECT_TRUE(shown("claude-session-bot-invest-bot-stopped"));
    EXPECT_TRUE(shown("claude-autostart-card"));
    EXPECT_TRUE(harness->saveCheckedPng("claude-page-ready-" + look,
                                        {"claude-new-bot", "claude-start-in", "claude-copy-command",
                                         "claude-session-bot-site-bot", "claude-session-bot-invest-bot",
                                         "claude-autostart-card", "claude-uninstall"}));

    // The start is held under way, so the rows are read while it runs however slow the
    // machine.
    manager->holdStarts();
    click("claude-start-bot-invest-bot");
    EXPECT_TRUE(QmlHarness::waitFor([&] { return !enabled("claude-forget-bot-invest-bot"); }))
        << "the folder being started is busy";
    EXPECT_TRUE(enabled("claude-forget-bot-site-bot")) << "the other folder stays usable";
    manager->releaseStarts();
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-session-bot-invest-bot-running"); }));
    EXPECT_TRUE(enabled("claude-forget-bot-invest-bot")) << "and usable again once it runs";
    closeScreen();
  }
}

TEST_F(ClaudeAgentPageTest, AnErrorIsShownAndTheRemovalAsksFirst) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    open(dark);
    const QString look = dark ? "dark" : "light";
    makeReady();
    // Another device removed the integration while the page was open.
    bool gone = false;
    manager->uninstall([&](auto) { gone = true; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return gone && shown("claude-install"); }));
    auto* model = harness->root()->findChild<ClaudeAgentPageModel*>();
    ASSERT_NE(model, nullptr);
    model->startIn("D:\\Projects\\site");
    ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-error"); }));
    EXPECT_EQ(model->error(), QString::fromLatin1(kAgentNotReady));
    EXPECT_TRUE(harness->saveCheckedPng("claude-page-error-" + look, {"claude-error"}));
    closeScreen();
  }

  open();
  makeReady();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-uninstall"); }));
  click("claude-uninstall");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-uninstall-confirm"); }));
  EXPECT_EQ(manager->uninstalls(), 0) << "nothing happens before the confirmation";
  click("claude-uninstall-confirm");
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-install"); }));
  EXPECT_EQ(manager->uninstalls(), 1);
}

TEST_F(ClaudeAgentPageTest, TheReadyPageCopiesTheCommandStartsInAPickedFolderAndOpensTheNewBotSheet) {
  open();
  makeReady();
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-copy-command"); }));
  QGuiApplication::clipboard()->clear();
  click("claude-copy-command");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("claude-orlind"));

  auto* model = harness->root()->findChild<ClaudeAgentPageModel*>();
  ASSERT_NE(model, nullptr);
  model->startInPicked(QUrl());  // the picker was cancelled
  model->startInPicked(QUrl::fromLocalFile("/home/me/work/atlas"));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return shown("claude-session-bot-atlas-bot-running"); }));
  EXPECT_EQ(manager->started().count("/home/me/work/atlas"), 1);

  click("claude-new-bot");
  EXPECT_TRUE(QmlHarness::waitFor([&] { return shown("new-bot-sheet"); }));
}

// The page's manager lives as long as the messaging repository: another account's
// repository brings a manager in its first state, and the open page follows it. The app's
// own manager runs nothing on this computer, and the page says so throughout.
TEST_F(ClaudeAgentPageTest, AnotherRepositoryStartsTheManagerAfresh) {
  openScreen("ClaudeAgentPage", false, 1400);
  FakeClaudeAgentManager* first = &scope.read(claudeAgentManagerProvider);
  EXPECT_FALSE(first->runsHere());
  bool done = false;
  first->install([first](const InstallStep& s) {
    if (s.state == InstallStepState::needsUser) first->completeUserStep();
  }, [&] { done = true; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return done; }, 20s));
  EXPECT_TRUE(shown("claude-unavailable"));
  EXPECT_FALSE(shown("claude-state-ready")) << "a stand-in's setup readies nothing here";
  // The new manager may take the old one's address: the old one's going is what tells.
  QPointer<FakeClaudeAgentManager> old = first;
  scope.read(messagingRepositoryProvider).rebuild();
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return !old && scope.exists(claudeAgentManagerProvider); }, 10s));
  EXPECT_EQ(scope.read(claudeAgentManagerProvider).status().state, ClaudeAgentState::notInstalled);
  EXPECT_TRUE(shown("claude-unavailable"));
}

TEST_F(ClaudeAgentPageTest, TheIdleMenuKeepsAStoredValueOutsideItsChoices) {
  FakeClaudeAgentManager manager({.step = 1ms, .userStepLimit = 1s});
  manager.setAutostart(std::nullopt, 90);
  ClaudeAgentPageModel model(manager, nullptr);
  EXPECT_EQ(model.idleChoices(), (QVariantList{30, 60, 120, 240, 480, 0, 90}));
  model.setIdleMinutes(180);
  EXPECT_EQ(model.idleMinutes(), 180);
  EXPECT_EQ(model.chatRoute("bot-my app-bot", "MY APP-bot"),
            QStringLiteral("/chats/bot-my%20app-bot?name=MY%20APP-bot"));
}

}  // namespace
}  // namespace orlind::app
