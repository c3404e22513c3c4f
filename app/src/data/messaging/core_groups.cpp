// The core-backed repository's groups: their information for the conversation, and the
// operations of the group screens.

#include <algorithm>
#include <limits>

#include "shell/invite_link.h"
#include "data/messaging/core_concerns.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;

// The link as the core should see it: its normal form, or the text unchanged
// when none is found in it, so the core's own check decides.
QString linkForCore(const QString& link) {
  return parseInviteLink(link).value_or(link);
}

// Completes a core call whose value matters: a refusal becomes the app's error through
// core_forms::error, a value goes through convert. The reply is held in a shared_ptr because the
// failure path built by failWith holds the same one.
template <class T, class Convert>
auto answer(std::shared_ptr<Reply<T>> reply, Convert convert) {
  return [reply, convert](const auto& r) {
    // A caller may pass an empty callback; the outcome is then dropped, whether success or
    // failure.
    if (!*reply) return;
    if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
    (*reply)(MessagingResult<T>(convert(*r)));
  };
}

// The counterpart of answer for calls where only success counts. It never reads the value in r, so
// one helper serves core calls with different result types, such as the two variants in
// memberChange.
auto answerDone(std::shared_ptr<DoneReply> reply) {
  return [reply](const auto& r) {
    if (!*reply) return;
    if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
    (*reply)(Done());
  };
}

// T is the whole callback type here, DoneReply or Reply<X>, while in answer it is the value type
// inside the Reply.
template <class T>
auto failWith(std::shared_ptr<T> reply) {
  return CoreRepositoryContext::failInto(std::move(reply));
}

// A member change: the v2 call for a v2 group, else the legacy one.
template <class V2, class Legacy>
void memberChange(const CoreRepositoryContext& c, const QString& chatId, DoneReply done, V2 v2,
                  Legacy legacy) {
  // Moved into shared storage because both the open callback and the failure callback below need
  // the one reply.
  auto reply = std::make_shared<DoneReply>(std::move(done));
  c.whenOpen(
      [receiver = c.receiver(), reply, chatId, v2, legacy](const CoreRepositoryContext::Handle& m) {
        // The kind of group is asked anew for each change and not remembered, so a group upgraded
        // since the last change takes the v2 call. If the question itself fails, neither variant
        // is sent and the caller gets that error.
        const auto isV2 = m->isGroupV2(chatId);
        if (!isV2) {
          if (*reply) (*reply)(std::unexpected(core_forms::error(isV2.error(), false)));
          return;
        }
        if (*isV2) return v2(*m).then(receiver, answerDone(reply));
        legacy(*m).then(receiver, answerDone(reply));
      },
      failWith(reply));
}

}  // namespace

// Makes two requests in turn: the group info first, then the v2 record, which is read only for its
// fork mark. The caller is answered once, after the second. A failure of the first request is the
// answer; a failure of the second is not reported.
void CoreGroups::groupInfo(const QString& chatId, Reply<GroupInfo> done) {
  auto reply = std::make_shared<Reply<GroupInfo>>(std::move(done));
  auto withFork = [this, chatId, reply](MessagingResult<GroupInfo> r) {
    // Without the basic information there is nothing to mark, so the second request is not made.
    if (!r) return (*reply)(std::move(r));
    // The fork mark lives in the groups-v2 record; a group without one, or
    // one whose record cannot be read now, shows what the group info says.
    _c.ask<bool>(
        [reply, info = *r](MessagingResult<bool> forked) mutable {
          // The first test asks whether an answer came at all, the second reads it. An error and
          // an answer of false both leave the group unmarked.
          info.forked = forked && *forked;
          (*reply)(MessagingResult<GroupInfo>(std::move(info)));
        },
        false, [chatId](const gen::Messenger& m) { return m.groupV2Info(chatId); },
        [](const auto& v) { return v.has_value() && v->fork; });
  };
  _c.ask<GroupInfo>(
      std::move(withFork), false, [chatId](const gen::Messenger& m) { return m.groupInfo(chatId); },
      [](const gen::GroupInfo& g) {
        GroupInfo out;
        out.chatId = g.chatId;
        out.name = g.name;
        out.avatar = g.avatar;
        out.description = g.description;
        // Roles are matched by name for owner and admin; whatever else the core reports is shown
        // as a plain member.
        for (const auto& m : g.members) {
          out.members.push_back(
              GroupMember{.id = m.userId,
                          .role = m.role == gen::GroupRole::owner   ? GroupRole::Owner
                                  : m.role == gen::GroupRole::admin ? GroupRole::Admin
                                                                    : GroupRole::Member,
                          .name = m.name,
                          .phone = m.phone,
                          .avatar = m.avatar,
                          .isMe = m.isMe});
        }
        // Counted from the list just received, so the number agrees with the members shown.
        out.memberCount = int(g.members.size());
        out.onlyAdminsCanEdit = g.onlyAdminsCanEdit;
        out.left = g.left;
        // The role is optional in the core's answer; when it is absent, out.myRole keeps its
        // default.
        if (g.myRole) {
          out.myRole = *g.myRole == gen::GroupRole::owner   ? GroupRole::Owner
                       : *g.myRole == gen::GroupRole::admin ? GroupRole::Admin
                                                            : GroupRole::Member;
        }
        // The core counts in unsigned 32 bits and the app in int, so large values are capped:
        // 3000000000 becomes 2147483647 and not a negative time.
        out.expiresInS =
            int(std::min<std::uint32_t>(g.expiresInS, std::numeric_limits<int>::max()));
        // Taken over only when it has the form of a group chat id; otherwise movedTo stays unset
        // and the group does not appear to have moved.
        if (g.movedTo && isGroupChatId(*g.movedTo)) out.movedTo = g.movedTo;
        return out;
      });
}

