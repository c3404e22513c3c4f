/*
 * Turns the chat list and the person's folders into the rows of a tab bar, each with its count of
 * unread chats. New chats through setChats and the folders' changed signal both end in rebuild,
 * which makes the tabs and counts afresh. The stored pick is kept apart from the tabs: current()
 * resolves it against the present tabs at each read, so selection is compared by that result
 * before and after a change.
 */
#include "features/chats/chat_folder_tabs.h"

namespace orlind::app {

QString tabBadgeText(int count) {
  // No badge for zero or less; 99 gives "99", 100 gives "99+".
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

void ChatFolderTabsModel::setChats(std::vector<ChatSummary> chats) {
  _chats = std::move(chats);
  rebuild();
}

QString ChatFolderTabsModel::current() const { return currentChatTab(_selected, _tabs); }

void ChatFolderTabsModel::select(const QString& tabId) {
  if (tabId == _selected) return;
  const QString before = current();
  _selected = tabId;
  // A new pick that resolves to the same tab as before is stored but signals nothing.
  if (current() != before) {
    if (!_tabs.empty()) emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
    emit currentChanged();
  }
}

void ChatFolderTabsModel::deleteFolder(const QString& tabId) {
  if (!_folders || !tabId.startsWith("f:")) return;
  // Read before the removal, since the rebuild replaces the tabs that current() resolves against.
  const QString before = current();
  // The store takes the bare id: "f:ab" becomes "ab".
  _folders->remove(tabId.mid(2));
  rebuild();
  if (current() != before) emit currentChanged();
}

void ChatFolderTabsModel::rebuild() {
  static const std::vector<ChatFolder> none;
  const std::vector<ChatFolder>& folders = _folders ? _folders->folders() : none;
  beginResetModel();
  _tabs = chatTabs(_chats, folders);
  // One count per tab in the same order: data() reads both vectors with the same row, so they must
  // change together inside the reset.
  _unread.clear();
  for (const ChatTab& t : _tabs) _unread.push_back(unreadChatsInTab(t.id, _chats, folders));
  endResetModel();
}

}  // namespace orlind::app
