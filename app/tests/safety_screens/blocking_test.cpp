// The block flow, its error texts, the blocked contacts page and the bar of a
// blocked chat, on the demo repositories.

#include <gtest/gtest.h>

#include <QTest>

#include "features/safety/safety_texts.h"
#include "safety_fixture.h"

namespace orlind::app {
namespace {

using testing::drain;
using testing::kAnnaId;
using SafetyScreens = testing::SafetyScreens;

TEST_F(SafetyScreens, ErrorTextsTellTheKindsApart) {
  const std::pair<std::optional<SafetyError>, QString> table[] = {
      {SafetyError{SafetyErrorKind::network, "offline"},
       "No internet connection. Connect and try again."},
      {SafetyError{SafetyErrorKind::refused, "rate"},
       "Too many reports in a short time. Please try again later."},
      {SafetyError{SafetyErrorKind::failed, "boom"}, "Something went wrong. Please try again."},
      {std::nullopt, "Something went wrong. Please try again."},
  };
  for (const auto& [error, text] : table) EXPECT_EQ(safetyErrorText(en(), error), text);
}

// The flow without a screen: what the prompt answers decides whether the repository is asked.
TEST_F(SafetyScreens, BlockingAsksFirstAndUnblockingChangesAtOnce) {
  struct Case {
    const char* name;
    bool block;
    std::optional<bool> answer;  // none: the dialog was dismissed
    std::optional<SafetyError> fail;
    int calls;
    bool changed;
    bool blockedAfter;
    QString snack;
  };
  const SafetyError rate{SafetyErrorKind::refused, "rate limited"};
  const Case cases[] = {
      {"dismissed", true, std::nullopt, {}, 0, false, false, ""},
      {"cancelled", true, false, {}, 0, false, false, ""},
      {"confirmed", true, true, {}, 1, true, true, "Blocked"},
      {"rate limited", true, true, rate, 1, false, false,
       "Too many reports in a short time. Please try again later."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services().clearSnack();
    if (safety().isBlocked(kAnnaId)) safety().setBlocked(kAnnaId, false, [](auto) {});
    safety().fail = c.fail;
    safety().blockCalls = 0;
    auto watch = isBlockedProvider(_scope, kAnnaId);
    int asked = 0;
    std::optional<bool> changed;
    testing::BlockPromptForTests prompt(en(), [&](auto reply) {
      ++asked;
      reply(c.answer);
    });
    confirmSetBlocked(prompt.get(), services(), kAnnaId, "Anna", c.block,
                      [&](bool r) { changed = r; });
    ASSERT_TRUE(QmlHarness::waitFor([&] { return changed.has_value(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(safety().blockCalls, c.calls);
    EXPECT_EQ(*changed, c.changed);
    EXPECT_EQ(watch->value(), c.blockedAfter);
    EXPECT_EQ(snack(), c.snack);
  }

  // Unblocking never asks.
  safety().fail.reset();
  int asked = 0;
  std::optional<bool> changed;
  testing::BlockPromptForTests prompt(en(), [&](auto reply) { ++asked, reply(true); });
  confirmSetBlocked(prompt.get(), services(), kAnnaId, "Anna", true, {});
  ASSERT_TRUE(QmlHarness::waitFor([&] { return safety().isBlocked(kAnnaId); }));
  confirmSetBlocked(prompt.get(), services(), kAnnaId, "Anna", false, [&](bool r) { changed = r; });
  ASSERT_TRUE(QmlHarness::waitFor([&] { return changed.has_value(); }));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(*changed);
  EXPECT_FALSE(safety().isBlocked(kAnnaId));
  EXPECT_EQ(snack(), "Unblocked");
}

TEST_F(SafetyScreens, AFailureThatIsNoSafetyErrorReachesTheCaller) {
  safety().throwOnBlock = true;
  testing::BlockPromptForTests prompt(en(), [](auto reply) { reply(true); });
  bool answered = false;
  EXPECT_THROW(confirmSetBlocked(prompt.get(), services(), kAnnaId, "Anna", false,
                                 [&](bool) { answered = true; }),
               std::runtime_error);
  drain();
  EXPECT_FALSE(answered);
  EXPECT_EQ(snack(), "");
}

TEST_F(SafetyScreens, TheChatMenuBlocksAfterTheDialogAndTheBarUnblocks) {
  openChat(kAnnaId);
  EXPECT_EQ(shown("chat-blocked-bar"), nullptr);

  // "Cancel" asks nothing of the repository.
  clickWhenStill("chat-menu");
  clickWhenStill("chat-block");
  ASSERT_TRUE(showing("safety-block-dialog"));
  EXPECT_TRUE(_harness->saveCheckedPng("safety_block_dialog",
                                       {"safety-block-cancel", "safety-block-confirm"}));
  press("safety-block-cancel");
  EXPECT_TRUE(gone("safety-block-dialog"));
  EXPECT_EQ(safety().blockCalls, 0);

  clickWhenStill("chat-menu");
  clickWhenStill("chat-block");
  ASSERT_TRUE(showing("safety-block-dialog"));
  press("safety-block-confirm");
  ASSERT_TRUE(showing("chat-blocked-bar"));
  EXPECT_TRUE(safety().isBlocked(kAnnaId));
  EXPECT_EQ(snack(), "Blocked");
  EXPECT_TRUE(_harness->saveCheckedPng("chat_blocked_bar", {"chat-blocked-bar", "chat-unblock"}));

  // The menu now offers unblocking; the bar's button unblocks without asking.
  clickWhenStill("chat-menu");
  EXPECT_TRUE(showing("chat-unblock-menu"));
  EXPECT_EQ(shown("chat-block"), nullptr);
  QTest::keyClick(_harness->window(), Qt::Key_Escape);
  drain();
  QMetaObject::invokeMethod(_harness->find("chat-page"), "forceActiveFocus");
  press("chat-unblock");
  EXPECT_TRUE(gone("chat-blocked-bar"));
  EXPECT_EQ(shown("safety-block-dialog"), nullptr);
  EXPECT_FALSE(safety().isBlocked(kAnnaId));
  EXPECT_EQ(safety().blockCalls, 2);
}

// The click on the bar's Unblock lands where the composer's emoji button comes back: the
// button waits for the pointer to move before it opens its panel on hover.
TEST_F(SafetyScreens, UnblockingUnderThePointerOpensNoEmojiPanel) {
  openChat(kAnnaId);
  QQuickItem* emoji = nullptr;
  ASSERT_TRUE(QmlHarness::waitFor([&] { return (emoji = shown("emoji-button")) != nullptr; }));
  safety().setBlocked(kAnnaId, true, [](auto) {});
  ASSERT_TRUE(showing("chat-unblock"));
  QQuickItem* unblock = stillItem("chat-unblock");
  ASSERT_NE(unblock, nullptr);
  // The bar's button covers the emoji button's place; the click goes there.
  const QPointF at = emoji->mapToScene(QPointF(emoji->width() / 2, emoji->height() / 2));
  ASSERT_TRUE(unblock->contains(unblock->mapFromScene(at)));
  QTest::mouseMove(_harness->window(), at.toPoint());
  QTest::mouseClick(_harness->window(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
  ASSERT_TRUE(gone("chat-blocked-bar"));
  ASSERT_TRUE(QmlHarness::waitFor(
      [&] { return emoji->isEnabled() && emoji->property("hovered").toBool(); }));
  drain();
  EXPECT_FALSE(emoji->property("opening").toBool());
  EXPECT_FALSE(emoji->property("popoverShown").toBool());
  // Once the pointer moves over it, the button opens its panel as ever.
  QTest::mouseMove(_harness->window(), (at + QPointF(2, 1)).toPoint());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return emoji->property("popoverShown").toBool(); }));

  // Away and back in one jump to where the pointer rested: the button opens on that hover.
  QTest::mouseMove(_harness->window(), QPoint(10, 10));
  ASSERT_TRUE(QmlHarness::waitFor([&] { return !emoji->property("popoverShown").toBool(); }));
  QTest::mouseMove(_harness->window(), at.toPoint());
  EXPECT_TRUE(QmlHarness::waitFor([&] { return emoji->property("popoverShown").toBool(); }));
}

TEST_F(SafetyScreens, TheBlockedListShowsEachStateAndUnblocksFromItsRows) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    QString shows;
    QString text;
  };
  const Case cases[] = {
      {"loading", [this] { safety().hold = true; }, "blocked-loading", ""},
      {"failed",
       [this] {
         safety().failList = SafetyError{SafetyErrorKind::network, "x"};
       },
       "blocked-error", "No internet connection. Connect and try again."},
      {"refused", [this] { safety().failList = SafetyError{SafetyErrorKind::refused, "x"}; },
       "blocked-error", "Too many reports in a short time. Please try again later."},
      // The kind decides, whatever words the failure carries.
      {"failed, in a network's words",
       [this] { safety().failList = SafetyError{SafetyErrorKind::failed, "SafetyErrorKind.network"}; },
       "blocked-error", "Something went wrong. Please try again."},
      {"empty", [] {}, "blocked-empty", "You have not blocked anyone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    safety().hold = false;
    safety().failList.reset();
    c.arrange();
    _scope.read(safetyRepositoryProvider).rebuild();
    openChat(kAnnaId);
    services().openBlockedContacts();
    ASSERT_TRUE(showing("blocked-page"));
    ASSERT_TRUE(showing(c.shows));
    if (!c.text.isEmpty()) {
      EXPECT_EQ(textOf(c.shows), c.text);
    }
    EXPECT_EQ(shown("blocked-list"), nullptr);
  }
  EXPECT_TRUE(_harness->saveCheckedPng("blocked_empty", {"blocked-empty"}));

  // Two blocked people in the list's order, by name or else by number; a row's button
  // unblocks at once.
  safety().hold = false;
  safety().names[kAnnaId] = "  Anna ";
  safety().setBlocked(kAnnaId, true, [](auto) {});
  safety().setBlocked("u491512345678", true, [](auto) {});
  ASSERT_TRUE(showing("blocked-" + kAnnaId));
  ASSERT_TRUE(showing("blocked-u491512345678"));
  const auto& list = *services().blockedList.state().value;
  ASSERT_EQ(list.size(), 2);
  // The rows stand in a layout, which places them at its next polish.
  EXPECT_TRUE(QmlHarness::waitFor([&] {
    return shown("blocked-" + list[0].userId)->y() < shown("blocked-" + list[1].userId)->y();
  }));
  EXPECT_EQ(shown("blocked-" + kAnnaId)->property("text").toString(), "Anna");
  EXPECT_EQ(shown("blocked-u491512345678")->property("text").toString(), "Unknown number");
  EXPECT_TRUE(_harness->saveCheckedPng("blocked_list", {"blocked-page", "unblock-" + kAnnaId}));
  press("unblock-" + kAnnaId);
  EXPECT_EQ(shown("safety-block-dialog"), nullptr);
  EXPECT_TRUE(gone("blocked-" + kAnnaId));
  EXPECT_FALSE(safety().isBlocked(kAnnaId));
  EXPECT_EQ(snack(), "Unblocked");
}

}  // namespace
}  // namespace orlind::app
