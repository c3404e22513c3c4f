#pragma once
// What a forward may reuse of a message's attachment: the blobs the service already holds
// for it (marked as shared, so the source's deletion leaves them), and, for an own message
// still uploading, the variants whose upload runs, which the forward then follows. And the
// linking of the local files into the new message's folder. Neither uploads anything; a
// refusal of kind needs_upload tells the caller to send the media anew.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "store/store.h"

namespace orlind::messenger::forward {

inline constexpr std::int64_t kReuseLimitMs = 2'160'000'000;  // 25 days

struct Reuse {
  store::StoredAttachment attachment;
  bool follows = false;
};

// Writes nothing; `now` is the server-corrected time.
std::expected<Reuse, MessengerError> reuse_of(store::Store& st, const store::StoredMessage& source,
                                              std::int64_t now);

// (source path, linked path) pairs of one new message, so a file is linked once.
using LinkCache = std::vector<std::pair<std::string, std::string>>;

// Hard-links `source` into `folder` under its own file name (a copy when no link can be
// made), replacing what is there; answers the new path.
std::expected<std::string, MessengerError> materialize(LinkCache& cache,
                                                       const std::filesystem::path& folder,
                                                       const std::string& source);

}  // namespace orlind::messenger::forward
