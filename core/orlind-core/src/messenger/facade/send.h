// Sending and changing messages through an open messenger. A handle without an engine counts
// as closed here, and its sends get none of the standard services. The records a send
// takes (base/values/: send_types.h, the call line) come along; the pipelines do not.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/values/call_line.h"
#include "messenger/base/values/send_types.h"
#include "messenger/facade/messages.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

// The engine side of `m`: whether it is closed, its wake-up, its command channel and its
// device layer.
outbound::SendPort port(Messenger& m);

// `base` with the trust hold of the device layer, the group membership, the chat timer and
// the sender's profile stub filled in where unset.
outbound::SendServices services_of(Messenger& m, outbound::SendServices base = {});

// `base` goes in as services_of's.
std::expected<MessageView, MessengerError> send_text(Messenger& m,
                                                     const outbound::TextMessage& message,
                                                     const outbound::SendServices& base = {});
std::expected<MessageView, MessengerError> send_media(Messenger& m,
                                                      const outbound::MediaMessage& message);
std::expected<void, MessengerError> edit(Messenger& m, std::string_view message_id,
                                         std::string_view text,
                                         const outbound::EditContent& content = {});
std::expected<void, MessengerError> react(Messenger& m, std::string_view message_id,
                                          std::optional<std::string_view> emoji);
std::expected<void, MessengerError> delete_message(Messenger& m, std::string_view message_id,
                                                   bool for_everyone);
std::expected<void, MessengerError> pin_message(Messenger& m, std::string_view chat_id,
                                                std::optional<std::string_view> message_id);
// Refused as closed before anything is read.
std::expected<void, MessengerError> retry(Messenger& m, std::string_view message_id);
std::expected<std::vector<MessageView>, MessengerError> forward_attachment(
    Messenger& m, std::string_view message_id, const std::vector<std::string>& chat_ids,
    const std::optional<std::string>& text);
std::expected<ChatMessage, MessengerError> record_call(Messenger& m, const CallLine& line);

// Whether a new position of the live location `row` waits for the person to accept the
// peer's changed keys; a stop, a group and the own chat never wait.
std::expected<bool, MessengerError> location_held(Messenger& m, const store::StoredMessage& row,
                                                  bool stopping);

// The reaction that votes for a poll's option (0-based, 0 to 9).
std::string poll_option_emoji(int option);

// A card as a message carries it, cleaned the way received cards are; none when what is
// left is no card (inbound/structured.h says what each keeps).
std::optional<store::StoredMeeting> normalized_meeting(const store::StoredMeeting& meeting);
std::optional<store::StoredPoll> normalized_poll(const store::StoredPoll& poll);
std::optional<store::StoredChecklist> normalized_checklist(const store::StoredChecklist& list);
std::optional<store::StoredContact> normalized_contact(const store::StoredContact& contact);

}  // namespace orlind::messenger::facade
