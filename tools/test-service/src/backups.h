#pragma once
// The backup service's records: per account its stored generations and escrowed key, and the
// relay through which two devices of one account hand a key over.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backup_service.pb.h"

namespace orlind::testsvc {

inline constexpr std::int64_t kHandoffLifetimeMs = 10LL * 60 * 1000;
inline constexpr std::size_t kMaxHandoffData = 4096;
inline constexpr std::size_t kMaxBackupWraps = 32;
// The largest sealed archive taken (8 MiB and a little more), and how long an orphaned
// generation, one sealed under a key the account no longer uses, is kept.
inline constexpr std::uint64_t kMaxBackupBytes = 8'389'632;
inline constexpr std::int64_t kOrphanKeepMs = 30LL * 24 * 3600 * 1000;
inline constexpr std::int64_t kBackupUploadWindowMs = 24LL * 3600 * 1000;
inline constexpr std::int32_t kCurrentGeneration = 1;
inline constexpr std::int32_t kOrphanGeneration = 3;

struct BackupAccount {
  std::vector<v1::BackupGeneration> generations;  // oldest first
  std::map<std::int64_t, std::string> archives;   // the sealed archive, by generation
  std::optional<v1::BackupKey> key;               // the escrowed key
  std::vector<v1::BackupWrap> wraps;              // one per kind, credential id and key id
  std::int64_t next_upload_at_ms = 0;
  std::int64_t last_generation = 0;  // the number the last created upload was given
};

// An upload session: the device's account, the generation it will store, what it announced
// and the bytes received so far, in order.
struct BackupUpload {
  std::string owner;
  std::int64_t generation = 0;
  std::uint64_t size = 0;
  std::string key_id;
  std::string data;
  std::int64_t expires_at_ms = 0;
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
