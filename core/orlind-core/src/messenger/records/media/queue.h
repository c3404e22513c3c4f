#pragma once
// Rows of the transfer queue: downloads of a chosen quality, the downloads the media policy
// allows on its own when media arrive, and the uploads a sent message planned; and the rule
// that picks which quality to fetch.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "store/records/attachment.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/stored_message.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::media {

class MediaState;

// The quality to fetch among `available`, or none when nothing is available.
// The stored message, read with the store lock held for this read only.
std::expected<std::optional<store::StoredMessage>, store::StoreError> load_message(
    Shared& shared, std::string_view message_id);

std::optional<store::MediaQuality> best_for(const std::vector<store::MediaQuality>& available,
                                            std::uint8_t network, bool save_traffic,
                                            std::uint8_t own_class);

// The queue order of a download: voice first, then by quality.
std::uint8_t download_class(const store::StoredAttachment& attachment, store::MediaQuality quality);

// Queues the download of one quality that has a blob; false when there is nothing to fetch
// or the row was already waiting. Callers wake the transfer threads when it is true.
std::expected<bool, store::StoreError> queue_download(Shared& shared,
                                                      const store::StoredMessage& message,
                                                      store::MediaQuality quality);

// Queues what the policy of `media` fetches on its current network (with its link class) for
// a new message, or, with `upgrade_only`, only a better quality than the one already on the
// device; wakes the transfer threads (through `media`) when a row went in.
std::expected<bool, store::StoreError> auto_download(Shared& shared, MediaState& media,
                                                     std::string_view message_id,
                                                     bool upgrade_only);

struct UploadPlan {
  store::MediaQuality quality = store::MediaQuality::Standard;
  std::uint8_t transfer_class = 1;
  bool wifi_only = false;
};

// Queues an upload for each planned quality that has a local file and no blob yet. Runs
// inside the caller's transaction.
std::expected<void, store::StoreError> queue_uploads(store::Store& store,
                                                     const store::StoredMessage& message,
                                                     const std::vector<UploadPlan>& plan);

// Queues again the uploads of a retried message: each variant without a blob, the lowest
// of them with its class of the first send, the others later (HD on Wi-Fi only); failed
// upload rows run again. Runs inside the caller's transaction.
std::expected<void, store::StoreError> requeue_uploads(store::Store& store,
                                                       const store::StoredMessage& message);

}  // namespace orlind::messenger::media
