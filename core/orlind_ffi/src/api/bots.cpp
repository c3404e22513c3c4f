// The account's bots and bot provisioners, and the buttons of bot messages. The service
// holds the bots; the stored list follows each of its answers, and is changed only after
// the service has answered. The tokens of new bots and provisioners go to the caller once
// and are wiped from every copy made here.
#include <algorithm>
#include <utility>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "crypto/secret_bytes.h"
#include "messenger/bots/service.h"
#include "messenger/chat_settings.h"
#include "messenger/inbound/store_ports.h"
#include "messenger/inbound/view.h"
#include "messenger/outbound/outgoing_content.h"
#include "messenger/shared.h"
#include "proto/conversation.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::ffi::fn {
namespace {

namespace bots = messenger::bots;
using CoreError = messenger::MessengerError;
using store::StoreError;

constexpr std::size_t kMaxNameChars = 64;

MessengerError invalid(std::string detail) {
  return convert::error(CoreError::invalid(std::move(detail)));
}
MessengerError stored(const StoreError& e) {
  return convert::error(CoreError::from(e));
}

// Trimmed, 1 to 64 characters; checked before anything is sent.
std::expected<std::string, MessengerError> bot_name(std::string_view given) {
  const std::string_view name = util::trim_white_space(given);
  const std::size_t chars = util::count_chars(name);
  if (chars < 1 || chars > kMaxNameChars)
    return std::unexpected(invalid("bot name must be 1-64 characters"));
  return std::string(name);
}

bots::StopEngine stop_of(objects::Messenger& m) {
  messenger::Messenger* core = m.core.get();
  return [core] {
    // A stopped engine drops the command, which is fine.
    if (core != nullptr) (void)core->post(messenger::commands::Stop{});
  };
}

template <class Answer>
std::expected<Answer, MessengerError> ask(objects::Messenger& m, std::string_view path,
                                          const google::protobuf::MessageLite& request) {
  auto answer = bots::call_service<Answer>(*m.shared, stop_of(m), path, request);
  if (!answer) return std::unexpected(convert::error(std::move(answer.error())));
  return std::move(*answer);
}

BotInfo shown(const bots::BotInfo& b) {
  return BotInfo{.user_id = b.user_id,
                 .name = b.name,
                 .created_at_ms = b.created_at_ms,
                 .disabled = b.disabled,
                 .provisioner_id = b.provisioner_id};
}

std::vector<BotInfo> shown(const std::vector<bots::BotInfo>& list) {
  std::vector<BotInfo> out;
  out.reserve(list.size());
  for (const auto& b : list) out.push_back(shown(b));
  return out;
}

std::vector<BotProvisionerInfo> shown(const v1::ProvisionerList& list) {
  std::vector<BotProvisionerInfo> out;
  out.reserve(static_cast<std::size_t>(list.provisioners_size()));
  for (const auto& p : list.provisioners()) {
    out.push_back(
        BotProvisionerInfo{.provisioner_id = p.provisioner_id(),
                           .name = p.name(),
                           .created_at_ms = p.created_at_ms(),
                           .bot_count = static_cast<std::uint32_t>(std::max(p.bot_count(), 0))});
  }
  return out;
}

// Replaces the stored list in one transaction, with `change` applied to what it holds.
template <class Change>
std::expected<void, MessengerError> change_list(messenger::Shared& shared, Change&& change) {
  auto db = shared.db();
  auto done = db->atomically([&](store::Store& st) -> std::expected<void, StoreError> {
    auto known = bots::known_bots(st);
    if (!known) return std::unexpected(std::move(known.error()));
    change(*known);
    return bots::save_bots(st, *known);
  });
  if (!done) return std::unexpected(stored(done.error()));
  return {};
}

}  // namespace

std::expected<std::vector<BotInfo>, MessengerError> body(Messenger_list_bots& call) {
  auto listed = bots::list_bots(*call.self->shared, stop_of(*call.self));
  if (!listed) return std::unexpected(convert::error(std::move(listed.error())));
  return shown(*listed);
}

