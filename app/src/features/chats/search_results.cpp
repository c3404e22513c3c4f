/*
 * Finds chats, contacts and messages for a typed query. Chats and contacts are filtered in memory
 * whenever their getters run, while messages come from the repository after a pause in typing and
 * stay until a newer answer replaces them. Work begins once the services are known: the contacts
 * are loaded and a query set earlier gets its search. One signal announces new results, whichever
 * source moved.
 */
#include "features/chats/search_results.h"

#include "core/router.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/messaging_providers.h"
#include "data/messaging/messaging_repository.h"
#include "features/chats/chat_list_model.h"
#include "features/chats/chat_services.h"
#include "features/chats/new_chat_controller.h"
#include "features/chats/phone_format.h"

namespace orlind::app {

bool searchMatches(const std::optional<QString>& name, const std::optional<QString>& phone,
                   const QString& query) {
  // An empty query is contained in any name, so it would match here; the controller's lists return
  // before calling with one.
  if (name && name->toLower().contains(query.toLower())) return true;
  const QString digits = phoneDigits(query);
  if (digits.size() < 3 || !phone || phone->isEmpty()) return false;
  return phoneDigits(*phone).contains(digits);
}

QVariantMap searchSnippet(const QString& text, const QString& query) {
  QString flat = text;
  // Flattened before the search, so positions refer to the flattened text and a query with a space
  // can match across a line break.
  flat.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
  const qsizetype p = query.isEmpty() ? -1 : flat.toLower().indexOf(query.toLower());
  if (p < 0) return {{"ellipsis", false}, {"before", flat}, {"hit", ""}, {"after", ""}};
  // A hit at 25 gives s = 5: the text before it is characters 5 to 24, with an ellipsis. A hit at
  // 12 gives s = 0 and no ellipsis.
  const qsizetype s = p <= 20 ? 0 : p - 20;
  return {{"ellipsis", s > 0},
          {"before", flat.mid(s, p - s)},
          {"hit", flat.mid(p, query.size())},
          {"after", flat.mid(p + query.size())}};
}

SearchResultsController::SearchResultsController(QObject* parent) : QObject(parent) {}

SearchResultsController::SearchResultsController(ChatServices& services, QObject* parent)
    : QObject(parent), _s(&services) {
  start();
}

SearchResultsController::~SearchResultsController() {
  // The timer's callback holds a bare `this`, so it must not fire after destruction.
  if (_pending && _s) _s->clock->cancel(*_pending);
}

void SearchResultsController::componentComplete() {
  if (!_s) _s = ChatServices::of(this);
  start();
}

void SearchResultsController::start() {
  // Without services the flag stays clear, so a later call can still start.
  if (_started || !_s) return;
  _started = true;
  connect(&_s->chats, &ChatListNotifier::changed, this, &SearchResultsController::changed);
  _s->repos.repository().listContacts(guarded<std::vector<Contact>>(this, [this](auto r) {
    if (!r) return;
    _contacts = std::move(*r);
    emit changed();
  }));
  // A query set before the start was only stored, so its search is scheduled here.
  if (!_query.isEmpty()) schedule();
}

void SearchResultsController::setQuery(const QString& text) {
  const QString q = text.trimmed();
  // Compared after trimming, so a space typed at the end neither signals nor restarts the pause.
  if (q == _query) return;
  _query = q;
  emit queryChanged();
  // Chats and contacts depend on the query directly and change at once; messages already held get
  // their snippets cut for the new query until the next answer.
  emit changed();
  if (_started && !_query.isEmpty()) schedule();
}

void SearchResultsController::schedule() {
  // Restarts the pause: "an" followed by "ann" within 200 ms searches only for "ann".
  if (_pending) _s->clock->cancel(*_pending);
  const QString asked = _query;
  _pending = _s->clock->schedule(kPauseMs, [this, asked] {
    // The timer has fired, so its id must not be cancelled later.
    _pending.reset();
    _s->repos.repository().searchMessages(
        asked, std::nullopt, guarded<std::vector<ChatMessage>>(this, [this, asked](auto r) {
          // A late answer for an older query, or a failure, leaves what is shown.
          if (!r || asked != _query) return;
          _messages = std::move(*r);
          emit changed();
        }));
  });
}

std::vector<ChatSummary> SearchResultsController::allChats() const {
  // Empty until the chat list has a value; contacts() then leaves nobody out for having a chat.
  if (!_s || !_s->chats.state().value) return {};
  return *_s->chats.state().value;
}

QVariantList SearchResultsController::chats() const {
  QVariantList out;
  if (_query.isEmpty()) return out;
  for (const ChatSummary& c : allChats()) {
    if (!searchMatches(c.name, c.phone, _query)) continue;
    out.append(QVariantMap{{"chatId", c.id},
                           {"name", c.name.value_or(QString()).trimmed()},
                           {"phone", c.phone.value_or(QString())}});
  }
  return out;
}

QVariantList SearchResultsController::contacts() const {
  QVariantList out;
  if (_query.isEmpty()) return out;
  const auto all = allChats();
  for (const Contact& c : _contacts) {
    // A chat whose id is the contact's user id stands for that contact. All chats are looked at,
    // not just those matching the query.
    const bool hasChat = std::any_of(all.begin(), all.end(),
                                     [&](const ChatSummary& s) { return s.id == c.userId; });
    if (hasChat || !searchMatches(c.name, c.phone, _query)) continue;
    out.append(QVariantMap{{"userId", c.userId},
                           {"name", c.name.value_or(QString()).trimmed()},
                           {"phone", c.phone}});
  }
  return out;
}

QVariantList SearchResultsController::messages() const {
  QVariantList out;
  if (_query.isEmpty()) return out;
  const auto all = allChats();
  for (const ChatMessage& m : _messages) {
    QVariantMap row = searchSnippet(m.text, _query);
    row["id"] = m.id;
    row["chatId"] = m.chatId;
    row["own"] = m.outgoing;
    row["timeText"] = shortTime(m.sentAt, _s->clock->now(), QLocale());
    // Set before the lookup, so the row has both keys even when its chat is not in the list.
    row["name"] = QString();
    row["phone"] = QString();
    for (const ChatSummary& c : all) {
      if (c.id != m.chatId) continue;
      row["name"] = c.name.value_or(QString()).trimmed();
      row["phone"] = c.phone.value_or(QString());
    }
    out.append(row);
  }
  return out;
}

bool SearchResultsController::nothing() const {
  // Also true for an empty query, and possibly while a message search is still waiting, so it does
  // not show that searching has ended.
  return chats().isEmpty() && contacts().isEmpty() && messages().isEmpty();
}

void SearchResultsController::openChat(const QString& chatId) {
  if (_s) _s->router.go(chatRoute(chatId));
}

void SearchResultsController::openContact(const QString& userId) {
  if (!_s) return;
  for (const Contact& c : _contacts) {
    if (c.userId != userId) continue;
    // The route carries the number, and the name only when there is one. An id not among the
    // loaded contacts leads nowhere.
    QList<std::pair<QString, QString>> query{{"phone", c.phone}};
    if (c.name && !c.name->isEmpty()) query.append({"name", *c.name});
    _s->router.go(chatRoute(userId, query));
    return;
  }
}

void SearchResultsController::openMessage(const QString& chatId, const QString& messageId) {
  if (_s) _s->router.go(chatRoute(chatId, {{"msg", messageId}}));
}

}  // namespace orlind::app
