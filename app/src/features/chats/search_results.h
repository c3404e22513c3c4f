#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"
#include "data/messaging/simulation_clock.h"

namespace orlind::app {

class ChatServices;

// A name holding the query in any case, or, for a query of 3 digits or more,
// a number whose digits hold the query's digits.
bool searchMatches(const std::optional<QString>& name, const std::optional<QString>& phone,
                   const QString& query);
// A message text around its first hit: "…" when up to 20 characters of
// context do not reach the start, the text before the hit, the hit, the rest.
// Keys: ellipsis (bool), before, hit, after; no hit gives the whole text as before.
QVariantMap searchSnippet(const QString& text, const QString& query);

// The search of the chat list: chats and contacts matched here, messages by
// the repository once the query has been still for 200 ms.
class SearchResultsController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QVariantList chats READ chats NOTIFY changed)
  Q_PROPERTY(QVariantList contacts READ contacts NOTIFY changed)
  Q_PROPERTY(QVariantList messages READ messages NOTIFY changed)
  Q_PROPERTY(bool nothing READ nothing NOTIFY changed)

 public:
  static constexpr int kPauseMs = 200;

  explicit SearchResultsController(QObject* parent = nullptr);
  explicit SearchResultsController(ChatServices& services, QObject* parent = nullptr);
  ~SearchResultsController() override;

  void classBegin() override {}
  void componentComplete() override;

  QString query() const { return _query; }
  // Trimmed; a different query schedules a message search.
  void setQuery(const QString& text);
  // Maps: chatId, name, phone.
  QVariantList chats() const;
  // Maps: userId, name, phone.
  QVariantList contacts() const;
  // Maps: id, chatId, name, phone, own, time, and the snippet's keys.
  QVariantList messages() const;
  bool nothing() const;

  Q_INVOKABLE void openChat(const QString& chatId);
  Q_INVOKABLE void openContact(const QString& userId);
  Q_INVOKABLE void openMessage(const QString& chatId, const QString& messageId);

 signals:
  void queryChanged();
  void changed();

 private:
  void start();
  void schedule();
  std::vector<ChatSummary> allChats() const;

  ChatServices* _s = nullptr;
  QString _query;
  std::vector<Contact> _contacts;
  std::vector<ChatMessage> _messages;
  std::optional<SimulationClock::TimerId> _pending;
  bool _started = false;
};

}  // namespace orlind::app
