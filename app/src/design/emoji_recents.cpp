/*
 * Ranks used emoji by count, then by latest use, and writes the whole list back after each
 * recorded use. Loading checks the stored pairs and turns their positions into ranks, since the
 * preferences hold no time of use. From then on record keeps the entries sorted, and dropping the
 * last one as the least used relies on that.
 */
#include "design/emoji_recents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "design/emoji_text.h"

namespace orlind::app {

namespace {
constexpr auto kKey = "emoji_recent";
}

EmojiRecents::EmojiRecents(std::shared_ptr<SharedPreferences> prefs, QObject* parent)
    : QObject(parent), _prefs(std::move(prefs)) {
  // Stored as [[emoji, count], ...] most used first; anything else is ignored.
  const QJsonArray list = QJsonDocument::fromJson(_prefs->getString(kKey).value_or(QString()).toUtf8()).array();
  for (const QJsonValue& v : list) {
    const QJsonArray pair = v.toArray();
    if (pair.size() != 2 || !pair[0].isString() || !pair[1].isDouble()) continue;
    const QString e = pair[0].toString();
    if (!isEmojiGrapheme(e) || bigEmojiCount(e) != 1) continue;
    // Of duplicates the first wins, which in a saved list is the higher ranked.
    if (std::any_of(_entries.begin(), _entries.end(), [&](const Entry& x) { return x.emoji == e; })) continue;
    // Stored entries get 0, -1, -2 and so on as their last use: equal counts keep their stored
    // order, and a use in this run, with ticks from 1, ranks ahead of them.
    _entries.push_back({e, std::max<qint64>(1, qint64(pair[1].toDouble())), -qint64(_entries.size())});
    if (int(_entries.size()) == kMax) break;
  }
}

QStringList EmojiRecents::items() const {
  QStringList out;
  for (const Entry& e : _entries) out << e.emoji;
  return out;
}

void EmojiRecents::record(const QString& emoji) {
  if (bigEmojiCount(emoji) != 1) return;
  ++_tick;
  auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& x) { return x.emoji == emoji; });
  if (it != _entries.end()) {
    ++it->count;
    it->last = _tick;
  } else {
    if (int(_entries.size()) == kMax) _entries.pop_back();  // the least used goes
    _entries.push_back({emoji, 1, _tick});
  }
  // With a at 3, b and c at 1, a first use of d gives a, d, b, c: d ties with b on count but has
  // the newest tick.
  std::stable_sort(_entries.begin(), _entries.end(), [](const Entry& a, const Entry& b) {
    return a.count != b.count ? a.count > b.count : a.last > b.last;
  });
  save();
  emit changed();
}

void EmojiRecents::save() const {
  QJsonArray list;
  for (const Entry& e : _entries) list.append(QJsonArray{e.emoji, double(e.count)});
  _prefs->setString(kKey, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

const Provider<EmojiRecents> emojiRecentsProvider{
    "emojiRecentsProvider", [](ProviderScope& s) { return std::make_unique<EmojiRecents>(preferencesOf(s)); }};

}  // namespace orlind::app
