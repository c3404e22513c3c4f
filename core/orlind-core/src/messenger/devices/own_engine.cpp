#include "messenger/devices/own_engine.h"

#include <algorithm>

#include "messenger/shared.h"
#include "util/expected.h"

namespace orlind::messenger::own_devices {

namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

Signer signer_of(const account::DeviceCrypto& crypto) {
  const auto& key = crypto.ed25519_key().bytes;
  return Signer{crypto.user_id(), crypto.device_id(), std::string(key.begin(), key.end()),
                [&crypto](crypto::ByteView message) { return crypto.sign(message); }};
}

std::expected<v1::OwnDevices, EngineError> engine_change(Shared& shared,
                                                         const account::DeviceCrypto& crypto,
                                                         const Change& change, std::int64_t now_ms) {
  std::expected<v1::OwnDevices, store::StoreError> list;
  {
    auto db = shared.db();
    list = own_devices::change(*db, signer_of(crypto), change, now_ms);
  }
  ORLIND_TRY_MAP(EngineError, list);
  if (!change.dry) shared.emit(events::OwnDevicesChanged{});
  return std::move(*list);
}

std::expected<void, EngineError> resign_merged(Shared& shared, const account::DeviceCrypto& crypto) {
  auto list = engine_change(shared, crypto, {}, shared.now_ms());
  if (list) return {};
  shared.diag().write(util::LogArea::messenger, util::LogLevel::error,
                      "the merged own-device list could not be signed and sent: " +
                          list.error().text());
  return std::unexpected(list.error());
}

std::expected<bool, EngineError> engine_decide(const KeyOf& key_of, Shared& shared,
                                               const account::DeviceCrypto& crypto,
                                               std::uint32_t device_id, bool accept,
                                               std::span<const Flagged> flagged,
                                               std::int64_t now_ms) {
  auto listed = key_of(device_id);
  ORLIND_TRY(listed);
  std::optional<std::string> key;
  if (*listed) key = text_of(**listed);
  const bool was_flagged =
      key && std::any_of(flagged.begin(), flagged.end(), [&](const Flagged& f) {
        return f.first == device_id && f.second == *key;
      });
  std::expected<bool, store::StoreError> changed;
  {
    auto db = shared.db();
    changed = accept ? accept_device(*db, signer_of(crypto), device_id, key, was_flagged, now_ms)
                     : drop_device(*db, signer_of(crypto), device_id, key, now_ms);
  }
  ORLIND_TRY_MAP(EngineError, changed);
  if (*changed) shared.emit(events::OwnDevicesChanged{});
  return *changed;
}

}  // namespace orlind::messenger::own_devices
