#pragma once

// The ways into the team chat from the settings, and the technical log a person may
// opt in to attach there: the opt-in lives in memory only and sends one log after the
// person's next message in the team chat.

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <optional>

#include "core/state/provider.h"
#include "data/account/team_account.h"

namespace orlind::app {

class AppRouter;
class MessagesPort;

// "/chats/" and the URI-component-encoded id, with "?log=1" when the log is offered.
QString teamChatLocation(const QString& teamUserId, bool offerLog);

class TeamLogOptInNotifier : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool value READ value WRITE set NOTIFY valueChanged)
 public:
  using QObject::QObject;
  bool value() const { return _value; }
  void set(bool on) {
    if (_value == on) return;
    _value = on;
    emit valueChanged();
  }
  // The person's own message has just shown in the team chat `chatId`.
  void noteTeamMessage(const QString& chatId) { emit teamMessageShown(chatId); }
 signals:
  void valueChanged();
  void teamMessageShown(const QString& chatId);

 private:
  bool _value = false;
};
extern const Provider<TeamLogOptInNotifier> teamLogOptInProvider;

// This computer's facts for the log, with the connection logger's recent events.
TeamTechInfo gatherTeamTechInfo(ProviderScope& scope);
// After the person sent a message to `chatId`: when they opted in and it is the team chat,
// clears the opt-in and sends the log there as an ordinary message; a failure is dropped.
void sendTeamLogIfAsked(ProviderScope& scope, MessagesPort& messages, const QString& chatId);

// How recent an own message must be to count as just sent.
inline constexpr qint64 kTeamMessageFreshMs = 60'000;
// For a message the open conversation `chatId` shows for the first time: when it is the
// person's own message (text, attachment, voice note, anything but a system line) in the
// team chat, sent within the last minute of `now`, the visit's banner hears of it and the
// log follows when asked for. Gives whether it was such a message.
bool afterTeamMessage(ProviderScope& scope, MessagesPort& messages, const QString& chatId,
                      const ChatMessage& message, const QDateTime& now);

class TeamFeedbackController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // Every view of the team hides itself while no team account is known.
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)
  // The banner's switch in the team chat: attach the log after the next message.
  Q_PROPERTY(bool logOptIn READ logOptIn WRITE setLogOptIn NOTIFY logOptInChanged)
 public:
  explicit TeamFeedbackController(QObject* parent = nullptr);
  TeamFeedbackController(ProviderScope& scope, QObject* parent = nullptr);
  void classBegin() override {}
  void componentComplete() override;

  bool available() const;
  bool logOptIn() const { return _optIn && _optIn->value(); }
  void setLogOptIn(bool on);
  Q_INVOKABLE bool isTeamChat(const QString& chatId) const;
  // Whether `location` opens the team chat `chatId` with the log offered.
  Q_INVOKABLE bool offersLog(const QString& location, const QString& chatId) const;
  // The log as it would be sent now, for the person to read first.
  Q_INVOKABLE QString techLog() const;
  // Clears a left-over opt-in and opens the team chat; `offerLog` shows its log banner.
  Q_INVOKABLE void openTeamChat(bool offerLog = false);

 signals:
  void availableChanged();
  void logOptInChanged();
  // An own message has just shown in the team chat `chatId` (its banner goes for the visit).
  void teamMessageShown(const QString& chatId);

 private:
  void attach(ProviderScope& scope);
  ProviderScope* _scope = nullptr;
  TeamUserIdNotifier* _team = nullptr;
  TeamLogOptInNotifier* _optIn = nullptr;
  AppRouter* _router = nullptr;
};

}  // namespace orlind::app
