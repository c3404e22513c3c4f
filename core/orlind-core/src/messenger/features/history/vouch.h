#pragma once
// The history offer an own device handed this device end to end (the one a link's
// provision carried, sealed to this device's link key): the only archive that an offer
// the service holds may name. The service's offer is a pointer, nothing more: the key and
// digest the archive is opened and checked with, and its token and sizes, are the own
// device's, so a service that writes its own archive and offer gets nothing imported.
// One offer is kept, the newest; it lives in meta "history_vouched", sealed like every
// meta value. Callers hold the store lock.
#include <expected>
#include <optional>
#include <string_view>

#include "store/store.h"

namespace orlind::v1 {
class HistoryOffer;
}  // namespace orlind::v1

namespace orlind::messenger::history {

inline constexpr std::string_view kVouchedKey = "history_vouched";
inline constexpr std::string_view kNotVouched = "history offer not from an own device";

// Keeps the offer as the one an own device vouched for, in place of any earlier one.
std::expected<void, store::StoreError> vouch(store::Store& db, const v1::HistoryOffer& offer);
// The vouched offer whose archive is the blob `blob_id`; none for any other blob, an empty
// id, or no (readable) offer kept.
std::expected<std::optional<v1::HistoryOffer>, store::StoreError> vouched(store::Store& db,
                                                                          std::string_view blob_id);
// Forgets the vouched offer when it names `blob_id` (its archive is over for this device).
std::expected<void, store::StoreError> forget_vouch(store::Store& db, std::string_view blob_id);

}  // namespace orlind::messenger::history
