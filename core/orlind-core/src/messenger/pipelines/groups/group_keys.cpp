/*
 * Wraps the crypto backend in functions that take and return byte strings, and fixes the formats
 * the other group key code relies on. Sealed boxes carry their own nonce, so seal_with_nonce and
 * open_box must agree on the same offsets. The put functions append big-endian integers and
 * length-prefixed fields, from which signed, hashed and derived inputs are built. Thread and
 * reaction tags are shortened HMACs, checked by computing them again. Bad input from outside comes
 * back as an error or an empty result, while failures that point to a caller's bug or a broken
 * backend abort.
 */
#include "messenger/pipelines/groups/group_keys.h"

#include <sodium.h>

#include <cstdlib>

#include "crypto/aead.h"
#include "crypto/compare.h"
#include "crypto/ed25519.h"
#include "crypto/hkdf.h"
#include "crypto/hmac.h"
#include "crypto/random.h"
#include "crypto/x25519.h"
#include "labels/labels.h"

namespace orlind::messenger::group_keys {

namespace {

crypto::ByteView view(std::string_view s) {
  return crypto::bytes_of(s);
}

std::string to_string(crypto::ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

constexpr const char* kind_name(GroupKeyError::Kind k) {
  using K = GroupKeyError::Kind;
  // With no default case, a compiler can warn when a new kind lacks a name. The return after the
  // switch serves values outside the enumerators.
  switch (k) {
    case K::AgkBadSignature:
      return "AgkBadSignature";
    case K::AgkUntrustedSigner:
      return "AgkUntrustedSigner";
    case K::AgkSerialRegression:
      return "AgkSerialRegression";
    case K::AgkSerialJump:
      return "AgkSerialJump";
    case K::StaleRotationRequest:
      return "StaleRotationRequest";
    case K::LowOrderPoint:
      return "LowOrderPoint";
    case K::WrapDoesNotOpen:
      return "WrapDoesNotOpen";
    case K::CommitmentMismatch:
      return "CommitmentMismatch";
    case K::AnnouncementBadSignature:
      return "AnnouncementBadSignature";
    case K::DuplicateSession:
      return "DuplicateSession";
    case K::StaleEpoch:
      return "StaleEpoch";
    case K::Replay:
      return "Replay";
    case K::Megolm:
      return "Megolm";
    case K::Malformed:
      return "Malformed";
  }
  return "GroupKeyError";
}

}  // namespace

std::string GroupKeyError::display() const {
  std::string out = kind_name(kind);
  // Text carried by any other kind is left out. A box of the wrong shape reads Malformed("sealed
  // box").
  if (kind == Kind::Megolm || kind == Kind::Malformed) out += "(\"" + text + "\")";
  return out;
}

std::string random(std::size_t n) {
  return to_string(crypto::random_bytes(n));
}

crypto::Key32 random_secret() {
  return crypto::random_key<32>();
}

crypto::Key32 hkdf32(std::string_view salt, std::string_view key, std::string_view info) {
  // The backend takes the key before the salt, the reverse of this function's own order. All three
  // are views of the same type, so a swap would compile and quietly derive other keys.
  auto k = crypto::hkdf_sha256_32(view(key), view(salt), view(info));
  // Derivation over in-memory buffers has no failure path but a broken backend.
  if (!k) std::abort();
  return std::move(*k);
}

// The parts are hashed as one run with nothing between them: "ab", "c" gives the same tag as "a",
// "bc". Callers with variable-length parts must add lengths themselves.
std::string hmac32(std::string_view key, std::initializer_list<std::string_view> parts) {
  crypto::HmacSha256 mac(view(key));
  for (auto p : parts) mac.update(view(p));
  auto tag = mac.finish();
  std::string out = to_string(tag);
  sodium_memzero(tag.data(), tag.size());
  return out;
}

std::string seal_with_nonce(std::string_view key, std::string_view associated_data,
                            std::string_view plaintext, std::string_view nonce) {
  auto ct = crypto::xchacha20poly1305_encrypt(view(key), view(nonce), view(plaintext),
                                              view(associated_data));
  if (!ct) std::abort();  // only wrong key or nonce lengths fail: a caller's bug
  // The box is the format byte 0x01, the 24-byte nonce, then the ciphertext with its 16-byte tag,
  // so an empty plaintext gives 41 bytes.
  std::string out(1, '\x01');
  out.append(nonce);
  out.append(to_string(*ct));
  return out;
}

Result<std::optional<crypto::SecretBytes>> open_box(std::string_view key,
                                                    std::string_view associated_data,
                                                    std::string_view box) {
  if (box.size() <= 40 || box[0] != '\x01') return std::unexpected(malformed("sealed box"));
  // A key of the wrong length counts as a box that does not authenticate, not as a malformed one.
  if (key.size() != kKeySize) return std::optional<crypto::SecretBytes>{};
  auto pt =
      crypto::xchacha20poly1305_decrypt(view(key), view(box.substr(1, kNonceSize)),
                                        view(box.substr(1 + kNonceSize)), view(associated_data));
  if (!pt) return std::optional<crypto::SecretBytes>{};
  return std::optional<crypto::SecretBytes>(std::move(*pt));
}

Result<crypto::Key32> dh(std::string_view own_secret, std::string_view peer_public) {
  if (own_secret.size() != 32 || peer_public.size() != 32)
    return std::unexpected(malformed("x25519 key"));
  auto shared = crypto::x25519(view(own_secret), view(peer_public));
  // A low-order peer point gives an all-zero result whatever the own secret is, so keys derived
  // from it would be known to everyone. Both forms of failure are reported as LowOrderPoint.
  if (!shared || crypto::is_all_zero(shared->view()))
    return std::unexpected(key_error(GroupKeyError::Kind::LowOrderPoint));
  return std::move(*shared);
}

bool ct_eq(std::string_view a, std::string_view b) {
  // sodium_memcmp compares a single length, so sizes must match first. The time taken can reveal a
  // difference in length, but not where the contents differ.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool verify_sig(std::string_view public_key, std::string_view message, std::string_view signature) {
  return crypto::ed25519_verify(view(public_key), view(message), view(signature)).has_value();
}

// The highest byte goes first: 258 becomes six zero bytes, then 01 02.
void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The field "abc" becomes 00 00 00 03 followed by its three bytes; an empty field is four zero
// bytes.
void put_framed(std::string& out, std::string_view field) {
  put_u32(out, static_cast<std::uint32_t>(field.size()));
  out.append(field);
}

std::string thread_tag(std::string_view tag_key, std::string_view thread_id) {
  std::string len;
  put_u32(len, static_cast<std::uint32_t>(thread_id.size()));
  // The length string must outlive this call, because the list holds only views of it.
  return hmac32(tag_key, {labels::thread_label, len, thread_id}).substr(0, kThreadTagSize);
}

// Both lengths are hashed in, so thread "a" with reaction "bc" and thread "ab" with reaction "c"
// give different input. The thread id makes one reaction's tag differ from thread to thread.
std::string reaction_tag(std::string_view tag_key, std::string_view thread_id,
                         std::string_view reaction) {
  std::string thread_len, reaction_len;
  put_u32(thread_len, static_cast<std::uint32_t>(thread_id.size()));
  put_u32(reaction_len, static_cast<std::uint32_t>(reaction.size()));
  return hmac32(tag_key,
                {labels::reaction_tag_label, thread_len, thread_id, reaction_len, reaction})
      .substr(0, kReactionTagSize);
}

// A tag cannot be turned back into its reaction, so each candidate's tag is computed and compared
// in order until one matches. A reaction missing from the candidates gives nullopt, as does a tag
// that is not 8 bytes long.
std::optional<std::string> reaction_from_tag(std::string_view tag_key, std::string_view thread_id,
                                             std::string_view tag,
                                             const std::vector<std::string>& candidates) {
  if (tag.size() != kReactionTagSize) return std::nullopt;
  for (const auto& c : candidates)
    if (ct_eq(reaction_tag(tag_key, thread_id, c), tag)) return c;
  return std::nullopt;
}

}  // namespace orlind::messenger::group_keys
