#pragma once
// Forwarding one message's attachment into other chats without a new upload: each distinct
// target gets a new own message in its own transaction, reusing the blobs of the source (or
// following its running upload) and hard links of its local files.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/event.h"
#include "messenger/base/messenger_error.h"
#include "messenger/pipelines/outbound/send_text.h"

namespace orlind::messenger::forward {

// The new messages in target order. With one target its failure is the answer; with several
// a refusal of kind invalid skips that target and any other failure ends the call (earlier
// targets stay forwarded). `text` replaces the source's text when given.
std::expected<std::vector<MessageView>, MessengerError> forward_attachment_with(
    const outbound::SendPort& port, std::string_view message_id,
    const std::vector<std::string>& chat_ids, const std::optional<std::string>& text,
    const outbound::SendServices& services = {});

}  // namespace orlind::messenger::forward
