#pragma once

#include <cstddef>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace orlind::crypto {

// HKDF with SHA-256 (RFC 5869). An empty salt is the RFC's default (a string of zeros);
// output is at most 255 * 32 bytes; infos are at most 32 KiB (a longer one fails with
// Backend).
Result<SecretBytes> hkdf_sha256(ByteView ikm, ByteView salt, ByteView info, std::size_t length);

// The common case of a 32-byte key.
Result<Key32> hkdf_sha256_32(ByteView ikm, ByteView salt, ByteView info);

// The two halves, for derivations that extract once and expand under several infos.
Result<Key32> hkdf_sha256_extract(ByteView salt, ByteView ikm);
Result<SecretBytes> hkdf_sha256_expand(ByteView prk, ByteView info, std::size_t length);

}  // namespace orlind::crypto
