#include <gtest/gtest.h>

#include "features/chat_list/chat_tabs.h"

namespace orlind::app {
namespace {

ChatSummary chat(const char* id, bool group = false, bool bot = false, int unread = 0,
                 bool muted = false, bool archived = false) {
  ChatSummary c;
  c.id = id;
  c.group = group;
  c.bot = bot;
  c.unread = unread;
  c.muted = muted;
  c.archived = archived;
  return c;
}

QStringList ids(const std::vector<ChatTab>& tabs) {
  QStringList out;
  for (const ChatTab& t : tabs) out << t.id;
  return out;
}

TEST(ChatTabs, BotsTabOnlyWithAnUnarchivedBotChatAndFoldersAfterTheBuiltIns) {
  const std::vector<ChatFolder> folders{{"w", "Work", {}}, {"a", "Family", {}}};
  EXPECT_EQ(ids(chatTabs({chat("p")}, folders)),
            QStringList({"all", "unread", "personal", "groups", "f:w", "f:a"}));
  EXPECT_EQ(ids(chatTabs({chat("b", false, true, 0, false, true)}, {})),
            QStringList({"all", "unread", "personal", "groups"}));
  const auto withBot = chatTabs({chat("b", false, true)}, folders);
  EXPECT_EQ(ids(withBot), QStringList({"all", "unread", "personal", "groups", "bots", "f:w", "f:a"}));
  EXPECT_EQ(withBot[5].label, "Work");
  EXPECT_EQ(withBot[0].labelKey, "folderAll");
  EXPECT_EQ(currentChatTab("f:w", withBot), "f:w");
  EXPECT_EQ(currentChatTab("f:gone", withBot), "all");
  EXPECT_EQ(currentChatTab("bots", chatTabs({chat("p")}, {})), "all");
}

TEST(ChatTabs, MembershipAndUnreadBadges) {
  const std::vector<ChatFolder> folders{{"w", "Work", {"p", "old"}}};
  const ChatSummary person = chat("p", false, false, 2);
  const ChatSummary group = chat("g:1", true, false, 1, true);  // muted, unread
  const ChatSummary bot = chat("b", false, true);
  const ChatSummary archived = chat("old", false, false, 3, false, true);
  const struct {
    const char* tab;
    bool person, group, bot, archived;
  } cases[] = {
      {"all", true, true, true, false},
      {"unread", true, true, false, false},
      {"personal", true, false, false, false},
      {"groups", false, true, false, false},
      {"bots", false, false, true, false},
      {"f:w", true, false, false, false},
      {"f:gone", false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chatInTab(c.tab, person, folders), c.person) << c.tab;
    EXPECT_EQ(chatInTab(c.tab, group, folders), c.group) << c.tab;
    EXPECT_EQ(chatInTab(c.tab, bot, folders), c.bot) << c.tab;
    EXPECT_EQ(chatInTab(c.tab, archived, folders), c.archived) << c.tab;
  }
  const std::vector<ChatSummary> all{person, group, bot, archived};
  EXPECT_EQ(unreadChatsInTab("all", all, folders), 1);     // the muted group is not counted
  EXPECT_EQ(unreadChatsInTab("groups", all, folders), 0);
  EXPECT_EQ(unreadChatsInTab("f:w", all, folders), 1);
}

}  // namespace
}  // namespace orlind::app
