/*
 * Chooses the name and picture of a group call's member or group: from the group's information
 * first, then from the resolved identity or the catalogue. Names are trimmed, and blank text or
 * empty picture bytes count as missing, so the next choice gets its turn.
 */
#include "calls/ui/group_call_names.h"

#include "calls/peer_identity.h"
#include "shell/phone_format.h"
#include "data/messaging/message_models.h"
#include "l10n/l10n_base.h"

namespace orlind::app::calls {

namespace {
QString text(const L10nBase& l10n, const char* key) {
  // A key the catalogue does not have gives an empty string.
  return l10n.message(QString::fromLatin1(key), {}).value_or(QString());
}
}  // namespace

GroupCallName groupCallMember(const GroupInfo* info, const QString& userId, const PeerIdentity& identity,
                              const L10nBase& l10n) {
  const GroupMember* member = nullptr;
  if (info) {
    for (const auto& m : info->members) {
      if (m.id == userId) {
        member = &m;
        break;
      }
    }
  }
  const std::optional<QByteArray> memberPicture =
      member && member->avatar && !member->avatar->isEmpty() ? member->avatar : std::nullopt;
  // Checked before the names, so one's own tile reads the catalogue's text even when the member
  // entry has a name. The identity's photo is not used for oneself.
  if (member && member->isMe) {
    QString own = member->name.value_or(QString()).trimmed();
    if (own.isEmpty() && member->phone && !member->phone->trimmed().isEmpty())
      own = formatPhone(member->phone->trimmed());
    return {text(l10n, "groupCallYou"), memberPicture, own};
  }
  if (member && member->name && !member->name->trimmed().isEmpty())
    return {member->name->trimmed(), memberPicture};
  if (!identity.name && !identity.phone && member && member->phone && !member->phone->trimmed().isEmpty())
    return {formatPhone(member->phone->trimmed()), memberPicture};
  return {identity.title(l10n), memberPicture ? memberPicture : identity.photo};
}

GroupCallName groupCallGroup(const GroupInfo* info, const L10nBase& l10n) {
  const QString name = info ? info->name.trimmed() : QString();
  std::optional<QByteArray> picture = info && info->avatar && !info->avatar->isEmpty() ? info->avatar : std::nullopt;
  return {name.isEmpty() ? text(l10n, "groupCallIncoming") : name, picture};
}

}  // namespace orlind::app::calls
