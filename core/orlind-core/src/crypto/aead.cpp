#include "crypto/aead.h"

#include <sodium.h>

#include "crypto/sodium_init.h"
#include "util/expected.h"

namespace orlind::crypto {
namespace {

static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == kAeadKeySize);
static_assert(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES == kXChaChaNonceSize);
static_assert(crypto_aead_xchacha20poly1305_ietf_ABYTES == kAeadTagSize);
static_assert(crypto_aead_chacha20poly1305_ietf_KEYBYTES == kAeadKeySize);
static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == kChaChaNonceSize);
static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == kAeadTagSize);

using EncryptFn = int (*)(unsigned char*, unsigned long long*, const unsigned char*,
                          unsigned long long, const unsigned char*, unsigned long long,
                          const unsigned char*, const unsigned char*, const unsigned char*);
using DecryptFn = int (*)(unsigned char*, unsigned long long*, unsigned char*,
                          const unsigned char*, unsigned long long, const unsigned char*,
                          unsigned long long, const unsigned char*, const unsigned char*);

Result<void> check_sizes(const char* name, ByteView key, ByteView nonce, std::size_t nonce_size) {
  if (key.size() != kAeadKeySize) {
    return fail(CryptoErrorKind::InvalidInput, std::string(name) + ": key must be 32 bytes");
  }
  if (nonce.size() != nonce_size) {
    return fail(CryptoErrorKind::InvalidInput,
                std::string(name) + ": nonce must be " + std::to_string(nonce_size) + " bytes");
  }
  return {};
}

Result<Bytes> encrypt(const char* name, EncryptFn fn, std::size_t nonce_size, ByteView key,
                      ByteView nonce, ByteView plaintext, ByteView ad) {
  ensure_sodium();
  ORLIND_TRY(check_sizes(name, key, nonce, nonce_size));
  Bytes out(plaintext.size() + kAeadTagSize);
  unsigned long long out_len = 0;
  if (fn(out.data(), &out_len, plaintext.data(), plaintext.size(), ad.data(), ad.size(), nullptr,
         nonce.data(), key.data()) != 0) {
    return fail(CryptoErrorKind::Backend, std::string(name) + ": encryption failed");
  }
  out.resize(out_len);
  return out;
}

Result<std::size_t> decrypt_into(const char* name, DecryptFn fn, std::size_t nonce_size,
                                 ByteView key, ByteView nonce, ByteView ciphertext, ByteView ad,
                                 std::span<std::uint8_t> out) {
  ensure_sodium();
  ORLIND_TRY(check_sizes(name, key, nonce, nonce_size));
  if (ciphertext.size() < kAeadTagSize) {
    return fail(CryptoErrorKind::DecryptFailed, std::string(name) + ": ciphertext too short");
  }
  if (out.size() < ciphertext.size() - kAeadTagSize) {
    return fail(CryptoErrorKind::InvalidInput, std::string(name) + ": output buffer too small");
  }
  unsigned long long out_len = 0;
  if (fn(out.data(), &out_len, nullptr, ciphertext.data(), ciphertext.size(), ad.data(),
         ad.size(), nonce.data(), key.data()) != 0) {
    return fail(CryptoErrorKind::DecryptFailed, std::string(name) + ": authentication failed");
  }
  return static_cast<std::size_t>(out_len);
}

Result<SecretBytes> decrypt(const char* name, DecryptFn fn, std::size_t nonce_size, ByteView key,
                            ByteView nonce, ByteView ciphertext, ByteView ad) {
  SecretBytes out(ciphertext.size() < kAeadTagSize ? 0 : ciphertext.size() - kAeadTagSize);
  auto written = decrypt_into(name, fn, nonce_size, key, nonce, ciphertext, ad, out.span());
  ORLIND_TRY(written);
  out.resize(*written);
  return out;
}

}  // namespace

Result<Bytes> xchacha20poly1305_encrypt(ByteView key, ByteView nonce, ByteView plaintext,
                                        ByteView associated_data) {
  return encrypt("xchacha20-poly1305", crypto_aead_xchacha20poly1305_ietf_encrypt,
                 kXChaChaNonceSize, key, nonce, plaintext, associated_data);
}

Result<SecretBytes> xchacha20poly1305_decrypt(ByteView key, ByteView nonce, ByteView ciphertext,
                                              ByteView associated_data) {
  return decrypt("xchacha20-poly1305", crypto_aead_xchacha20poly1305_ietf_decrypt,
                 kXChaChaNonceSize, key, nonce, ciphertext, associated_data);
}

Result<std::size_t> xchacha20poly1305_decrypt_into(ByteView key, ByteView nonce,
                                                   ByteView ciphertext, ByteView associated_data,
                                                   std::span<std::uint8_t> out) {
  return decrypt_into("xchacha20-poly1305", crypto_aead_xchacha20poly1305_ietf_decrypt,
                      kXChaChaNonceSize, key, nonce, ciphertext, associated_data, out);
}

Result<Bytes> chacha20poly1305_encrypt(ByteView key, ByteView nonce, ByteView plaintext,
                                       ByteView associated_data) {
  return encrypt("chacha20-poly1305", crypto_aead_chacha20poly1305_ietf_encrypt, kChaChaNonceSize,
                 key, nonce, plaintext, associated_data);
}

Result<SecretBytes> chacha20poly1305_decrypt(ByteView key, ByteView nonce, ByteView ciphertext,
                                             ByteView associated_data) {
  return decrypt("chacha20-poly1305", crypto_aead_chacha20poly1305_ietf_decrypt, kChaChaNonceSize,
                 key, nonce, ciphertext, associated_data);
}

}  // namespace orlind::crypto
