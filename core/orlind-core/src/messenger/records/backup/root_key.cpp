/*
 * Creates, encodes and checks backup root keys, and derives every dependent value from the key
 * through HKDF. The key id is one of those derived values, so decoding can recompute it to detect
 * a form whose key and id do not belong together. The account tag is only carried along, and
 * comparing it with a user is left to the callers.
 */
#include "messenger/records/backup/root_key.h"

#include <algorithm>

#include "crypto/hash.h"
#include "crypto/hkdf.h"
#include "crypto/random.h"
#include "labels/labels.h"

namespace orlind::messenger::backup {
namespace {

crypto::ByteView view_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

crypto::SecretBytes derive(crypto::ByteView key, crypto::ByteView info, std::size_t length) {
  // Only an info above 32 KiB or an output above 8 KiB can fail; no caller asks for either.
  auto out = crypto::hkdf_sha256(key, view_of(labels::backup_salt), info, length);
  return out ? std::move(*out) : crypto::SecretBytes(length);
}

crypto::Bytes aad(std::string_view user_id, crypto::ByteView key_id, std::uint64_t generation) {
  crypto::Bytes out(user_id.begin(), user_id.end());
  out.insert(out.end(), key_id.begin(), key_id.end());
  // The highest byte goes first: generation 258 becomes six zero bytes, then 1, then 2.
  for (int shift = 56; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(generation >> shift));
  return out;
}

AccountTag account_tag(std::string_view user_id) {
  const auto digest = crypto::sha256(view_of(user_id));
  AccountTag tag;
  std::copy_n(digest.begin(), tag.size(), tag.begin());
  return tag;
}

KeyId key_id_of(crypto::ByteView key) {
  const auto d = derive(key, view_of(labels::backup_key_id_info), kKeyIdSize);
  KeyId id;
  std::copy_n(d.begin(), id.size(), id.begin());
  return id;
}

std::optional<RootKey> RootKey::decode(crypto::ByteView bytes) {
  if (bytes.size() != kRootKeyForm || bytes[0] != kRootKeyVersion) return std::nullopt;
  RootKey k;
  std::copy_n(bytes.begin() + 1, kKeyIdSize, k.id.begin());
  std::copy_n(bytes.begin() + 1 + kKeyIdSize, kAccountTagSize, k.tag.begin());
  // The fields start at offsets 1, 9 and 25, and 25 + 32 = 57, so the size check above keeps all
  // three copies in bounds.
  std::copy_n(bytes.begin() + 1 + kKeyIdSize + kAccountTagSize, 32, k.key.span().begin());
  if (key_id_of(k.key.view()) != k.id) return std::nullopt;
  return k;
}

RootKey RootKey::generate(std::string_view user_id) {
  RootKey k;
  k.key = crypto::random_key<32>();
  // The id has to follow the key draw, since decode rejects a form whose id does not match its
  // key.
  k.id = key_id_of(k.key.view());
  k.tag = account_tag(user_id);
  return k;
}

crypto::SecretBytes RootKey::encode() const {
  crypto::SecretBytes out(kRootKeyForm);
  out[0] = kRootKeyVersion;
  std::copy(id.begin(), id.end(), out.begin() + 1);
  std::copy(tag.begin(), tag.end(), out.begin() + 1 + kKeyIdSize);
  std::copy(key.view().begin(), key.view().end(), out.begin() + 1 + kKeyIdSize + kAccountTagSize);
  return out;
}

crypto::SecretBytes RootKey::archive_key(std::uint8_t version, crypto::ByteView header16) const {
  // Versions 0 and 1 ignore the header. Above that, 2 has its own label and every higher number
  // takes the v3 one.
  if (version <= 1) return derive(key.view(), view_of(labels::backup_archive_info_v1), 32);
  const std::string_view label =
      version == 2 ? labels::backup_archive_info_v2 : labels::backup_archive_info_v3;
  crypto::Bytes info(label.begin(), label.end());
  // With the header in the info, archives with different headers get different keys under one root
  // key.
  info.insert(info.end(), header16.begin(), header16.end());
  return derive(key.view(), info, 32);
}

crypto::SecretBytes RootKey::delete_proof() const {
  return derive(key.view(), view_of(labels::backup_delete_info), 32);
}

}  // namespace orlind::messenger::backup
