// The chat list's own rows around the chats: the card asking a nameless person for a name,
// the view of a tab with no chat, and the search field's clear button, in two languages.
#include <gtest/gtest.h>

#include <QTest>

#include "demo_root_view.h"
#include "features/chat_list/chat_folders.h"
#include "features/chat_list/chat_list_wiring.h"

namespace orlind::app {
namespace {

using orlind::testing::QmlHarness;

struct Language {
  const char* code;
  const char* nudge;
  const char* noUnread;
  const char* emptyFolder;
  const char* editFolder;
};
const Language kLanguages[] = {
    {"en", "Add your name and photo so friends recognise you", "No unread chats",
     "No chats in this folder", "Edit folder"},
    {"de", "Füge deinen Namen und ein Foto hinzu, damit Freunde dich erkennen",
     "Keine ungelesenen Chats", "Keine Chats in diesem Ordner", "Ordner bearbeiten"},
};

// Two demo chats, read, in the root view in the language of the case.
class ChatListPage : public testing::DemoRootView, public ::testing::WithParamInterface<Language> {
 protected:
  void SetUp() override {
    DemoRootView::SetUp();
    _scope.read(settingsProvider).setLanguage(QString::fromLatin1(GetParam().code));
    repo().receive("p1", "one");
    repo().receive("p2", "two");
    repo().markRead("p1");
    repo().markRead("p2");
    testing::drain();
  }
  void open() {
    ASSERT_NO_FATAL_FAILURE(load("/chats"));
    ASSERT_TRUE(QmlHarness::waitFor([&] { return _scope.read(chatListProvider).hasValue(); }));
    ASSERT_TRUE(showing("chat-p1"));
  }
  // Away to the settings and back: the list reads the own profile again.
  void backToList() {
    _scope.read(routerProvider).go("/settings");
    testing::drain();
    _scope.read(routerProvider).go("/chats");
    ASSERT_TRUE(showing("chat-p1"));
  }
  ChatTabState& tabs() { return _scope.read(chatTabStateProvider); }
  std::optional<QString> ownName() {
    std::optional<QString> name;
    repo().myProfile([&](MessagingResult<std::optional<Profile>> p) {
      if (p && *p) name = (*p)->name;
    });
    testing::drain();
    return name;
  }
  void setOwnName(std::optional<QString> name) {
    repo().setMyProfile(Profile{std::move(name), std::nullopt});
    _clock->advance(FakeMessagingRepository::kStepMs);
    testing::drain();
  }
  bool gone(const QString& name) {
    return QmlHarness::waitFor([&] { return shown(name) == nullptr; });
  }
  void type(const QString& name, const QString& text) {
    clickWhenStill(name);
    _harness->typeText(text);
  }
  static QString utf8(const char* s) { return QString::fromUtf8(s); }
};

// Who is asked for a name: a person with no profile or a name of blanks; a named person never.
TEST_P(ChatListPage, TheNudgeAsksANamelessPersonForANameUntilClosed) {
  const struct {
    std::optional<std::optional<QString>> profile;  // none: no profile at all
    bool asked;
  } cases[] = {{std::nullopt, true},
               {std::optional<QString>(), true},
               {QString(" \t "), true},
               {QString("Ana"), false}};
  ASSERT_NO_FATAL_FAILURE(open());
  for (const auto& c : cases) {
    if (c.profile) setOwnName(*c.profile);
    ASSERT_NO_FATAL_FAILURE(backToList());
    if (c.asked) {
      EXPECT_TRUE(showing("profile-nudge"));
      EXPECT_EQ(textOf("profile-nudge-text"), utf8(GetParam().nudge));
    } else {
      EXPECT_TRUE(gone("profile-nudge"));
    }
  }

  // Nameless again: the card leads to the profile's editor; a name saved there puts it away.
  setOwnName(QString());
  ASSERT_NO_FATAL_FAILURE(backToList());
  ASSERT_TRUE(showing("profile-nudge"));
  EXPECT_TRUE(_harness->saveCheckedPng(QStringLiteral("chat_list_nudge_%1").arg(GetParam().code),
                                       {"profile-nudge", "profile-nudge-close", "chat-p1"}));
  clickWhenStill("profile-nudge-text");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    return _scope.read(routerProvider).location() == QLatin1String("/settings/profile");
  }));
  ASSERT_NO_FATAL_FAILURE(type("profile-name", "Ana"));
  clickWhenStill("profile-save");
  ASSERT_TRUE(QmlHarness::waitFor([&] {
    _clock->advance(FakeMessagingRepository::kStepMs);
    return ownName() == QString("Ana");
  }));
  _scope.read(routerProvider).go("/chats");
  EXPECT_TRUE(gone("profile-nudge"));

  // Closed once, it stays away, whatever the profile, on this list and the next.
  setOwnName(std::nullopt);
  ASSERT_NO_FATAL_FAILURE(backToList());
  ASSERT_TRUE(showing("profile-nudge"));
  clickWhenStill("profile-nudge-close");
  EXPECT_TRUE(gone("profile-nudge"));
  EXPECT_EQ(_prefs->getBool("profile_nudge_dismissed"), true);
  EXPECT_EQ(_scope.read(routerProvider).location(), QLatin1String("/chats"));
  ASSERT_NO_FATAL_FAILURE(backToList());
  EXPECT_TRUE(gone("profile-nudge"));
}

