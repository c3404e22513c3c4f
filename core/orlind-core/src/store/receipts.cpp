// ReceiptTable: the receipts a sent message waits for, by device, and what they add up to.

#include <algorithm>
#include <cmath>
#include <map>

#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

namespace {}  // namespace

// Marks a device as one the message waits for. If its receipt was recorded first, the conflict
// branch sets `expected` and leaves `kind` alone, so a delivery that came early is kept; a new row
// starts at kind 0, nothing received.
std::expected<void, StoreError> ReceiptTable::expect(std::string_view message_id,
                                                     std::string_view user_id,
                                                     std::uint32_t device) {
  auto stmt = c_.db.cached(
      "INSERT INTO receipts (message_id, who, device, kind, expected) VALUES (?1, ?2, ?3, 0, 1) "
      "ON CONFLICT (message_id, who, device) DO UPDATE SET expected = 1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id).bind_blob(2, c_.keys.tag(user_id)).bind(3, std::int64_t{device});
  return stmt->run();
}

// Stores a device's receipt, letting its kind rise but not fall. With 2 stored, a late 1 or a
// repeated 2 fails the WHERE clause, changes no row and gives false; with 1 stored, a 2 is written
// and gives true.
std::expected<bool, StoreError> ReceiptTable::record(std::string_view message_id,
                                                     std::string_view user_id, std::uint32_t device,
                                                     std::uint8_t kind) {
  auto stmt = c_.db.prepare(
      "INSERT INTO receipts (message_id, who, device, kind) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (message_id, who, device) DO UPDATE SET kind = excluded.kind "
      "WHERE kind < excluded.kind");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id)
      .bind_blob(2, c_.keys.tag(user_id))
      .bind(3, std::int64_t{device})
      .bind(4, std::int64_t{kind});
  ORLIND_TRY(stmt->run());
  return stmt->changes() > 0;
}

// Adds up the receipts of one message over all its targets. It gives no status until every target
// counts as delivered, then delivered, or read once every target has read it. `members` matters
// just when no row is marked expected.
std::expected<std::optional<MessageStatus>, StoreError> ReceiptTable::group_status(
    std::string_view message_id, std::span<const std::string> members) {
  struct Receipt {
    Bytes who;
    std::int64_t kind = 0;
    bool expected = false;
  };
  auto stmt = c_.db.cached("SELECT who, kind, expected FROM receipts WHERE message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  std::vector<Receipt> rows;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) break;
    auto who = stmt->blob(0);
    ORLIND_TRY(who);
    auto kind = stmt->int64(1);
    ORLIND_TRY(kind);
    auto expected = stmt->boolean(2);
    ORLIND_TRY(expected);
    rows.push_back({std::move(*who), *kind, *expected});
  }

  // Per target: the highest kind of any of its devices, and whether all its
  // expected devices have delivered.
  struct Target {
    std::int64_t best = 0;
    bool all_delivered = true;
  };
  std::map<Bytes, Target> targets;
  const bool any_expected =
      std::any_of(rows.begin(), rows.end(), [](const Receipt& r) { return r.expected; });
  if (any_expected) {
    // This pass alone creates targets, from expected rows. The next one needs them complete,
    // because an unexpected device's row may come before the expected row of the same user.
    for (const auto& r : rows) {
      if (!r.expected) continue;
      auto& t = targets[r.who];
      t.best = std::max(t.best, r.kind);
      if (r.kind <= 0) t.all_delivered = false;
    }
    for (const auto& r : rows) {
      // A device that was not expected still shows the user has read it.
      if (auto it = targets.find(r.who); it != targets.end())
        it->second.best = std::max(it->second.best, r.kind);
    }
  } else {
    // With no expected rows the members themselves are the targets, and one without any receipt
    // keeps `best` at 0, which holds the status back. A receipt from someone outside `members` is
    // passed over.
    for (const auto& member : members) {
      const Tag tag = c_.keys.tag(member);
      targets.emplace(Bytes(tag.begin(), tag.end()), Target{});
    }
    for (const auto& r : rows) {
      if (auto it = targets.find(r.who); it != targets.end())
        it->second.best = std::max(it->second.best, r.kind);
    }
    // Which devices to wait for is unknown here, so one receipt from any device counts as
    // delivery.
    for (auto& [who, t] : targets) t.all_delivered = t.best > 0;
  }
  // Without this return an empty map would pass both checks below and be reported as read, since
  // all_of is true for an empty range.
  if (targets.empty()) return std::optional<MessageStatus>();
  for (const auto& [who, t] : targets) {
    if (!t.all_delivered) return std::optional<MessageStatus>();
  }
  // Kind 1 is delivered and anything above it is read. Targets with best 2 and 1 give delivered; 2
  // and 2 give read.
  const bool all_read =
      std::all_of(targets.begin(), targets.end(), [](const auto& e) { return e.second.best > 1; });
  return std::optional<MessageStatus>(all_read ? MessageStatus::read : MessageStatus::delivered);
}

}  // namespace orlind::store
