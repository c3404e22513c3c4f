/*
 * Works out which tabs exist, which chats fall under a tab and what its badge shows. The functions
 * keep no state and share the tab ids: fixed words for the built-in tabs, the folder's tabId for
 * the others.
 */
#include "features/chat_list/chat_tabs.h"

#include <algorithm>

namespace orlind::app {

std::vector<ChatTab> chatTabs(const std::vector<ChatSummary>& chats,
                              const std::vector<ChatFolder>& folders) {
  return chatTabs(std::any_of(chats.begin(), chats.end(),
                              [](const ChatSummary& c) { return c.bot && !c.archived; }),
                  folders);
}

std::vector<ChatTab> chatTabs(bool bots, const std::vector<ChatFolder>& folders) {
  std::vector<ChatTab> tabs{{"all", "folderAll", {}},
                            {"unread", "folderUnread", {}},
                            {"personal", "folderPersonal", {}},
                            {"groups", "folderGroups", {}}};
  if (bots) tabs.push_back({"bots", "folderBots", {}});
  for (const ChatFolder& f : folders) tabs.push_back({f.tabId(), {}, f.name});
  return tabs;
}

// Covers a tab that has gone, such as a deleted folder or "bots" after the last bot chat was
// archived.
QString currentChatTab(const QString& selected, const std::vector<ChatTab>& tabs) {
  const bool known = std::any_of(tabs.begin(), tabs.end(),
                                 [&](const ChatTab& t) { return t.id == selected; });
  return known ? selected : QString("all");
}

// Tabs overlap: a group chat with unread messages is under "all", "unread" and "groups". The
// archived test comes first so that it also holds for folders.
bool chatInTab(const QString& tabId, const ChatSummary& chat,
               const std::vector<ChatFolder>& folders) {
  if (chat.archived) return false;
  if (tabId == "all") return true;
  if (tabId == "unread") return chat.unread >= 1;
  if (tabId == "personal") return !chat.group && !chat.bot;
  if (tabId == "groups") return chat.group;
  if (tabId == "bots") return chat.bot;
  // An id that matches no folder gives false. The "f:" prefix keeps a folder whose id is "all"
  // apart from the built-in tab.
  return std::any_of(folders.begin(), folders.end(), [&](const ChatFolder& f) {
    return f.tabId() == tabId && f.chatIds.contains(chat.id);
  });
}

// Counts chats, not messages: one chat with 5 unread adds 1. A muted chat adds nothing here,
// though chatInTab still lists it under "unread".
int unreadChatsInTab(const QString& tabId, const std::vector<ChatSummary>& chats,
                     const std::vector<ChatFolder>& folders) {
  return int(std::count_if(chats.begin(), chats.end(), [&](const ChatSummary& c) {
    return c.unread >= 1 && !c.muted && chatInTab(tabId, c, folders);
  }));
}

}  // namespace orlind::app
