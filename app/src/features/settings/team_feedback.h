#pragma once

// The ways into the team chat from the settings, and the switch for the technical log a
// person may opt in to attach there (data/account/team_log.h).

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <optional>

#include "shell/state/provider.h"
#include "data/team_account.h"
#include "data/team_log.h"

namespace orlind::app {

class AppRouter;

// "/chats/" and the URI-component-encoded id, with "?log=1" when the log is offered.
QString teamChatLocation(const QString& teamUserId, bool offerLog);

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
