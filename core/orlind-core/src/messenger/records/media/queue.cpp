/*
 * Decides which quality of an attachment to fetch or send and turns that into transfer rows in the
 * store. auto_download runs the download path: it loads the message, checks the policy level for
 * the current network, lets best_for choose among the qualities that have a blob, writes the row
 * through queue_download and then wakes the transfers through MediaState. Retried uploads go from
 * requeue_uploads, which builds a plan and resets failed rows, to queue_uploads. The download
 * helpers acquire the store themselves through db(), while the upload functions work in the store
 * their caller passes.
 */
#include "messenger/records/media/queue.h"

#include <algorithm>
#include <array>

#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/records/media/files.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::media {
namespace {

using store::AttachmentKind;
using store::MediaQuality;
using Order = std::array<MediaQuality, 4>;

// Each order names all four qualities, so best_for finds a match whenever its list holds one of
// them. The entries after the first are fallbacks: kStandardFirst drops to Low before it tries Hd,
// and both it and kHdFirst leave Original for last.
constexpr Order kBestFirst{MediaQuality::Original, MediaQuality::Hd, MediaQuality::Standard,
                           MediaQuality::Low};
constexpr Order kSmallestFirst{MediaQuality::Low, MediaQuality::Standard, MediaQuality::Hd,
                               MediaQuality::Original};
constexpr Order kHdFirst{MediaQuality::Hd, MediaQuality::Standard, MediaQuality::Low,
                         MediaQuality::Original};
constexpr Order kStandardFirst{MediaQuality::Standard, MediaQuality::Low, MediaQuality::Hd,
                               MediaQuality::Original};

// The pointer refers into the attachment, so it must not outlive it or a change to its variants.
const store::StoredVariant* variant_of(const store::StoredAttachment& a, MediaQuality q) {
  for (const auto& v : a.variants)
    if (v.quality == q) return &v;
  return nullptr;
}

// A video note is fetched like a voice message.
bool level_covers(AutoDownload level, const store::StoredAttachment& a) {
  const bool voice =
      a.kind == AttachmentKind::Voice || (a.kind == AttachmentKind::Video && a.video_note);
  // Levels are compared by their order in the enum, so a higher level includes what the lower ones
  // allow. Kinds not handled here or on the next line, such as documents, need Everything.
  if (voice || a.kind == AttachmentKind::Image) return level >= AutoDownload::Photos;
  if (a.kind == AttachmentKind::Video) return level >= AutoDownload::PhotosAndVideos;
  return level >= AutoDownload::Everything;
}

AutoDownload level_for(std::uint8_t network, const MediaPolicy& policy) {
  switch (network_class(network)) {
    case NetworkClass::offline:
      return AutoDownload::Nothing;
    case NetworkClass::wifi:
      return policy.on_wifi;
    case NetworkClass::roaming:
      return policy.on_roaming;
    case NetworkClass::mobile:
      return policy.on_mobile;
  }
  // Reached only for a class the switch doesn't name; such a network fetches nothing on its own.
  return AutoDownload::Nothing;
}

}  // namespace

std::optional<MediaQuality> best_for(const std::vector<MediaQuality>& available,
                                     std::uint8_t network, bool save_traffic,
                                     std::uint8_t own_class) {
  const Order* order = &kBestFirst;
  // With a single quality the order can't change the result, so network and link class matter only
  // from two up.
  if (available.size() >= 2) {
    // Saving traffic or link class 1 outranks the network: even Wi-Fi then gets the smallest
    // quality first.
    if (own_class == 1 || save_traffic) {
      order = &kSmallestFirst;
    } else {
      switch (network_class(network)) {
        case NetworkClass::wifi:
          order = own_class == 2 ? &kSmallestFirst : &kHdFirst;
          break;
        case NetworkClass::roaming:
          order = &kSmallestFirst;
          break;
        default:
          order = own_class == 2 ? &kSmallestFirst : &kStandardFirst;
          break;
      }
    }
  }
  // Example: Low and Hd available on a mobile network, link class 0, no traffic saving.
  // kStandardFirst finds no Standard, so Low is returned, not Hd. The same list on Wi-Fi gives Hd.
  for (MediaQuality q : *order)
    if (std::find(available.begin(), available.end(), q) != available.end()) return q;
  return std::nullopt;
}

std::uint8_t download_class(const store::StoredAttachment& attachment, MediaQuality quality) {
  if (attachment.kind == AttachmentKind::Voice) return 3;
  switch (quality) {
    case MediaQuality::Low:
      return 4;
    case MediaQuality::Hd:
      return 6;
    default:
      return 5;
  }
}

std::expected<bool, store::StoreError> queue_download(Shared& shared,
                                                      const store::StoredMessage& message,
                                                      MediaQuality quality) {
  if (!message.attachment) return false;
  const store::StoredVariant* v = variant_of(*message.attachment, quality);
  // An empty blob id means the variant has nothing to download yet.
  if (v == nullptr || v->blob_id.empty()) return false;
  store::TransferRow row;
  row.message_id = message.id;
  row.quality = quality;
  row.upload = false;
  row.transfer_class = download_class(*message.attachment, quality);
  row.job.peer_user_id = message.peer;
  row.job.size = v->encrypted_size;
  row.job.path =
      (shared.media_root() / message.id / (std::string(quality_word(quality)) + ".blob"))
          .string();
  auto db = shared.db();
  return store::transfers(*db).put(row);
}

