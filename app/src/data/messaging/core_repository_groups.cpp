// The core-backed repository's group operations of the group screens. Member
// changes ask the core first whether the chat is a v2 group and take the v2
// call for one; invite links reach the core only in their normal form.

#include "core/invite_link.h"
#include "data/messaging/core_conversions.h"
#include "data/messaging/core_messaging_repository.h"

namespace orlind::app {
namespace {

namespace gen = orlind::app::bridge;

// The link as the core should see it: its normal form, or the text unchanged
// when none is found in it, so the core's own check decides.
QString linkForCore(const QString& link) { return parseInviteLink(link).value_or(link); }

// Builds the callback for a core answer. The reply is shared because each call hands it to two
// callbacks, this one and failWith(), of which only one gets to use it. The generic parameter lets
// it take the result of any core call whose value `convert` accepts.
template <class T, class Convert>
auto answer(std::shared_ptr<Reply<T>> reply, Convert convert) {
  return [reply, convert](const auto& r) {
    // A caller may pass no reply. The core call has been made all the same; only its answer is
    // dropped.
    if (!*reply) return;
    // false: a refusal's kind is not kept for group operations.
    if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
    (*reply)(MessagingResult<T>(convert(*r)));
  };
}

// The same for calls where only success matters: the value in the answer, if there is one, is
// ignored.
auto answerDone(std::shared_ptr<DoneReply> reply) {
  return [reply](const auto& r) {
    if (!*reply) return;
    if (!r) return (*reply)(std::unexpected(core_forms::error(r.error(), false)));
    (*reply)(Done());
  };
}

// The other half of each pair: it runs when the messenger did not open, so the core was never
// asked.
template <class T>
auto failWith(std::shared_ptr<T> reply) {
  return [reply](MessagingError e) {
    if (*reply) (*reply)(std::unexpected(std::move(e)));
  };
}

}  // namespace

// The arguments are captured by value because the messenger may open after this call has returned.
// The repository is the receiver of the answer, which is the new chat's id.
void CoreMessagingRepository::createGroup(const QString& name, const QStringList& memberIds,
                                          const std::optional<QByteArray>& avatar, Reply<QString> done) {
  auto reply = std::make_shared<Reply<QString>>(std::move(done));
  whenOpen(
      [this, reply, name, memberIds, avatar](const Handle& m) {
        m->createGroup(name, memberIds, avatar).then(this, answer(reply, [](const QString& id) { return id; }));
      },
      failWith(reply));
}

// Unlike the member changes below, leaving uses one core call for both kinds of group.
void CoreMessagingRepository::leaveGroup(const QString& chatId, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  whenOpen([this, reply, chatId](const Handle& m) { m->leaveGroup(chatId).then(this, answerDone(reply)); },
           failWith(reply));
}

// isGroupV2() answers directly, without a pending result, so the kind is known before one of the
// two calls is made. Asking inside the callback, and not earlier, is needed because it takes an
// open messenger.
void CoreMessagingRepository::addGroupMembers(const QString& chatId, const QStringList& userIds, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  whenOpen(
      [this, reply, chatId, userIds](const Handle& m) {
        const auto v2 = m->isGroupV2(chatId);
        // If the kind cannot be read, no member is added: guessing could send the change through
        // the wrong call. The void() gives both branches of the conditional the same type when
        // there is no reply to run.
        if (!v2) return (*reply ? (*reply)(std::unexpected(core_forms::error(v2.error(), false))) : void());
        // The return keeps the two calls apart. For a v2 group the change goes out here and the
        // older call below is not reached.
        if (*v2) return m->groupV2AddMembers(chatId, userIds).then(this, answerDone(reply));
        m->addGroupMembers(chatId, userIds).then(this, answerDone(reply));
      },
      failWith(reply));
}

// All fields go to the core in one call, so they share one answer. `avatar` and `removeAvatar` are
// passed side by side; which one wins if both are set is left to the core.
void CoreMessagingRepository::updateGroup(const QString& chatId, const GroupUpdate& u, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  whenOpen(
      [this, reply, chatId, u](const Handle& m) {
        m->updateGroup(chatId, u.name, u.avatar, u.removeAvatar, u.description, u.onlyAdminsCanEdit)
            .then(this, answerDone(reply));
      },
      failWith(reply));
}

// Follows the steps of addGroupMembers(): read the kind, stop on an error, then take one of two
// calls. `admin` carries both directions, so granting and withdrawing share this path.
void CoreMessagingRepository::setGroupAdmin(const QString& chatId, const QString& userId, bool admin,
                                            DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  whenOpen(
      [this, reply, chatId, userId, admin](const Handle& m) {
        const auto v2 = m->isGroupV2(chatId);
        if (!v2) return (*reply ? (*reply)(std::unexpected(core_forms::error(v2.error(), false))) : void());
        if (*v2) return m->groupV2SetAdmin(chatId, userId, admin).then(this, answerDone(reply));
        m->setGroupAdmin(chatId, userId, admin).then(this, answerDone(reply));
      },
      failWith(reply));
}

// Same order as the other member changes.
void CoreMessagingRepository::removeGroupMember(const QString& chatId, const QString& userId, DoneReply done) {
  auto reply = std::make_shared<DoneReply>(std::move(done));
  whenOpen(
      [this, reply, chatId, userId](const Handle& m) {
        const auto v2 = m->isGroupV2(chatId);
        if (!v2) return (*reply ? (*reply)(std::unexpected(core_forms::error(v2.error(), false))) : void());
        // The v2 call takes a list of members, so the single id is wrapped in one; the older call
        // takes the id itself.
        if (*v2) return m->groupV2RemoveMembers(chatId, {userId}).then(this, answerDone(reply));
        m->removeGroupMember(chatId, userId).then(this, answerDone(reply));
      },
      failWith(reply));
}

// The core's link is passed through publicInviteLink() before it is handed out, the reverse
// direction of linkForCore(). `reset` goes to the core as given.
void CoreMessagingRepository::groupInviteLink(const QString& chatId, bool reset, Reply<QString> done) {
  auto reply = std::make_shared<Reply<QString>>(std::move(done));
  whenOpen(
      [this, reply, chatId, reset](const Handle& m) {
        m->groupInviteLink(chatId, reset).then(this, answer(reply, [](const QString& l) { return publicInviteLink(l); }));
      },
      failWith(reply));
}

// A text in which no link is found is still sent to the core unchanged, so the caller gets the
// core's error and not one made up here.
void CoreMessagingRepository::previewInvite(const QString& link, Reply<GroupInvitePreview> done) {
  auto reply = std::make_shared<Reply<GroupInvitePreview>>(std::move(done));
  whenOpen(
      [this, reply, link](const Handle& m) {
        // The member count is unsigned in the core and an int in the app. It is capped before the
        // cast: 3000000000 becomes 2147483647, where a bare cast would give a negative count.
        m->previewInvite(linkForCore(link)).then(this, answer(reply, [](const gen::GroupInvitePreview& p) {
          return GroupInvitePreview{.name = p.name,
                                    .memberCount = int(std::min<std::uint32_t>(p.memberCount, INT32_MAX)),
                                    .avatar = p.avatar,
                                    .alreadyMember = p.isMember};
        }));
      },
      failWith(reply));
}

// Normalises the link just as previewInvite() does, so both send the core the same text for the
// same input. The answer is the id of the joined chat.
void CoreMessagingRepository::joinByInvite(const QString& link, Reply<QString> done) {
  auto reply = std::make_shared<Reply<QString>>(std::move(done));
  whenOpen(
      [this, reply, link](const Handle& m) {
        m->joinByInvite(linkForCore(link)).then(this, answer(reply, [](const QString& id) { return id; }));
      },
      failWith(reply));
}

}  // namespace orlind::app
