#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <vector>

#include "features/chat_list/chat_tabs.h"

namespace orlind::app {

class SharedPreferences;

// The stored form of the folders: a JSON array of {"id", "name", "chats"}.
// Elements without a text id and name are left out; text that is no array
// gives no folders.
std::vector<ChatFolder> foldersFromJson(const QString& text);
QString foldersToJson(const std::vector<ChatFolder>& folders);
// The time in microseconds in base 36, raised by one while a folder has it.
QString newFolderId(qint64 nowMicros, const std::vector<ChatFolder>& folders);
// Drag-and-drop order: the new position counts the moved folder itself; an
// old position outside the list changes nothing.
std::vector<ChatFolder> reorderFolders(std::vector<ChatFolder> folders, int from, int to);

// The person's folders, kept in the preference "chat_folders_v1". One holder
// serves the whole app (every chat list page, the folder screens), so a change
// made anywhere shows everywhere at once; `changed` follows every change.
class ChatFolders : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPreference = "chat_folders_v1";
  explicit ChatFolders(std::shared_ptr<SharedPreferences> prefs, QObject* parent = nullptr);

  const std::vector<ChatFolder>& folders() const { return _folders; }
  std::optional<ChatFolder> find(const QString& id) const;
  ChatFolder add(const QString& name, const QStringList& chats, qint64 nowMicros);
  void update(const ChatFolder& folder);
  void remove(const QString& id);
  void reorder(int from, int to);

 signals:
  void changed();

 private:
  void save(std::vector<ChatFolder> folders);
  std::shared_ptr<SharedPreferences> _prefs;
  std::vector<ChatFolder> _folders;
};

}  // namespace orlind::app
