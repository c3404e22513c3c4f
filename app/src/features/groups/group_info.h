#pragma once

// What the group info page shows and offers, worked out from the group's
// info, its groups-v2 info and the own user id: which sections and rows
// appear for the person's role, the member list in its order, the actions
// on a member, and what an edit changes.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "data/messaging/groups_v2.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class L10n;

// The service takes no more admins than this, the owner included.
inline constexpr int kMaxGroupAdmins = 50;

// "You" for the own member; else the trimmed name, the formatted number or
// "Unknown number".
QString groupMemberName(const L10n& l10n, const GroupMember& member);
// The member's role in a v2 group; unchanged while the owner is unknown.
GroupMember withV2Role(const GroupMember& member, const GroupV2Info& v2);
// Owners, then admins, then members; the own member first within a role,
// then by lower-cased name (code units, no collation).
std::vector<GroupMember> sortGroupMembers(const L10n& l10n, std::vector<GroupMember> members);

// What the group info page shows of a group; QML reads the flags and counts.
struct GroupInfoView {
  Q_GADGET
  QML_ANONYMOUS
  Q_PROPERTY(bool admin MEMBER admin)
  Q_PROPERTY(bool canEdit MEMBER canEdit)
  Q_PROPERTY(bool left MEMBER left)
  Q_PROPERTY(bool channel MEMBER channel)
  Q_PROPERTY(bool hidden MEMBER hidden)
  Q_PROPERTY(bool canStepDown MEMBER canStepDown)
  Q_PROPERTY(bool showDescription MEMBER showDescription)
  Q_PROPERTY(bool showV2Section MEMBER showV2Section)
  Q_PROPERTY(bool showAdminRows MEMBER showAdminRows)
  Q_PROPERTY(bool showUpgrade MEMBER showUpgrade)
  Q_PROPERTY(bool showPrivacy MEMBER showPrivacy)
  Q_PROPERTY(bool showOnlyAdmins MEMBER showOnlyAdmins)
  Q_PROPERTY(bool showMembers MEMBER showMembers)
  Q_PROPERTY(bool showAdminNote MEMBER showAdminNote)
  Q_PROPERTY(QString countKey MEMBER countKey)
  Q_PROPERTY(int count MEMBER count)
  Q_PROPERTY(int membersCount MEMBER membersCount)

 public:
  bool admin = false;
  bool canEdit = false;
  bool left = false;
  bool channel = false;
  bool hidden = false;  // a channel's member list, kept from its subscribers
  bool canStepDown = false;
  bool showDescription = false;
  bool showV2Section = false;
  bool showAdminRows = false;
  bool showUpgrade = false;
  bool showPrivacy = false;
  bool showOnlyAdmins = false;
  bool showMembers = false;
  bool showAdminNote = false;
  QString countKey;  // "groupMemberCount" or "gv2SubscriberCount"
  int count = 0;
  int membersCount = 0;  // the number after the members header
  std::vector<GroupMember> members;  // in the shown order
  bool operator==(const GroupInfoView&) const = default;
};

// `channelMembers`: the ids a channel's admin sees as its members (none or
// empty: every member of the info).
GroupInfoView groupInfoView(const L10n& l10n, const GroupInfo& info, const std::optional<GroupV2Info>& v2,
                            const std::optional<QString>& me, bool simple, bool offered,
                            const std::optional<QStringList>& channelMembers);

struct MemberActions {
  bool setAdmin = false;
  bool makeAdmin = false;  // the admin row grants the right (else takes it)
  bool remove = false;
};
// In a v2 group only the owner changes admin rights; in a legacy group every admin.
MemberActions memberActions(const GroupInfo& info, const GroupMember& member, const std::optional<GroupV2Info>& v2,
                            const std::optional<QString>& me);
bool adminLimitReached(const GroupV2Info& v2);

// What the edit dialog's answer changes: a field that stayed the same is not sent.
struct GroupEdit {
  std::optional<QString> name;
  std::optional<QString> description;
};
GroupEdit groupEdit(const GroupInfo& info, const QString& name, const QString& description);

}  // namespace orlind::app
