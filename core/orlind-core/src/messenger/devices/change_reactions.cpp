#include "messenger/devices/change_reactions.h"

#include <utility>
#include <vector>

#include "messenger/devices/own_changes.h"
#include "messenger/devices/own_devices.h"
#include "messenger/devices/trust.h"
#include "messenger/devices/user_record.h"
#include "messenger/engine/engine.h"
#include "messenger/shared.h"

namespace orlind::messenger::devices {

namespace {

struct Outcome {
  bool queued = false;
  TrustCheck trust;
};

}  // namespace

std::expected<void, EngineError> after_device_change(Engine& engine, DeviceSync& sync,
                                                     const std::string& user_id) {
  Shared& shared = engine.shared();
  if (shared.bot()) return {};
  const std::string& me = engine.crypto().user_id();
  const bool own = user_id == me;

  auto record = sync.user(user_id);
  if (!record) return std::unexpected(record.error());
  if (*record == nullptr) return {};
  std::vector<std::uint32_t> announced;
  for (auto& d : (*record)->devices) {
    if (d.settled && !d.announced && !d.ed25519.empty()) {
      d.announced = true;
      announced.push_back(d.device_id);
    }
  }
  const auto keys = UserRecord::device_keys((*record)->devices);
  const std::int64_t line_ms = shared.now_ms();

  std::expected<Outcome, store::StoreError> done;
  std::optional<EngineError> save_failed;
  {
    auto db = shared.db();
    if (announced.empty()) {
      if (own) return {};
      auto trust = db->trust(user_id);
      if (!trust) {
        sync.forget_user(user_id);
        return std::unexpected(EngineError(trust.error()));
      }
      if (!*trust) return {};  // nothing changed, nothing to save
    }
    done = db->atomically([&](store::Store& st) -> std::expected<Outcome, store::StoreError> {
      Outcome out;
      if (own && !announced.empty()) {
        // A new device of the account learns which devices are bound.
        auto list = own_devices::load(st);
        if (!list) return std::unexpected(list.error());
        if (*list && own_devices::well_formed(me, **list)) {
          if (auto r = st.insert_outbox(std::nullopt, own_devices::list_message(me, **list), false); !r)
            return std::unexpected(r.error());
          out.queued = true;
        }
      }
      if (!own) {
        auto checked = check(st, user_id, keys, line_ms,
                             [](store::Store&, std::string_view, std::int64_t, std::int64_t)
                                 -> std::expected<std::optional<store::StoredMessage>, store::StoreError> {
                               return std::nullopt;
                             });
        if (!checked) return std::unexpected(checked.error());
        out.trust = std::move(*checked);
      }
      if (auto saved = sync.save_user(st, user_id); !saved) {
        save_failed = saved.error();
        return std::unexpected(store::StoreError::corrupt("user record"));  // rolls back
      }
      return out;
    });
  }
  if (!done) {
    sync.forget_user(user_id);
    return std::unexpected(save_failed ? std::move(*save_failed) : EngineError(done.error()));
  }
  if (done->queued) engine.mark_outbox_due();
  for (std::uint32_t id : announced) shared.emit(events::PeerDeviceAdded{user_id, id});
  if (done->trust.broken_now) {
    shared.emit(events::PeerVerificationBroken{user_id});
    shared.emit(events::ChatChanged{user_id});
  }
  return {};
}

}  // namespace orlind::messenger::devices
