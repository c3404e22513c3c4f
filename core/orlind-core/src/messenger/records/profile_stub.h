#pragma once
// The own profile as stored, and the small part of it that travels with
// outgoing content.
#include <expected>
#include <optional>

#include "store/store.h"
#include "store/store_error.h"

namespace orlind::v1 {
class ProfileUpdate;
}  // namespace orlind::v1

namespace orlind::messenger {

class Shared;
namespace media {
class MediaState;
}

// Meta "my_profile" decoded; none when unset. An undecodable value is the
// store error "stored value failed to decrypt or decode: profile".
std::expected<std::optional<v1::ProfileUpdate>, store::StoreError> my_profile(store::Store& db);

// Name, profile time, link-speed class (what `media` measured) and bot flag, with the phone
// number when the profile was ever set, the account is a bot or a number is known; none when
// there is nothing worth sending. The caller holds the store lock.
std::expected<std::optional<v1::ProfileUpdate>, store::StoreError> sender_stub(
    store::Store& db, const Shared& shared, const media::MediaState& media);

}  // namespace orlind::messenger
