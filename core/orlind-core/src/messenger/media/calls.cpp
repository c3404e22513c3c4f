#include "messenger/media/calls.h"

#include "messenger/shared.h"

namespace orlind::messenger::media {

MediaPolicy media_policy(Shared& shared) { return shared.media().policy(); }

std::expected<void, MessengerError> set_media_policy(Shared& shared, const MediaPolicy& policy) {
  {
    auto db = shared.db();
    if (auto saved = save_policy(*db, policy); !saved) {
      return std::unexpected(MessengerError::from(saved.error()));
    }
  }
  shared.media().set_policy(policy);
  shared.media().notify();
  return {};
}

}  // namespace orlind::messenger::media
