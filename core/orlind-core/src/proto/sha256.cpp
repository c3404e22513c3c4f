#include "proto/sha256.h"

#include <sodium.h>

namespace orlind::proto {

Digest sha256(std::string_view data) {
  Digest out;
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size());
  return out;
}

}  // namespace orlind::proto
