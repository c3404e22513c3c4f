#include "crypto/olm/detail/primitives.h"

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sodium.h>

#include <cstdlib>
#include <memory>

namespace orlind::crypto::olm_detail {

namespace {

struct SodiumInit {
  SodiumInit() {
    if (sodium_init() < 0) std::abort();
  }
};

void ensure_sodium() { static SodiumInit once; }

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

[[noreturn]] void fatal(const char*) {
  // Only reachable when OpenSSL cannot allocate a context; nothing sane can go on.
  std::abort();
}

}  // namespace

void wipe(void* data, std::size_t size) {
  if (size != 0) sodium_memzero(data, size);
}

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    wipe(bytes_.data(), bytes_.size());
    bytes_ = other.bytes_;
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe(bytes_.data(), bytes_.size());
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(bytes_.data(), bytes_.size()); }

void SecretBytes::resize(std::size_t n) {
  if (n < bytes_.size()) {
    wipe(bytes_.data() + n, bytes_.size() - n);
    bytes_.resize(n);
    return;
  }
  // Growing may move the buffer: copy into a fresh one so the old is wiped.
  Bytes grown(n);
  std::copy(bytes_.begin(), bytes_.end(), grown.begin());
  wipe(bytes_.data(), bytes_.size());
  bytes_ = std::move(grown);
}

bool SecretKey32::operator==(const SecretKey32& o) const {
  return sodium_memcmp(bytes.data(), o.bytes.data(), bytes.size()) == 0;
}

void random_bytes(std::span<std::uint8_t> out) {
  ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

Key32 hmac_sha256(ByteView key, ByteView data) {
  ensure_sodium();
  crypto_auth_hmacsha256_state st;
  crypto_auth_hmacsha256_init(&st, key.data(), key.size());
  crypto_auth_hmacsha256_update(&st, data.data(), data.size());
  Key32 out;
  crypto_auth_hmacsha256_final(&st, out.data());
  wipe(&st, sizeof st);
  return out;
}

Key32 sha256(ByteView data) {
  ensure_sodium();
  Key32 out;
  crypto_hash_sha256(out.data(), data.data(), data.size());
  return out;
}

SecretBytes hkdf_sha256(ByteView salt, ByteView ikm, std::string_view info, std::size_t length) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
  if (!ctx) fatal("hkdf context");
  static const std::uint8_t zero_salt[32] = {};
  ByteView s = salt.empty() ? ByteView(zero_salt, sizeof zero_salt) : salt;
  SecretBytes out(length);
  std::size_t out_len = length;
  if (EVP_PKEY_derive_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), s.data(), static_cast<int>(s.size())) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), ikm.data(), static_cast<int>(ikm.size())) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                  static_cast<int>(info.size())) <= 0 ||
      EVP_PKEY_derive(ctx.get(), out.data(), &out_len) <= 0 || out_len != length) {
    fatal("hkdf");
  }
  return out;
}

Bytes aes256_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || key.size() != 32 || iv.size() != 16) fatal("aes context");
  Bytes out(plaintext.size() + 16);
  int n1 = 0, n2 = 0;
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &n1, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) {
    fatal("aes encrypt");
  }
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

std::optional<SecretBytes> aes256_cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext) {
  if (ciphertext.empty() || ciphertext.size() % 16 != 0) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || key.size() != 32 || iv.size() != 16) fatal("aes context");
  SecretBytes out(ciphertext.size() + 16);
  int n1 = 0, n2 = 0;
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &n1, ciphertext.data(),
                        static_cast<int>(ciphertext.size())) != 1) {
    fatal("aes decrypt");
  }
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + n1, &n2) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(n1 + n2));
  return out;
}

Key32 x25519_public(const Key32& secret) {
  ensure_sodium();
  Key32 pub;
  crypto_scalarmult_base(pub.data(), secret.data());
  return pub;
}

std::optional<SecretKey32> x25519(const Key32& secret, const Key32& peer_public) {
  ensure_sodium();
  SecretKey32 out;
  // libsodium refuses (returns -1) when the result is all zeros: a low-order peer key.
  if (crypto_scalarmult(out.bytes.data(), secret.data(), peer_public.data()) != 0) {
    return std::nullopt;
  }
  return out;
}

Ed25519KeyPair Ed25519KeyPair::generate() {
  Key32 seed;
  random_bytes(seed);
  Ed25519KeyPair kp = from_seed(seed);
  wipe(seed.data(), seed.size());
  return kp;
}

Ed25519KeyPair Ed25519KeyPair::from_seed(const Key32& seed) {
  ensure_sodium();
  Ed25519KeyPair kp;
  kp.seed_.bytes = seed;
  crypto_sign_seed_keypair(kp.public_.data(), kp.expanded_.data(), seed.data());
  return kp;
}

Ed25519KeyPair::~Ed25519KeyPair() { wipe(expanded_.data(), expanded_.size()); }

std::array<std::uint8_t, 64> Ed25519KeyPair::sign(ByteView message) const {
  std::array<std::uint8_t, 64> sig;
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), expanded_.data());
  return sig;
}

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature) {
  ensure_sodium();
  if (public_key.size() != 32 || signature.size() != 64) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     public_key.data()) == 0;
}

bool ct_equal(ByteView a, ByteView b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64_encode_unpadded(ByteView data) {
  ensure_sodium();
  const int variant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
  std::string out(sodium_base64_encoded_len(data.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::optional<Bytes> base64_decode_unpadded(std::string_view text) {
  ensure_sodium();
  Bytes out(text.size() * 3 / 4 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

}  // namespace orlind::crypto::olm_detail
