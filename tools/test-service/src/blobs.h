#pragma once
// The attachment storage of the service: resumable uploads by the device that created them,
// downloads by the blob's own token, and the hooks that make it refuse or ask for a retry.
#include <cstdint>
#include <string>
#include <string_view>

namespace orlind::testsvc {

inline constexpr std::uint64_t kMaxBlobSize = 104857600;
inline constexpr std::int64_t kDefaultMaxChunk = 1024 * 1024;  // the listener's body limit
inline constexpr std::int64_t kBlobLifetimeMs = 30LL * 24 * 3600 * 1000;
inline constexpr std::int64_t kUploadWindowMs = 24LL * 3600 * 1000;

struct Blob {
  std::string owner;  // user id of the device that created the upload
  std::string download_token;
  std::uint64_t size = 0;  // the size announced at create
  std::string data;        // the bytes received so far
  bool finalized = false;
  std::string sha256;  // set at finalize
  std::int64_t expires_at_ms = 0;
};

// One attachment request as the listener read it.
struct BlobRequest {
  std::string_view method;
  std::string_view target;
  std::string_view authorization;
  std::string_view upload_offset;  // empty when the header is absent
  std::string_view range;          // empty when the header is absent
  std::string_view body;
};

// The next `times` attachment requests (of `method`, or of any when empty) are answered
// with `status` and an error record of `code` and `retry_after_s`, and do nothing else.
// The first `after` of them pass untouched before the fault begins. A `stall` fault takes
// chunks only (PATCH): each is answered as accepted at the offset the upload already had,
// and its bytes are dropped.
struct BlobFault {
  std::string method;
  unsigned status = 503;
  std::uint32_t code = 0;
  std::uint32_t retry_after_s = 0;
  std::uint32_t times = 1;
  std::uint32_t after = 0;
  bool stall = false;
};

}  // namespace orlind::testsvc