// A tab with no chat in it says so; a folder's offers its editor, a built-in tab's nothing.
TEST_P(ChatListPage, AnEmptyTabSaysSoAndAFolderOffersItsEditor) {
  const Language& l = GetParam();
  repo().setChatFlags("p2", true, std::nullopt, std::nullopt);  // archived: in no tab
  const ChatFolder work = _scope.read(chatTabStateProvider).folders()->add("Work", {"p2"}, 1000);
  ASSERT_NO_FATAL_FAILURE(open());
  EXPECT_TRUE(gone("folder-empty"));  // "all" has its chat
  EXPECT_TRUE(showing("chat-saved"));

  clickWhenStill("chat-tab-unread");
  ASSERT_TRUE(showing("folder-empty"));
  EXPECT_EQ(textOf("folder-empty-text"), utf8(l.noUnread));
  EXPECT_TRUE(gone("folder-empty-edit"));
  EXPECT_TRUE(gone("chat-saved"));  // the rows above the chats belong to "all"

  clickWhenStill("chat-tab-" + work.tabId());
  ASSERT_TRUE(showing("folder-empty"));
  EXPECT_EQ(textOf("folder-empty-text"), utf8(l.emptyFolder));
  EXPECT_EQ(textOf("folder-empty-edit"), utf8(l.editFolder));
  EXPECT_TRUE(_harness->saveCheckedPng(QStringLiteral("chat_list_folder_empty_%1").arg(l.code),
                                       {"folder-empty-text", "folder-empty-edit"}));
  // Its editor is the folder's; a chat added there fills the tab.
  clickWhenStill("folder-empty-edit");
  ASSERT_TRUE(showing("folder-name"));
  EXPECT_EQ(textOf("folder-name"), "Work");
  clickWhenStill("folder-chat-p1");
  clickWhenStill("folder-save");
  EXPECT_TRUE(gone("folder-name"));
  EXPECT_TRUE(gone("folder-empty"));
  EXPECT_TRUE(showing("chat-p1"));

  clickWhenStill("chat-tab-all");
  EXPECT_TRUE(gone("folder-empty"));
  EXPECT_TRUE(showing("chat-p1"));
}

// While a query is typed, even of blanks, the tabs and the card step aside and the field
// offers to clear it; cleared, everything is back.
TEST_P(ChatListPage, AQueryHidesTheTabsAndTheNudgeAndTheClearButtonEndsIt) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(showing("chat-folder-tabs"));
  ASSERT_TRUE(showing("profile-nudge"));
  EXPECT_TRUE(gone("chat-search-clear"));
  const struct {
    const char* typed;
    bool results;  // the search's results stand in place of the list
  } cases[] = {{"  ", false}, {"tw", true}};
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(type("chat-search", c.typed));
    EXPECT_TRUE(gone("chat-folder-tabs")) << c.typed;
    EXPECT_TRUE(gone("profile-nudge")) << c.typed;
    EXPECT_TRUE(showing("chat-search-clear")) << c.typed;
    if (c.results)
      EXPECT_TRUE(gone("chat-list")) << c.typed;
    else
      EXPECT_TRUE(showing("chat-p1")) << c.typed;
    clickWhenStill("chat-search-clear");
    EXPECT_EQ(textOf("chat-search"), "");
    EXPECT_TRUE(showing("chat-folder-tabs")) << c.typed;
    EXPECT_TRUE(showing("profile-nudge")) << c.typed;
    EXPECT_TRUE(showing("chat-p1")) << c.typed;
    EXPECT_TRUE(gone("chat-search-clear")) << c.typed;
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, ChatListPage, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
}  // namespace orlind::app
