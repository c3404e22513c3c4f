/*
 * Puts the hand-over of group states to the account's own devices behind a stored marker, and
 * feeds it the running engine's identity and signer.
 */
#include "messenger/pipelines/group_engine/startup.h"

#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/legacy_to_own.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

std::expected<void, store::StoreError> groups_to_own(store::Store& store, const std::string& me,
                                                     std::uint32_t device_id,
                                                     const groups_v2::Signer& sign,
                                                     const std::string& own_key) {
  return store.atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
    auto done = s.meta(kGroupsToOwnKey);
    ORLIND_TRY(done);
    // Only the marker's presence counts; its content is not read.
    if (*done) return {};
    ORLIND_TRY(groups::queue_states_to_own(s, me, device_id, sign, own_key));
    const std::string one = "1";
    // Set last, so an error while queueing returns before the marker exists.
    return s.set_meta(kGroupsToOwnKey,
                      std::span(reinterpret_cast<const std::uint8_t*>(one.data()), one.size()));
  });
}

std::expected<void, store::StoreError> groups_to_own_at_create(Engine& engine) {
  // The key is passed on as a string of its raw bytes, not as readable text.
  const auto& ed = engine.crypto().ed25519_key().bytes;
  const auto& config = engine.shared().config();
  auto db = engine.shared().db();
  return groups_to_own(*db, config.user_id, config.device_id, engine.sign_fn(),
                       std::string(ed.begin(), ed.end()));
}

}  // namespace orlind::messenger::group_engine
