/*
 * Answers the outbound pipeline's questions about devices by passing them to the device
 * synchronisation, the trust records, the signed own-device list and the store of held copies.
 * What is left to do here is translation: key and copy types are converted, and errors are turned
 * into the type the interface promises.
 */
#include "messenger/pipelines/outbound/device_sync_sessions.h"

#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/own_hold.h"
#include "util/expected.h"

namespace orlind::messenger::outbound {

namespace {

// Copies each key, so the result does not depend on the list it came from.
std::vector<std::vector<std::uint8_t>> as_bytes(const std::vector<own_devices::Key>& keys) {
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.emplace_back(k.begin(), k.end());
  return out;
}

}  // namespace

std::expected<void, EngineError> DeviceSyncSessions::sync_devices(const std::string& user_id,
                                                                  bool force) {
  return sync_.sync_devices(user_id, force);
}

std::expected<devices::UserRecord*, EngineError> DeviceSyncSessions::user(
    const std::string& user_id) {
  return sync_.user(user_id);
}

std::expected<void, store::StoreError> DeviceSyncSessions::save_user(store::Store& store,
                                                                     const std::string& user_id) {
  auto saved = sync_.save_user(store, user_id);
  if (saved) return {};
  // Keeps the original store error where there is one, so the caller sees its real kind. Any other
  // engine error is reduced to its text and passed on as a database error.
  if (saved.error().storage) return std::unexpected(*saved.error().storage);
  return std::unexpected(store::StoreError::database(saved.error().text()));
}

std::expected<bool, store::StoreError> DeviceSyncSessions::trust_held(store::Store& store,
                                                                      const std::string& user_id) {
  return devices::held_for(store, accepted_, user_id);
}

std::expected<std::optional<std::vector<std::vector<std::uint8_t>>>, EngineError>
DeviceSyncSessions::own_send_keys() {
  // None means no restriction, while an empty list would mean that no own device may get a copy.
  // The gate is read on each call, so a switch takes effect at the next one.
  if (shared_.bot() || !shared_.own_devices_gate.load()) return std::nullopt;
  auto db = shared_.db();
  auto keys = own_devices::bound_keys(*db, own_);
  ORLIND_TRY_MAP(EngineError, keys);
  return as_bytes(*keys);
}

std::expected<std::vector<std::vector<std::uint8_t>>, EngineError> DeviceSyncSessions::bound_keys(
    store::Store& store) {
  auto keys = own_devices::bound_keys(store, own_);
  ORLIND_TRY_MAP(EngineError, keys);
  return as_bytes(*keys);
}

std::expected<void, store::StoreError> DeviceSyncSessions::hold_copies(
    store::Store& store, std::span<const HeldCopy> copies, std::int64_t now_ms) {
  // All copies of one call share the same `held_ms`.
  std::vector<own_hold::Held> held;
  held.reserve(copies.size());
  for (const auto& c : copies)
    held.push_back(own_hold::Held{.device = c.device_id,
                                  .ed25519 = c.identity_key,
                                  .envelope_id = c.envelope_id,
                                  .content = c.content,
                                  .held_ms = now_ms});
  return own_hold::push(store, held, now_ms);
}

}  // namespace orlind::messenger::outbound
