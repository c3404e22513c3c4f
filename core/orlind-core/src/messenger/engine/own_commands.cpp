// The own-device change and decision commands on the engine thread. They touch only the
// store and the account's own record, so they run at once even inside a request wait and
// answer within the asker's bound.
#include "frames.pb.h"
#include "messenger/devices/own_engine.h"
#include "messenger/devices/tamper_watch.h"
#include "messenger/engine/engine.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

// Without a device layer the decision reads the account's own record as last saved.
class NoService final : public devices::KeyService {
 public:
  std::expected<v1::ServerFrame, EngineError> request(v1::ClientFrame) override {
    return std::unexpected(EngineError::closed());
  }
};

}  // namespace

std::expected<void, EngineError> Engine::own_devices_change(commands::OwnDevicesChange& c) {
  std::optional<v1::OwnDevice> add;
  if (c.add) add = *c.add;
  const own_devices::Change change{std::move(add), std::move(c.remove), c.dry};
  auto list = own_devices::engine_change(*shared_, *crypto_, change, shared_->now_ms());
  ORLIND_TRY(list);
  if (!change.dry) {
    mark_outbox_due();
    mark_own_list_changed();
    mark_stash_replay_due();
  }
  c.reply.send(std::move(*list));
  return {};
}

std::expected<void, EngineError> Engine::own_device_decide(commands::OwnDeviceDecide& c) {
  own_devices::KeyOf key_of;
  if (parts_.own_device_key) {
    key_of = [this](std::uint32_t id) { return parts_.own_device_key(*this, id); };
  } else {
    key_of = [this](std::uint32_t id) {
      devices::DeviceState state;
      NoService service;
      devices::DeviceHooks hooks;
      return devices::DeviceSync(state, *shared_, *crypto_, service, hooks).own_device_key(id);
    };
  }
  // A device the tamper watch flagged is not bound by a decision (it can still be dropped).
  std::expected<std::vector<own_devices::DeviceKey>, store::StoreError> flagged;
  {
    auto db = shared_->db();
    flagged = own_devices::load_tampered(*db);
  }
  ORLIND_TRY_MAP(EngineError, flagged);
  auto changed = own_devices::engine_decide(key_of, *shared_, *crypto_, c.device_id, c.accept,
                                            *flagged, shared_->now_ms());
  ORLIND_TRY(changed);
  if (*changed) {
    mark_outbox_due();
    mark_own_list_changed();
    mark_stash_replay_due();
  }
  c.reply.send(*changed);
  return {};
}

}  // namespace orlind::messenger
