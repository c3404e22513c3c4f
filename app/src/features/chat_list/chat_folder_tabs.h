#pragma once

#include <QAbstractListModel>
#include <QStringList>
#include <memory>
#include <vector>

#include "features/chat_list/chat_folders.h"
#include "features/chat_list/chat_tabs.h"

namespace orlind::app {

// "99+" from 100 on; no text under 1.
QString tabBadgeText(int count);
// The entries of a tab's menu: edit and delete only for a folder's tab.
QStringList folderTabMenuEntries(const QString& tabId);

// The tabs of the chat list strip, each with its unread badge, and which one
// is selected. The selection lives as long as the strip's holder; a selection
// that is no longer among the tabs (a deleted folder) shows as "all".
class ChatFolderTabsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(QString current READ current NOTIFY currentChanged)
 public:
  enum Role { TabIdRole = Qt::UserRole + 1, LabelKeyRole, LabelRole, SelectedRole, UnreadRole, BadgeRole, FolderRole };

  explicit ChatFolderTabsModel(std::shared_ptr<ChatFolders> folders, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Takes what the tabs and their badges show of the chats; the strip changes only where that
  // changed (a badge's count, a tab that came or went).
  void setChats(const std::vector<ChatSummary>& chats);
  QString current() const;
  Q_INVOKABLE void select(const QString& tabId);
  Q_INVOKABLE QStringList menuEntries(const QString& tabId) const { return folderTabMenuEntries(tabId); }
  // Removes a folder once the person has confirmed it; its tab leaves the strip.
  Q_INVOKABLE void deleteFolder(const QString& tabId);
  // Tells the strip the folders changed elsewhere (the folder editor).
  void foldersChanged() { rebuild(); }
  const std::vector<ChatTab>& tabs() const { return _tabs; }
  std::vector<ChatFolder> folders() const { return _folders ? _folders->folders() : std::vector<ChatFolder>{}; }

 signals:
  void currentChanged();

 private:
  void rebuild();

  std::shared_ptr<ChatFolders> _folders;
  // Of the chats, only what the strip shows: the chats a badge counts (unread, not muted)
  // and whether the bots' tab stands.
  std::vector<ChatSummary> _counted;
  bool _bots = false;
  std::vector<ChatTab> _tabs;
  std::vector<int> _unread;
  QString _selected = "all";
};

}  // namespace orlind::app
