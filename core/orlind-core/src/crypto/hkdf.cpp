#include "crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace orlind::crypto {
namespace {

constexpr std::size_t kMaxOutput = 255 * 32;

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};

EVP_KDF* hkdf_algorithm() {
  // Fetched once; OpenSSL's fetch is thread-safe and the handle lives for the process.
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  return kdf;
}

Result<void> run_hkdf(int mode, ByteView key, ByteView salt, ByteView info,
                      std::span<std::uint8_t> out) {
  EVP_KDF* kdf = hkdf_algorithm();
  if (kdf == nullptr) {
    ERR_clear_error();
    return fail(CryptoErrorKind::Backend, "hkdf: algorithm unavailable");
  }
  std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf));
  if (!ctx) {
    ERR_clear_error();
    return fail(CryptoErrorKind::Backend, "hkdf: out of memory");
  }
  // OpenSSL wants non-null pointers even for empty strings.
  static const std::uint8_t empty = 0;
  auto ptr = [](ByteView v) { return const_cast<std::uint8_t*>(v.empty() ? &empty : v.data()); };
  char digest[] = "SHA256";
  OSSL_PARAM params[6];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, ptr(key), key.size());
  if (!salt.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, ptr(salt), salt.size());
  }
  if (!info.empty()) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, ptr(info), info.size());
  }
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    ERR_clear_error();
    wipe(out);
    return fail(CryptoErrorKind::Backend, "hkdf: derivation failed");
  }
  return {};
}

}  // namespace

Result<SecretBytes> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length) {
  if (length == 0 || length > kMaxOutput) {
    return fail(CryptoErrorKind::InvalidInput, "hkdf: output length out of range");
  }
  SecretBytes out(length);
  auto r = run_hkdf(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, ikm, salt, info, out.span());
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<Key32> hkdf_sha256_32(ByteView ikm, ByteView salt, ByteView info) {
  Key32 out;
  auto r = run_hkdf(EVP_KDF_HKDF_MODE_EXTRACT_AND_EXPAND, ikm, salt, info, out.span());
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<Key32> hkdf_sha256_extract(ByteView salt, ByteView ikm) {
  Key32 out;
  auto r = run_hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, {}, out.span());
  if (!r) return std::unexpected(r.error());
  return out;
}

Result<SecretBytes> hkdf_sha256_expand(ByteView prk, ByteView info, std::size_t length) {
  if (length == 0 || length > kMaxOutput) {
    return fail(CryptoErrorKind::InvalidInput, "hkdf: output length out of range");
  }
  if (prk.size() < 32) {
    return fail(CryptoErrorKind::InvalidInput, "hkdf: pseudorandom key shorter than 32 bytes");
  }
  SecretBytes out(length);
  auto r = run_hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, {}, info, out.span());
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace orlind::crypto
