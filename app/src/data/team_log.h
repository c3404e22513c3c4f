#pragma once

// The technical log a person may opt in to attach in the team chat: the opt-in lives in
// memory only and sends one log after the person's next message in the team chat.

#include <QDateTime>
#include <QObject>
#include <QString>

#include "shell/state/provider.h"
#include "data/team_account.h"

namespace orlind::app {

class MessagesPort;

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

}  // namespace orlind::app
