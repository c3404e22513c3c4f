// The current states of the first-generation groups this account is in, queued for the
// account's other devices only (a group info update each), so that a device that is new to
// the account, or newly bound, learns them. The caller runs it inside its transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "messenger/records/groups/groups_v2.h"
#include "store/store.h"

namespace orlind::messenger::groups {

// One update per group the account is a member of and not still joining, carrying the
// stored state and its signature; a state this device signed whose stored signature does
// not check is signed again (the row itself stays as it is). Groups whose row does not read,
// whose state names another signer and carries no signature, and second-generation groups'
// mirror rows are passed over. Gives the number of updates queued.
std::expected<std::size_t, store::StoreError> queue_states_to_own(store::Store& store,
                                                                  const std::string& own_user_id,
                                                                  std::uint32_t own_device_id,
                                                                  const groups_v2::Signer& sign,
                                                                  const std::string& own_ed25519);

}  // namespace orlind::messenger::groups
