#pragma once

#include <expected>
#include <string>

namespace orlind::crypto {

enum class CryptoErrorKind {
  // A key, nonce, signature or buffer of the wrong length, or a parameter out of range.
  InvalidInput,
  // A public key that is not a usable curve point (small order, non-canonical, off the curve).
  InvalidKey,
  // A signature that does not verify.
  BadSignature,
  // An authenticated ciphertext that does not open, or a CBC padding that is wrong.
  DecryptFailed,
  // A key agreement whose shared secret is all zero (a low-order peer key).
  WeakSharedSecret,
  // The underlying library refused an operation that should not fail.
  Backend,
};

// Messages never carry key material or plaintext.
struct CryptoError {
  CryptoErrorKind kind;
  std::string message;
};

template <class T>
using Result = std::expected<T, CryptoError>;

inline std::unexpected<CryptoError> fail(CryptoErrorKind kind, std::string message) {
  return std::unexpected(CryptoError{kind, std::move(message)});
}

}  // namespace orlind::crypto
