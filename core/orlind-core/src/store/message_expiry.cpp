// MessageTable, the expiry sweeper's reads: which messages are due to go and when the next
// one is, by the corrected clock and by the time elapsed here that each timer's hold keeps.

#include <string>

#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

namespace {

// The timer's state a hold is set for: view-once state and whether the timer started.
constexpr const char* kPhase = "m.view_once * 2 + (m.expire_at IS NOT NULL)";

}  // namespace

std::expected<void, StoreError> MessageTable::hold_timers(std::int64_t now, std::int64_t here,
                                                          const HoldLengths& lengths) {
  // The started timers and the unstarted ones apart, each through its partial index: one
  // condition over both read every message of the store, the untimed million included.
  const auto timed = [](const char* which) {
    return std::string("SELECT m.id, ") + kPhase +
           ", ?1 + CASE WHEN m.expire_at IS NULL THEN ?2 WHEN m.view_once = 0 THEN"
           " m.expires_in * 1000 WHEN m.view_once = 1 THEN ?3"
           " WHEN m.view_once = 2 THEN MIN(MAX(m.expire_at - ?4, 0), ?5) ELSE ?6 END"
           " FROM messages m LEFT JOIN expiry_holds h ON h.id = m.id WHERE " +
           which + " AND (h.id IS NULL OR h.phase != " + kPhase + ")";
  };
  auto stmt = c_.db.cached("INSERT OR REPLACE INTO expiry_holds (id, phase, until) " +
                           timed("m.expire_at IS NOT NULL") + " UNION ALL " +
                           timed("m.expires_in > 0 AND m.expire_at IS NULL"));
  ORLIND_TRY(stmt);
  stmt->bind(1, here)
      .bind(2, lengths.unstarted)
      .bind(3, lengths.unopened)
      .bind(4, now)
      .bind(5, lengths.opened_at_most)
      .bind(6, lengths.wiped);
  return stmt->run();
}

std::expected<std::vector<std::string>, StoreError> MessageTable::expired_ids(
    std::int64_t now, std::int64_t unstarted_before, std::int64_t limit,
    std::uint32_t short_timer_s, std::int64_t here) {
  auto stmt = c_.db.cached(
      "SELECT id FROM (SELECT id FROM messages WHERE expire_at IS NOT NULL AND expire_at <= ?1\n"
      "             UNION SELECT id FROM messages WHERE expires_in > 0 AND expire_at IS NULL "
      "AND (outgoing = 0 OR expires_in <= ?4)\n"
      "               AND sent_at <= ?2) AS due\n"
      "             WHERE NOT EXISTS (SELECT 1 FROM expiry_holds h WHERE h.id = due.id "
      "AND h.until > ?5)\n"
      "             LIMIT ?3");
  ORLIND_TRY(stmt);
  stmt->bind(1, now)
      .bind(2, unstarted_before)
      .bind(3, limit)
      .bind(4, std::int64_t{short_timer_s})
      .bind(5, here);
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

std::expected<std::optional<std::int64_t>, StoreError> MessageTable::next_expiry_wait(
    std::int64_t now, std::int64_t here, std::int64_t unstarted_life, std::uint32_t short_timer_s) {
  auto stmt = c_.db.cached(
      "SELECT MIN(w) FROM (SELECT MAX(m.expire_at - ?1, IFNULL(h.until - ?2, 0)) AS w"
      " FROM messages m LEFT JOIN expiry_holds h ON h.id = m.id WHERE m.expire_at IS NOT NULL"
      " UNION ALL SELECT MAX(m.sent_at + ?3 - ?1, IFNULL(h.until - ?2, 0))"
      " FROM messages m LEFT JOIN expiry_holds h ON h.id = m.id"
      " WHERE m.expires_in > 0 AND m.expire_at IS NULL AND (m.outgoing = 0 OR m.expires_in <= "
      "?4))");
  ORLIND_TRY(stmt);
  stmt->bind(1, now).bind(2, here).bind(3, unstarted_life).bind(4, std::int64_t{short_timer_s});
  return read_single_int(*stmt);
}

}  // namespace orlind::store
