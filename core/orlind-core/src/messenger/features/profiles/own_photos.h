// The call interface's profile photo steps: fetching one photo of a user into its local
// file, and replacing the own photo list (new files written, uploaded, committed with the
// profile and published; a failure leaves the profile as it was and removes what it made).
//
// Lock order: the photo state's locks, then the store.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "messenger/base/values/photo_input.h"
#include "messenger/features/profiles/photo_state.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::profiles {

inline constexpr std::size_t kMaxOwnPhotos = 10;

// The local file of a photo of `user_id` (none or empty: the own account), fetched when it
// is missing; a photo the profile no longer lists is the not-found error.
std::expected<std::string, MessengerError> fetch_photo(Shared& shared, PhotoState& photos,
                                                       const std::optional<std::string>& user_id,
                                                       const std::string& photo_id);

// Replaces the own photos and the avatar that goes with them; `wake` nudges the engine to
// send the profile when it changed.
std::expected<void, MessengerError> set_own_photos(Shared& shared, PhotoState& photos,
                                                   const std::function<void()>& wake,
                                                   const std::vector<PhotoInput>& inputs,
                                                   const std::optional<std::string>& avatar);

}  // namespace orlind::messenger::profiles
