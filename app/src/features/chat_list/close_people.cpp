/*
 * Ranks one-to-one chats by how often they were opened and offers the top ones as tiles.
 * countChatOpen rewrites the stored counts, chatOpenCounts reads them back, and closePeople
 * filters, sorts and cuts a chat list with them. ClosePeopleModel runs the chat list through that
 * path and turns the result into rows. List changes arrive in followList, which may skip the work,
 * while account changes reload without that test. While the model is inactive both just set
 * _stale, and setActive catches up with a single reload.
 */
#include "features/chat_list/close_people.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "shell/json_quote.h"
#include "shell/preferences_provider.h"
#include "shell/shared_preferences.h"
#include "data/account/account_notifier.h"
#include "features/chat_list/chat_folder_tabs.h"
#include "features/chat_list/chat_list_wiring.h"

namespace orlind::app {

QHash<QString, int> chatOpenCounts(const SharedPreferences& prefs) {
  const QString text = prefs.getString(kClosePeoplePreference).value_or(QStringLiteral("{}"));
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return {};
  QHash<QString, int> out;
  const QJsonObject o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (!it.value().isDouble()) return {};
    // The fraction goes before the range test, so 2.9 reads as 2, and the limit keeps the
    // conversion to int below within range.
    const double v = std::trunc(it.value().toDouble());
    // Counts beyond an int are no counts this device made.
    if (!std::isfinite(v) || std::abs(v) > 1e9) return {};
    out.insert(it.key(), int(v));
  }
  return out;
}

void countChatOpen(SharedPreferences& prefs, const QString& chatId) {
  // Unreadable stored text gives an empty hash here, so the write at the end replaces it with this
  // one chat at count 1.
  QHash<QString, int> counts = chatOpenCounts(prefs);
  counts[chatId] += 1;
  std::vector<std::pair<QString, int>> sorted;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) sorted.emplace_back(it.key(), it.value());
  // Sorting has to come before the cut, so that resize drops the lowest counts.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (sorted.size() > size_t(kClosePeopleKept)) sorted.resize(size_t(kClosePeopleKept));
  // Written by hand: a JSON object in Qt sorts its keys, and the counts go highest first.
  QString text = QStringLiteral("{");
  for (const auto& [id, n] : sorted) {
    // With just the brace in it the text has size 1, so the first entry gets no comma:
    // {"a":3,"b":1}.
    if (text.size() > 1) text += u',';
    text += jsonQuoted(id) + u':' + QString::number(n);
  }
  prefs.setString(kClosePeoplePreference, text + u'}');
}

namespace {
// Where a chat stands among the close people: pinned first, then the most opened, then the
// most recently active.
struct CloseKey {
  bool pinned;
  int count;
  qint64 at;
};
// A chat without a stored count gets 0 and is still ranked, by its pin and its last activity.
CloseKey closeKey(const ChatSummary& c, const QHash<QString, int>& counts) {
  return CloseKey{c.pinned, counts.value(c.id), lastAtMs(c)};
}
// A strict order: two equal keys are before each other in neither direction, which mayChangeTiles
// relies on too. A pinned chat with 0 opens stands before an unpinned one with 40.
bool closeBefore(const CloseKey& a, const CloseKey& b) {
  if (a.pinned != b.pinned) return a.pinned;
  if (a.count != b.count) return a.count > b.count;
  return a.at > b.at;
}
bool closeCandidate(const ChatSummary& c) { return !c.group && !c.bot && !c.archived; }
}  // namespace

std::vector<ChatSummary> closePeople(const std::vector<ChatSummary>& chats,
                                     const QHash<QString, int>& counts) {
  std::vector<ChatSummary> out;
  std::copy_if(chats.begin(), chats.end(), std::back_inserter(out), closeCandidate);
  sortChatsByKey(
      out, [&counts](const ChatSummary& c) { return closeKey(c, counts); }, closeBefore);
  if (out.size() > size_t(kClosePeopleShown)) out.resize(size_t(kClosePeopleShown));
  return out;
}

int closePeoplePerRow(double width) { return width >= 560 ? 5 : 3; }

ClosePeopleModel::ClosePeopleModel(QObject* parent) : QObject(parent) {}

ClosePeopleModel::ClosePeopleModel(Ports ports, std::shared_ptr<SharedPreferences> prefs,
                                   QObject* parent)
    : QObject(parent) {
  attach(ports, std::move(prefs));
}

