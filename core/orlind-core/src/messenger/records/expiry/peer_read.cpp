#include "messenger/records/expiry/peer_read.h"

#include <algorithm>

#include "messenger/records/expiry/sweep.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::expiry {

std::expected<std::vector<store::StoredMessage>, store::StoreError> on_peer_read(
    store::Store& st, std::string_view chat, std::span<const std::string> ids, std::int64_t read_at,
    std::int64_t now) {
  std::vector<store::StoredMessage> started;
  for (const auto& id : ids) {
    auto found = store::messages(st).find(id);
    ORLIND_TRY(found);
    if (!*found) {
      // Swept already: its queued deletions wait as long as the reader's copy lives.
      auto timer = store::blob_deletes(st).timer(id);
      ORLIND_TRY(timer);
      if (*timer && **timer > 0) {
        const std::int64_t secs = std::min<std::int64_t>(**timer, 4'294'967'295);
        ORLIND_TRY(store::blob_deletes(st).schedule(id, read_at + secs * 1000, false));
      }
      continue;
    }
    store::StoredMessage& m = **found;
    // A receipt speaks only for messages of its own chat: a reader elsewhere cannot
    // start our timers or move our deletions.
    if (!m.outgoing || m.expires_in == 0 || m.view_once != 0 || m.peer != chat) continue;
    const std::int64_t w = std::int64_t{m.expires_in} * 1000;
    if (!m.expire_at && m.expires_in <= kPeerReadTimerMaxS && !m.deleted) {
      ORLIND_TRY(store::messages(st).set_expire_at(id, read_at + w));
      m.expire_at = read_at + w;
      started.push_back(m);
    }
    std::int64_t due = read_at + w;
    if (m.expire_at && *m.expire_at > due) due = *m.expire_at;
    if (m.attachment)
      for (const auto& v : m.attachment->variants)
        if (!v.blob_id.empty() && !v.shared_blob)
          ORLIND_TRY(store::blob_deletes(st).queue(v.blob_id, id, m.expires_in, due, now));
  }
  return started;
}

}  // namespace orlind::messenger::expiry
