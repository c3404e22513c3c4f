#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "shell/record_list.h"
#include "shell/simulation_clock.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/message_models.h"
#include "features/chat_list/new_chat_controller.h"

namespace orlind::app {

class AppRouter;

// A name holding the query in any case, or, for a query of 3 digits or more,
// a number whose digits hold the query's digits.
bool searchMatches(const std::optional<QString>& name, const std::optional<QString>& phone,
                   const QString& query);
// A message text around its first hit: "…" when up to 20 characters of
// context do not reach the start, the text before the hit, the hit, the rest.
// The context starts at a word: a cut inside one moves on to the next, unless
// no word starts after the cut. No hit gives the whole text as `before`.
struct SearchSnippet {
  bool ellipsis = false;
  QString before;
  QString hit;
  QString after;
};
SearchSnippet searchSnippet(const QString& text, const QString& query);

// A chat the search found.
struct SearchChatLine {
  QString chatId;
  QString name;
  QString phone;
};

// A message the search found, with the name and number of its chat.
struct SearchMessageLine {
  QString id;
  QString chatId;
  QString name;
  QString phone;
  bool own = false;
  QString timeText;
  SearchSnippet snippet;
};

// The search of the chat list: chats and contacts matched here, messages by
// the repository once the query has been still for 200 ms.
class SearchResultsController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  // Roles chatId, name, phone.
  Q_PROPERTY(orlind::app::RecordListModel* chats READ chats CONSTANT)
  // The contacts without a chat: roles userId, name, phone.
  Q_PROPERTY(orlind::app::RecordListModel* contacts READ contacts CONSTANT)
  // Roles id, chatId, name, phone, own, timeText, and the snippet's ellipsis, before, hit, after.
  Q_PROPERTY(orlind::app::RecordListModel* messages READ messages CONSTANT)
  Q_PROPERTY(bool nothing READ nothing NOTIFY nothingChanged)

 public:
  static constexpr int kPauseMs = 200;

  explicit SearchResultsController(QObject* parent = nullptr);
  // The chats and contacts matched, the messages searched after a pause, and the routes on.
  struct Ports {
    ChatListNotifier& chats;
    SessionPort<PeoplePort>& people;
    SessionPort<MessagesPort>& messages;
    std::shared_ptr<SimulationClock> clock;
    AppRouter& router;
  };
  explicit SearchResultsController(Ports ports, QObject* parent = nullptr);
  ~SearchResultsController() override;

  void classBegin() override {}
  void componentComplete() override;

  QString query() const { return _query; }
  // Trimmed; a different query schedules a message search.
  void setQuery(const QString& text);
  RecordList<SearchChatLine>* chats() { return &_chatLines; }
  RecordList<ContactLine>* contacts() { return &_contactLines; }
  RecordList<SearchMessageLine>* messages() { return &_messageLines; }
  bool nothing() const { return _nothing; }

  Q_INVOKABLE void openChat(const QString& chatId);
  Q_INVOKABLE void openContact(const QString& userId);
  Q_INVOKABLE void openMessage(const QString& chatId, const QString& messageId);

 signals:
  void queryChanged();
  void nothingChanged();

 private:
  void start();
  void schedule();
  std::vector<ChatSummary> allChats() const;
  // Matches the query again against the chats, the contacts and the found messages.
  void showResults();

  std::optional<Ports> _s;
  QString _query;
  std::vector<Contact> _contacts;
  std::vector<ChatMessage> _messages;
  std::optional<SimulationClock::TimerId> _pending;
  bool _started = false;
  bool _nothing = true;
  RecordList<SearchChatLine> _chatLines{{{"chatId", &SearchChatLine::chatId},
                                         {"name", &SearchChatLine::name},
                                         {"phone", &SearchChatLine::phone}},
                                        this};
  RecordList<ContactLine> _contactLines{contactLineRoles(), this};
  RecordList<SearchMessageLine> _messageLines{
      {{"id", &SearchMessageLine::id},
       {"chatId", &SearchMessageLine::chatId},
       {"name", &SearchMessageLine::name},
       {"phone", &SearchMessageLine::phone},
       {"own", &SearchMessageLine::own},
       {"timeText", &SearchMessageLine::timeText},
       {"ellipsis", [](const SearchMessageLine& m) { return m.snippet.ellipsis; }},
       {"before", [](const SearchMessageLine& m) { return m.snippet.before; }},
       {"hit", [](const SearchMessageLine& m) { return m.snippet.hit; }},
       {"after", [](const SearchMessageLine& m) { return m.snippet.after; }}},
      this};
};

}  // namespace orlind::app
