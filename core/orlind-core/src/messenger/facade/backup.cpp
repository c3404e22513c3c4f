/*
 * Carries the backup calls of an open messenger to the backup feature, taking from the handle the
 * shared record, the backup runtime and whatever media or network state the call needs. Most
 * functions only forward. A restore also marks its success in the shared record and may wake the
 * messenger, and the escrowed key is fetched, checked and recorded here. The last two functions
 * work from a key or a user id alone, with no messenger.
 */
#include "messenger/facade/backup.h"

#include <algorithm>
#include <mutex>

#include "messenger/base/shared.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/backup/client.h"
#include "messenger/features/backup/detect.h"
#include "messenger/features/backup/reset.h"
#include "messenger/features/backup/restore.h"
#include "messenger/features/backup/upload.h"
#include "messenger/features/backup/vault.h"
#include "messenger/pipelines/restore/records.h"
#include "messenger/records/backup/root_key.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/backup/state.h"
#include "store/store.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::facade {
namespace {

namespace bk = backup;
namespace bc = backup_client;

// The sizes are compared first, since std::equal reads as many bytes of `raw` as `id` has. The
// cast matters where char is signed: byte 200 would otherwise be compared as -56.
bool same_id(const std::string& raw, const bk::KeyId& id) {
  return raw.size() == id.size() &&
         std::equal(id.begin(), id.end(), raw.begin(),
                    [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); });
}

}  // namespace

std::expected<bk::Status, MessengerError> backup_status(Messenger& m) {
  return bk::status(*MessengerParts::shared(m), MessengerParts::backup(m),
                    MessengerParts::holders(m).network);
}

std::expected<bk::Status, MessengerError> backup_upload(Messenger& m, crypto::ByteView key) {
  return bk::backup_upload(*MessengerParts::shared(m), MessengerParts::backup(m),
                           MessengerParts::holders(m).network, key);
}

std::shared_ptr<bk::RestoreRun> new_restore_run() {
  return std::make_shared<bk::RestoreRun>();
}

std::expected<bk::RestoreOutcome, MessengerError> backup_restore(Messenger& m, bk::RestoreRun& run,
                                                                 crypto::ByteView key) {
  Shared& shared = *MessengerParts::shared(m);
  auto outcome =
      bk::backup_restore(shared, MessengerParts::media(m), MessengerParts::backup(m), run, key);
  // The restore is noted only if it succeeded and reports something restored; the wake-up follows
  // only when note_restored returns true. The outcome goes back unchanged either way.
  if (outcome && outcome->restored && restore::note_restored(shared)) m.wake();
  return outcome;
}

std::expected<bk::RestoreOutcome, MessengerError> backup_late_restore(Messenger& m,
                                                                      bk::RestoreRun& run,
                                                                      crypto::ByteView key) {
  // A closed messenger is refused before the run or the key is touched.
  if (m.closed()) return std::unexpected(MessengerError::closed());
  return bk::late_restore(*MessengerParts::shared(m), MessengerParts::media(m),
                          MessengerParts::backup(m), run, key);
}

double backup_restore_progress(const bk::RestoreRun& run) {
  // Progress is counted in thousandths: 250 gives 0.25.
  return static_cast<double>(run.progress.load()) / 1000.0;
}

std::expected<void, MessengerError> backup_reset(Messenger& m) {
  return bk::reset(*MessengerParts::shared(m), MessengerParts::backup(m));
}

std::expected<bool, MessengerError> backup_escrow_key(Messenger& m, crypto::ByteView key) {
  Shared& shared = *MessengerParts::shared(m);
  if (shared.stop.load()) return std::unexpected(MessengerError::closed());
  // Only a failure is passed on; the parsed key is dropped.
  auto checked = bk::root_key(shared, key);
  ORLIND_TRY(checked);
  return false;
}

// No key is an empty optional, not an error; a key that fails its checks is an error.
std::expected<std::optional<crypto::SecretBytes>, MessengerError> backup_escrowed_key(
    Messenger& m) {
  Shared& shared = *MessengerParts::shared(m);
  if (shared.stop.load()) return std::unexpected(MessengerError::closed());
  const bc::Client client(shared.server_url(), &shared.dial_state());
  const std::string& token = shared.config().device_token;
  auto got = client.get_key(token);
  ORLIND_TRY_MAP(bc::api, got);
  if (!*got) return std::optional<crypto::SecretBytes>();
  v1::BackupKey& answer = **got;
  std::optional<bk::RootKey> key;
  // The length test must precede the view, which spans 32 bytes whatever was sent. The id is
  // computed again from the key bytes, so a key sent with another key's id leaves `key` empty.
  if (answer.k().size() == 32 && answer.key_id().size() == bk::kKeyIdSize) {
    const crypto::ByteView k(reinterpret_cast<const std::uint8_t*>(answer.k().data()), 32);
    if (same_id(answer.key_id(), bk::key_id_of(k))) {
      key.emplace();
      std::copy(k.begin(), k.end(), key->key.begin());
      key->id = bk::key_id_of(k);
      key->tag = bk::account_tag(shared.config().user_id);
    }
  }
  // Wiped before the check below, so the answer's copy is gone on the error path too; `key` has
  // its own copy by now.
  bc::wipe_all(*answer.mutable_k());
  if (!key)
    return std::unexpected(MessengerError::invalid(InvalidReason::backup_bad_key, bk::kBadKey));

  auto info = client.info(token);
  ORLIND_TRY_MAP(bc::api, info);
  const auto& gens = info->generations();
  // Also true for an empty list, so an account without generations gets no key.
  if (std::none_of(gens.begin(), gens.end(),
                   [&](const auto& g) { return same_id(g.key_id(), key->id); }))
    return std::optional<crypto::SecretBytes>();
  {
    // The store is taken only after both requests have answered, and is held from load to save. If
    // either fails, the caller gets the error instead of the key.
    auto db = shared.db();
    auto state = bk::load(*db);
    ORLIND_TRY(state);
    state->escrowed_key_id = util::to_base64(key->id);
    ORLIND_TRY(bk::save(*db, *state));
  }
  return std::optional(key->encode());
}

bool backup_key_matches(crypto::ByteView key, std::string_view user_id) {
  auto decoded = bk::RootKey::decode(key);
  // A key that does not decode gives false, not an error.
  return decoded && decoded->tag == bk::account_tag(user_id);
}

crypto::SecretBytes backup_new_key(std::string_view user_id) {
  return bk::RootKey::generate(user_id).encode();
}

}  // namespace orlind::messenger::facade
