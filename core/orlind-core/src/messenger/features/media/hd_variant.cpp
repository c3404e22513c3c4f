/*
 * One transaction loads the message, adds the HD variant and queues its upload, so a failure in
 * any step keeps none of them. A missing message ends the transaction without an error, and a flag
 * set inside it tells that case from success.
 */
#include "messenger/features/media/hd_variant.h"

#include <algorithm>
#include <optional>

#include "messenger/records/media/queue.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::media {

std::expected<void, MessengerError> attach_hd_variant(store::Store& store,
                                                      std::string_view message_id,
                                                      const store::StoredVariant& variant) {
  bool found = false;
  auto done = store.atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
    auto loaded = store::messages(st).find(message_id);
    ORLIND_TRY(loaded);
    if (!*loaded || !(*loaded)->attachment) return {};
    found = true;
    store::StoredMessage m = std::move(**loaded);
    auto& variants = m.attachment->variants;
    // The flag is set already, so a repeated call succeeds without a second variant or upload.
    if (std::any_of(variants.begin(), variants.end(), [](const store::StoredVariant& v) {
          return v.quality == store::MediaQuality::Hd;
        }))
      return {};
    store::StoredVariant hd = variant;
    // Forced whatever quality the caller's variant names; otherwise the duplicate check above
    // would miss it next time.
    hd.quality = store::MediaQuality::Hd;
    variants.push_back(std::move(hd));
    m.attachment->hd_later = false;
    if (auto w = store::messages(st).rewrite(m); !w) return w;
    return queue_uploads(st, m, {UploadPlan{store::MediaQuality::Hd, kHdUploadClass, false}});
  });
  ORLIND_TRY_MAP(MessengerError::from, done);
  if (!found) return std::unexpected(MessengerError::not_found());
  return {};
}

}  // namespace orlind::messenger::media
