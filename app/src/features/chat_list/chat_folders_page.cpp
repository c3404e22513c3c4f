/*
 * Backs the folder list and the folder editor, both working on a shared ChatFolders. The list
 * model holds a copy of the folders that its changed signal refreshes, so edits are only passed
 * on. The editor gathers a name and chosen chats as a draft, and nothing reaches the folders until
 * save(), which updates the folder being edited or adds a new one. Services arrive through
 * attach(), called from a constructor or once QML has completed the component.
 */
#include "features/chat_list/chat_folders_page.h"

#include <algorithm>
#include <chrono>

#include "data/messaging/chat_state.h"
#include "features/chat_list/chat_list_wiring.h"

namespace orlind::app {

std::vector<ChatSummary> folderChoices(const std::vector<ChatSummary>& chats) {
  std::vector<ChatSummary> out;
  std::copy_if(chats.begin(), chats.end(), std::back_inserter(out),
               [](const ChatSummary& c) { return !c.archived; });
  return sortChats(std::move(out));
}

bool canSaveFolder(const QString& name, const QStringList& chosen) {
  // A name of spaces alone counts as empty, matching the trimming done on save.
  return !name.trimmed().isEmpty() && !chosen.isEmpty();
}

// ---- ChatFoldersListModel ---------------------------------------------------

ChatFoldersListModel::ChatFoldersListModel(QObject* parent) : QAbstractListModel(parent) {}

ChatFoldersListModel::ChatFoldersListModel(std::shared_ptr<ChatFolders> folders, QObject* parent)
    : QAbstractListModel(parent) {
  attach(std::move(folders));
}

void ChatFoldersListModel::componentComplete() {
  if (ChatTabState* tabs = wiredChatTabs(this)) attach(tabs->folders());
}

void ChatFoldersListModel::attach(std::shared_ptr<ChatFolders> folders) {
  _folders = std::move(folders);
  connect(_folders.get(), &ChatFolders::changed, this, &ChatFoldersListModel::reload);
  reload();
}

void ChatFoldersListModel::reload() {
  // The count is compared across the reset, so a rename or a reorder refreshes the rows without
  // emitting countChanged.
  const int before = rowCount();
  beginResetModel();
  _rows = _folders ? _folders->folders() : std::vector<ChatFolder>{};
  endResetModel();
  if (rowCount() != before) emit countChanged();
}

int ChatFoldersListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

QVariant ChatFoldersListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const ChatFolder& f = _rows[size_t(index.row())];
  switch (role) {
    case FolderIdRole: return f.id;
    case NameRole: return f.name;
    case ChatCountRole: return int(f.chatIds.size());
    default: return {};
  }
}

QHash<int, QByteArray> ChatFoldersListModel::roleNames() const {
  return {{FolderIdRole, "folderId"}, {NameRole, "name"}, {ChatCountRole, "chatCount"}};
}

void ChatFoldersListModel::reorder(int from, int to) {
  // _rows is left alone here: the folders' changed signal brings reload(), which fetches the new
  // order.
  if (_folders) _folders->reorder(from, to);
}

void ChatFoldersListModel::remove(const QString& folderId) {
  if (_folders) _folders->remove(folderId);
}

// ---- ChatFolderEditor -------------------------------------------------------

ChatFolderEditor::ChatFolderEditor(QObject* parent) : QObject(parent) {
  _watch.look();
}

ChatFolderEditor::ChatFolderEditor(Ports ports, const QString& folderId, QObject* parent)
    : QObject(parent), _folderId(folderId) {
  _watch.look();
  attach(ports);
}

void ChatFolderEditor::componentComplete() {
  // QML calls this after the initial properties are set, so attach() already sees the folderId
  // given there.
  if (auto ports = wiredPorts(this, chatFolderEditorPorts)) attach(*ports);
}

void ChatFolderEditor::setFolderId(const QString& id) {
  // Once attach() has filled the draft, another id would pair one folder's name and chats with a
  // different folder.
  if (_s || id == _folderId) return;  // the editor is for one folder from the start
  _folderId = id;
  _watch.signalChanges();
}

void ChatFolderEditor::attach(Ports ports) {
  _s.emplace(ports);
  Ports& s = *_s;
  if (!_folderId.isEmpty()) {
    if (auto f = s.tabs.folders()->find(_folderId)) {
      _editing = true;
      _name = f->name;
      _chosen = f->chatIds;
    } else {
      // With the id cleared and _editing not set, save() takes the path that adds a folder.
      _folderId.clear();  // gone meanwhile: the editor makes a new one
    }
  }
  connect(&s.chats, &ChatListNotifier::changed, this, &ChatFolderEditor::followChats);
  // The signal tells only of later changes, so the chats already loaded are fetched once by hand.
  followChats();
  _watch.signalChanges();
}

void ChatFolderEditor::followChats() {
  std::vector<FolderChoiceLine> rows;
  // While the chats have no value the choices are empty. _chosen is not touched, so what was
  // picked survives a reload.
  if (_s && _s->chats.hasValue()) {
    for (const ChatSummary& c : folderChoices(*_s->chats.state().value))
      rows.push_back({c.id, c.name.value_or(QString()), c.phone.value_or(QString()), c.group});
  }
  _chats.setRows(std::move(rows));
}

void ChatFolderEditor::setName(const QString& name) {
  // Cutting comes before comparing, so typing past the limit yields the same text and no signal.
  // Spaces stay in the draft, as trimming here would swallow the one typed between two words;
  // save() trims.
  const QString cut = name.left(kNameLimit);
  if (cut == _name) return;
  _name = cut;
  _watch.signalChanges();
}

void ChatFolderEditor::toggle(const QString& chatId) {
  if (chatId.isEmpty()) return;
  // removeOne() returns false when the id is not in the list, which makes this one line a toggle
  // and keeps the ids in the order they were picked.
  if (!_chosen.removeOne(chatId)) _chosen.append(chatId);
  _watch.signalChanges();
}

bool ChatFolderEditor::save() {
  if (!_s || !canSave()) return false;
  const QString name = _name.trimmed();
  auto folders = _s->tabs.folders();
  if (_editing) {
    if (auto f = folders->find(_folderId)) {
      // update() replaces the whole folder with the same id, so the edit starts from the stored
      // one and changes its name and chats.
      ChatFolder next = *f;
      next.name = name;
      next.chatIds = _chosen;
      folders->update(next);
    }
    return true;
  }
  using namespace std::chrono;
  const qint64 now = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const ChatFolder made = folders->add(name, _chosen, now);
  // add() has to come first, because the folder it returns carries the new id that the selected
  // tab is named by.
  _s->tabs.select(made.tabId());
  return true;
}

void ChatFolderEditor::deleteFolder() {
  // A new folder has nothing stored yet, so without _editing there is nothing to remove.
  if (_s && _editing) _s->tabs.folders()->remove(_folderId);
}

}  // namespace orlind::app
