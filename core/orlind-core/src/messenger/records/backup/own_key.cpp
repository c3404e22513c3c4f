/*
 * Keeps the device's working backup root key in a single store meta value. Writing stores the
 * encoded key, and reading hands it back only if it still decodes and carries this account's tag.
 * Both paths wipe the stored bytes they read.
 */
#include "messenger/records/backup/own_key.h"

#include <algorithm>

#include "store/store.h"
#include "util/expected.h"

namespace orlind::messenger::backup_e2e {

std::expected<std::optional<backup::RootKey>, MessengerError> remembered(store::Store& store,
                                                                         std::string_view user_id) {
  auto stored = store.meta(kVaultKey);
  ORLIND_TRY_MAP(MessengerError::from, stored);
  if (!*stored) return std::optional<backup::RootKey>{};
  auto key = backup::RootKey::decode(**stored);
  crypto::wipe(**stored);
  // A damaged value and another account's key both read as absent, so an error from here means
  // that the store itself failed.
  if (!key || key->tag != backup::account_tag(user_id)) return std::optional<backup::RootKey>{};
  return key;
}

std::expected<void, MessengerError> remember_vault(store::Store& store,
                                                   const backup::RootKey& key) {
  const crypto::SecretBytes form = key.encode();
  auto stored = store.meta(kVaultKey);
  ORLIND_TRY_MAP(MessengerError::from, stored);
  // The comparison has to come before the wipe below, which destroys the bytes just read.
  const bool same = *stored && (*stored)->size() == form.size() &&
                    std::equal(form.begin(), form.end(), (*stored)->begin());
  if (*stored) crypto::wipe(**stored);
  if (same) return {};
  ORLIND_TRY_MAP(MessengerError::from, store.set_meta(kVaultKey, form.view()));
  return {};
}

}  // namespace orlind::messenger::backup_e2e
