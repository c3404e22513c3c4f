/*
 * Keeps the folder list in memory and writes it whole to the preferences as compact JSON. The
 * changing methods edit a copy and hand it to save(), the one place that replaces the list, stores
 * it and signals. The stored text is read once, in the constructor.
 */
#include "features/chat_list/chat_folders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "shell/shared_preferences.h"

namespace orlind::app {

std::vector<ChatFolder> foldersFromJson(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return {};
  std::vector<ChatFolder> out;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isObject()) continue;
    const QJsonObject o = v.toObject();
    if (!o.value("id").isString() || !o.value("name").isString()) continue;
    ChatFolder f{o.value("id").toString(), o.value("name").toString(), {}};
    // A missing "chats", or one that is no array, reads as empty, so the folder stays without
    // chats. Repeated ids keep their first place: ["a","b","a"] gives a, b.
    for (const QJsonValue& c : o.value("chats").toArray()) {
      if (c.isString() && !f.chatIds.contains(c.toString())) f.chatIds.append(c.toString());
    }
    out.push_back(std::move(f));
  }
  return out;
}

QString foldersToJson(const std::vector<ChatFolder>& folders) {
  QJsonArray array;
  for (const ChatFolder& f : folders) {
    array.append(QJsonObject{{"id", f.id}, {"name", f.name}, {"chats", QJsonArray::fromStringList(f.chatIds)}});
  }
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString newFolderId(qint64 nowMicros, const std::vector<ChatFolder>& folders) {
  auto taken = [&](const QString& id) {
    return std::any_of(folders.begin(), folders.end(), [&](const ChatFolder& f) { return f.id == id; });
  };
  // Ids are compared as text. If 36 gives "10" and a folder has it, the next try is 37, "11".
  qint64 n = nowMicros;
  while (taken(QString::number(n, 36))) ++n;
  return QString::number(n, 36);
}

std::vector<ChatFolder> reorderFolders(std::vector<ChatFolder> folders, int from, int to) {
  if (from < 0 || from >= int(folders.size())) return folders;
  ChatFolder moved = folders[size_t(from)];
  folders.erase(folders.begin() + from);
  // Erasing shifts later positions down by one, hence to - 1 when moving down. With A, B, C,
  // moving 0 to 2 gives target 1 and B, A, C; moving 2 to 0 gives C, A, B. The clamp sends a
  // position past the end to the end and a negative one to the front.
  const int target = std::clamp(from < to ? to - 1 : to, 0, int(folders.size()));
  folders.insert(folders.begin() + target, std::move(moved));
  return folders;
}

ChatFolders::ChatFolders(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)) {
  if (_prefs) {
    if (auto stored = _prefs->getString(kPreference)) _folders = foldersFromJson(*stored);
  }
}

std::optional<ChatFolder> ChatFolders::find(const QString& id) const {
  for (const ChatFolder& f : _folders) {
    if (f.id == id) return f;
  }
  return std::nullopt;
}

ChatFolder ChatFolders::add(const QString& name, const QStringList& chats, qint64 nowMicros) {
  ChatFolder f{newFolderId(nowMicros, _folders), name.trimmed(), {}};
  for (const QString& c : chats) {
    if (!f.chatIds.contains(c)) f.chatIds.append(c);
  }
  auto next = _folders;
  next.push_back(f);
  save(std::move(next));
  return f;
}

// An unknown id leaves the list as it is, yet save() still stores it and signals.
void ChatFolders::update(const ChatFolder& folder) {
  auto next = _folders;
  for (ChatFolder& f : next) {
    if (f.id == folder.id) f = folder;
  }
  save(std::move(next));
}

void ChatFolders::remove(const QString& id) {
  auto next = _folders;
  std::erase_if(next, [&](const ChatFolder& f) { return f.id == id; });
  save(std::move(next));
}

void ChatFolders::reorder(int from, int to) {
  // reorderFolders() would return the list unchanged for such a position; stopping here also
  // spares the write and the signal.
  if (from < 0 || from >= int(_folders.size())) return;
  save(reorderFolders(_folders, from, to));
}

void ChatFolders::save(std::vector<ChatFolder> folders) {
  // The list is replaced before the signal, so a listener that reads folders() in its slot gets
  // the new one.
  _folders = std::move(folders);
  if (_prefs) _prefs->setString(kPreference, foldersToJson(_folders));
  emit changed();
}

}  // namespace orlind::app
