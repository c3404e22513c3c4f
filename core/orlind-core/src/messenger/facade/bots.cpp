/*
 * Manages the account's bots and provisioners by asking the service first and then bringing the
 * stored bot list into line with the answer. Requests go through `ask`, which adds the shared
 * state and a callback that stops the engine. Edits to single entries go through change_list,
 * while a full list from the service is saved over the old one. press_button is different: it
 * makes no request, but marks the button and queues the message to the bot in one transaction,
 * then wakes the engine to send it.
 */
#include "messenger/facade/bots.h"

#include <algorithm>
#include <utility>

#include "crypto/secret_bytes.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/chats.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/bots/service.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/bots/bots.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger {

std::expected<std::vector<bots::BotInfo>, MessengerError> Messenger::list_bots() {
  // The callback captures `this`, so it must not be kept beyond the messenger's life. The result
  // of posting Stop is dropped on purpose, as in stop_of.
  return bots::list_bots(*MessengerParts::shared(*this), [this] { (void)post(commands::Stop{}); });
}

namespace facade {
namespace {

using store::StoreError;

// Compared with count_chars of the trimmed name, not with its size in bytes.
constexpr std::size_t kMaxNameChars = 64;

// Trimming comes before counting, so a name of blanks alone counts 0 characters and is refused,
// while "  Ada  " counts 3 and comes back as "Ada". The result is an owned string because the
// trimmed view still points into the caller's text.
std::expected<std::string, MessengerError> bot_name(std::string_view given) {
  const std::string_view name = util::trim_white_space(given);
  const std::size_t chars = util::count_chars(name);
  if (chars < 1 || chars > kMaxNameChars)
    return std::unexpected(MessengerError::invalid("bot name must be 1-64 characters"));
  return std::string(name);
}

// The returned callback holds a reference to the messenger, so it must not outlive it.
bots::StopEngine stop_of(Messenger& m) {
  // A stopped engine drops the command, which is fine.
  return [&m] { (void)m.post(commands::Stop{}); };
}

// Answer is the protobuf type expected back. It can't be deduced from the arguments, so each
// caller names the one that belongs to its path.
template <class Answer>
std::expected<Answer, MessengerError> ask(Messenger& m, std::string_view path,
                                          const google::protobuf::MessageLite& request) {
  return bots::call_service<Answer>(*MessengerParts::shared(m), stop_of(m), path, request);
}

std::vector<ProvisionerInfo> provisioners_of(const v1::ProvisionerList& list) {
  std::vector<ProvisionerInfo> out;
  out.reserve(static_cast<std::size_t>(list.provisioners_size()));
  // The count is signed on the wire and unsigned here. Without the clamp, -1 would turn into
  // 4294967295 bots; with it, a negative count becomes 0.
  for (const auto& p : list.provisioners())
    out.push_back({.provisioner_id = p.provisioner_id(),
                   .name = p.name(),
                   .created_at_ms = p.created_at_ms(),
                   .bot_count = static_cast<std::uint32_t>(std::max(p.bot_count(), 0))});
  return out;
}

// Replaces the stored list in one transaction, with `change` applied to what it holds.
template <class Change>
std::expected<void, MessengerError> change_list(Shared& shared, Change&& change) {
  auto db = shared.db();
  // Reading, changing and saving share one transaction, so no other write to the list can fall
  // between them and be lost. `change` edits the list in place and its return value is ignored. If
  // the read fails, `change` is not run.
  auto done = db->atomically([&](store::Store& st) -> std::expected<void, StoreError> {
    auto known = bots::known_bots(st);
    ORLIND_TRY(std::move(known));
    change(*known);
    return bots::save_bots(st, *known);
  });
  ORLIND_TRY_MAP(MessengerError::from, done);
  return {};
}

}  // namespace

std::expected<NewBot, MessengerError> create_bot(Messenger& m, std::string_view given) {
  auto name = bot_name(given);
  ORLIND_TRY(std::move(name));
  Shared& shared = *MessengerParts::shared(m);
  v1::CreateBotRequest request;
  request.set_name(*name);
  auto created = ask<v1::BotCreated>(m, "/bots", request);
  ORLIND_TRY(std::move(created));
  // Wipes the token in the answer on every way out from here, early error returns included. It
  // holds a reference, so it must be declared after `created` in order to be destroyed before it.
  // The NewBot returned at the end is built before the destructor runs, so its copy of the token
  // stays whole.
  struct WipeToken {
    v1::BotCreated& answer;
    ~WipeToken() { crypto::wipe(*answer.mutable_device_token()); }
  } wipe{*created};
  // Credentials that name no account are no bot anyone could run.
  if (created->user_id().empty())
    return std::unexpected(MessengerError::bad_response("the new bot has no user id"));

  bots::BotInfo record;
  // The service's own record is preferred, with its user id filled in from the answer if it is
  // blank. Without a record, one is made from the name that was sent and the local clock, with a
  // time before 1970 raised to 0.
  if (created->has_bot()) {
    record = bots::from_wire(created->bot());
    if (record.user_id.empty()) record.user_id = created->user_id();
  } else {
    record.user_id = created->user_id();
    record.name = *name;
    record.created_at_ms = std::max<std::int64_t>(shared.clock().wall_ms(), 0);
  }
  auto kept = change_list(shared, [&](std::vector<bots::BotInfo>& list) {
    // Dropping an entry with the same user id first keeps ids unique in the list; the fresh record
    // then goes to the end.
    std::erase_if(list, [&](const bots::BotInfo& b) { return b.user_id == record.user_id; });
    list.push_back(record);
  });
  ORLIND_TRY(std::move(kept));
  // A device id of 0 is what protobuf gives for an unset field, so it is read as device 1, the
  // default of NewBot.
  return NewBot{.user_id = created->user_id(),
                .device_id = created->device_id() == 0 ? 1u : created->device_id(),
                .device_token = created->device_token(),
                .name = record.name};
}

std::expected<std::vector<bots::BotInfo>, MessengerError> delete_bot(Messenger& m,
                                                                     const std::string& user_id) {
  Shared& shared = *MessengerParts::shared(m);
  v1::DeleteBotRequest request;
  request.set_user_id(user_id);
  auto remaining = ask<v1::BotList>(m, "/bots/delete", request);
  ORLIND_TRY(std::move(remaining));
  // The answer holds all the bots that remain, so it replaces the stored list whole instead of
  // going through change_list.
  std::vector<bots::BotInfo> list = bots::from_wire(*remaining);
  {
    auto db = shared.db();
    ORLIND_TRY_MAP(MessengerError::from, bots::save_bots(*db, list));
  }
  // The chat goes last, so it is left alone when the service refuses or the list can't be saved.
  ORLIND_TRY(delete_chat(m, user_id));
  return list;
}

std::expected<bots::BotInfo, MessengerError> rename_bot(Messenger& m, const std::string& user_id,
                                                        std::string_view given) {
  auto name = bot_name(given);
  ORLIND_TRY(std::move(name));
  Shared& shared = *MessengerParts::shared(m);
  v1::RenameBotRequest request;
  request.set_user_id(user_id);
  request.set_name(*name);
  auto renamed = ask<v1::BotInfo>(m, "/bots/rename", request);
  ORLIND_TRY(std::move(renamed));
  bots::BotInfo record = bots::from_wire(*renamed);
  // A bot the stored list does not hold stays out of it: the next listing brings it.
  auto kept = change_list(shared, [&](std::vector<bots::BotInfo>& list) {
    for (auto& b : list)
      if (b.user_id == user_id) b = record;
  });
  ORLIND_TRY(std::move(kept));
  // Emitted only after the list was saved, so a listener that reads it back sees the new name. The
  // event goes out even when the stored list did not hold the bot.
  shared.emit(events::ChatChanged{user_id});
  return record;
}

std::expected<void, MessengerError> press_button(Messenger& m, const std::string& message_id,
                                                 const std::string& button_id) {
  Shared& shared = *MessengerParts::shared(m);
  const std::string own = shared.config().user_id;
  // Read before the store is opened, so that waiting for the store does not shift the time of the
  // press.
  const std::int64_t now = shared.now_ms();
  // The transaction body can fail with a store error or a messenger error. The implicit
  // constructors turn both into one type, so both kinds can leave the same lambda.
  struct Failure {
    MessengerError error;
    Failure(MessengerError e) : error(std::move(e)) {}  // NOLINT(google-explicit-constructor)
    Failure(const StoreError& e)
        : error(MessengerError::from(e)) {}  // NOLINT(google-explicit-constructor)
  };
  // Stays empty when the message was already answered. That is how the code after the transaction
  // knows whether there is anything to announce or send.
  std::optional<MessageView> updated;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, Failure> {
      auto found = store::messages(st).find(message_id);
      ORLIND_TRY(found);
      if (!*found) return std::unexpected(MessengerError::not_found());
      store::StoredMessage msg = std::move(**found);
      if (msg.outgoing || msg.deleted)
        return std::unexpected(MessengerError::invalid("not a bot's message"));
      auto is_pressed = [&](const store::StoredButton& b) { return b.id == button_id; };
      // An unknown button is refused before the check for an earlier press, so a wrong id is an
      // error even on an answered message. A second press of a real button succeeds and changes
      // nothing.
      if (std::none_of(msg.buttons.begin(), msg.buttons.end(), is_pressed))
        return std::unexpected(MessengerError::invalid("no such button"));
      // The buttons of one message are answered once.
      if (std::any_of(msg.buttons.begin(), msg.buttons.end(),
                      [](const store::StoredButton& b) { return b.pressed; }))
        return {};
      for (auto& b : msg.buttons)
        if (is_pressed(b)) b.pressed = true;
      // The mark and the outbox item belong to one transaction. Were the mark kept without the
      // item, the bot would not hear of the press, and the check above would turn every retry into
      // a silent success.
      ORLIND_TRY(store::messages(st).rewrite(msg));
      auto id = util::Uuid::parse(message_id);
      if (!id) return std::unexpected(MessengerError::invalid("message id"));
      v1::Content body;
      auto& press = *body.mutable_bot_button_press();
      *press.mutable_conversation() = proto::conversation_for_chat(msg.peer);
      // The wire field takes the 16 raw bytes of the UUID, not its 36-character text. The local
      // keeps them in place while the string is built from them.
      const auto bytes = id->bytes();
      press.set_message_id(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      press.set_button_id(button_id);
      press.set_pressed_at_ms(now);
      ORLIND_TRY(store::outbox(st).insert(
          std::nullopt, outbound::outbox_item(msg.peer, body, true, false), false));
      inbound::StoreNeighbours groups(own, shared.transfer_progress());
      // `msg` is moved away here, so this must come after the outbox item, which still needs its
      // peer.
      auto view = messenger::view(st, own, std::move(msg), groups);
      ORLIND_TRY(view);
      updated = event_view(*view);
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error().error));
  }
  // The store handle is gone by now. The wake comes after the transaction, when the engine can
  // find the queued item.
  if (updated) {
    shared.emit(events::MessageUpdated{std::move(*updated)});
    m.wake();
  }
  return {};
}

