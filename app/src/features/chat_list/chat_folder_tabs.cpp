/*
 * Turns the folders and a reduced copy of the chats into the rows of the tab strip. A change in
 * either ends in rebuild(), which works out tabs and unread counts afresh and then picks between a
 * full reset and single badge updates. The stored selection stays as it was when its tab goes;
 * current() resolves it against the present tabs, and select() and deleteFolder() compare that
 * result before and after to decide on currentChanged.
 */
#include "features/chat_list/chat_folder_tabs.h"

namespace orlind::app {

QString tabBadgeText(int count) {
  if (count < 1) return QString();
  return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QStringList folderTabMenuEntries(const QString& tabId) {
  if (tabId.startsWith("f:")) return {"edit", "delete", "new", "all"};
  return {"new", "all"};
}

ChatFolderTabsModel::ChatFolderTabsModel(std::shared_ptr<ChatFolders> folders, QObject* parent)
    : QAbstractListModel(parent), _folders(std::move(folders)) {
  if (_folders) connect(_folders.get(), &ChatFolders::changed, this, &ChatFolderTabsModel::rebuild);
  rebuild();
}

int ChatFolderTabsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_tabs.size());
}

QVariant ChatFolderTabsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ChatTab& t = _tabs[size_t(index.row())];
  // _unread runs parallel to _tabs, so one row number serves both; rebuild() replaces the two
  // inside the same reset.
  const int unread = _unread[size_t(index.row())];
  switch (role) {
    case TabIdRole: return t.id;
    case LabelKeyRole: return t.labelKey;
    case LabelRole: return t.label;
    case SelectedRole: return t.id == current();
    case UnreadRole: return unread;
    case BadgeRole: return tabBadgeText(unread);
    case FolderRole: return t.id.startsWith("f:");
    default: return {};
  }
}

QHash<int, QByteArray> ChatFolderTabsModel::roleNames() const {
  return {{TabIdRole, "tabId"},     {LabelKeyRole, "labelKey"}, {LabelRole, "label"},
          {SelectedRole, "selected"}, {UnreadRole, "unread"},   {BadgeRole, "badge"},
          {FolderRole, "folder"}};
}

void ChatFolderTabsModel::setChats(const std::vector<ChatSummary>& chats) {
  std::vector<ChatSummary> counted;
  bool bots = false;
  for (const ChatSummary& c : chats) {
    // Read and muted bot chats count here too: a muted bot chat with 3 unread sets the flag but
    // adds to no badge.
    if (c.bot && !c.archived) bots = true;
    if (c.unread >= 1 && !c.muted && !c.archived) counted.push_back(c);
  }
  _counted = std::move(counted);
  _bots = bots;
  rebuild();
}

QString ChatFolderTabsModel::current() const { return currentChatTab(_selected, _tabs); }

void ChatFolderTabsModel::select(const QString& tabId) {
  if (tabId == _selected) return;
  const QString before = current();
  _selected = tabId;
  if (current() != before) {
    // SelectedRole is computed from current(), so the old and the new row both change; the whole
    // range is told instead of looking the two up.
    if (!_tabs.empty()) emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    emit currentChanged();
  }
}

void ChatFolderTabsModel::deleteFolder(const QString& tabId) {
  if (!_folders || !tabId.startsWith("f:")) return;
  // Taken before the removal, because the folder's tab has to be among _tabs still for current()
  // to name it. For "f:k3" the folder removed is "k3".
  const QString before = current();
  _folders->remove(tabId.mid(2));
  rebuild();
  if (current() != before) emit currentChanged();
}

void ChatFolderTabsModel::rebuild() {
  static const std::vector<ChatFolder> none;
  const std::vector<ChatFolder>& folders = _folders ? _folders->folders() : none;
  std::vector<ChatTab> tabs = chatTabs(_bots, folders);
  std::vector<int> unread;
  unread.reserve(tabs.size());
  for (const ChatTab& t : tabs) unread.push_back(unreadChatsInTab(t.id, _counted, folders));
  // A reset makes views drop their rows, so it is kept for a changed set of tabs. Past this block
  // the tabs are equal, so both count lists have the same length and can be compared by index.
  if (tabs != _tabs) {
    beginResetModel();
    _tabs = std::move(tabs);
    _unread = std::move(unread);
    endResetModel();
    return;
  }
  // The same tabs: only the badges that changed are told.
  for (size_t i = 0; i < _unread.size(); ++i) {
    if (_unread[i] == unread[i]) continue;
    _unread[i] = unread[i];
    const QModelIndex at = index(static_cast<int>(i));
    emit dataChanged(at, at, {UnreadRole, BadgeRole});
  }
}

}  // namespace orlind::app
