// First-generation groups through an open messenger: a new group, its name, photo,
// description and edit permission, a member's admin role, an admin's invite link, the
// preview of the group behind a link and the request to join by it. The messenger's
// operations make the service requests before they lock the store and wake the engine after
// a change.

#include <string>
#include <utility>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/facade/legacy_groups.h"
#include "messenger/facade/messenger.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

namespace {

// Gate for the calls below: the null test must come first, since closed() is called through the
// same pointer. The result is borrowed from the handle's core, so callers use it within the call
// and never free it.
std::expected<messenger::Messenger*, MessengerError> engine_of(objects::Messenger& m) {
  if (!m.core || m.core->closed()) return std::unexpected(api::closed_error());
  return m.core.get();
}

// Copies the bytes one for one, with no check of their content. Absent bytes stay absent, while
// zero bytes become a present, empty string, so the two cases remain distinct for the core.
std::optional<std::string> text_of(const std::optional<wire::Bytes>& bytes) {
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

}  // namespace

std::expected<std::string, MessengerError> body(Messenger_create_group& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  // The first star unwraps the expected, the second follows the engine pointer; ORLIND_TRY has
  // already returned if there was no engine.
  auto chat = messenger::legacy_groups::create(**core, call.a1, call.a2, text_of(call.a3));
  ORLIND_TRY_MAP(convert::error, std::move(chat));
  return std::move(*chat);
}

// Does not use engine_of, because its closed() test would answer before the arguments are looked
// at. Only a null core is ruled out here, as it is dereferenced below.
std::expected<Unit, MessengerError> body(Messenger_update_group& call) {
  // The arguments are judged before the messenger is asked whether it still runs.
  if (!call.self->core) return std::unexpected(api::closed_error());
  // The new photo and the wish to remove the old one travel as separate fields; this layer passes
  // on both and does not settle which wins when both are set.
  const messenger::legacy_groups::Update update{.name = call.a2,
                                                .avatar = text_of(call.a3),
                                                .remove_avatar = call.a4,
                                                .description = call.a5,
                                                .only_admins_can_edit = call.a6};
  return api::unit_answer(messenger::legacy_groups::update(*call.self->core, call.a1, update));
}

// This call and the three after it share one shape: pass the gate, hand the arguments on
// unchanged, and let unit_answer reduce the result to success or an interface error.
std::expected<Unit, MessengerError> body(Messenger_set_group_admin& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer(messenger::legacy_groups::set_admin(**core, call.a1, call.a2, call.a3));
}

std::expected<Unit, MessengerError> body(Messenger_add_group_members& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer(messenger::legacy_groups::add_members(**core, call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_remove_group_member& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer(messenger::legacy_groups::remove_member(**core, call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_leave_group& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer(messenger::legacy_groups::leave(**core, call.a1));
}

std::expected<GroupInfo, MessengerError> body(Messenger_group_info& call) {
  // Serves only as the gate here; the read itself goes through the shared handle.
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  auto view = messenger::legacy_groups::info(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(view));
  // Any number other than 2 or 1 falls back to member, so an unknown role such as 3 never shows as
  // more than a plain member.
  const auto role = [](int r) {
    return r == 2 ? GroupRole::owner : r == 1 ? GroupRole::admin : GroupRole::member;
  };
  // The reverse of text_of, used for the group's photo and for each member's; an absent photo
  // stays absent.
  const auto bytes = [](const std::optional<std::string>& s) -> std::optional<wire::Bytes> {
    if (!s) return std::nullopt;
    return wire::Bytes(s->begin(), s->end());
  };
  GroupInfo out;
  out.chat_id = std::move(view->chat_id);
  out.name = std::move(view->name);
  out.avatar = bytes(view->avatar);
  out.description = std::move(view->description);
  // Taken by non-const reference so that the strings can be moved out; the view is local and its
  // members are not read again.
  for (auto& m : view->members) {
    out.members.push_back(GroupMember{.user_id = std::move(m.user_id),
                                      .role = role(m.role),
                                      .name = std::move(m.name),
                                      .phone = std::move(m.phone),
                                      .avatar = bytes(m.avatar),
                                      .is_me = m.is_me});
  }
  out.only_admins_can_edit = view->only_admins_can_edit;
  // The record's seventh field says the own account is not (or not yet) a member.
  out.left = !view->my_role.has_value();
  // Without an own role this field keeps the record's default, so it means something only when
  // left is false. A role of 1 gives left false and admin here.
  if (view->my_role) out.my_role = role(*view->my_role);
  out.joining = view->joining;
  out.expires_in_s = view->expires_in_s;
  out.moved_to = std::move(view->moved_to);
  return out;
}

std::expected<std::string, MessengerError> body(Messenger_group_invite_link& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  auto link = (*core)->group_invite_link(call.a1, call.a2);
  ORLIND_TRY_MAP(convert::error, std::move(link));
  return std::move(*link);
}

std::expected<GroupInvitePreview, MessengerError> body(Messenger_preview_invite& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  auto opened = (*core)->fetch_invite(call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(opened));
  GroupInvitePreview out{.chat_id = std::move(opened->chat_id),
                         .name = std::move(opened->name),
                         .member_count = opened->member_count,
                         .avatar = std::nullopt,
                         .is_member = opened->already_member};
  // The photo is filled in afterwards because it changes type from text to bytes, which needs the
  // iterator pair; without a photo the field stays empty.
  if (opened->avatar) out.avatar.emplace(opened->avatar->begin(), opened->avatar->end());
  return out;
}

// On success the answer is the string the core returned for the join, moved out unchanged.
std::expected<std::string, MessengerError> body(Messenger_join_by_invite& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  auto chat = (*core)->join_by_invite(call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(chat));
  return std::move(*chat);
}

}  // namespace orlind::ffi::fn
