/*
 * Carries the user's media choices to the transfer threads. Both setters work in the same order:
 * the store is written first, under its lock, and the threads are notified after it is released,
 * so a woken thread finds the new policy or the queued row. A download first settles on one
 * quality, then becomes a queue row and a progress event.
 */
#include "messenger/features/media/calls.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "messenger/base/event.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/records/media/queue.h"
#include "util/expected.h"

namespace orlind::messenger::media {

namespace fs = std::filesystem;

MediaPolicy media_policy(const MediaState& media) {
  return media.policy();
}

std::expected<void, MessengerError> set_media_policy(Shared& shared, MediaState& media,
                                                     const MediaPolicy& policy) {
  {
    auto db = shared.db();
    ORLIND_TRY_MAP(MessengerError::from, save_policy(*db, policy));
  }
  media.set_policy(policy);
  media.notify();
  return {};
}

std::expected<void, MessengerError> download_attachment(
    Shared& shared, MediaState& media, std::string_view message_id,
    std::optional<store::MediaQuality> quality) {
  auto loaded = load_message(shared, message_id);
  ORLIND_TRY_MAP(MessengerError::from, loaded);
  const auto& message = *loaded;
  if (!message) return std::unexpected(MessengerError::not_found());
  if (message->view_once != 0) {
    return std::unexpected(MessengerError::invalid("view-once media opens with open_view_once"));
  }
  if (!message->attachment || message->deleted) {
    return std::unexpected(MessengerError::invalid("no attachment"));
  }
  const auto& variants = message->attachment->variants;
  if (!quality) {
    // Only variants with a blob id can be fetched. If one of two variants still has an empty id,
    // the choice is made from the other alone; when no quality comes out, the call fails instead
    // of queueing.
    std::vector<store::MediaQuality> available;
    for (const auto& v : variants)
      if (!v.blob_id.empty()) available.push_back(v.quality);
    quality = best_for(available, media.network(), media.policy().save_traffic, media.own_class());
    if (!quality) return std::unexpected(MessengerError::invalid("nothing to download yet"));
  } else {
    const auto v =
        std::find_if(variants.begin(), variants.end(),
                     [&](const store::StoredVariant& v) { return v.quality == *quality; });
    if (v == variants.end() || v->blob_id.empty()) {
      return std::unexpected(MessengerError::invalid("that quality is not available"));
    }
  }
  // The quality is on the device already: nothing to fetch.
  const auto& a = *message->attachment;
  std::error_code ec;
  // The recorded quality is not enough, the file must exist too: if it was removed from disk, the
  // download is queued again. With the error code, exists does not throw, and a failed check
  // counts as a missing file.
  if (a.local_quality == quality && a.local_path && fs::exists(*a.local_path, ec)) return {};
  auto queued = queue_download(shared, *message, *quality);
  ORLIND_TRY_MAP(MessengerError::from, queued);
  if (!*queued) return {};  // the same download waits already
  // Sent only for a row that went in, so asking twice does not reset the shown progress to 0.
  shared.emit(events::TransferProgress{message->id, message->peer, 0.0,
                                       static_cast<std::uint8_t>(store::TransferState::queued),
                                       false});
  media.notify();
  return {};
}

}  // namespace orlind::messenger::media