std::expected<std::vector<ProvisionerInfo>, MessengerError> list_provisioners(Messenger& m) {
  // The request has no fields to fill, and an empty protobuf message of whatever type encodes to
  // zero bytes.
  auto listed = ask<v1::ProvisionerList>(m, "/bots/provisioners/list", v1::BotList());
  ORLIND_TRY(std::move(listed));
  return provisioners_of(*listed);
}

std::expected<NewProvisioner, MessengerError> create_provisioner(Messenger& m,
                                                                 std::string_view given) {
  auto name = bot_name(given);
  ORLIND_TRY(std::move(name));
  v1::CreateProvisionerRequest request;
  request.set_name(*name);
  auto created = ask<v1::ProvisionerCreated>(m, "/bots/provisioners", request);
  ORLIND_TRY(std::move(created));
  struct WipeToken {
    v1::ProvisionerCreated& answer;
    ~WipeToken() { crypto::wipe(*answer.mutable_token()); }
  } wipe{*created};
  // The service's spelling of the name wins; without a provisioner record, or with a blank name in
  // it, the trimmed name that was sent is used.
  const bool named = created->has_provisioner() && !created->provisioner().name().empty();
  return NewProvisioner{.provisioner_id = created->provisioner_id(),
                        .token = created->token(),
                        .name = named ? created->provisioner().name() : *name};
}

