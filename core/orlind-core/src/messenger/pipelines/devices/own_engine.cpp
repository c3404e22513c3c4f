/*
 * Carries out changes to the signed own-device list and decisions on single devices for the
 * engine. The shared steps hold the store lock just around the list operation and emit
 * OwnDevicesChanged once it is released. The two command functions wrap them, set the engine's
 * marks after a stored change and send the result on the command's reply. When a step fails they
 * return the error before replying.
 */
#include "messenger/pipelines/devices/own_engine.h"

#include <algorithm>

#include "frames.pb.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/devices/tamper_watch.h"
#include "util/expected.h"

namespace orlind::messenger::own_devices {

namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

// The key bytes are copied, but the signing callback keeps a reference to `crypto`, so the
// returned Signer must not outlive it.
Signer signer_of(const account::DeviceCrypto& crypto) {
  const auto& key = crypto.ed25519_key().bytes;
  return Signer{crypto.user_id(), crypto.device_id(), std::string(key.begin(), key.end()),
                [&crypto](crypto::ByteView message) { return crypto.sign(message); }};
}

std::expected<v1::OwnDevices, EngineError> engine_change(Shared& shared,
                                                         const account::DeviceCrypto& crypto,
                                                         const Change& change, std::int64_t now_ms) {
  // Declared outside the block so that the result outlives the store lock; error mapping and the
  // event follow after the unlock.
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
  // The empty Change names no device to add or remove, so the call just signs the list as stored.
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
  // Stays none when the lookup succeeds without a key. The device then cannot count as flagged,
  // and the list operation receives the none.
  std::optional<std::string> key;
  if (*listed) key = text_of(**listed);
  // Id and key must both match: a flag on device 7 with one key does not cover device 7 listed
  // with another key.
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

namespace {

// Fails each request at once, so a DeviceSync built on it can answer from local data but never
// waits for the service.
class NoService final : public devices::KeyService {
 public:
  std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame) override {
    return std::unexpected(EngineError::closed());
  }
};

void mark_changed(Engine& engine) {
  engine.mark_outbox_due();
  engine.mark_own_list_changed();
  engine.mark_stash_replay_due();
}

}  // namespace

std::expected<void, EngineError> change_command(Engine& engine, commands::OwnDevicesChange& c) {
  // `c.add` points to a shared const device and is copied, while `c.remove` is moved out, so a
  // command can be carried out once.
  std::optional<v1::OwnDevice> add;
  if (c.add) add = *c.add;
  const Change change{std::move(add), std::move(c.remove), c.dry};
  Shared& shared = engine.shared();
  auto list = engine_change(shared, engine.crypto(), change, shared.now_ms());
  ORLIND_TRY(list);
  if (!change.dry) mark_changed(engine);
  c.reply.send(std::move(*list));
  return {};
}

std::expected<void, EngineError> decide_command(Engine& engine, commands::OwnDeviceDecide& c,
                                                const OwnDeviceKeyFn& own_device_key) {
  Shared& shared = engine.shared();
  KeyOf key_of;
  // Both lambdas capture by reference, which holds because engine_decide calls them before this
  // function returns. The fallback builds a DeviceSync on a fresh state for each lookup.
  if (own_device_key) {
    key_of = [&engine, &own_device_key](std::uint32_t id) { return own_device_key(engine, id); };
  } else {
    key_of = [&engine, &shared](std::uint32_t id) {
      devices::DeviceState state;
      NoService service;
      devices::DeviceHooks hooks;
      return devices::DeviceSync(state, shared, engine.crypto(), service, hooks).own_device_key(id);
    };
  }
  // A device the tamper watch flagged is not bound by a decision (it can still be dropped).
  std::expected<std::vector<DeviceKey>, store::StoreError> flagged;
  {
    // This lock ends before engine_decide, which looks up the key first and then takes the store
    // lock itself.
    auto db = shared.db();
    flagged = load_tampered(*db);
  }
  ORLIND_TRY_MAP(EngineError, flagged);
  auto changed = engine_decide(key_of, shared, engine.crypto(), c.device_id, c.accept, *flagged,
                               shared.now_ms());
  ORLIND_TRY(changed);
  if (*changed) mark_changed(engine);
  c.reply.send(*changed);
  return {};
}

}  // namespace orlind::messenger::own_devices
