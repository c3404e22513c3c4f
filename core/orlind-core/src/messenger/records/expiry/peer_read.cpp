#include "messenger/records/expiry/peer_read.h"

#include <algorithm>

#include "messenger/records/expiry/sweep.h"
#include "store/tables.h"

namespace orlind::messenger::expiry {

std::expected<std::vector<store::StoredMessage>, store::StoreError> on_peer_read(
    store::Store& st, std::string_view chat, std::span<const std::string> ids, std::int64_t read_at,
    std::int64_t now) {
  std::vector<store::StoredMessage> started;
  for (const auto& id : ids) {
    auto found = store::messages(st).find(id);
    if (!found) return std::unexpected(found.error());
    if (!*found) {
      // Swept already: its queued deletions wait as long as the reader's copy lives.
      auto timer = store::blob_deletes(st).timer(id);
      if (!timer) return std::unexpected(timer.error());
      if (*timer && **timer > 0) {
        const std::int64_t secs = std::min<std::int64_t>(**timer, 4'294'967'295);
        if (auto r = store::blob_deletes(st).schedule(id, read_at + secs * 1000, false); !r)
          return std::unexpected(r.error());
      }
      continue;
    }
    store::StoredMessage& m = **found;
    // A receipt speaks only for messages of its own chat: a reader elsewhere cannot
    // start our timers or move our deletions.
    if (!m.outgoing || m.expires_in == 0 || m.view_once != 0 || m.peer != chat) continue;
    const std::int64_t w = std::int64_t{m.expires_in} * 1000;
    if (!m.expire_at && m.expires_in <= kPeerReadTimerMaxS && !m.deleted) {
      if (auto r = store::messages(st).set_expire_at(id, read_at + w); !r)
        return std::unexpected(r.error());
      m.expire_at = read_at + w;
      started.push_back(m);
    }
    std::int64_t due = read_at + w;
    if (m.expire_at && *m.expire_at > due) due = *m.expire_at;
    if (m.attachment)
      for (const auto& v : m.attachment->variants)
        if (!v.blob_id.empty() && !v.shared_blob)
          if (auto r = store::blob_deletes(st).queue(v.blob_id, id, m.expires_in, due, now); !r)
            return std::unexpected(r.error());
  }
  return started;
}

}  // namespace orlind::messenger::expiry
