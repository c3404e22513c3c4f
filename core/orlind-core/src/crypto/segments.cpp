#include "crypto/segments.h"

#include <sodium.h>

#include <array>
#include <limits>

#include "crypto/sodium_init.h"

namespace orlind::crypto::segments {
namespace {

using Nonce = std::array<std::uint8_t, crypto_aead_chacha20poly1305_IETF_NPUBBYTES>;

// Byte 0 marks the last segment, bytes 4-11 hold the index (big-endian). The key is random
// per file, so a counter never repeats under it.
Nonce nonce_for(std::uint64_t index, bool last) {
  Nonce n{};
  n[0] = last ? 1 : 0;
  for (int i = 0; i < 8; ++i) n[11 - i] = static_cast<std::uint8_t>(index >> (8 * i));
  return n;
}

}  // namespace

std::uint64_t count_for_plain(std::uint64_t plain_len) {
  const std::uint64_t n = plain_len / kPlainBytes + (plain_len % kPlainBytes != 0 ? 1 : 0);
  return n == 0 ? 1 : n;
}

std::uint64_t sealed_size(std::uint64_t plain_len) {
  const std::uint64_t tags = count_for_plain(plain_len) * kTagBytes;
  if (plain_len > std::numeric_limits<std::uint64_t>::max() - tags) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return plain_len + tags;
}

std::optional<std::uint64_t> plain_size(std::uint64_t sealed_len) {
  if (sealed_len < kTagBytes) return std::nullopt;
  const std::uint64_t n = sealed_len / kSealedBytes + (sealed_len % kSealedBytes != 0 ? 1 : 0);
  const std::uint64_t plain = sealed_len - n * kTagBytes;
  if (sealed_size(plain) != sealed_len) return std::nullopt;
  return plain;
}

Result<void> seal(ByteView key, std::uint64_t index, bool last, ByteView plain,
                  ByteView associated_data, std::span<std::uint8_t> out) {
  if (key.size() != kKeyBytes) return fail(CryptoErrorKind::InvalidInput, "segment key length");
  if (plain.size() > kPlainBytes || (!last && plain.size() != kPlainBytes)) {
    return fail(CryptoErrorKind::InvalidInput, "segment length");
  }
  if (out.size() != plain.size() + kTagBytes) {
    return fail(CryptoErrorKind::InvalidInput, "segment output length");
  }
  ensure_sodium();
  const Nonce n = nonce_for(index, last);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plain.data(), plain.size(),
                                                associated_data.data(), associated_data.size(),
                                                nullptr, n.data(), key.data()) != 0) {
    return fail(CryptoErrorKind::Backend, "segment seal");
  }
  return {};
}

Result<void> open(ByteView key, std::uint64_t index, bool last, ByteView sealed,
                  ByteView associated_data, std::span<std::uint8_t> out) {
  if (key.size() != kKeyBytes) return fail(CryptoErrorKind::InvalidInput, "segment key length");
  if (sealed.size() < kTagBytes || sealed.size() > kSealedBytes ||
      (!last && sealed.size() != kSealedBytes)) {
    return fail(CryptoErrorKind::DecryptFailed, "segment length");
  }
  if (out.size() != sealed.size() - kTagBytes) {
    return fail(CryptoErrorKind::InvalidInput, "segment output length");
  }
  ensure_sodium();
  const Nonce n = nonce_for(index, last);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_decrypt(
          out.data(), &written, nullptr, sealed.data(), sealed.size(), associated_data.data(),
          associated_data.size(), n.data(), key.data()) != 0) {
    return fail(CryptoErrorKind::DecryptFailed, "segment does not authenticate");
  }
  return {};
}

}  // namespace orlind::crypto::segments
