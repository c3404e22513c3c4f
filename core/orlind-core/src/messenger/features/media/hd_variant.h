// The HD variant of an own photo or video sent in a smaller quality first: the prepared
// variant joins the stored message and its upload is queued, in one transaction.
#pragma once

#include <expected>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "store/store.h"

namespace orlind::messenger::media {

// Transfers run in ascending class order; an HD upload goes after the first send's files.
inline constexpr std::uint8_t kHdUploadClass = 6;

// A message that already has an HD variant is left as it is. "no such message" for a
// message the store does not hold or one without an attachment. The caller holds the store
// lock and wakes the transfer threads after success.
std::expected<void, MessengerError> attach_hd_variant(store::Store& store,
                                                      std::string_view message_id,
                                                      const store::StoredVariant& variant);

}  // namespace orlind::messenger::media
