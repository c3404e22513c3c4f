/*
 * Counts how often each chat is opened, keeps the counts in the preferences, and builds the tiles
 * of the chats opened most. countChatOpen reads the stored counts through chatOpenCounts, raises
 * one and writes them back; closePeople filters and ranks chats by them. ClosePeopleModel does
 * this ranking when attached and again when the chat list or the account signals a change. It does
 * not listen to the preferences, so a new count shows at its next reload.
 */
#include "features/chats/close_people.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "core/preferences_provider.h"
#include "core/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "features/chats/chat_folder_tabs.h"
#include "features/chats/chat_services.h"

namespace orlind::app {

// All or nothing: one value that is no number or is out of range empties the whole result, and the
// next countChatOpen then starts over with a single chat at 1.
QHash<QString, int> chatOpenCounts(const SharedPreferences& prefs) {
  const QString text = prefs.getString(kClosePeoplePreference).value_or(QStringLiteral("{}"));
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  QHash<QString, int> out;
  const QJsonObject o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!it.value().isDouble()) return {};
    const double v = std::trunc(it.value().toDouble());
    // Counts beyond an int are no counts this device made.
    if (!std::isfinite(v) || std::abs(v) > 1e9) return {};
    out.insert(it.key(), int(v));
  }
  return out;
}

void countChatOpen(SharedPreferences& prefs, const QString& chatId) {
  QHash<QString, int> counts = chatOpenCounts(prefs);
  // The index operator inserts 0 for an unknown id, so a first opening gives 1.
  counts[chatId] += 1;
  std::vector<std::pair<QString, int>> sorted;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) sorted.emplace_back(it.key(), it.value());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  // Cut after sorting, so the lowest counts go and the stored text stays bounded.
  if (sorted.size() > size_t(kClosePeopleKept)) sorted.resize(size_t(kClosePeopleKept));
  // Written by hand: a JSON object in Qt sorts its keys, and the counts go highest first.
  QStringList members;
  for (const auto& [id, n] : sorted) {
    // Qt writes and escapes one pair as a small object, and the braces are cut off: {"a":3}
    // becomes "a":3, ready to be joined with the others.
    members << QString::fromUtf8(QJsonDocument(QJsonObject{{id, n}}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
  }
  prefs.setString(kClosePeoplePreference, "{" + members.join(',') + "}");
}

std::vector<ChatSummary> closePeople(const std::vector<ChatSummary>& chats,
                                     const QHash<QString, int>& counts) {
  std::vector<ChatSummary> out;
  std::copy_if(chats.begin(), chats.end(), std::back_inserter(out),
               [](const ChatSummary& c) { return !c.group && !c.bot && !c.archived; });
  struct Key {
    bool pinned;
    int count;
    qint64 at;
  };
  sortChatsByKey(
      out,
      [&counts](const ChatSummary& c) {
        // A chat without a stored count ranks with 0.
        return Key{c.pinned, counts.value(c.id), lastAtMs(c)};
      },
      [](const Key& a, const Key& b) {
        // A pinned chat with 0 openings comes before an unpinned one with 9. Among equals the
        // count decides, then the later time.
        if (a.pinned != b.pinned) return a.pinned;
        if (a.count != b.count) return a.count > b.count;
        return a.at > b.at;
      });
  if (out.size() > size_t(kClosePeopleShown)) out.resize(size_t(kClosePeopleShown));
  return out;
}

// The limit belongs to the wider layout: 560 gives 5 in a row, 559 gives 3.
int closePeoplePerRow(double width) { return width >= 560 ? 5 : 3; }

ClosePeopleModel::ClosePeopleModel(QObject* parent) : QObject(parent) {}

ClosePeopleModel::ClosePeopleModel(ChatServices& services, std::shared_ptr<SharedPreferences> prefs,
                                   QObject* parent)
    : QObject(parent) {
  attach(services, std::move(prefs));
}

void ClosePeopleModel::componentComplete() {
  if (auto* s = ChatServices::of(this)) attach(*s, itemPreferences(this));
}

void ClosePeopleModel::attach(ChatServices& s, std::shared_ptr<SharedPreferences> prefs) {
  _s = &s;
  _prefs = std::move(prefs);
  connect(&s.chats, &ChatListNotifier::changed, this, &ClosePeopleModel::reload);
  connect(&s.account, &AccountNotifier::accountChanged, this, &ClosePeopleModel::reload);
  reload();
}

void ClosePeopleModel::reload() {
  std::vector<ClosePersonTile> rows;
  // While the list has no value yet, the empty rows still go to the model and clear older tiles.
  if (_s && _s->chats.hasValue()) {
    const QString own = _s->account.userId();
    const std::optional<QString> me = own.isEmpty() ? std::nullopt : std::optional<QString>(own);
    std::vector<ChatSummary> chats;
    for (const ChatSummary& c : *_s->chats.state().value) {
      // Left out before the ranking, so the saved chat takes none of the limited places.
      if (!isSavedChatId(c.id, me)) chats.push_back(c);
    }
    // Without preferences each chat counts 0, and only the pin and the time decide the order.
    const QHash<QString, int> counts = _prefs ? chatOpenCounts(*_prefs) : QHash<QString, int>{};
    for (const ChatSummary& c : closePeople(chats, counts)) {
      rows.push_back({.chatId = c.id,
                      .name = c.name.value_or(QString()),
                      .phone = c.phone.value_or(QString()),
                      .unread = c.unread,
                      .badge = tabBadgeText(c.unread),
                      .muted = c.muted,
                      .pinned = c.pinned});
    }
  }
  _people.setRows(std::move(rows));
}

}  // namespace orlind::app
