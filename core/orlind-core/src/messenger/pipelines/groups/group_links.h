// Invite links of v2 groups: everything a link holder needs or must show is derived from
// the group's link secret: the join token the server checks, the join proof an admin
// checks, and each epoch's link slot key, under which the epoch's keys are sealed for
// joiners who hold only the link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/secret_bytes.h"

namespace orlind::messenger::group_log {

crypto::Key32 hkdf_invite(std::string_view link_secret, std::string_view info);
std::string join_token_hash(std::string_view link_secret);
std::string join_proof(std::string_view link_secret, std::string_view user_id,
                       std::string_view agk_public);
crypto::Key32 link_slot_key(std::string_view link_secret, std::string_view group_id,
                            std::uint64_t epoch);
std::string link_slot_info(std::string_view group_id, std::uint64_t epoch);

struct OpenedLinkSlot {
  crypto::Key32 epoch_key;
  crypto::Key32 state_key;
  std::uint64_t epoch = 0;
};

// Nothing for every failure alike: another secret, group or epoch, damage, a bad slot.
std::optional<OpenedLinkSlot> open_link_slot(std::string_view link_secret,
                                             std::string_view group_id, std::uint64_t epoch,
                                             std::string_view sealed);
// The sealed slot of an epoch, as the epoch bundle carries it.
std::string seal_link_slot(std::string_view link_secret, std::string_view group_id,
                           std::uint64_t epoch, std::string_view epoch_key,
                           std::string_view state_key);

}  // namespace orlind::messenger::group_log
