// MessageTable, the expiry sweeper's reads: which messages are due to go and when the next
// one is.

#include <string>

#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

std::expected<std::vector<std::string>, StoreError> MessageTable::expired_ids(
    std::int64_t now, std::int64_t unstarted_before, std::int64_t limit,
    std::uint32_t short_timer_s) {
  auto stmt = c_.db.cached(
      "SELECT id FROM messages WHERE expire_at IS NOT NULL AND expire_at <= ?1\n"
      "             UNION SELECT id FROM messages WHERE expires_in > 0 AND expire_at IS NULL "
      "AND (outgoing = 0 OR expires_in <= ?4)\n"
      "               AND sent_at <= ?2\n"
      "             LIMIT ?3");
  ORLIND_TRY(stmt);
  stmt->bind(1, now).bind(2, unstarted_before).bind(3, limit).bind(4, std::int64_t{short_timer_s});
  std::vector<std::string> out;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) return out;
    auto id = stmt->text(0);
    ORLIND_TRY(id);
    out.push_back(std::move(*id));
  }
}

std::expected<NextExpiry, StoreError> MessageTable::next_expiry(std::uint32_t short_timer_s) {
  NextExpiry out;
  {
    auto stmt = c_.db.cached("SELECT MIN(expire_at) FROM messages WHERE expire_at IS NOT NULL");
    ORLIND_TRY(stmt);
    auto v = read_single_int(*stmt);
    ORLIND_TRY(v);
    out.earliest_expire_at = *v;
  }
  auto stmt = c_.db.cached(
      "SELECT MIN(sent_at) FROM messages WHERE expires_in > 0 AND expire_at IS NULL AND "
      "(outgoing = 0 OR expires_in <= ?1)");
  ORLIND_TRY(stmt);
  stmt->bind(1, std::int64_t{short_timer_s});
  auto v = read_single_int(*stmt);
  ORLIND_TRY(v);
  out.earliest_unstarted_sent_at = *v;
  return out;
}

}  // namespace orlind::store