std::expected<BotCredentials, MessengerError> body(Messenger_create_bot& call) {
  auto name = bot_name(call.a1);
  if (!name) return std::unexpected(std::move(name.error()));
  messenger::Shared& shared = *call.self->shared;
  v1::CreateBotRequest request;
  request.set_name(*name);
  auto created = ask<v1::BotCreated>(*call.self, "/bots", request);
  if (!created) return std::unexpected(std::move(created.error()));
  struct WipeToken {
    v1::BotCreated& answer;
    ~WipeToken() { crypto::wipe(*answer.mutable_device_token()); }
  } wipe{*created};
  // Credentials that name no account are no bot anyone could run.
  if (created->user_id().empty())
    return std::unexpected(convert::error(CoreError::bad_response("the new bot has no user id")));

  bots::BotInfo record;
  if (created->has_bot()) {
    record = bots::from_wire(created->bot());
    if (record.user_id.empty()) record.user_id = created->user_id();
  } else {
    record.user_id = created->user_id();
    record.name = *name;
    record.created_at_ms = std::max<std::int64_t>(shared.clock().wall_ms(), 0);
  }
  auto kept = change_list(shared, [&](std::vector<bots::BotInfo>& list) {
    std::erase_if(list, [&](const bots::BotInfo& b) { return b.user_id == record.user_id; });
    list.push_back(record);
  });
  if (!kept) return std::unexpected(std::move(kept.error()));
  return BotCredentials{.user_id = created->user_id(),
                        .device_id = created->device_id() == 0 ? 1u : created->device_id(),
                        .device_token = created->device_token(),
                        .name = record.name};
}

std::expected<std::vector<BotInfo>, MessengerError> body(Messenger_delete_bot& call) {
  messenger::Shared& shared = *call.self->shared;
  v1::DeleteBotRequest request;
  request.set_user_id(call.a1);
  auto remaining = ask<v1::BotList>(*call.self, "/bots/delete", request);
  if (!remaining) return std::unexpected(std::move(remaining.error()));
  const std::vector<bots::BotInfo> list = bots::from_wire(*remaining);
  {
    auto db = shared.db();
    if (auto saved = bots::save_bots(*db, list); !saved)
      return std::unexpected(stored(saved.error()));
  }
  if (auto gone = messenger::delete_chat_with(api::port_of(*call.self), call.a1); !gone)
    return std::unexpected(convert::error(std::move(gone.error())));
  return shown(list);
}

std::expected<BotInfo, MessengerError> body(Messenger_rename_bot& call) {
  auto name = bot_name(call.a2);
  if (!name) return std::unexpected(std::move(name.error()));
  messenger::Shared& shared = *call.self->shared;
  v1::RenameBotRequest request;
  request.set_user_id(call.a1);
  request.set_name(*name);
  auto renamed = ask<v1::BotInfo>(*call.self, "/bots/rename", request);
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  const bots::BotInfo record = bots::from_wire(*renamed);
  // A bot the stored list does not hold stays out of it: the next listing brings it.
  auto kept = change_list(shared, [&](std::vector<bots::BotInfo>& list) {
    for (auto& b : list)
      if (b.user_id == call.a1) b = record;
  });
  if (!kept) return std::unexpected(std::move(kept.error()));
  shared.emit(messenger::events::ChatChanged{call.a1});
  return shown(record);
}

