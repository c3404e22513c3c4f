/*
 * Both functions hand the messenger a named thread body that captures its own shared_ptr to the
 * shared state, which keeps that state alive as long as the body exists.
 */
#include "messenger/facade/workers.h"

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/profiles/photo_state.h"
#include "messenger/features/profiles/refresher.h"
#include "messenger/features/safety/blocking.h"

namespace orlind::messenger::facade {

std::expected<void, MessengerError> refresh_blocks_in_background(Messenger& m) {
  std::shared_ptr<Shared> shared = MessengerParts::shared(m);
  // A bot account is answered with success although no worker starts.
  if (shared->bot()) return {};
  return m.add_worker("orlind-blocks", [shared] { safety::refresh_once(*shared); });
}

std::expected<void, MessengerError> spawn_photo_refresher(
    Messenger& m, std::shared_ptr<profiles::PhotoState> photos) {
  std::shared_ptr<Shared> shared = MessengerParts::shared(m);
  // The due time is fixed on the monotonic clock before the thread exists, so a slow start or a
  // changed wall clock does not shift it.
  const auto first = shared->clock().monotonic() + profiles::first_delay();
  // The media part is captured by reference and must outlive the worker; the photo state is
  // co-owned.
  auto body = [shared, &wakes = MessengerParts::media(m), photos = std::move(photos),
               engine = MessengerParts::commands(m), first](std::stop_token stop) {
    profiles::run_refresher(*shared, wakes, photos, engine, first, stop);
  };
  return m.add_worker("orlind-profile-photos", std::move(body));
}

}  // namespace orlind::messenger::facade
