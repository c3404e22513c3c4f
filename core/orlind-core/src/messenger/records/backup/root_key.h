#pragma once
// The backup root key and what is derived from it: the key id, the delete proof, the archive
// keys, and the associated data of a sealed archive. The 57-byte form (version 1, key id,
// account tag, key) is how a key is stored and handed between devices.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "crypto/bytes.h"
#include "crypto/secret_bytes.h"

namespace orlind::messenger::backup {

inline constexpr std::size_t kRootKeyForm = 57;
inline constexpr std::uint8_t kRootKeyVersion = 1;
inline constexpr std::size_t kKeyIdSize = 8;
inline constexpr std::size_t kAccountTagSize = 16;

using KeyId = std::array<std::uint8_t, kKeyIdSize>;
using AccountTag = std::array<std::uint8_t, kAccountTagSize>;

// HKDF-SHA256 under the backup salt, the key as input key material.
crypto::SecretBytes derive(crypto::ByteView key, crypto::ByteView info, std::size_t length);
// The associated data of an archive: the user id's bytes, the key id, the generation
// (8 bytes big-endian).
crypto::Bytes aad(std::string_view user_id, crypto::ByteView key_id, std::uint64_t generation);
// The first 16 bytes of SHA-256 over the user id.
AccountTag account_tag(std::string_view user_id);

struct RootKey {
  crypto::Key32 key;
  KeyId id{};
  AccountTag tag{};

  // None unless 57 bytes, version 1, and the id is the one the key gives.
  static std::optional<RootKey> decode(crypto::ByteView bytes);
  static RootKey generate(std::string_view user_id);
  crypto::SecretBytes encode() const;
  // The archive key of a container version: "enc" for 1, "enc2"/"enc3" + the 16 header
  // bytes after the key id for 2 and 3.
  crypto::SecretBytes archive_key(std::uint8_t version, crypto::ByteView header16) const;
  // The 32 bytes whose holder may delete backups sealed under this key.
  crypto::SecretBytes delete_proof() const;
};

KeyId key_id_of(crypto::ByteView key);

}  // namespace orlind::messenger::backup
