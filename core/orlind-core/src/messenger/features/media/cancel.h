#pragma once
// Stopping every transfer of one message. An own message whose first upload had not gone
// out keeps its upload rows marked failed, becomes failed itself and fails the forwards
// waiting for it (a retry brings it back); every other row is dropped. The unfinished
// uploads of dropped rows are queued for deletion on the service, which the blob-delete
// worker sends: nothing runs on a thread of its own.
#include <expected>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "messenger/pipelines/outbound/send_text.h"

namespace orlind::messenger::media {

std::expected<void, MessengerError> cancel_transfer(const outbound::SendPort& port,
                                                    std::string_view message_id);

}  // namespace orlind::messenger::media
