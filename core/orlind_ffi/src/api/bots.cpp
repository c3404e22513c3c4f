// The account's bots and bot provisioners, and the buttons of bot messages. The work is the
// facade's (messenger/facade/bots.h); these bodies carry the records in and out, and move
// the one copy of a new token into the answer.
#include "messenger/facade/bots.h"

#include <utility>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "util/expected.h"

namespace orlind::ffi::fn {
namespace {

namespace facade = messenger::facade;

// Maps a facade error into the interface's error once, so a body that builds its answer field by
// field can go on with a plain ORLIND_TRY. The value is taken from r after the macro has been
// handed std::move(r), so this relies on the macro consuming nothing on success.
template <class T>
std::expected<T, MessengerError> checked(std::expected<T, messenger::MessengerError> r) {
  ORLIND_TRY_MAP(convert::error, std::move(r));
  return std::move(*r);
}

// The record is borrowed as const, so its strings are copied here. The list overload below calls
// this for each bot.
BotInfo shown(const messenger::bots::BotInfo& b) {
  return BotInfo{.user_id = b.user_id,
                 .name = b.name,
                 .created_at_ms = b.created_at_ms,
                 .disabled = b.disabled,
                 .provisioner_id = b.provisioner_id};
}

// A failed list comes back as the mapped error before anything is read from it. An empty list is a
// success and gives an empty vector, and the order of the bots is kept.
std::expected<std::vector<BotInfo>, MessengerError> shown(
    std::expected<std::vector<messenger::bots::BotInfo>, messenger::MessengerError> list) {
  ORLIND_TRY_MAP(convert::error, std::move(list));
  std::vector<BotInfo> out;
  out.reserve(list->size());
  for (const auto& b : *list) out.push_back(shown(b));
  return out;
}

// This overload owns the list it was given, so the strings of each provisioner are moved out of
// it, unlike the bot records above.
std::expected<std::vector<BotProvisionerInfo>, MessengerError> shown(
    std::expected<std::vector<facade::ProvisionerInfo>, messenger::MessengerError> list) {
  ORLIND_TRY_MAP(convert::error, std::move(list));
  std::vector<BotProvisionerInfo> out;
  out.reserve(list->size());
  for (auto& p : *list)
    out.push_back(BotProvisionerInfo{.provisioner_id = std::move(p.provisioner_id),
                                     .name = std::move(p.name),
                                     .created_at_ms = p.created_at_ms,
                                     .bot_count = p.bot_count});
  return out;
}

}  // namespace

// This list is asked of the handle itself, while the other bot calls go through the facade's free
// functions.
std::expected<std::vector<BotInfo>, MessengerError> body(Messenger_list_bots& call) {
  return shown(call.self->handle().list_bots());
}

// The error is already in the interface's terms when ORLIND_TRY sees it. The token is moved out of
// the facade's record, so after the return no second copy is left in created.
std::expected<BotCredentials, MessengerError> body(Messenger_create_bot& call) {
  auto created = checked(facade::create_bot(call.self->handle(), call.a1));
  ORLIND_TRY(std::move(created));
  return BotCredentials{.user_id = std::move(created->user_id),
                        .device_id = created->device_id,
                        .device_token = std::move(created->device_token),
                        .name = std::move(created->name)};
}

// The answer is the bot list that the facade returns from the deletion, so no separate listing
// call is made here.
std::expected<std::vector<BotInfo>, MessengerError> body(Messenger_delete_bot& call) {
  return shown(facade::delete_bot(call.self->handle(), call.a1));
}

std::expected<BotInfo, MessengerError> body(Messenger_rename_bot& call) {
  auto renamed = checked(facade::rename_bot(call.self->handle(), call.a1, call.a2));
  ORLIND_TRY(std::move(renamed));
  return shown(*renamed);
}

std::expected<Unit, MessengerError> body(Messenger_press_button& call) {
  // The closed check comes before the handle is used, so a press on a closed messenger ends here
  // with the closed error and never reaches the facade.
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  return api::unit_answer(facade::press_button(call.self->handle(), call.a1, call.a2));
}

std::expected<std::vector<BotProvisionerInfo>, MessengerError> body(
    Messenger_list_bot_provisioners& call) {
  return shown(facade::list_provisioners(call.self->handle()));
}

// As with a new bot, the token is moved and not copied into the answer, which is then its one
// holder in this body.
std::expected<BotProvisionerCreated, MessengerError> body(Messenger_create_bot_provisioner& call) {
  auto created = checked(facade::create_provisioner(call.self->handle(), call.a1));
  ORLIND_TRY(std::move(created));
  return BotProvisionerCreated{.provisioner_id = std::move(created->provisioner_id),
                               .token = std::move(created->token),
                               .name = std::move(created->name)};
}

// Like the deletion of a bot, this answers with the list the facade hands back, converted by the
// provisioner overload of shown.
std::expected<std::vector<BotProvisionerInfo>, MessengerError> body(
    Messenger_delete_bot_provisioner& call) {
  return shown(facade::delete_provisioner(call.self->handle(), call.a1, call.a2));
}

}  // namespace orlind::ffi::fn
