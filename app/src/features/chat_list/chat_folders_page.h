#pragma once

// The folder settings screen and the folder editor. Both work on the app's one
// folders holder (ChatTabState::folders), so the tabs above every chat list
// follow each change at once. Everything runs on the UI thread.

#include <QAbstractListModel>
#include <QQmlParserStatus>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <vector>

#include "shell/property_watch.h"
#include "shell/record_list.h"
#include "features/chat_list/chat_folders.h"

namespace orlind::app {

class ChatListNotifier;
class ChatTabState;

// The chats a folder can be made of: the list without the archived chats,
// pinned first, then newest first.
std::vector<ChatSummary> folderChoices(const std::vector<ChatSummary>& chats);
// A folder needs a name that is not only blanks and at least one chat; ids the
// list no longer shows (archived or gone chats) count too.
bool canSaveFolder(const QString& name, const QStringList& chosen);

// The folders of the settings screen, in tab order, each with its chat count.
class ChatFoldersListModel : public QAbstractListModel, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role { FolderIdRole = Qt::UserRole + 1, NameRole, ChatCountRole };
  explicit ChatFoldersListModel(QObject* parent = nullptr);
  // Made from C++: attached at once.
  explicit ChatFoldersListModel(std::shared_ptr<ChatFolders> folders, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return rowCount(); }

  // Drag-and-drop order: `to` counts the moved folder itself.
  Q_INVOKABLE void reorder(int from, int to);
  Q_INVOKABLE void remove(const QString& folderId);

 signals:
  void countChanged();

 private:
  void attach(std::shared_ptr<ChatFolders> folders);
  void reload();
  std::shared_ptr<ChatFolders> _folders;
  std::vector<ChatFolder> _rows;
};

// A chat the folder editor offers.
struct FolderChoiceLine {
  QString chatId;
  QString name;
  QString phone;
  bool group = false;
};

// One folder being made or changed. Nothing is stored until `save`; leaving
// the editor without saving changes nothing.
class ChatFolderEditor : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // Empty: a new folder. Set before the component completes.
  Q_PROPERTY(QString folderId READ folderId WRITE setFolderId NOTIFY folderIdChanged)
  Q_PROPERTY(bool editing READ editing NOTIFY editingChanged)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
  Q_PROPERTY(QStringList chosen READ chosen NOTIFY chosenChanged)
  Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
  // The chats to choose from: roles chatId, name, phone, group.
  Q_PROPERTY(orlind::app::RecordListModel* chats READ chats CONSTANT)
 public:
  static constexpr int kNameLimit = 24;
  explicit ChatFolderEditor(QObject* parent = nullptr);
  // Made from C++: attached at once, for `folderId` (empty: a new folder).
  // The chats to choose from, and the tabs whose folders it edits.
  struct Ports {
    ChatListNotifier& chats;
    ChatTabState& tabs;
  };
  ChatFolderEditor(Ports ports, const QString& folderId, QObject* parent = nullptr);

  void classBegin() override {}
  void componentComplete() override;

  QString folderId() const { return _folderId; }
  void setFolderId(const QString& id);
  bool editing() const { return _editing; }
  QString name() const { return _name; }
  void setName(const QString& name);
  QStringList chosen() const { return _chosen; }
  bool canSave() const { return canSaveFolder(_name, _chosen); }
  RecordList<FolderChoiceLine>* chats() { return &_chats; }

  // Adds the chat at the end, or takes it out.
  Q_INVOKABLE void toggle(const QString& chatId);
  // Stores the folder; a new one becomes the selected tab. False when the
  // folder cannot be saved yet.
  Q_INVOKABLE bool save();
  // Removes the edited folder (the screen asked first).
  Q_INVOKABLE void deleteFolder();

 signals:
  void folderIdChanged();
  void editingChanged();
  void nameChanged();
  void chosenChanged();
  void canSaveChanged();

 private:
  void attach(Ports ports);
  void followChats();
  std::optional<Ports> _s;
  QString _folderId;
  bool _editing = false;
  QString _name;
  QStringList _chosen;
  RecordList<FolderChoiceLine> _chats{{{"chatId", &FolderChoiceLine::chatId},
                                       {"name", &FolderChoiceLine::name},
                                       {"phone", &FolderChoiceLine::phone},
                                       {"group", &FolderChoiceLine::group}},
                                      this};
  PropertyWatch _watch{this};
};

}  // namespace orlind::app
