// The admin side of a v2 group's keys: the admin shares other admin devices sent and that
// wait for the chain to prove them ("admin_shares" in the group store), and the admin step
// of a round, which hands the admin keys to admin devices that lack them, rotates the epoch
// when members asked for it, and wraps the epoch's member keys for every member account
// not served yet. Engine thread only; the store lock is held only around store work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.h"
#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "store/store.h"

namespace orlind::v1 {
class AccountGroupKey;
class GroupMembership;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

inline constexpr std::string_view kAdminSharesKey = "admin_shares";
inline constexpr std::size_t kMaxAdminShares = 64;
inline constexpr std::size_t kShareDeltaWindow = 2000;
inline constexpr std::size_t kShareDeltaChunk = 150;
inline constexpr std::int64_t kRotationCooldownMs = 600'000;
inline constexpr std::int64_t kRotationWaitMs = 86'400'000;

// One waiting share: who sent it, from which device key, and the membership as received.
struct AdminShare {
  std::string user_id;
  std::string device_key;
  std::string membership;  // an encoded GroupMembership
  friend bool operator==(const AdminShare&, const AdminShare&) = default;
};

// Compact JSON: an array of [user id, device key bytes, membership bytes].
crypto::SecretBytes admin_shares_to_json(const std::vector<AdminShare>& shares);
// Nothing unless the text is exactly one such array.
std::optional<std::vector<AdminShare>> admin_shares_from_json(std::string_view text);
// An unreadable list reads as absent; only the store's own failure is an error.
std::expected<std::optional<std::vector<AdminShare>>, store::StoreError> load_admin_shares(
    store::Store& store);
// An empty list deletes the value.
std::expected<void, store::StoreError> save_admin_shares(store::Store& store,
                                                         const std::vector<AdminShare>& shares);

// Keeps a certificate-less membership from another device for `try_admin_shares`, the
// newest 64 at most, then tries the waiting ones. Anything else is ignored.
std::expected<void, EngineError> keep_admin_share(Engine& engine, Gv2& gv2,
                                                  const std::string& sender,
                                                  const std::string& device_key,
                                                  const v1::GroupMembership& membership);

// Applies the waiting shares the chain proves, drops stale and invalid ones, keeps the rest.
std::expected<void, EngineError> try_admin_shares(Engine& engine, Gv2& gv2);

// What the admin step asks of the rest of the engine; each may be replaced (tests do).
struct AdminHooks {
  // The account's verified account group key; none when it has no usable one yet.
  std::function<std::expected<std::optional<v1::AccountGroupKey>, EngineError>(
      Engine&, const std::string& user_id)>
      peer_agk;
  // Proposes, signs and posts the group's next state with a fresh epoch. Left empty, the
  // rotation waits.
  std::function<std::expected<void, EngineError>(Engine&, const std::string& chat_id)> rotate;
  // Serves the account's own other admin devices once every member is wrapped.
  std::function<std::expected<void, EngineError>(Engine&, const std::string& chat_id,
                                                 const GroupV2State& tip)>
      own_admin_devices;
};

// Asks the service for the user's keys and gives the account group key when it is signed
// by one of the user's devices whose own keys verify.
std::expected<std::optional<v1::AccountGroupKey>, EngineError> peer_agk(Engine& engine,
                                                                        const std::string& user_id);

// The device label of admin shares: user id, ':' and the device key in lowercase hex.
std::string device_label(std::string_view user_id, std::string_view device_key);

std::expected<void, EngineError> admin_step(Engine& engine, Gv2& gv2, const AdminHooks& hooks,
                                            const std::string& chat_id);
// The parts of the admin step, in the order it runs them.
std::expected<void, EngineError> admin_share_step(Engine& engine, Gv2& gv2,
                                                  const std::string& chat_id,
                                                  const GroupV2State& tip);
std::expected<void, EngineError> rotation_step(Engine& engine, Gv2& gv2, const AdminHooks& hooks,
                                               const std::string& chat_id);
std::expected<void, EngineError> wrap_step(Engine& engine, Gv2& gv2, const AdminHooks& hooks,
                                           const std::string& chat_id);

}  // namespace orlind::messenger::group_engine
