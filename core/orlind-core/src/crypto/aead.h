#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace orlind::crypto {

// AEAD ciphers of libsodium. Ciphertexts carry their 16-byte tag at the end (combined mode).
// Keys are 32 bytes; a key or nonce of another length is refused with InvalidInput.
inline constexpr std::size_t kAeadKeySize = 32;
inline constexpr std::size_t kAeadTagSize = 16;
inline constexpr std::size_t kXChaChaNonceSize = 24;
inline constexpr std::size_t kChaChaNonceSize = 12;

// XChaCha20-Poly1305 (IETF construction, 24-byte nonce): safe with random nonces.
Result<Bytes> xchacha20poly1305_encrypt(ByteView key, ByteView nonce, ByteView plaintext,
                                        ByteView associated_data);
// Fails with DecryptFailed on any authentication failure, including a ciphertext shorter
// than its tag.
Result<SecretBytes> xchacha20poly1305_decrypt(ByteView key, ByteView nonce, ByteView ciphertext,
                                              ByteView associated_data);
// The same, written into `out` (at least `ciphertext.size() - kAeadTagSize` bytes, else
// InvalidInput) for a caller that keeps the plaintext in a buffer of its own; the number of
// bytes written. `out` may be changed even when opening fails.
Result<std::size_t> xchacha20poly1305_decrypt_into(ByteView key, ByteView nonce,
                                                   ByteView ciphertext, ByteView associated_data,
                                                   std::span<std::uint8_t> out);

// ChaCha20-Poly1305 IETF (RFC 8439, 12-byte nonce): only with nonces that never repeat under
// one key (counters, per-segment nonces).
Result<Bytes> chacha20poly1305_encrypt(ByteView key, ByteView nonce, ByteView plaintext,
                                       ByteView associated_data);
Result<SecretBytes> chacha20poly1305_decrypt(ByteView key, ByteView nonce, ByteView ciphertext,
                                             ByteView associated_data);

}  // namespace orlind::crypto
