#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

// A folder of the person's own: its chats form a tab "f:" + id.
struct ChatFolder {
  QString id;
  QString name;
  QStringList chatIds;  // in the order added, no repeats
  QString tabId() const { return "f:" + id; }
  // The order of the chats does not count.
  bool operator==(const ChatFolder& o) const {
    return id == o.id && name == o.name &&
           QSet<QString>(chatIds.begin(), chatIds.end()) == QSet<QString>(o.chatIds.begin(), o.chatIds.end());
  }
};

// A tab of the chat list. `labelKey` is the catalogue key of a built-in tab;
// a folder tab carries the folder's name in `label` instead.
struct ChatTab {
  QString id;
  QString labelKey;
  QString label;
  bool operator==(const ChatTab&) const = default;
};

// The built-in tabs ("bots" only while an unarchived bot chat exists), then
// one tab per folder in the folders' order.
std::vector<ChatTab> chatTabs(const std::vector<ChatSummary>& chats,
                              const std::vector<ChatFolder>& folders);
// The same, told whether an unarchived bot chat exists.
std::vector<ChatTab> chatTabs(bool botChats, const std::vector<ChatFolder>& folders);
// The selected tab when it still exists, else "all".
QString currentChatTab(const QString& selected, const std::vector<ChatTab>& tabs);
// Whether a chat is shown under a tab; an archived chat is under none.
bool chatInTab(const QString& tabId, const ChatSummary& chat,
               const std::vector<ChatFolder>& folders);
// Unread chats of a tab that are not muted: the tab's badge.
int unreadChatsInTab(const QString& tabId, const std::vector<ChatSummary>& chats,
                     const std::vector<ChatFolder>& folders);

}  // namespace orlind::app
