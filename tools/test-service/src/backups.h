#pragma once
// The backup service's records: per account its stored generations and escrowed key, and the
// relay through which two devices of one account hand a key over.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backup_service.pb.h"

namespace orlind::testsvc {

inline constexpr std::int64_t kHandoffLifetimeMs = 10LL * 60 * 1000;
inline constexpr std::size_t kMaxHandoffData = 4096;

struct BackupAccount {
  std::vector<v1::BackupGeneration> generations;  // oldest first
  std::optional<v1::BackupKey> key;               // the escrowed key
  std::int64_t next_upload_at_ms = 0;
};

// One hand-off on the relay. The giver started it under its device token; the taker's first
// put (without a secret) brings the offer and is given the taker's secret; the giver's put
// with its own secret brings the sealed key. Each side's wait returns the other's data.
struct BackupHandoff {
  std::string owner;  // user id of the giving device
  std::string giver_secret;
  std::string taker_secret;  // empty until the offer arrived
  std::optional<std::string> offer;
  std::optional<std::string> key;
  std::int64_t expires_at_ms = 0;
};

}  // namespace orlind::testsvc
