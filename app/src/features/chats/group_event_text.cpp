/*
 * Turns a group event into the sentence a chat shows for it, worded from the own account's point
 * of view. groupEventText first settles who acted and whom it concerns, then picks the catalogue
 * text for the event's kind. GroupTexts offers the same to QML: it turns the event's map into a
 * GroupEvent and supplies the own user id. An upgraded group's event also yields the route of the
 * chat it moved to.
 */
#include "features/chats/group_event_text.h"

#include "shell/state/scope_of.h"
#include "data/groups/group_providers.h"
#include "features/chat_list/new_chat_controller.h"
#include "l10n/l10n_qml.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

// While the own id is unknown or empty nobody matches, so an empty target id is not mistaken for
// the own account.
bool isMe(const QString& userId, const std::optional<QString>& myUserId) {
  return myUserId && !myUserId->isEmpty() && userId == *myUserId;
}

// The targets as the sentence names them: the own account is "you" whatever its profile
// name, which it may not have.
QStringList targetNames(const L10n& l10n, const GroupEvent& e, const std::optional<QString>& myUserId) {
  QStringList names = e.targetNames;
  // Names and ids are paired by position, up to the end of the shorter list; names without an id
  // stay as they are.
  for (qsizetype i = 0; i < names.size() && i < e.targets.size(); ++i)
    if (isMe(e.targets[i], myUserId)) names[i] = l10n.groupTargetYou();
  return names;
}

}  // namespace

// A blank name still counts as a person: "Ana", " ", "Bo" joins "Ana" and the word for someone
// with a comma, then adds "Bo" as the last name. An empty list gives the word for someone alone.
QString joinGroupNames(const L10n& l10n, const QStringList& names) {
  QStringList shown;
  shown.reserve(names.size());
  for (const QString& n : names) {
    const QString t = n.trimmed();
    shown << (t.isEmpty() ? l10n.groupSomeone() : t);
  }
  if (shown.isEmpty()) return l10n.groupSomeone();
  if (shown.size() == 1) return shown.front();
  const QString last = shown.takeLast();
  return l10n.groupNamesAnd(shown.join(", "), last);
}

QString groupEventText(const L10n& l10n, const GroupEvent& e, const std::optional<QString>& myUserId) {
  const QString actorId = trimmed(e.actor);
  const QString actorName = trimmed(e.actorName);
  // An event with neither actor id nor name counts as the own account's. One with a name but no id
  // is someone else's, as there is no id to compare.
  const bool own = (actorId.isEmpty() && actorName.isEmpty()) ||
                   (myUserId && !myUserId->isEmpty() && !actorId.isEmpty() && *myUserId == actorId);
  const QString actor = actorName.isEmpty() ? l10n.groupSomeone() : actorName;
  const QString names = joinGroupNames(l10n, targetNames(l10n, e, myUserId));
  // Someone else's change that concerns the own account alone has a sentence of its own.
  const bool onlyMe = !own && e.targets.size() == 1 && isMe(e.targets.front(), myUserId);
  const QString value = trimmed(e.name);
  switch (e.kind) {
    case GroupEventKind::Created:
      return own ? l10n.groupEventCreatedYou(value) : l10n.groupEventCreated(actor, value);
    case GroupEventKind::MembersAdded:
      if (onlyMe) return l10n.groupEventAddedMe(actor);
      return own ? l10n.groupEventAddedYou(names) : l10n.groupEventAdded(actor, names);
    case GroupEventKind::MemberRemoved:
      if (onlyMe) return l10n.groupEventRemovedMe(actor);
      return own ? l10n.groupEventRemovedYou(names) : l10n.groupEventRemoved(actor, names);
    case GroupEventKind::MemberLeft:
      return own ? l10n.groupEventLeftYou() : l10n.groupEventLeft(actor);
    case GroupEventKind::Renamed:
      return own ? l10n.groupEventRenamedYou(value) : l10n.groupEventRenamed(actor, value);
    case GroupEventKind::AvatarChanged:
      return own ? l10n.groupEventPhotoYou() : l10n.groupEventPhoto(actor);
    case GroupEventKind::DescriptionChanged:
      return own ? l10n.groupEventDescriptionYou() : l10n.groupEventDescription(actor);
    case GroupEventKind::AdminsChanged:
      // `admin` has three cases: true for rights given, false for rights taken, and unset for a
      // neutral sentence that says only that the admins changed.
      if (e.admin && *e.admin)
        return own ? l10n.groupEventAdminGivenYou(names) : l10n.groupEventAdminGiven(actor, names);
      if (e.admin)
        return own ? l10n.groupEventAdminTakenYou(names) : l10n.groupEventAdminTaken(actor, names);
      return own ? l10n.groupEventAdminsYou(names) : l10n.groupEventAdmins(actor, names);
    case GroupEventKind::JoinedByLink: {
      // The admin whose device let the joiner in signs the change; the line is the joiner's.
      if (e.targets.isEmpty())
        return own ? l10n.groupEventJoinedYou() : l10n.groupEventJoined(actor);
      // From here `own` is not consulted: if the own account let "Bo" in, the line still says that
      // Bo joined.
      if (isMe(e.targets.front(), myUserId)) return l10n.groupEventJoinedYou();
      const QString joiner = e.targetNames.isEmpty() ? QString() : e.targetNames.front().trimmed();
      return l10n.groupEventJoined(joiner.isEmpty() ? l10n.groupSomeone() : joiner);
    }
    case GroupEventKind::Upgraded:
      return own ? l10n.groupEventUpgradedYou() : l10n.groupEventUpgraded(actor);
  }
  return {};
}

QString groupInfoLocation(const QString& chatId) { return chatRoute(chatId) + "/info"; }

// Here the single target is read as a chat id, not a user's. Another kind of event, another number
// of targets or an id that is no group chat's gives no route.
std::optional<QString> movedToLocation(const GroupEvent& event) {
  if (event.kind != GroupEventKind::Upgraded || event.targets.size() != 1) return std::nullopt;
  const QString& chat = event.targets.front();
  if (!isGroupChatId(chat)) return std::nullopt;
  return chatRoute(chat);
}

GroupTexts::GroupTexts(MyUserIdNotifier* myId, QObject* parent) : QObject(parent), _myId(myId) {}

GroupTexts* GroupTexts::create(QQmlEngine* engine, QJSEngine*) {
  return new GroupTexts(holderOf(engine, myUserIdProvider));
}

QString GroupTexts::eventText(QObject* l10n, const QVariantMap& event) const {
  const auto* qml = qobject_cast<const L10nQml*>(l10n);
  if (!qml || !qml->catalogue() || event.isEmpty()) return {};
  // Without an own id, only events that name no actor are worded as "you".
  const std::optional<QString> me = _myId ? _myId->value() : std::nullopt;
  return groupEventText(static_cast<const L10n&>(*qml->catalogue()), groupEventFromMap(event), me);
}

QString GroupTexts::movedToLocation(const QVariantMap& event) const {
  if (event.isEmpty()) return {};
  // The qualified name is needed: inside the class the bare one finds this method, not the free
  // function. No route becomes an empty string.
  return orlind::app::movedToLocation(groupEventFromMap(event)).value_or(QString());
}

}  // namespace orlind::app
