#include "features/settings/team_feedback.h"

#include <QJsonObject>
#include <QSysInfo>
#include <QUrl>

#include "core/deployment_config.h"
#include "core/state/scope_of.h"
#include "data/connlog/connection_log.h"
#include "data/messaging/messaging_repository.h"
#include "data/router.h"

namespace orlind::app {

QString teamChatLocation(const QString& teamUserId, bool offerLog) {
  QString out = QStringLiteral("/chats/") + QString::fromLatin1(QUrl::toPercentEncoding(teamUserId));
  if (offerLog) out += QStringLiteral("?log=1");
  return out;
}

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

TeamFeedbackController::TeamFeedbackController(QObject* parent) : QObject(parent) {}

TeamFeedbackController::TeamFeedbackController(ProviderScope& scope, QObject* parent) : QObject(parent) {
  attach(scope);
}

void TeamFeedbackController::componentComplete() {
  if (ProviderScope* scope = scopeOf(this)) attach(*scope);
}

void TeamFeedbackController::attach(ProviderScope& scope) {
  _scope = &scope;
  _team = &scope.read(teamUserIdProvider);
  _optIn = &scope.read(teamLogOptInProvider);
  _router = &scope.read(routerProvider);
  connect(_team, &TeamUserIdNotifier::valueChanged, this, &TeamFeedbackController::availableChanged);
  connect(_optIn, &TeamLogOptInNotifier::valueChanged, this, &TeamFeedbackController::logOptInChanged);
  connect(_optIn, &TeamLogOptInNotifier::teamMessageShown, this, &TeamFeedbackController::teamMessageShown);
  emit availableChanged();
  emit logOptInChanged();
}

bool TeamFeedbackController::available() const { return _team && _team->value().has_value(); }

void TeamFeedbackController::setLogOptIn(bool on) {
  if (_optIn) _optIn->set(on);
}

bool TeamFeedbackController::isTeamChat(const QString& chatId) const {
  return _team && isTeamChatId(chatId, _team->value());
}

bool TeamFeedbackController::offersLog(const QString& location, const QString& chatId) const {
  return isTeamChat(chatId) && location == teamChatLocation(chatId, true);
}

QString TeamFeedbackController::techLog() const {
  return _scope ? buildTeamTechLog(gatherTeamTechInfo(*_scope)) : QString();
}

void TeamFeedbackController::openTeamChat(bool offerLog) {
  if (!_team || !_router) return;
  const std::optional<QString> id = _team->value();
  if (!id) return;
  _optIn->set(false);
  _router->go(teamChatLocation(*id, offerLog));
}

}  // namespace orlind::app