void CoreGroups::createGroup(const QString& name, const QStringList& memberIds,
                             const std::optional<QByteArray>& avatar, Reply<QString> done) {
  auto reply = std::make_shared<Reply<QString>>(std::move(done));
  _c.whenOpen(
      [receiver = _c.receiver(), reply, name, memberIds, avatar](const Handle& m) {
        // The name, members and avatar are captured by value because the parameters are references
        // and the messenger may open after this method has returned. The new group's id is passed
        // on unchanged.
        m->createGroup(name, memberIds, avatar).then(receiver, answer(reply, [](const QString& id) {
                                                       return id;
                                                     }));
      },
      failWith(reply));
}

// Sends one call for both kinds of group, without the isGroupV2 question that memberChange asks.
void CoreGroups::leaveGroup(const QString& chatId, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  _c.whenOpen([receiver = _c.receiver(), reply, chatId](
                  const Handle& m) { m->leaveGroup(chatId).then(receiver, answerDone(reply)); },
              failWith(reply));
}

// Both variants are prepared with their own copies of the ids; memberChange runs only the one that
// fits the group.
void CoreGroups::addGroupMembers(const QString& chatId, const QStringList& userIds,
                                 DoneReply done) {
  memberChange(
      _c, chatId, std::move(done),
      [chatId, userIds](const gen::Messenger& m) { return m.groupV2AddMembers(chatId, userIds); },
      [chatId, userIds](const gen::Messenger& m) { return m.addGroupMembers(chatId, userIds); });
}

void CoreGroups::updateGroup(const QString& chatId, const GroupUpdate& u, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  _c.whenOpen(
      [receiver = _c.receiver(), reply, chatId, u](const Handle& m) {
        // All fields go out in one core call, so the caller gets one answer for the whole update.
        // Removing the avatar has its own flag, apart from the avatar bytes.
        m->updateGroup(chatId, u.name, u.avatar, u.removeAvatar, u.description, u.onlyAdminsCanEdit)
            .then(receiver, answerDone(reply));
      },
      failWith(reply));
}

void CoreGroups::setGroupAdmin(const QString& chatId, const QString& userId, bool admin,
                               DoneReply done) {
  memberChange(
      _c, chatId, std::move(done),
      [chatId, userId, admin](const gen::Messenger& m) {
        return m.groupV2SetAdmin(chatId, userId, admin);
      },
      [chatId, userId, admin](const gen::Messenger& m) {
        return m.setGroupAdmin(chatId, userId, admin);
      });
}

void CoreGroups::removeGroupMember(const QString& chatId, const QString& userId, DoneReply done) {
  memberChange(
      _c, chatId, std::move(done),
      [chatId, userId](const gen::Messenger& m) {
        // The v2 call takes a list, so the single user is wrapped in one; the legacy call below
        // takes the id itself.
        return m.groupV2RemoveMembers(chatId, {userId});
      },
      [chatId, userId](const gen::Messenger& m) { return m.removeGroupMember(chatId, userId); });
}

void CoreGroups::groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) {
  auto reply = std::make_shared<Reply<QString>>(std::move(done));
  _c.whenOpen(
      [receiver = _c.receiver(), reply, chatId, reset](const Handle& m) {
        // The core's link passes through publicInviteLink before the caller sees it. Links coming
        // the other way, in previewInvite and joinByInvite, pass through linkForCore.
        m->groupInviteLink(chatId, reset).then(receiver, answer(reply, [](const QString& l) {
                                                 return publicInviteLink(l);
                                               }));
      },
      failWith(reply));
}

void CoreGroups::previewInvite(const QString& link, Reply<GroupInvitePreview> done) {
  auto reply = std::make_shared<Reply<GroupInvitePreview>>(std::move(done));
  _c.whenOpen(
      [receiver = _c.receiver(), reply, link](const Handle& m) {
        m->previewInvite(linkForCore(link))
            .then(receiver, answer(reply, [](const gen::GroupInvitePreview& p) {
                    // The member count is capped before the cast to int, so 4000000000 is shown as
                    // 2147483647 instead of wrapping below zero.
                    return GroupInvitePreview{
                        .name = p.name,
                        .memberCount = int(std::min<std::uint32_t>(p.memberCount, INT32_MAX)),
                        .avatar = p.avatar,
                        .alreadyMember = p.isMember};
                  }));
      },
      failWith(reply));
}

void CoreGroups::joinByInvite(const QString& link, Reply<QString> done) {
  auto reply = std::make_shared<Reply<QString>>(std::move(done));
  _c.whenOpen(
      [receiver = _c.receiver(), reply, link](const Handle& m) {
        // Prepares the link as previewInvite does, so a link that was previewed reaches the core
        // in the same form when joining. The answer is the id the core returns.
        m->joinByInvite(linkForCore(link)).then(receiver, answer(reply, [](const QString& id) {
                                                  return id;
                                                }));
      },
      failWith(reply));
}

}  // namespace orlind::app
