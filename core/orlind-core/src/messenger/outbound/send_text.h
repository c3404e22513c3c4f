// Sending a message without media: the new outgoing message and its outbox row are written
// in one transaction on the caller's thread; the engine seals and sends it later.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "messenger/command.h"
#include "messenger/event.h"
#include "messenger/messenger_error.h"
#include "messenger/shared.h"
#include "store/store.h"

namespace orlind::v1 {
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::messenger::devices {
struct DeviceLayer;
}

namespace orlind::messenger::outbound {

struct TextMessage {
  std::string chat_id;
  std::string text;  // stored as given, not trimmed
  std::optional<std::string> reply_to;
  std::optional<store::StoredMeeting> meeting;
  std::optional<store::StoredLocation> location;
  std::optional<store::StoredContact> contact;
  std::optional<store::StoredPoll> poll;
  std::optional<store::StoredChecklist> checklist;
};

// Checks and values of neighbouring subsystems that a send consults inside its transaction.
struct SendServices {
  // Whether the user is a member of the legacy group chat; unset: nobody is.
  std::function<std::expected<bool, store::StoreError>(store::Store&, const std::string& chat,
                                                       const std::string& user)>
      is_member;
  // Whether sends to the peer wait for an accepted key change.
  std::function<std::expected<bool, store::StoreError>(store::Store&, const std::string& peer)>
      trust_held;
  // The chat's disappearing timer (seconds) and its version; unset: the chat settings of a
  // one-to-one chat, none for a group.
  std::function<std::expected<std::pair<std::uint32_t, std::uint32_t>, store::StoreError>(
      store::Store&, const std::string& chat)>
      chat_timer;
  std::function<std::expected<std::optional<v1::ProfileUpdate>, store::StoreError>(store::Store&)>
      sender_stub;
};

// The checks every new outgoing message makes inside its transaction; a store error comes
// back as a storage error.
// This account may send to the chat: a member of the group, or a peer whose new keys are
// not waiting to be accepted.
std::expected<void, MessengerError> may_send_to(store::Store& st, Shared& shared,
                                                const SendServices& services,
                                                const std::string& chat_id);
// The chat's disappearing timer (seconds) and its version.
std::expected<std::pair<std::uint32_t, std::uint32_t>, MessengerError> send_timer(
    store::Store& st, const SendServices& services, const std::string& chat_id);
// Quotes `reply_to` in `m`: a message of the same chat that is there and not deleted, and is
// no call record, view-once message or notice.
std::expected<void, MessengerError> quote_reply(store::Store& st, const std::string& chat_id,
                                                const std::string& reply_to,
                                                store::StoredMessage& m);

// The engine side of a send: whether it still runs, and its wake-up.
struct SendPort {
  Shared& shared;
  std::function<bool()> closed;
  std::function<void()> wake;
  // Posts a command to the engine: false when it has ended. Unset: nothing is posted.
  std::function<bool(Command)> post = {};
  // The engine's device layer; null for a messenger that brought parts of its own.
  std::shared_ptr<devices::DeviceLayer> layer = {};

  bool send(Command command) const { return post && post(std::move(command)); }
};

std::expected<MessageView, MessengerError> send_text_with(const SendPort& port,
                                                          const TextMessage& message,
                                                          const SendServices& services = {});

}  // namespace orlind::messenger::outbound
