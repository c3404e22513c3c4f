// The key state of the remembered backup key as the application is given it: how many other
// places keep it, and whether that is safe enough. Apart from the vault's work so that the
// call interface reads the record alone.
#pragma once

#include <cstdint>

#include "crypto/bytes.h"

namespace orlind::messenger::backup_e2e {

struct BackupKeyState {
  crypto::Bytes key_id;  // of the remembered key; empty when there is none
  bool cloud = false;
  bool icloud = false;
  std::uint32_t holders = 0;  // distinct own devices, not revoked, that confirmed the key
  bool passkey = false;
  bool recovery = false;
  bool safe = false;
  bool uploaded = false;
  bool escrow_deleted = false;
  crypto::Bytes orphan_key_id;
  std::int64_t orphan_until_ms = 0;
  crypto::Bytes current_key_id;
  bool operator==(const BackupKeyState&) const = default;
};

}  // namespace orlind::messenger::backup_e2e
