/*
 * Assembles the upload bundle from the keys held for the tip state's epoch, filling each optional
 * part only when its inputs are present and of the right size.
 */
#include "messenger/pipelines/group_engine/epoch_bundle.h"

#include <string>

#include "group_keys.pb.h"
#include "messenger/pipelines/groups/group_links.h"

namespace orlind::messenger::group_engine {

v1::GroupEpochBundle epoch_bundle(const group_log::V2Keys& keys, const GroupV2State& tip,
                                  std::string_view eph_public,
                                  const std::optional<group_keys::EpochKey>& previous) {
  const std::string gid =
      tip.state.group_id().size() == 16 ? tip.state.group_id() : std::string(16, '\0');
  const std::uint64_t e = tip.state.epoch();
  v1::GroupEpochBundle bundle;
  bundle.set_eph_public(std::string(eph_public));

  const auto mine = keys.epochs.find(e);
  // Epoch 1 has no earlier epoch to link to. For epoch 3 the link needs the hk of epochs 3 and 2
  // and the EpochKey of epoch 2.
  if (e > 1 && mine != keys.epochs.end() && mine->second.hk.size() == 32) {
    const auto prev = keys.epochs.find(e - 1);
    // The previous key must be the one of epoch e - 1 of this group, or the link would hand
    // a joiner the keys of some other epoch.
    if (prev != keys.epochs.end() && prev->second.hk.size() == 32 && previous &&
        previous->epoch() + 1 == e && previous->group_id() == gid)
      bundle.set_history_link(group_keys::HistoryKey::of(gid, e, mine->second.hk.as_text())
                                  .make_link(previous->key(), prev->second.hk.as_text()));
  }
  // The slot does not depend on the link above: a bundle may have either, both or neither.
  if (keys.invite_key.size() == 32 && mine != keys.epochs.end())
    bundle.set_link_slot(group_log::seal_link_slot(
        keys.invite_key.as_text(), gid, e, mine->second.k_e.as_text(), keys.state_key.as_text()));
  return bundle;
}

}  // namespace orlind::messenger::group_engine
