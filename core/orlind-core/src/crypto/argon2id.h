#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/bytes.h"
#include "crypto/error.h"
#include "crypto/secret_bytes.h"

namespace orlind::crypto {

struct Argon2Params {
  std::uint32_t passes;       // t_cost
  std::uint32_t memory_kib;   // m_cost
  std::uint32_t parallelism;  // lanes, also the threads used
};

// Argon2id version 0x13 (RFC 9106) through libargon2, which takes salts of any length from 8
// bytes (32-byte salts included). The optional secret and associated data are the RFC's K and
// X inputs. Fails with InvalidInput for parameters or lengths libargon2 refuses.
Result<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2Params& params,
                             std::size_t length, ByteView secret = {},
                             ByteView associated_data = {});

}  // namespace orlind::crypto