std::expected<std::vector<ProvisionerInfo>, MessengerError> delete_provisioner(
    Messenger& m, const std::string& provisioner_id, bool keep_bots) {
  Shared& shared = *MessengerParts::shared(m);
  v1::DeleteProvisionerRequest request;
  request.set_provisioner_id(provisioner_id);
  request.set_keep_bots(keep_bots);
  auto remaining = ask<v1::ProvisionerList>(m, "/bots/provisioners/delete", request);
  ORLIND_TRY(std::move(remaining));
  if (!keep_bots) {
    // The service deleted the provisioner's bots with it; their chats go too.
    std::vector<bots::BotInfo> before;
    {
      auto db = shared.db();
      auto known = bots::known_bots(*db);
      ORLIND_TRY_MAP(MessengerError::from, known);
      before = std::move(*known);
    }
    // If the new listing fails, no chat is deleted, since nothing shows which bots are gone; the
    // provisioners are still returned.
    if (auto now = bots::list_bots(shared, stop_of(m))) {
      for (const auto& b : before) {
        const bool stays = std::any_of(now->begin(), now->end(), [&](const bots::BotInfo& n) {
          return n.user_id == b.user_id;
        });
        // With A, B and C stored and A and C listed now, only B's chat is deleted. A failure is
        // ignored so that the other chats still get their turn, whereas delete_bot reports it.
        if (!stays) (void)delete_chat(m, b.user_id);
      }
    }
  }
  return provisioners_of(*remaining);
}

}  // namespace facade
}  // namespace orlind::messenger