std::expected<std::optional<store::StoredMessage>, store::StoreError> load_message(
    Shared& shared, std::string_view message_id) {
  auto db = shared.db();
  return store::messages(*db).find(message_id);
}

std::expected<bool, store::StoreError> auto_download(Shared& shared, MediaState& media,
                                                     std::string_view message_id,
                                                     bool upgrade_only) {
  auto loaded = load_message(shared, message_id);
  ORLIND_TRY(loaded);
  const auto& message = *loaded;
  if (!message || !message->attachment || message->deleted || message->view_once != 0) {
    return false;
  }
  const store::StoredAttachment& a = *message->attachment;
  // Read once, so the policy level and the choice of quality are judged against the same network.
  const std::uint8_t network = media.network();
  const MediaPolicy policy = media.policy();
  if (!level_covers(level_for(network, policy), a)) return false;

  std::vector<MediaQuality> available;
  // Only qualities with a blob compete; otherwise best_for could pick one that queue_download then
  // refuses, although another was ready.
  for (const auto& v : a.variants)
    if (!v.blob_id.empty()) available.push_back(v.quality);
  const auto chosen = best_for(available, network, policy.save_traffic, media.own_class());
  if (!chosen) return false;
  if (a.local_quality) {
    // Relies on the enum rising with quality. With Standard on the device, a chosen Hd goes on to
    // the queue, while a chosen Standard or Low stops here.
    if (*a.local_quality >= *chosen) return false;
  } else if (upgrade_only) {
    return false;
  }
  auto queued = queue_download(shared, *message, *chosen);
  // Wakes the transfer threads only after the row is stored, and not when put reports that no new
  // row went in.
  if (queued && *queued) media.notify();
  return queued;
}

std::expected<void, store::StoreError> queue_uploads(store::Store& store,
                                                     const store::StoredMessage& message,
                                                     const std::vector<UploadPlan>& plan) {
  if (!message.attachment) return {};
  for (const auto& entry : plan) {
    const store::StoredVariant* v = variant_of(*message.attachment, entry.quality);
    // An entry is skipped, not reported as an error, when its variant is missing, is already
    // uploaded or has no local file.
    if (v == nullptr || !v->blob_id.empty() || !v->source_path) continue;
    store::TransferRow row;
    row.message_id = message.id;
    row.quality = entry.quality;
    row.upload = true;
    row.transfer_class = entry.transfer_class;
    row.wifi_only = entry.wifi_only;
    row.job.peer_user_id = message.peer;
    row.job.size = v->encrypted_size;
    row.job.path = *v->source_path;
    // The first store error ends the loop; rows put before it are left to the caller's
    // transaction.
    if (auto put = store::transfers(store).put(row); !put) return std::unexpected(put.error());
  }
  return {};
}

std::expected<void, store::StoreError> requeue_uploads(store::Store& store,
                                                       const store::StoredMessage& message) {
  if (!message.attachment) return {};
  const auto& a = *message.attachment;
  std::optional<store::MediaQuality> lowest;
  // Finds the lowest quality still waiting for its blob. When none is waiting, the function ends
  // before it touches any row.
  for (const auto& v : a.variants)
    if (v.blob_id.empty() && (!lowest || v.quality < *lowest)) lowest = v.quality;
  if (!lowest) return {};
  const bool voice = a.kind == store::AttachmentKind::Voice;
  std::vector<UploadPlan> plan;
  for (const auto& v : a.variants) {
    if (!v.blob_id.empty()) continue;
    // Starts with the settings of a later variant: class 6, and Wi-Fi only for Hd. Example: Low is
    // uploaded, Standard and Hd are not. Standard is the lowest, so it gets class 5 on any
    // network, and Hd keeps class 6 on Wi-Fi only.
    UploadPlan p{v.quality, 6, v.quality == store::MediaQuality::Hd};
    if (v.quality == *lowest) {
      // The lowest missing variant must not wait for Wi-Fi, even when it is Hd.
      p.wifi_only = false;
      switch (v.quality) {
        case store::MediaQuality::Low:
          p.transfer_class = 4;
          break;
        case store::MediaQuality::Hd:
          p.transfer_class = 6;
          break;
        default:
          p.transfer_class = 5;
          break;
      }
    }
    // Comes after the quality classes because voice overrides them all.
    if (voice) p.transfer_class = 3;
    plan.push_back(p);
  }
  auto rows = store::transfers(store).of(message.id);
  ORLIND_TRY(rows);
  for (auto row : *rows) {
    // Downloads and uploads that haven't failed keep their state and their count of sent bytes.
    if (!row.upload || !row.failed) continue;
    row.failed = false;
    // The person asked again: the upload gets its whole allowance of bytes once more.
    row.job.sent = 0;
    if (auto r = store::transfers(store).update(row); !r) return r;
  }
  return queue_uploads(store, message, plan);
}

}  // namespace orlind::messenger::media
