#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace orlind::crypto {

inline constexpr std::size_t kAes256KeySize = 32;
inline constexpr std::size_t kAesBlockSize = 16;

// AES-256-CBC with PKCS#7 padding (OpenSSL), as the Olm and Megolm ratchets use it. It gives
// no integrity: callers authenticate the ciphertext (HMAC-SHA-256) before decrypting it.
// The ciphertext is always a whole number of blocks, one more when the plaintext fills its
// last block.
Result<Bytes> aes256_cbc_encrypt(ByteView key, ByteView iv, ByteView plaintext);
// Fails with DecryptFailed on a ciphertext that is empty, not whole blocks, or badly padded.
Result<SecretBytes> aes256_cbc_decrypt(ByteView key, ByteView iv, ByteView ciphertext);

}  // namespace orlind::crypto
