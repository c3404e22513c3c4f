/*
 * Connects the views of the team chat to the holders of the team's user id and the log opt-in, and
 * to the router. attach() sets all the pointers together; before it runs, the queries answer false
 * or empty and the actions do nothing. Later changes in the holders are passed on as this
 * controller's own signals, with no copy of their values kept here.
 */
#include "features/settings/team_feedback.h"

#include <QUrl>

#include "shell/state/scope_of.h"
#include "data/router.h"

namespace orlind::app {

// Encoding keeps the id inside one path segment: "a/b" with the log offered gives
// "/chats/a%2Fb?log=1".
QString teamChatLocation(const QString& teamUserId, bool offerLog) {
  QString out = QStringLiteral("/chats/") + QString::fromLatin1(QUrl::toPercentEncoding(teamUserId));
  if (offerLog) out += QStringLiteral("?log=1");
  return out;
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
  // Bindings may have read the defaults before the holders were known, so both properties are
  // announced once here.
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
  // The whole location is compared, so a further query parameter or another encoding of the id
  // gives false.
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
