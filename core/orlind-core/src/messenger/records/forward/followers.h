#pragma once
// The forwards that follow an own message's running upload: they wait for its blobs and
// upload nothing themselves while it lives. All three run inside the caller's transaction
// and emit nothing: the changed followers go back to the caller.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/store.h"

namespace orlind::messenger {
class Shared;
namespace media {
class MediaState;
}
}

namespace orlind::messenger::forward {

// An upload of the source finished with `uploaded`: each follower gets that blob and is
// sent for the first time (the message comes back) or gets an attachment update (none).
std::expected<std::vector<std::pair<std::string, std::optional<store::StoredMessage>>>,
              store::StoreError>
feed_followers(store::Store& st, Shared& shared, const media::MediaState& media,
               const store::StoredMessage& source, const store::StoredVariant& uploaded);

// The source's upload failed or was cancelled: followers never sent are failed.
std::expected<std::vector<store::StoredMessage>, store::StoreError> fail_followers(
    store::Store& st, const store::StoredMessage& source);

// The source went while `row` uploaded: the follower uploads that quality from its own
// linked file.
std::expected<void, store::StoreError> take_over(store::Store& st,
                                                 const store::StoredMessage& follower,
                                                 const store::TransferRow& row);

// `take_over` for every follower of the source and every upload row it still has, before
// the source goes.
std::expected<void, store::StoreError> hand_over(store::Store& st,
                                                 const store::StoredMessage& source);

// `hand_over` for every own message of the chat sent up to `up_to_ms` that still has upload
// rows, before the chat's messages go.
std::expected<void, store::StoreError> hand_over_chat(store::Store& st, std::string_view chat,
                                                      std::int64_t up_to_ms);

// The source `source_id` is gone already, so its list of followers with it: `take_over`
// of `row` for each own message of the last 25 days (at most 500, from `now_ms` of the
// server-corrected clock) that follows it.
std::expected<void, store::StoreError> hand_over_gone(store::Store& st, std::string_view source_id,
                                                      const store::TransferRow& row,
                                                      std::int64_t now_ms);

}  // namespace orlind::messenger::forward
