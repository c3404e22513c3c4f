#pragma once

// Names and pictures of a group call's group and members, as every group-call view shows
// them: from the group's information where it has them, else from who the app knows the
// person to be.

#include <QByteArray>
#include <QString>

#include <optional>

namespace orlind::app {
struct GroupInfo;
class L10nBase;
}  // namespace orlind::app

namespace orlind::app::calls {

struct PeerIdentity;

struct GroupCallName {
  QString name;
  std::optional<QByteArray> picture;
  // The name the avatar takes its initials and colour from, where it is not `name`: oneself
  // is named "You", and is shown by the own name or number.
  QString avatarName = {};
  bool operator==(const GroupCallName&) const = default;
};

// A member of the call's chat. `info` is none while the group is loading. Oneself reads as the
// catalogue's "You", with the own name (else number) for the avatar; a member's own non-blank
// name wins; a person the app knows by neither name nor number shows the member's number;
// otherwise the identity's title. The member's picture comes first, the identity's when the
// member has none.
GroupCallName groupCallMember(const GroupInfo* info, const QString& userId, const PeerIdentity& identity,
                              const L10nBase& l10n);

// The group's trimmed name, "Group call" when it has none or is not loaded, and its picture.
GroupCallName groupCallGroup(const GroupInfo* info, const L10nBase& l10n);

}  // namespace orlind::app::calls
