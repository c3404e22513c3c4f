#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "shell/shared_preferences.h"
#include "features/chat_list/chat_folder_tabs.h"
#include "harness/test_profile.h"

namespace orlind::app {
namespace {

ChatSummary chat(const char* id, int unread, bool muted = false) {
  ChatSummary c;
  c.id = id;
  c.unread = unread;
  c.muted = muted;
  return c;
}

QString role(const ChatFolderTabsModel& m, int row, int r) { return m.data(m.index(row), r).toString(); }

TEST(FolderTabs, BadgeTextsAndMenuEntries) {
  const struct {
    int count;
    const char* text;
  } badges[] = {{0, ""}, {-3, ""}, {1, "1"}, {99, "99"}, {100, "99+"}, {5000, "99+"}};
  for (const auto& b : badges) EXPECT_EQ(tabBadgeText(b.count), b.text) << b.count;
  EXPECT_EQ(folderTabMenuEntries("all"), QStringList({"new", "all"}));
  EXPECT_EQ(folderTabMenuEntries("unread"), QStringList({"new", "all"}));
  EXPECT_EQ(folderTabMenuEntries("f:w"), QStringList({"edit", "delete", "new", "all"}));
}

TEST(FolderTabs, SelectionBadgesAndDeletingTheSelectedFolder) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::signedInProfile(dir);
  auto folders = std::make_shared<ChatFolders>(prefs);
  const ChatFolder work = folders->add("Work", {"a", "m"}, 1000);
  ChatFolderTabsModel tabs(folders);
  tabs.setChats({chat("a", 2), chat("m", 7, true), chat("b", 0)});

  ASSERT_EQ(tabs.rowCount(), 5);  // all, unread, personal, groups, the folder
  EXPECT_EQ(role(tabs, 4, ChatFolderTabsModel::TabIdRole), work.tabId());
  EXPECT_EQ(role(tabs, 4, ChatFolderTabsModel::LabelRole), "Work");
  // The muted chat adds nothing to any badge.
  EXPECT_EQ(role(tabs, 0, ChatFolderTabsModel::BadgeRole), "1");
  EXPECT_EQ(role(tabs, 4, ChatFolderTabsModel::BadgeRole), "1");
  EXPECT_EQ(tabs.current(), "all");

  QSignalSpy changed(&tabs, &ChatFolderTabsModel::currentChanged);
  tabs.select(work.tabId());
  EXPECT_EQ(tabs.current(), work.tabId());
  EXPECT_TRUE(tabs.data(tabs.index(4), ChatFolderTabsModel::SelectedRole).toBool());
  EXPECT_FALSE(tabs.data(tabs.index(0), ChatFolderTabsModel::SelectedRole).toBool());

  tabs.deleteFolder("unread");  // a built-in tab is no folder
  EXPECT_EQ(tabs.rowCount(), 5);
  tabs.deleteFolder(work.tabId());
  EXPECT_EQ(tabs.rowCount(), 4);
  EXPECT_EQ(tabs.current(), "all");
  EXPECT_TRUE(tabs.data(tabs.index(0), ChatFolderTabsModel::SelectedRole).toBool());
  EXPECT_EQ(changed.count(), 2);
  EXPECT_TRUE(ChatFolders(prefs).folders().empty());  // gone from the stored form too

  tabs.select("f:no-such-folder");
  EXPECT_EQ(tabs.current(), "all");
  EXPECT_EQ(changed.count(), 2);
  SharedPreferences::resetForTests();
}

// The strip follows every change of the chat list, so it tells its views only what changed:
// nothing for a list whose badges read the same, the badges that changed, and a new strip only
// when a tab came or went.
TEST(FolderTabs, ListChangesTellOnlyTheBadgesAndTabsThatChanged) {
  QTemporaryDir dir;
  auto prefs = orlind::testing::signedInProfile(dir);
  auto folders = std::make_shared<ChatFolders>(prefs);
  const ChatFolder work = folders->add("Work", {"a"}, 1000);
  ChatFolderTabsModel tabs(folders);
  tabs.setChats({chat("a", 2), chat("b", 1)});
  QSignalSpy resets(&tabs, &QAbstractItemModel::modelReset);
  QSignalSpy changed(&tabs, &QAbstractItemModel::dataChanged);

  tabs.setChats({chat("a", 5), chat("b", 1), chat("c", 0)});  // same badges
  EXPECT_TRUE(changed.isEmpty());
  tabs.setChats({chat("a", 0), chat("b", 1)});  // "a" read: all, unread, personal and the folder
  EXPECT_EQ(resets.size(), 0);
  QList<int> rows;
  for (const auto& c : changed) rows << c[0].toModelIndex().row();
  EXPECT_EQ(rows, QList<int>({0, 1, 2, 4}));
  EXPECT_EQ(role(tabs, 4, ChatFolderTabsModel::BadgeRole), "");
  EXPECT_EQ(role(tabs, 0, ChatFolderTabsModel::BadgeRole), "1");

  ChatSummary bot = chat("bot", 3);
  bot.bot = true;
  tabs.setChats({chat("a", 0), chat("b", 1), bot});  // the bots' tab comes
  EXPECT_EQ(resets.size(), 1);
  ASSERT_EQ(tabs.rowCount(), 6);
  EXPECT_EQ(role(tabs, 4, ChatFolderTabsModel::TabIdRole), "bots");
  EXPECT_EQ(role(tabs, 4, ChatFolderTabsModel::BadgeRole), "1");
  EXPECT_EQ(role(tabs, 0, ChatFolderTabsModel::BadgeRole), "2");
  bot.archived = true;
  tabs.setChats({chat("a", 0), chat("b", 1), bot});  // and goes with its chat archived
  EXPECT_EQ(resets.size(), 2);
  EXPECT_EQ(tabs.rowCount(), 5);
  EXPECT_EQ(role(tabs, 0, ChatFolderTabsModel::BadgeRole), "1");

  // A chat put in the folder elsewhere shows in its badge.
  changed.clear();
  ChatFolder more = work;
  more.chatIds << "b";
  folders->update(more);
  EXPECT_EQ(resets.size(), 2);
  EXPECT_EQ(role(tabs, 4, ChatFolderTabsModel::BadgeRole), "1");
  SharedPreferences::resetForTests();
}

}  // namespace
}  // namespace orlind::app
