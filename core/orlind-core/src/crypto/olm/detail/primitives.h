// The few primitives Olm and Megolm are built from, as thin calls into libsodium and
// OpenSSL. Nothing here is written by hand; it only fixes the shapes the ratchets use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlind::crypto::olm_detail {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using Key32 = std::array<std::uint8_t, 32>;

// Overwrites memory so that a secret does not outlive its use.
void wipe(void* data, std::size_t size);

// A byte buffer that is wiped when it goes away. Secrets (plaintexts, derived keys,
// pickle texts) travel in it.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size) {}
  explicit SecretBytes(ByteView data) : bytes_(data.begin(), data.end()) {}
  SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::span<std::uint8_t> span() { return bytes_; }
  ByteView view() const { return bytes_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  void resize(std::size_t n);
  std::string_view as_text() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  Bytes bytes_;
};

// A fixed 32-byte secret, wiped on destruction.
struct SecretKey32 {
  Key32 bytes{};
  SecretKey32() = default;
  explicit SecretKey32(const Key32& k) : bytes(k) {}
  SecretKey32(const SecretKey32&) = default;
  SecretKey32& operator=(const SecretKey32&) = default;
  ~SecretKey32() { wipe(bytes.data(), bytes.size()); }
  bool operator==(const SecretKey32& o) const;
};

void random_bytes(std::span<std::uint8_t> out);

// HMAC-SHA-256 with a key of any length.
Key32 hmac_sha256(ByteView key, ByteView data);
Key32 sha256(ByteView data);

// HKDF-SHA-256 (RFC 5869); an empty salt is the standard's all-zero salt.
SecretBytes hkdf_sha256(ByteView salt, ByteView ikm, std::string_view info, std::size_t length);

// AES-256-CBC with PKCS#7 padding. Decryption fails on bad padding.
Bytes aes256_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext);
std::optional<SecretBytes> aes256_cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext);

// X25519. The public key is derived from a (clamped) secret; agreement refuses a
// low-order peer key, which gives the all-zero result.
Key32 x25519_public(const Key32& secret);
std::optional<SecretKey32> x25519(const Key32& secret, const Key32& peer_public);

// Ed25519 from a 32-byte seed; verification is libsodium's strict form (canonical S,
// no small-order key or R).
class Ed25519KeyPair {
 public:
  static Ed25519KeyPair generate();
  static Ed25519KeyPair from_seed(const Key32& seed);
  Ed25519KeyPair(const Ed25519KeyPair&) = default;
  Ed25519KeyPair& operator=(const Ed25519KeyPair&) = default;
  ~Ed25519KeyPair();

  const Key32& public_key() const { return public_; }
  const Key32& seed() const { return seed_.bytes; }
  std::array<std::uint8_t, 64> sign(ByteView message) const;

 private:
  Ed25519KeyPair() = default;
  SecretKey32 seed_;
  std::array<std::uint8_t, 64> expanded_{};
  Key32 public_{};
};
bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);

bool ct_equal(ByteView a, ByteView b);

std::string base64_encode_unpadded(ByteView data);
std::optional<Bytes> base64_decode_unpadded(std::string_view text);

}  // namespace orlind::crypto::olm_detail
