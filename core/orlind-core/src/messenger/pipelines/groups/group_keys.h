// The building blocks of v2 group cryptography: randomness, derivation, keyed hashing, the
// sealed box, X25519 with its low-order check, strict Ed25519, and the keyed thread and
// reaction tags that let the server count posts without learning what they are.
// Byte strings are std::string, as the protocol messages hold them; secrets are wiped buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.h"

namespace orlind::messenger::group_keys {

// The error of every group key operation. It has no message of its own: its text is the
// kind's name, with the carried text for Megolm and Malformed.
struct GroupKeyError {
  enum class Kind : std::uint8_t {
    AgkBadSignature = 0,
    AgkUntrustedSigner = 1,
    AgkSerialRegression = 2,
    AgkSerialJump = 3,
    StaleRotationRequest = 4,
    LowOrderPoint = 5,
    WrapDoesNotOpen = 6,
    CommitmentMismatch = 7,
    AnnouncementBadSignature = 8,
    DuplicateSession = 9,
    StaleEpoch = 10,
    Replay = 11,
    Megolm = 12,
    Malformed = 13,
  };
  Kind kind;
  std::string text;

  std::string display() const;
  friend bool operator==(const GroupKeyError&, const GroupKeyError&) = default;
};

template <class T>
using Result = std::expected<T, GroupKeyError>;

inline GroupKeyError key_error(GroupKeyError::Kind kind, std::string text = {}) {
  return {kind, std::move(text)};
}
inline GroupKeyError malformed(std::string_view what) {
  return {GroupKeyError::Kind::Malformed, std::string(what)};
}

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 24;
inline constexpr std::size_t kBoxOverhead = 41;  // format byte, nonce, tag
inline constexpr std::size_t kThreadTagSize = 16;
inline constexpr std::size_t kReactionTagSize = 8;

std::string random(std::size_t n);
crypto::Key32 random_secret();

// HKDF-SHA-256 to 32 bytes; an empty salt is the standard's default salt.
crypto::Key32 hkdf32(std::string_view salt, std::string_view key, std::string_view info);
std::string hmac32(std::string_view key, std::initializer_list<std::string_view> parts);

std::string seal_with_nonce(std::string_view key, std::string_view associated_data,
                            std::string_view plaintext, std::string_view nonce);
// The plaintext; nothing when the box does not authenticate (the caller names that
// refusal); Malformed "sealed box" when it is not a box at all.
Result<std::optional<crypto::SecretBytes>> open_box(std::string_view key,
                                                    std::string_view associated_data,
                                                    std::string_view box);

Result<crypto::Key32> dh(std::string_view own_secret, std::string_view peer_public);
bool ct_eq(std::string_view a, std::string_view b);
bool verify_sig(std::string_view public_key, std::string_view message, std::string_view signature);

std::string thread_tag(std::string_view tag_key, std::string_view thread_id);
std::string reaction_tag(std::string_view tag_key, std::string_view thread_id,
                         std::string_view reaction);
std::optional<std::string> reaction_from_tag(std::string_view tag_key, std::string_view thread_id,
                                             std::string_view tag,
                                             const std::vector<std::string>& candidates);

// Big-endian fixed-width integers and 4-byte length prefixes of the signed and keyed layouts.
void put_u64(std::string& out, std::uint64_t v);
void put_u32(std::string& out, std::uint32_t v);
void put_framed(std::string& out, std::string_view field);

inline std::string_view text_of(const crypto::SecretBytes& s) {
  return s.as_text();
}
template <std::size_t N>
std::string_view text_of(const crypto::SecretArray<N>& s) {
  return {reinterpret_cast<const char*>(s.data()), N};
}

}  // namespace orlind::messenger::group_keys
