/*
 * Gives the send pipelines what they need from an open messenger. Each send or change first builds
 * a Sending, which pairs the port to the engine with the services that answer questions about
 * trust, membership, moved groups, timers and the sender's profile, and then passes both to the
 * matching pipeline function. Services brought by the caller win over the standard ones. The card
 * and poll helpers at the end need no messenger.
 */
#include "messenger/facade/send.h"

#include "messenger/base/structured.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/call_lines.h"
#include "messenger/features/forward/forward.h"
#include "messenger/pipelines/devices/engine_layer.h"
#include "messenger/pipelines/devices/trust.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "messenger/pipelines/outbound/changes.h"
#include "messenger/pipelines/outbound/send_media.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "messenger/records/expiry/chat_timer.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/groups/members.h"
#include "messenger/records/profile_stub.h"
#include "profile.pb.h"
#include "proto/operation_rules.h"
#include "util/expected.h"

namespace orlind::messenger::facade {
namespace {

// What a send reaches: a handle without an engine is closed and brings no services, so
// every send stops as closed.
struct Sending {
  outbound::SendPort port;
  outbound::SendServices services;
};

// Without an engine the port says closed on every question and base is dropped. The port still
// needs references to Shared, media and expiry, and its values are given by position, so they must
// follow the field order of SendPort.
Sending sending(Messenger& m, outbound::SendServices base = {}) {
  if (!MessengerParts::has_engine(m))
    return {{*MessengerParts::shared(m),
             MessengerParts::media(m),
             MessengerParts::expiry(m),
             [] { return true; },
             {}},
            {}};
  return {port(m), services_of(m, std::move(base))};
}

}  // namespace

outbound::SendPort port(Messenger& m) {
  return MessengerParts::port(m);
}

// Fills only the empty slots: a caller that sets just chat_timer keeps its own timer and gets the
// standard rest. The functions take the store as an argument, so they read the state at the time
// of the send, inside whatever transaction the pipeline has open.
outbound::SendServices services_of(Messenger& messenger, outbound::SendServices with) {
  Shared& shared = *MessengerParts::shared(messenger);
  // Sends to a peer whose verification broke wait for the person to accept the new keys.
  const auto& layer = MessengerParts::device_layer(messenger);
  // Without a device layer this slot stays empty, so users of the services have to test it before
  // calling, as location_held does.
  if (!with.trust_held && layer) {
    // Captures layer by value; the reference above ends with this function, while the service
    // lives on in the returned object.
    with.trust_held = [layer](store::Store& st, const std::string& peer) {
      return devices::held_for(st, layer->accepted, peer);
    };
  }
  // Only a member writes to a group, as its stored row lists them.
  if (!with.is_member) {
    with.is_member = [](store::Store& st, const std::string& chat, const std::string& user) {
      return groups::is_member(st, chat, user);
    };
  }
  // A group that moved to a new chat keeps its old chat as history.
  if (!with.group_moved) {
    with.group_moved = [](store::Store& st,
                          const std::string& chat) -> std::expected<bool, store::StoreError> {
      auto group = groups::Group::load(st, chat);
      ORLIND_TRY(group);
      // A chat without a group record counts as not moved: the load succeeds with nothing in it
      // and the result is false. Only a failing store gives an error.
      return *group && groups::moved_to((*group)->state).has_value();
    };
  }
  // A group's messages carry the timer its record sets.
  if (!with.chat_timer) {
    with.chat_timer = [](store::Store& st, const std::string& chat) {
      return expiry::chat_timer(st, chat);
    };
  }
  // The message tells the peer who wrote it, even before the peer asked for a profile.
  if (!with.sender_stub) {
    // Shared and media are captured as plain pointers, so the returned services must not be used
    // after the messenger is gone.
    with.sender_stub = [shared = &shared,
                        media = &MessengerParts::media(messenger)](store::Store& st) {
      return messenger::sender_stub(st, *shared, *media);
    };
  }
  return with;
}

std::expected<MessageView, MessengerError> send_text(Messenger& m,
                                                     const outbound::TextMessage& message,
                                                     const outbound::SendServices& base) {
  // sending takes its services by value, so the caller's base is copied and stays unchanged.
  auto s = sending(m, base);
  return outbound::send_text_with(s.port, message, s.services);
}

// Only send_text accepts services from outside. This call and the ones below start from an empty
// base and so run with the standard services.
std::expected<MessageView, MessengerError> send_media(Messenger& m,
                                                      const outbound::MediaMessage& message) {
  auto s = sending(m);
  return outbound::send_media_with(s.port, message, s.services);
}

std::expected<void, MessengerError> edit(Messenger& m, std::string_view message_id,
                                         std::string_view text,
                                         const outbound::EditContent& content) {
  auto s = sending(m);
  return outbound::edit_with(s.port, message_id, text, content, s.services);
}

std::expected<void, MessengerError> react(Messenger& m, std::string_view message_id,
                                          std::optional<std::string_view> emoji) {
  auto s = sending(m);
  return outbound::react(s.port, message_id, emoji, s.services);
}

std::expected<void, MessengerError> delete_message(Messenger& m, std::string_view message_id,
                                                   bool for_everyone) {
  auto s = sending(m);
  return outbound::delete_message(s.port, message_id, for_everyone, s.services);
}

std::expected<void, MessengerError> pin_message(Messenger& m, std::string_view chat_id,
                                                std::optional<std::string_view> message_id) {
  auto s = sending(m);
  return outbound::pin_message(s.port, chat_id, message_id, s.services);
}

std::expected<void, MessengerError> retry(Messenger& m, std::string_view message_id) {
  auto s = sending(m);
  // Covers a handle without an engine too, because the port built for it always answers closed.
  if (s.port.closed()) return std::unexpected(MessengerError::closed());
  return outbound::retry(s.port, message_id, s.services);
}

std::expected<std::vector<MessageView>, MessengerError> forward_attachment(
    Messenger& m, std::string_view message_id, const std::vector<std::string>& chat_ids,
    const std::optional<std::string>& text) {
  auto s = sending(m);
  return forward::forward_attachment_with(s.port, message_id, chat_ids, text, s.services);
}

std::expected<ChatMessage, MessengerError> record_call(Messenger& m, const CallLine& line) {
  auto s = sending(m);
  return record_call_with(s.port, line, s.services);
}

// Asks the same trust question as a send does, without sending anything. A handle without an
// engine has no trust_held and gets false here, not a closed error.
std::expected<bool, MessengerError> location_held(Messenger& m, const store::StoredMessage& row,
                                                  bool stopping) {
  auto s = sending(m);
  Shared& shared = *MessengerParts::shared(m);
  // These cases are settled before the store is opened. A stop passes even while the peer's keys
  // wait for approval, so sharing a position can always be ended.
  if (stopping || !s.services.trust_held || row.peer == shared.config().user_id ||
      row.peer.starts_with("g:"))
    return false;
  auto db = shared.db();
  auto held = s.services.trust_held(*db, row.peer);
  // A store failure is passed on and not read as "not held", so the caller cannot mistake it for
  // permission to send.
  ORLIND_TRY_MAP(MessengerError::from, held);
  return *held;
}

// Counted from 0, so the third option of a poll is 2.
std::string poll_option_emoji(int option) {
  return proto::emoji_for_poll_option(option);
}

// This and the three functions below leave their argument untouched and return a cleaned copy. An
// empty result means there is no card to send, so callers have to test it before use.
std::optional<store::StoredMeeting> normalized_meeting(const store::StoredMeeting& meeting) {
  return meetings::normalized(meeting);
}

std::optional<store::StoredPoll> normalized_poll(const store::StoredPoll& poll) {
  return polls::normalized(poll);
}

std::optional<store::StoredChecklist> normalized_checklist(const store::StoredChecklist& list) {
  return checklists::normalized(list);
}

std::optional<store::StoredContact> normalized_contact(const store::StoredContact& contact) {
  return contacts::normalized(contact);
}

}  // namespace orlind::messenger::facade
