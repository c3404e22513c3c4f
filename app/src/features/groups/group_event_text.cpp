/*
 * Builds the one-line text for an event in a group's history. The event's optional fields are
 * first trimmed to plain strings, the code then decides whether the own user acted, and the event
 * kind picks the catalogue text in its "you" or named form.
 */
#include "features/groups/group_event_text.h"

#include "features/chats/new_chat_controller.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

// An absent value and a blank one both become the empty string, so callers need one isEmpty()
// test.
QString trimmed(const std::optional<QString>& text) { return text ? text->trimmed() : QString(); }

}  // namespace

QString joinGroupNames(const L10n& l10n, const QStringList& names) {
  QStringList shown;
  shown.reserve(names.size());
  for (const QString& n : names) {
    const QString t = n.trimmed();
    // A blank name keeps its place as "someone" instead of being dropped, so the number of people
    // named stays right.
    shown << (t.isEmpty() ? l10n.groupSomeone() : t);
  }
  if (shown.isEmpty()) return l10n.groupSomeone();
  if (shown.size() == 1) return shown.front();
  // With A, B and C, takeLast() leaves "A, B" for the join and passes C as the part after the
  // "and".
  const QString last = shown.takeLast();
  return l10n.groupNamesAnd(shown.join(", "), last);
}

QString groupEventText(const L10n& l10n, const GroupEvent& e, const std::optional<QString>& myUserId) {
  const QString actorId = trimmed(e.actor);
  const QString actorName = trimmed(e.actorName);
  // An event with neither actor id nor name counts as the own user's. A name without an id is
  // someone else's, since there is no id to match.
  const bool own = (actorId.isEmpty() && actorName.isEmpty()) ||
                   (myUserId && !myUserId->isEmpty() && !actorId.isEmpty() && *myUserId == actorId);
  const QString actor = actorName.isEmpty() ? l10n.groupSomeone() : actorName;
  const QString names = joinGroupNames(l10n, e.targetNames);
  const QString value = trimmed(e.name);
  switch (e.kind) {
    case GroupEventKind::Created:
      return own ? l10n.groupEventCreatedYou(value) : l10n.groupEventCreated(actor, value);
    case GroupEventKind::MembersAdded:
      return own ? l10n.groupEventAddedYou(names) : l10n.groupEventAdded(actor, names);
    case GroupEventKind::MemberRemoved:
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
      return own ? l10n.groupEventAdminsYou(names) : l10n.groupEventAdmins(actor, names);
    case GroupEventKind::JoinedByLink:
      return own ? l10n.groupEventJoinedYou() : l10n.groupEventJoined(actor);
    case GroupEventKind::Upgraded:
      return own ? l10n.groupEventUpgradedYou() : l10n.groupEventUpgraded(actor);
  }
  return {};
}

QString groupInfoLocation(const QString& chatId) { return chatRoute(chatId) + "/info"; }

}  // namespace orlind::app
