#include "data/team_log.h"

#include <QJsonObject>
#include <QSysInfo>

#include "shell/deployment_config.h"
#include "data/connlog/connection_log.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

const Provider<TeamLogOptInNotifier> teamLogOptInProvider{
    "teamLogOptInProvider", [](ProviderScope&) { return std::make_unique<TeamLogOptInNotifier>(); }};

TeamTechInfo gatherTeamTechInfo(ProviderScope& scope) {
  TeamTechInfo info;
  info.appVersion = QString::fromLatin1(deployment::kAppVersion);
  info.platform = QSysInfo::productType();
  info.systemVersion = QSysInfo::productVersion();
  // The logger keeps its events as JSON objects, whose members come back by name.
  for (const QJsonObject& o : scope.read(connectionLogProvider).recentEvents()) {
    TeamTechEvent e;
    for (auto it = o.begin(); it != o.end(); ++it) e.emplace_back(it.key(), it.value().toVariant());
    info.events.push_back(std::move(e));
  }
  return info;
}

void sendTeamLogIfAsked(ProviderScope& scope, MessagesPort& messages, const QString& chatId) {
  TeamLogOptInNotifier& optIn = scope.read(teamLogOptInProvider);
  if (!optIn.value() || !isTeamChatId(chatId, scope.read(teamUserIdProvider).value())) return;
  optIn.set(false);  // one opt-in, one log
  messages.sendText(chatId, buildTeamTechLog(gatherTeamTechInfo(scope)), std::nullopt, {});
}

bool afterTeamMessage(ProviderScope& scope, MessagesPort& messages, const QString& chatId,
                      const ChatMessage& message, const QDateTime& now) {
  if (!message.outgoing || message.isSystem() || !message.sentAt.isValid()) return false;
  if (!isTeamChatId(chatId, scope.read(teamUserIdProvider).value())) return false;
  // An old message of the team chat (one loaded later, a copy from long ago) is not what
  // the person just wrote; a clock a little ahead of the sender's still counts.
  if (qAbs(message.sentAt.msecsTo(now)) > kTeamMessageFreshMs) return false;
  scope.read(teamLogOptInProvider).noteTeamMessage(chatId);
  sendTeamLogIfAsked(scope, messages, chatId);
  return true;
}

}  // namespace orlind::app