std::expected<Unit, MessengerError> body(Messenger_press_button& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  messenger::Shared& shared = *call.self->shared;
  const std::string own = shared.config().user_id;
  const std::int64_t now = shared.now_ms();
  struct Failure {
    MessengerError error;
    Failure(MessengerError e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
    Failure(const StoreError& e) : error(stored(e)) {}  // NOLINT(google-explicit-constructor)
  };
  std::optional<messenger::MessageView> updated;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      auto found = st.message(call.a1);
      if (!found) return std::unexpected(found.error());
      if (!*found) return std::unexpected(convert::error(CoreError::not_found()));
      store::StoredMessage m = std::move(**found);
      if (m.outgoing || m.deleted) return std::unexpected(invalid("not a bot's message"));
      auto is_pressed = [&](const store::StoredButton& b) { return b.id == call.a2; };
      if (std::none_of(m.buttons.begin(), m.buttons.end(), is_pressed))
        return std::unexpected(invalid("no such button"));
      // The buttons of one message are answered once.
      if (std::any_of(m.buttons.begin(), m.buttons.end(),
                      [](const store::StoredButton& b) { return b.pressed; }))
        return {};
      for (auto& b : m.buttons)
        if (is_pressed(b)) b.pressed = true;
      if (auto r = st.rewrite_message(m); !r) return std::unexpected(r.error());
      auto id = util::Uuid::parse(call.a1);
      if (!id) return std::unexpected(invalid("message id"));
      v1::Content body;
      auto& press = *body.mutable_bot_button_press();
      *press.mutable_conversation() = proto::conversation_for_chat(m.peer);
      const auto bytes = id->bytes();
      press.set_message_id(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      press.set_button_id(call.a2);
      press.set_pressed_at_ms(now);
      if (auto r = st.insert_outbox(
              std::nullopt, messenger::outbound::outbox_item(m.peer, body, true, false), false);
          !r)
        return std::unexpected(r.error());
      messenger::inbound::StoreNeighbours groups(own);
      auto view = messenger::view(st, own, std::move(m), groups);
      if (!view) return std::unexpected(view.error());
      updated = messenger::event_view(*view);
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error().error));
  }
  if (updated) {
    shared.emit(messenger::events::MessageUpdated{std::move(*updated)});
    call.self->core ? call.self->core->wake() : void();
  }
  return Unit{};
}

std::expected<std::vector<BotProvisionerInfo>, MessengerError> body(
    Messenger_list_bot_provisioners& call) {
  auto listed = ask<v1::ProvisionerList>(*call.self, "/bots/provisioners/list", v1::BotList());
  if (!listed) return std::unexpected(std::move(listed.error()));
  return shown(*listed);
}

std::expected<BotProvisionerCreated, MessengerError> body(Messenger_create_bot_provisioner& call) {
  auto name = bot_name(call.a1);
  if (!name) return std::unexpected(std::move(name.error()));
  v1::CreateProvisionerRequest request;
  request.set_name(*name);
  auto created = ask<v1::ProvisionerCreated>(*call.self, "/bots/provisioners", request);
  if (!created) return std::unexpected(std::move(created.error()));
  struct WipeToken {
    v1::ProvisionerCreated& answer;
    ~WipeToken() { crypto::wipe(*answer.mutable_token()); }
  } wipe{*created};
  const bool named = created->has_provisioner() && !created->provisioner().name().empty();
  return BotProvisionerCreated{.provisioner_id = created->provisioner_id(),
                               .token = created->token(),
                               .name = named ? created->provisioner().name() : *name};
}

std::expected<std::vector<BotProvisionerInfo>, MessengerError> body(
    Messenger_delete_bot_provisioner& call) {
  messenger::Shared& shared = *call.self->shared;
  v1::DeleteProvisionerRequest request;
  request.set_provisioner_id(call.a1);
  request.set_keep_bots(call.a2);
  auto remaining = ask<v1::ProvisionerList>(*call.self, "/bots/provisioners/delete", request);
  if (!remaining) return std::unexpected(std::move(remaining.error()));
  if (!call.a2) {
    // The service deleted the provisioner's bots with it; their chats go too.
    std::vector<bots::BotInfo> before;
    {
      auto db = shared.db();
      auto known = bots::known_bots(*db);
      if (!known) return std::unexpected(stored(known.error()));
      before = std::move(*known);
    }
    if (auto now = bots::list_bots(shared, stop_of(*call.self))) {
      for (const auto& b : before) {
        const bool stays = std::any_of(now->begin(), now->end(), [&](const bots::BotInfo& n) {
          return n.user_id == b.user_id;
        });
        if (!stays) (void)messenger::delete_chat_with(api::port_of(*call.self), b.user_id);
      }
    }
  }
  return shown(*remaining);
}

}  // namespace orlind::ffi::fn
