/*
 * Maintains the stored copy of the root key and the last known remote generations, and decodes
 * waiting delete proofs. Both writers compare with what is stored first and skip the write when
 * nothing differs. Plain buffers that held the stored key or a decoded proof are wiped after use.
 */
#include "messenger/backup/vault.h"

#include "messenger/backup/root_key.h"
#include "messenger/backup/state.h"
#include "store/store.h"
#include "util/encoding.h"

namespace orlind::messenger::backup_e2e {

std::expected<void, MessengerError> remember_vault(store::Store& store,
                                                   const backup::RootKey& key) {
  const crypto::SecretBytes form = key.encode();
  auto stored = store.meta(kVaultKey);
  if (!stored) return std::unexpected(MessengerError::from(stored.error()));
  // The sizes must match before std::equal runs, since it reads as many stored bytes as `form`
  // has. The result is taken before the wipe below destroys the stored copy.
  const bool same = *stored && (*stored)->size() == form.size() &&
                    std::equal(form.begin(), form.end(), (*stored)->begin());
  if (*stored) crypto::wipe(**stored);
  if (same) return {};
  if (auto w = store.set_meta(kVaultKey, form.view()); !w) {
    return std::unexpected(MessengerError::from(w.error()));
  }
  return {};
}

std::expected<void, MessengerError> note_remote(
    store::Store& store,
    const google::protobuf::RepeatedPtrField<v1::BackupGeneration>& generations,
    std::int64_t now_ms) {
  // Starts from defaults, so a generation the service no longer names is cleared from the state.
  Remote seen;
  bool have_current = false, have_orphan = false;
  for (const auto& g : generations) {
    if (g.key_id().empty()) continue;
    const auto id = util::to_base64(
        std::span(reinterpret_cast<const std::uint8_t*>(g.key_id().data()), g.key_id().size()));
    // Kind 3 fills the orphan fields, any other kind the current one, and the first of each wins:
    // kinds 1, 3, 3, 2 keep the first two entries.
    if (g.kind() == 3) {
      if (have_orphan) continue;
      have_orphan = true;
      seen.orphan_key_id = id;
      seen.orphan_until_ms = g.orphan_until_ms();
    } else if (!have_current) {
      have_current = true;
      seen.current_key_id = id;
    }
  }
  seen.checked_ms = now_ms;
  auto state = backup::load(store);
  if (!state) return std::unexpected(state.error());
  if (state->remote == seen) return {};
  state->remote = seen;
  return backup::save(store, *state);
}

std::vector<crypto::SecretBytes> proofs(const std::vector<std::string>& entries) {
  std::vector<crypto::SecretBytes> out;
  for (const auto& e : entries) {
    auto bytes = util::from_base64(e);
    // Other entries are dropped silently, so positions in `out` need not match those in `entries`.
    if (bytes && bytes->size() == 32) out.emplace_back(crypto::ByteView(*bytes));
    if (bytes) crypto::wipe(*bytes);
  }
  return out;
}

}  // namespace orlind::messenger::backup_e2e