void ClosePeopleModel::componentComplete() {
  if (auto ports = wiredPorts(this, closePeoplePorts)) attach(*ports, itemPreferences(this));
}

void ClosePeopleModel::attach(Ports ports, std::shared_ptr<SharedPreferences> prefs) {
  // Ports holds references and cannot be assigned, so it is constructed in place.
  _s.emplace(ports);
  Ports& s = *_s;
  _prefs = std::move(prefs);
  connect(&s.chats, &ChatListNotifier::changed, this, &ClosePeopleModel::followList);
  // The own user id decides which chat is left out as the saved one, so another account can change
  // the tiles even with the same list.
  connect(&s.account, &AccountNotifier::accountChanged, this, [this] {
    if (_active) return reload();
    _stale = true;
  });
  if (_active) {
    reload();
  } else {
    _stale = true;
  }
}

void ClosePeopleModel::setActive(bool active) {
  if (active == _active) return;
  _active = active;
  // The rows are brought up to date before activeChanged goes out, so its handlers see current
  // tiles.
  if (_active && _stale) reload();
  emit activeChanged();
}

void ClosePeopleModel::followList() {
  if (!_s) return;
  if (!_active) {
    _stale = true;
    return;
  }
  const QString& only = _s->chats.changedChat();
  if (!only.isEmpty() && !_s->chats.hasValue()) return reload();
  // A counted opening sends this model no signal; comparing the stored text is how it is noticed,
  // at the next change of the list. It also ensures that _counts is current when mayChangeTiles
  // ranks with it.
  if (!only.isEmpty() && storedCounts() == _countsText && !mayChangeTiles(only)) return;
  reload();
}

QString ClosePeopleModel::storedCounts() const {
  return _prefs ? _prefs->getString(kClosePeoplePreference).value_or(QString()) : QString();
}

bool ClosePeopleModel::mayChangeTiles(const QString& chatId) const {
  const ChatSummary* c = _s->chats.find(chatId);
  // A chat that is gone from the list may have held a tile.
  if (!c) return true;
  const auto& tiles = _people.rows();
  // A chat already on the strip may have a new name, badge or mute state, or may now rank lower.
  if (std::any_of(tiles.begin(), tiles.end(), [&](const ClosePersonTile& t) { return t.chatId == chatId; }))
    return true;
  const QString own = _s->account.userId();
  if (!closeCandidate(*c) || isSavedChatId(c->id, own.isEmpty() ? std::nullopt : std::optional<QString>(own)))
    return false;
  if (tiles.size() < size_t(kClosePeopleShown)) return true;
  // A chat that does not stand before the last tile stays off the strip; one of the same
  // standing may come before it by the list's order.
  const ChatSummary* last = _s->chats.find(tiles.back().chatId);
  // If the last tile is unpinned with 4 opens, an unpinned chat with 3 stays off and the reload is
  // skipped; with 4 opens and the same activity time neither stands before the other, so the tiles
  // are read again.
  return !last || !closeBefore(closeKey(*last, _counts), closeKey(*c, _counts));
}

void ClosePeopleModel::reload() {
  _stale = false;
  // Kept from the same moment as _counts, so that followList can tell whether the tiles were
  // chosen by older counts.
  _countsText = storedCounts();
  _counts = _prefs ? chatOpenCounts(*_prefs) : QHash<QString, int>{};
  std::vector<ClosePersonTile> rows;
  if (_s && _s->chats.hasValue()) {
    const QString own = _s->account.userId();
    const std::optional<QString> me = own.isEmpty() ? std::nullopt : std::optional<QString>(own);
    std::vector<ChatSummary> chats;
    for (const ChatSummary& c : *_s->chats.state().value) {
      // The saved chat has to go before closePeople cuts the list, or it would use up one of the
      // five places.
      if (closeCandidate(c) && !isSavedChatId(c.id, me)) chats.push_back(c);
    }
    for (const ChatSummary& c : closePeople(chats, _counts)) {
      rows.push_back({.chatId = c.id,
                      .name = c.name.value_or(QString()),
                      .phone = c.phone.value_or(QString()),
                      .unread = c.unread,
                      .badge = tabBadgeText(c.unread),
                      .muted = c.muted,
                      .pinned = c.pinned});
    }
  }
  // Without ports or a loaded list the rows are empty, which clears the strip.
  _people.setRows(std::move(rows));
}

}  // namespace orlind::app
