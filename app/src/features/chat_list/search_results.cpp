/*
 * Searches chats, contacts and messages for one query and fills three row lists. Chats and
 * contacts are matched in memory at each change, while the message search waits for a pause in
 * typing and asks the messages port. showResults() rebuilds all three lists from the held data,
 * whichever part has changed. Clicks become chat routes for the router.
 */
#include "features/chat_list/search_results.h"

#include <utility>

#include "shell/phone_format.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/session_ports.h"
#include "data/router.h"
#include "features/chat_list/chat_list_model.h"
#include "features/chat_list/chat_list_wiring.h"
#include "features/chat_list/new_chat_controller.h"

namespace orlind::app {

bool searchMatches(const std::optional<QString>& name, const std::optional<QString>& phone,
                   const QString& query) {
  // An empty query is contained in any name, so showResults() calls this only with a non-empty
  // one.
  if (name && name->toLower().contains(query.toLower())) return true;
  const QString digits = phoneDigits(query);
  // One or two digits would hit far too many numbers. Both sides pass through phoneDigits(), so
  // the comparison is between its results and not the typed forms.
  if (digits.size() < 3 || !phone || phone->isEmpty()) return false;
  return phoneDigits(*phone).contains(digits);
}

SearchSnippet searchSnippet(const QString& text, const QString& query) {
  QString flat = text;
  // "\r\n" is replaced first, so that it becomes one space and not two.
  flat.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
  const qsizetype p = query.isEmpty() ? -1 : flat.toLower().indexOf(query.toLower());
  if (p < 0) return {.before = flat};
  qsizetype s = p <= 20 ? 0 : p - 20;
  // A start inside a word moves on to the next word. With the hit at 30, s is 10; if the word
  // there ends at 14 and a space follows, s becomes 16. If no word starts before the hit, s stays
  // and the word is cut.
  if (s > 0 && !flat.at(s - 1).isSpace()) {
    qsizetype next = s;
    while (next < p && !flat.at(next).isSpace()) ++next;
    while (next < p && flat.at(next).isSpace()) ++next;
    if (next < p) s = next;
  }
  return {.ellipsis = s > 0,
          .before = flat.mid(s, p - s),
          .hit = flat.mid(p, query.size()),
          .after = flat.mid(p + query.size())};
}

SearchResultsController::SearchResultsController(QObject* parent) : QObject(parent) {}

SearchResultsController::SearchResultsController(Ports ports, QObject* parent)
    : QObject(parent), _s(ports) {
  start();
}

SearchResultsController::~SearchResultsController() {
  // The scheduled callback uses this object without a guard, so it must not fire after
  // destruction.
  if (_pending && _s) _s->clock->cancel(*_pending);
}

void SearchResultsController::componentComplete() {
  wireOnce(_s, this, searchResultsPorts);
  start();
}

void SearchResultsController::start() {
  if (_started || !_s) return;
  _started = true;
  connect(&_s->chats, &ChatListNotifier::changed, this, &SearchResultsController::showResults);
  _s->people->listContacts(guarded<std::vector<Contact>>(this, [this](auto r) {
    if (!r) return;
    _contacts = std::move(*r);
    showResults();
  }));
  // A query set before the ports came was only stored; its message search begins here.
  if (!_query.isEmpty()) schedule();
}

void SearchResultsController::setQuery(const QString& text) {
  const QString q = text.trimmed();
  // Compared after trimming, so a blank typed at the end starts no new search.
  if (q == _query) return;
  _query = q;
  emit queryChanged();
  // Chats and contacts follow at once, and an empty query clears the rows. Messages of the last
  // answer stay in the list until a new answer replaces them.
  showResults();
  if (_started && !_query.isEmpty()) schedule();
}

void SearchResultsController::schedule() {
  // Each call replaces the waiting one: "a", "an", "ann" typed within the pause send only "ann".
  // Callers check _started first, which implies that _s is set.
  if (_pending) _s->clock->cancel(*_pending);
  const QString asked = _query;
  _pending = _s->clock->schedule(kPauseMs, [this, asked] {
    // The timer has fired, so its handle is dropped before anything can try to cancel it.
    _pending.reset();
    _s->messages->searchMessages(
        asked, std::nullopt, guarded<std::vector<ChatMessage>>(this, [this, asked](auto r) {
          // A late answer for an older query, or a failure, leaves what is shown.
          if (!r || asked != _query) return;
          _messages = std::move(*r);
          showResults();
        }));
  });
}

std::vector<ChatSummary> SearchResultsController::allChats() const {
  if (!_s || !_s->chats.state().value) return {};
  return *_s->chats.state().value;
}

void SearchResultsController::showResults() {
  std::vector<SearchChatLine> chats;
  std::vector<ContactLine> contacts;
  std::vector<SearchMessageLine> messages;
  if (!_query.isEmpty()) {
    const auto all = allChats();
    for (const ChatSummary& c : all) {
      if (searchMatches(c.name, c.phone, _query))
        chats.push_back({c.id, c.name.value_or(QString()).trimmed(), c.phone.value_or(QString())});
    }
    for (const Contact& c : _contacts) {
      // A contact who already has a chat is left to the chat rows, so the same person is not
      // listed twice.
      const bool hasChat = std::any_of(all.begin(), all.end(),
                                       [&](const ChatSummary& s) { return s.id == c.userId; });
      if (!hasChat && searchMatches(c.name, c.phone, _query)) contacts.push_back(contactLine(c));
    }
    for (const ChatMessage& m : _messages) {
      // _s is used without a test because _messages is filled only by a search, which needs the
      // ports.
      SearchMessageLine line{.id = m.id,
                             .chatId = m.chatId,
                             .own = m.outgoing,
                             .timeText = shortTime(m.sentAt, _s->clock->now(), QLocale()),
                             .snippet = searchSnippet(m.text, _query)};
      // A message whose chat is not in the list keeps an empty name and phone.
      for (const ChatSummary& c : all) {
        if (c.id != m.chatId) continue;
        line.name = c.name.value_or(QString()).trimmed();
        line.phone = c.phone.value_or(QString());
      }
      messages.push_back(std::move(line));
    }
  }
  // Worked out before the moves below, which hand the vectors' contents away. It is also true for
  // an empty query.
  const bool nothing = chats.empty() && contacts.empty() && messages.empty();
  _chatLines.setRows(std::move(chats));
  _contactLines.setRows(std::move(contacts));
  _messageLines.setRows(std::move(messages));
  // The exchange stores the new value and returns the old one, so the signal goes out only on a
  // flip.
  if (std::exchange(_nothing, nothing) != nothing) emit nothingChanged();
}

void SearchResultsController::openChat(const QString& chatId) {
  if (_s) _s->router.go(chatRoute(chatId));
}

void SearchResultsController::openContact(const QString& userId) {
  if (!_s) return;
  // The phone and name come from the loaded contact; an id that is not among them opens nothing.
  for (const Contact& c : _contacts) {
    if (c.userId != userId) continue;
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
