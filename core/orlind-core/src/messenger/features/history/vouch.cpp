/*
 * Keeps one serialized offer in a meta row and gives it back only to a caller that names its blob.
 * Forgetting goes through the same match, so a late call for an older blob leaves a newer offer in
 * place.
 */
#include "messenger/features/history/vouch.h"

#include "backup_content.pb.h"
#include "crypto/secret_bytes.h"
#include "util/expected.h"

namespace orlind::messenger::history {

namespace {

// The stored offer, read; none when there is none or it does not read.
std::expected<std::optional<v1::HistoryOffer>, store::StoreError> kept(store::Store& db) {
  auto bytes = db.meta(kVouchedKey);
  ORLIND_TRY(bytes);
  if (!*bytes) return std::nullopt;
  v1::HistoryOffer offer;
  const bool read = offer.ParseFromArray((*bytes)->data(), static_cast<int>((*bytes)->size()));
  // The row's bytes contain the archive key, so they are wiped once parsed, whether or not the
  // parse succeeded.
  crypto::wipe(**bytes);
  if (!read || !offer.has_archive()) return std::nullopt;
  return offer;
}

}  // namespace

std::expected<void, store::StoreError> vouch(store::Store& db, const v1::HistoryOffer& offer) {
  std::string bytes;
  if (!offer.SerializeToString(&bytes)) return {};
  auto written = db.set_meta(
      kVouchedKey, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  crypto::wipe(bytes);
  return written;
}

std::expected<std::optional<v1::HistoryOffer>, store::StoreError> vouched(
    store::Store& db, std::string_view blob_id) {
  auto offer = kept(db);
  if (!offer || !*offer) return offer;
  // An offer without a blob id reads as having an empty one, so without the first test an empty
  // argument would match it.
  if (blob_id.empty() || (*offer)->archive().blob_id() != blob_id) {
    crypto::wipe(*(*offer)->mutable_archive()->mutable_key());
    return std::nullopt;
  }
  return offer;
}

std::expected<void, store::StoreError> forget_vouch(store::Store& db, std::string_view blob_id) {
  auto offer = vouched(db, blob_id);
  ORLIND_TRY(offer);
  if (!*offer) return {};
  crypto::wipe(*(*offer)->mutable_archive()->mutable_key());
  return db.delete_meta(kVouchedKey);
}

}  // namespace orlind::messenger::history
