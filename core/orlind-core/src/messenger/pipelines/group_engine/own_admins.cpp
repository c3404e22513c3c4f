/*
 * Compares the device keys in the own admin entry with the account's bound keys and, when they
 * differ, posts one edit carrying the whole admin list. It returns without touching the store when
 * the account is no admin or this device is not first in its entry. The bound keys are read in a
 * short store block that ends before the edit is posted.
 */
#include "messenger/pipelines/group_engine/own_admins.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

std::expected<void, EngineError> own_admin_devices_step(
    Engine& engine, Gv2& gv2, const std::string& chat,
    const google::protobuf::RepeatedPtrField<v1::GroupAdmin>& admins) {
  const std::string& me = engine.shared().config().user_id;
  const auto own = std::find_if(admins.begin(), admins.end(),
                                [&](const v1::GroupAdmin& a) { return a.user_id() == me; });
  if (own == admins.end()) return {};
  const auto& ed = engine.crypto().ed25519_key().bytes;
  const std::string device_key(ed.begin(), ed.end());
  // Only the device listed first speaks for the entry, so two devices never race.
  if (own->device_ed25519().empty() || own->device_ed25519(0) != device_key) return {};
  std::vector<std::string> bound;
  {
    auto db = engine.shared().db();
    auto keys = own_devices::bound_keys(*db, std::span(ed.data(), ed.size()));
    ORLIND_TRY_MAP(EngineError, keys);
    bound = std::move(*keys);
  }
  const auto in = [](const std::vector<std::string>& list, const std::string& k) {
    return std::find(list.begin(), list.end(), k) != list.end();
  };
  // Listed keys that are still bound come first, in their listed order, and newly bound ones
  // follow. With [A, B, C] listed and [C, D, A] bound, this gives [A, C, D].
  std::vector<std::string> next;
  for (const auto& k : own->device_ed25519())
    if (in(bound, k) && !in(next, k)) next.push_back(k);
  for (const auto& k : bound)
    if (!in(next, k)) next.push_back(k);
  const std::vector<std::string> current(own->device_ed25519().begin(),
                                         own->device_ed25519().end());
  // Vectors compare by order too, so keeping the listed order stops a mere reshuffle of the bound
  // keys from causing a post.
  if (next == current) return {};
  const bool removed = std::any_of(current.begin(), current.end(),
                                   [&](const std::string& k) { return !in(next, k); });

  // Other admins' entries are copied unchanged, owner flag included; only the own entry's keys are
  // replaced.
  groups_v2::edit::SetAdmins edit;
  for (const auto& a : admins) {
    groups_v2::edit::AdminEntry entry;
    entry.user_id = a.user_id();
    entry.owner = a.owner();
    if (a.user_id() == me)
      entry.device_keys = next;
    else
      entry.device_keys.assign(a.device_ed25519().begin(), a.device_ed25519().end());
    edit.admins.push_back(std::move(entry));
  }
  std::vector<groups_v2::StateEdit> edits{std::move(edit)};
  auto r = propose_and_post(engine, gv2, chat, std::move(edits), removed);
  ORLIND_TRY(r);
  return {};
}

}  // namespace orlind::messenger::group_engine
