// This device's copy of the account group key ("agk") and the key shares received from the
// account's other devices and not adopted yet ("agk_shares"), in the group store; and the
// reads the rest of the engine uses. Records that do not parse read as absent; opened
// values and JSON buffers are wiped.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.h"
#include "messenger/base/engine_error.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/account_keys.h"
#include "store/store.h"

namespace orlind::v1 {
class OwnKeyShare;
}  // namespace orlind::v1

namespace orlind::messenger {
class Engine;
}

namespace orlind::messenger::group_engine {

inline constexpr std::size_t kMaxAgkShares = 8;
inline constexpr std::size_t kJsonBuffer = 4096;

struct AgkRecord {
  std::uint32_t serial = 0;
  crypto::SecretBytes secret;       // 32 bytes
  std::vector<std::string> shared;  // device keys the secret went to
  bool published = false;

  // Compact JSON in the order serial, secret, shared, published; byte strings as arrays.
  crypto::SecretBytes to_json() const;
  // The object form (members in any order, unknown ones ignored, none twice) or the array
  // form (serial, secret, then optionally shared and published).
  static std::optional<AgkRecord> from_json(std::string_view text);
};

// The list's entries: encoded `OwnKeyShare`s, as received.
crypto::SecretBytes shares_to_json(const std::vector<std::string>& shares);
std::optional<std::vector<std::string>> shares_from_json(std::string_view text);

std::expected<std::optional<AgkRecord>, store::StoreError> load_agk(store::Store& store);
std::expected<void, store::StoreError> save_agk(store::Store& store, const AgkRecord& record);
std::expected<std::vector<std::string>, store::StoreError> load_agk_shares(store::Store& store);
std::expected<void, store::StoreError> save_agk_shares(store::Store& store,
                                                       const std::vector<std::string>& shares);

group_keys::Result<group_keys::AccountGroupSecret> agk_secret_of(const AgkRecord& record);
// This device's account group key, whether published or not; nothing without a readable
// record.
std::expected<std::optional<group_keys::AccountGroupSecret>, EngineError> my_agk(Engine& engine);

// Queues the key for the account's other devices as an own key share (the outbox sends it
// to bound devices only); the content's copy of the secret is wiped.
std::expected<void, store::StoreError> queue_own_share(store::Store& store,
                                                       const std::string& own_user_id,
                                                       const group_keys::AccountGroupSecret& secret);

// Keeps a share from another device of the account for the next key step. A full list
// first gives up the entries that can never be adopted (undecodable, a secret that does not
// import, or a serial below the newest one held), so stale shares cannot block the current
// key; when still full, the new share is dropped.
std::expected<void, EngineError> append_share(Engine& engine, Gv2& gv2,
                                              const v1::OwnKeyShare& share);

}  // namespace orlind::messenger::group_engine
