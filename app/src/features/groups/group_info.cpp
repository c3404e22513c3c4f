/*
 * Works out what a group's info page may show and do, from values passed in and without state of
 * its own. Groups-v2 info, when present, overrides the roles in the plain info before the members
 * are sorted. Permissions are computed apart from the list, so the member given to memberActions()
 * should already carry its v2 role.
 */
#include "features/groups/group_info.h"

#include <algorithm>

#include "shell/phone_format.h"
#include "data/groups/group_providers.h"
#include "l10n_catalogue.h"

namespace orlind::app {
namespace {

int rank(GroupRole role) {
  switch (role) {
    case GroupRole::Owner:
      return 0;
    case GroupRole::Admin:
      return 1;
    case GroupRole::Member:
      return 2;
  }
  return 2;
}

// Either sign is enough: the member's own flag, or an id equal to the known user id.
bool isOwn(const GroupMember& m, const std::optional<QString>& me) { return m.isMe || (me && m.id == *me); }

}  // namespace

QString groupMemberName(const L10n& l10n, const GroupMember& member) {
  if (member.isMe) return l10n.you();
  const QString name = member.name ? member.name->trimmed() : QString();
  if (!name.isEmpty()) return name;
  if (member.phone && !member.phone->isEmpty()) return formatPhone(*member.phone);
  return l10n.unknownNumber();
}

GroupMember withV2Role(const GroupMember& member, const GroupV2Info& v2) {
  if (!v2.ownerId) return member;
  GroupMember out = member;
  if (member.id == *v2.ownerId) {
    out.role = GroupRole::Owner;
  } else if (v2.adminIds.contains(member.id)) {
    out.role = GroupRole::Admin;
  } else {
    // The v2 lists replace the old role completely: an admin in the plain info who is missing from
    // adminIds becomes a member here.
    out.role = GroupRole::Member;
  }
  return out;
}

std::vector<GroupMember> sortGroupMembers(const L10n& l10n, std::vector<GroupMember> members) {
  std::stable_sort(members.begin(), members.end(), [&](const GroupMember& a, const GroupMember& b) {
    if (rank(a.role) != rank(b.role)) return rank(a.role) < rank(b.role);
    if (a.isMe != b.isMe) return a.isMe;
    // Compares the names as shown, so a member without a name sorts by the formatted number or the
    // placeholder.
    return groupMemberName(l10n, a).toLower() < groupMemberName(l10n, b).toLower();
  });
  return members;
}

GroupInfoView groupInfoView(const L10n& l10n, const GroupInfo& info, const std::optional<GroupV2Info>& v2,
                            const std::optional<QString>& me, bool simple, bool offered,
                            const std::optional<QStringList>& channelMembers) {
  GroupInfoView v;
  v.admin = isGroupAdmin(info, me);
  v.canEdit = canEditGroup(info, me);
  v.left = info.left;
  // True only when v2 is set; the later lines that test channel or hidden rely on this to
  // dereference v2.
  v.channel = v2 && v2->switches.mode == GroupMode::Channel;
  v.hidden = v.channel && !v2->amAdmin;
  // While the own id is unknown, an admin is treated as not being the owner.
  v.canStepDown = v2 && v2->amAdmin && v2->ownerId && (!me || *v2->ownerId != *me) && !v.left;
  v.showDescription = (info.description && !info.description->trimmed().isEmpty()) || v.canEdit;
  v.showV2Section = v2 && !v.left;
  v.showAdminRows = v.admin;
  v.showUpgrade = v.admin && !v2 && offered && !v.left;
  v.showPrivacy = !v.left;
  v.showOnlyAdmins = v.admin && !simple;
  v.showMembers = !v.hidden;
  v.showAdminNote = v.channel && !v.hidden;
  v.countKey = v.channel ? "gv2SubscriberCount" : "groupMemberCount";
  v.count = v2 ? v2->memberCount : int(info.members.size());
  // The two counts can differ: a v2 group reporting 120 members with 100 listed has count 120 and
  // membersCount 100. In a channel both are 120.
  v.membersCount = v.channel ? v2->memberCount : int(info.members.size());
  // The flags and counts are already filled; a subscriber gets them with an empty member list.
  if (v.hidden) return v;

  std::vector<GroupMember> list;
  const bool filter = v.channel && v2->amAdmin && channelMembers && !channelMembers->isEmpty();
  for (const GroupMember& m : info.members) {
    // The own member stays even when channelMembers does not name them.
    if (filter && !isOwn(m, me) && !channelMembers->contains(m.id)) continue;
    list.push_back(v2 ? withV2Role(m, *v2) : m);
  }
  v.members = sortGroupMembers(l10n, std::move(list));
  return v;
}

MemberActions memberActions(const GroupInfo& info, const GroupMember& member, const std::optional<GroupV2Info>& v2,
                            const std::optional<QString>& me) {
  MemberActions a;
  a.remove = isGroupAdmin(info, me) && !info.left && member.role != GroupRole::Owner;
  // Stricter than removal in a v2 group: an admin who is not the owner gets remove without
  // setAdmin, and an unknown owner or own id also denies it.
  a.setAdmin = a.remove && (!v2 || (v2->ownerId && me && *v2->ownerId == *me));
  // Tells the direction of the admin row, not whether it is permitted; setAdmin decides that.
  a.makeAdmin = member.role == GroupRole::Member;
  return a;
}

bool adminLimitReached(const GroupV2Info& v2) { return v2.adminIds.size() >= kMaxGroupAdmins; }

GroupEdit groupEdit(const GroupInfo& info, const QString& name, const QString& description) {
  GroupEdit e;
  const QString n = name.trimmed();
  const QString d = description.trimmed();
  if (n != info.name) e.name = n;
  if (d != info.description.value_or(QString())) e.description = d;
  return e;
}

}  // namespace orlind::app
