#include "crypto/aes_cbc.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "util/expected.h"

namespace orlind::crypto {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

Result<void> check_sizes(ByteView key, ByteView iv) {
  if (key.size() != kAes256KeySize) {
    return fail(CryptoErrorKind::InvalidInput, "aes-256-cbc: key must be 32 bytes");
  }
  if (iv.size() != kAesBlockSize) {
    return fail(CryptoErrorKind::InvalidInput, "aes-256-cbc: iv must be 16 bytes");
  }
  return {};
}

// OpenSSL counts in int.
constexpr std::size_t kMaxInput = static_cast<std::size_t>(INT_MAX) - 2 * kAesBlockSize;

std::unexpected<CryptoError> backend_failure(const char* what) {
  ERR_clear_error();
  return fail(CryptoErrorKind::Backend, std::string("aes-256-cbc: ") + what);
}

// Given EVP_aes_256_cbc(), OpenSSL 3 looks the implementation up again on every init, and
// Olm runs the cipher for every message: one fetch serves the process for its life.
const EVP_CIPHER* cbc_cipher() {
  static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
  return fetched ? fetched : EVP_aes_256_cbc();
}

// One pass of the cipher in either direction; PKCS#7 padding is OpenSSL's default.
// The output buffer is sized for one block more than the input.
Result<std::size_t> run_cbc(bool encrypt, ByteView key, ByteView iv, ByteView in,
                            std::span<std::uint8_t> out) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return backend_failure("out of memory");
  if (EVP_CipherInit_ex(ctx.get(), cbc_cipher(), nullptr, key.data(), iv.data(),
                        encrypt ? 1 : 0) != 1) {
    return backend_failure("init failed");
  }
  int len = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1) {
    return backend_failure("cipher failed");
  }
  int total = len;
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &len) != 1) {
    if (encrypt) return backend_failure("cipher failed");
    ERR_clear_error();
    return fail(CryptoErrorKind::DecryptFailed, "aes-256-cbc: bad padding");
  }
  total += len;
  return static_cast<std::size_t>(total);
}

}  // namespace

Result<Bytes> aes256_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext) {
  ORLIND_TRY(check_sizes(key, iv));
  if (plaintext.size() > kMaxInput) {
    return fail(CryptoErrorKind::InvalidInput, "aes-256-cbc: plaintext too long");
  }
  Bytes out(plaintext.size() + kAesBlockSize);
  auto n = run_cbc(true, key, iv, plaintext, out);
  ORLIND_TRY(n);
  out.resize(*n);
  return out;
}

Result<SecretBytes> aes256_cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext) {
  ORLIND_TRY(check_sizes(key, iv));
  if (ciphertext.empty() || ciphertext.size() % kAesBlockSize != 0 ||
      ciphertext.size() > kMaxInput) {
    return fail(CryptoErrorKind::DecryptFailed, "aes-256-cbc: ciphertext is not whole blocks");
  }
  SecretBytes out(ciphertext.size() + kAesBlockSize);
  auto n = run_cbc(false, key, iv, ciphertext, out.span());
  ORLIND_TRY(n);
  out.resize(*n);
  return out;
}

}  // namespace orlind::crypto
