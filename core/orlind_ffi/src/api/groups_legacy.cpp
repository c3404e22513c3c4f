// First-generation groups through an open messenger: an admin's invite link, the preview of
// the group behind a link, and the request to join by it. The messenger's operations make
// the service requests before they lock the store and wake the engine after a change.

#include <string>
#include <utility>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "messenger/groups/legacy_join.h"
#include "messenger/messenger.h"

namespace orlind::ffi::fn {

namespace {

std::expected<messenger::Messenger*, MessengerError> engine_of(objects::Messenger& m) {
  if (!m.core || m.core->closed()) return std::unexpected(api::closed_error());
  return m.core.get();
}

}  // namespace

std::expected<std::string, MessengerError> body(Messenger_group_invite_link& call) {
  auto core = engine_of(*call.self);
  if (!core) return std::unexpected(core.error());
  auto link = (*core)->group_invite_link(call.a1, call.a2);
  if (!link) return std::unexpected(convert::error(std::move(link.error())));
  return std::move(*link);
}

std::expected<GroupInvitePreview, MessengerError> body(Messenger_preview_invite& call) {
  auto core = engine_of(*call.self);
  if (!core) return std::unexpected(core.error());
  auto opened = (*core)->fetch_invite(call.a1);
  if (!opened) return std::unexpected(convert::error(std::move(opened.error())));
  GroupInvitePreview out{.chat_id = std::move(opened->chat_id),
                         .name = std::move(opened->name),
                         .member_count = opened->member_count,
                         .avatar = std::nullopt,
                         .is_member = opened->already_member};
  if (opened->avatar) out.avatar.emplace(opened->avatar->begin(), opened->avatar->end());
  return out;
}

std::expected<std::string, MessengerError> body(Messenger_join_by_invite& call) {
  auto core = engine_of(*call.self);
  if (!core) return std::unexpected(core.error());
  auto chat = (*core)->join_by_invite(call.a1);
  if (!chat) return std::unexpected(convert::error(std::move(chat.error())));
  return std::move(*chat);
}

}  // namespace orlind::ffi::fn
