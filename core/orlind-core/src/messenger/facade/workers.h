// The background workers the call interface starts beside an open messenger's own: the
// block-list refresh and the profile photo refresher. The messenger joins them at close.
#pragma once

#include <expected>
#include <memory>

#include "messenger/facade/messenger.h"

// Named only: the state is made and shared by the caller's profile feature.
namespace orlind::messenger::profiles {
struct PhotoState;
}  // namespace orlind::messenger::profiles

namespace orlind::messenger::facade {

// Starts "orlind-blocks", one fetch of the service's block list; a bot account gets none.
std::expected<void, MessengerError> refresh_blocks_in_background(Messenger& m);

// Starts "orlind-profile-photos", whose first pass comes after a random wait.
std::expected<void, MessengerError> spawn_photo_refresher(
    Messenger& m, std::shared_ptr<profiles::PhotoState> photos);

}  // namespace orlind::messenger::facade
