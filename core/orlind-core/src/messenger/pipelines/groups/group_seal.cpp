/*
 * Seals and opens values under a key derived by HKDF from a group key. The purpose and the group
 * id enter both that key and the associated data, so seal and open must be given identical values
 * for both.
 */
#include "messenger/pipelines/groups/group_seal.h"

#include "crypto/random.h"
#include "labels/labels.h"
#include "messenger/pipelines/groups/group_keys.h"

namespace orlind::messenger::group_log {

namespace gk = group_keys;

Secret Secret::random() {
  Secret s;
  s.key_ = crypto::random_key<32>();
  return s;
}

std::optional<Secret> Secret::of(std::string_view bytes) {
  auto key = crypto::Key32::from(crypto::bytes_of(bytes));
  if (!key) return std::nullopt;
  Secret s;
  s.key_ = std::move(*key);
  return s;
}

crypto::Key32 seal_key(std::string_view group_key, std::string_view purpose,
                       std::string_view group_id) {
  std::string info;
  info.reserve(purpose.size() + group_id.size());
  info.append(purpose).append(group_id);
  return gk::hkdf32(labels::gv2_seal_label, group_key, info);
}

std::string seal_aad(std::string_view purpose, std::string_view group_id) {
  std::string out(labels::gv2_seal_label);
  // The purpose is framed here but not in seal_key: purpose "ab" with group "c" and purpose "a"
  // with group "bc" share the info "abc", yet their associated data differs.
  gk::put_framed(out, purpose);
  out.append(group_id);
  return out;
}

std::string seal(std::string_view group_key, std::string_view purpose, std::string_view group_id,
                 std::string_view plaintext) {
  const auto key = seal_key(group_key, purpose, group_id);
  // A new random nonce per call, so sealing the same plaintext twice gives different results.
  return gk::seal_with_nonce(gk::text_of(key), seal_aad(purpose, group_id), plaintext,
                             gk::random(gk::kNonceSize));
}

std::optional<crypto::SecretBytes> open(std::string_view group_key, std::string_view purpose,
                                        std::string_view group_id, std::string_view sealed) {
  // The length is tested first, so an empty value never reaches the index.
  if (sealed.size() <= 40 || sealed[0] != '\x01') return std::nullopt;
  const auto key = seal_key(group_key, purpose, group_id);
  auto opened = gk::open_box(gk::text_of(key), seal_aad(purpose, group_id), sealed);
  // The result has two layers, and a miss in either one gives the caller the same nothing.
  if (!opened || !*opened) return std::nullopt;
  return std::move(**opened);
}

}  // namespace orlind::messenger::group_log
