// OutboxTable: the rows waiting to go out, with the filed receipt rows.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>

#include "labels/labels.h"
#include "store/cells.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::store {

namespace {

constexpr std::size_t open_receipts_limit = 48;

std::string item_ad(std::string_view key) {
  return std::string(labels::ad_outbox) + std::string(key);
}
std::string prepared_ad(std::string_view key) {
  return std::string(labels::ad_outbox_prepared) + std::string(key);
}

}  // namespace

Bytes OutboxTable::seal_outbox(std::string_view key, const OutboxItem& item) const {
  return c_.keys.seal(item_ad(key), item.to_json());
}

std::expected<std::pair<std::string, OutboxItem>, StoreError> OutboxTable::open_outbox(
    std::span<const std::uint8_t> cell) const {
  auto parts = split_outbox_cell(cell);
  if (!parts) return std::unexpected(StoreError::corrupt("outbox"));
  auto plain = c_.keys.open(item_ad(parts->key), parts->sealed, "outbox");
  ORLIND_TRY(plain);
  auto item = OutboxItem::from_json(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!item) return std::unexpected(StoreError::corrupt("outbox"));
  return std::pair{std::move(parts->key), std::move(*item)};
}

std::expected<void, StoreError> OutboxTable::insert(const std::optional<std::string>& message_id,
                                                    const OutboxItem& item, bool low) {
  const std::string key = util::Uuid::now_v7().to_string();
  const Bytes cell = join_outbox_cell(key, seal_outbox(key, item));
  auto stmt = c_.db.prepare(
      "INSERT INTO outbox (message_id, item, prepared, low) VALUES (?1, ?2, NULL, ?3)");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id).bind_blob(2, cell).bind(3, std::int64_t{low});
  // A low row is unfiled until `insert_filed_receipt` files it.
  if (low) c_.unfiled_receipts = StoreCore::Unfiled::unknown;
  return stmt->run();
}

std::expected<std::optional<OutboxEntry>, StoreError> OutboxTable::query(OutboxWalk walk,
                                                                         std::int64_t cursor,
                                                                         bool low) {
  const char* sql = walk == OutboxWalk::next_of_class
                        ? "SELECT n, message_id, item, prepared, attempts, low FROM outbox "
                          "WHERE n > ?1 AND low = ?2 ORDER BY n LIMIT 1"
                        : "SELECT n, message_id, item, prepared, attempts, low FROM outbox "
                          "WHERE n > ?1 ORDER BY n LIMIT 1";
  auto stmt = c_.db.prepare(sql);
  ORLIND_TRY(stmt);
  stmt->bind(1, cursor);
  if (walk == OutboxWalk::next_of_class) stmt->bind(2, std::int64_t{low});
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<OutboxEntry>();

  auto n = stmt->int64(0);
  ORLIND_TRY(n);
  auto message_id = stmt->opt_text(1);
  ORLIND_TRY(message_id);
  auto cell = stmt->blob(2);
  ORLIND_TRY(cell);
  auto prepared = stmt->opt_blob(3);
  ORLIND_TRY(prepared);
  auto attempts = stmt->int64(4);
  ORLIND_TRY(attempts);
  auto is_low = stmt->boolean(5);
  ORLIND_TRY(is_low);

  auto opened = open_outbox(*cell);
  ORLIND_TRY(opened);
  OutboxEntry entry;
  entry.item = std::move(opened->second);
  if (*is_low) ORLIND_TRY(append_receipt_parts(*n, entry.item.content));
  entry.message_id = std::move(*message_id);
  if (*prepared) {
    auto plain = c_.keys.open(prepared_ad(opened->first), **prepared, "outbox");
    ORLIND_TRY(plain);
    entry.prepared = std::move(*plain);
  }
  entry.n = *n;
  entry.attempts = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*attempts, 0, UINT32_MAX));
  entry.low = *is_low;
  return std::optional<OutboxEntry>(std::move(entry));
}

std::expected<void, StoreError> OutboxTable::set_prepared(std::int64_t n,
                                                          const std::optional<Bytes>& prepared) {
  auto select = c_.db.prepare("SELECT item FROM outbox WHERE n = ?1");
  ORLIND_TRY(select);
  select->bind(1, n);
  auto has = select->step();
  ORLIND_TRY(has);
  if (!*has) return std::unexpected(StoreError::database("Query returned no rows"));
  auto cell = select->blob(0);
  ORLIND_TRY(cell);
  auto opened = open_outbox(*cell);
  ORLIND_TRY(opened);

  auto update =
      c_.db.prepare("UPDATE outbox SET prepared = ?2, attempts = attempts + ?3 WHERE n = ?1");
  ORLIND_TRY(update);
  update->bind(1, n);
  if (prepared) {
    update->bind_blob(2, c_.keys.seal(prepared_ad(opened->first), *prepared))
        .bind(3, std::int64_t{0});
  } else {
    update->bind_null(2).bind(3, std::int64_t{1});
  }
  return update->run();
}

std::expected<std::optional<OutboxItem>, StoreError> OutboxTable::item(std::int64_t n) {
  auto stmt = c_.db.cached("SELECT item FROM outbox WHERE n = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, n);
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return std::optional<OutboxItem>();
  auto cell = stmt->blob(0);
  ORLIND_TRY(cell);
  auto opened = open_outbox(*cell);
  ORLIND_TRY(opened);
  ORLIND_TRY(append_receipt_parts(n, opened->second.content));
  return std::optional<OutboxItem>(std::move(opened->second));
}

std::expected<void, StoreError> OutboxTable::remove(std::int64_t n) {
  auto stmt = c_.db.cached("DELETE FROM outbox WHERE n = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, n);
  return stmt->run();
}

std::expected<bool, StoreError> OutboxTable::replace(std::int64_t n, const OutboxItem& item) {
  auto select = c_.db.prepare("SELECT item FROM outbox WHERE n = ?1 AND prepared IS NULL");
  ORLIND_TRY(select);
  select->bind(1, n);
  auto has = select->step();
  ORLIND_TRY(has);
  if (!*has) return false;
  auto cell = select->blob(0);
  ORLIND_TRY(cell);
  auto opened = open_outbox(*cell);
  ORLIND_TRY(opened);

  auto update = c_.db.prepare("UPDATE outbox SET item = ?2 WHERE n = ?1");
  ORLIND_TRY(update);
  update->bind(1, n).bind_blob(2,
                               join_outbox_cell(opened->first, seal_outbox(opened->first, item)));
  ORLIND_TRY(update->run());
  // The item is written whole, joined ids included.
  ORLIND_TRY(unfile_receipt(n));
  return true;
}

std::expected<std::vector<std::pair<std::int64_t, OutboxItem>>, StoreError>
OutboxTable::open_receipts() {
  std::vector<std::pair<std::int64_t, OutboxItem>> out;
  auto visited = visit_open_receipts(
      [&](std::int64_t n, OutboxItem& item) -> std::expected<ReceiptVisit, StoreError> {
        out.emplace_back(n, std::move(item));
        return ReceiptVisit::next;
      });
  ORLIND_TRY(visited);
  return out;
}

std::expected<void, StoreError> OutboxTable::visit_open_receipts(
    const std::function<std::expected<ReceiptVisit, StoreError>(std::int64_t n, OutboxItem& item)>&
        visit,
    bool unfiled_only) {
  // Every received message may look here: the statements stay prepared.
  auto stmt = c_.db.cached(
      unfiled_only
          ? "SELECT n, item, 0 FROM outbox WHERE n IN (SELECT n FROM outbox WHERE low = 1 AND "
            "prepared IS NULL ORDER BY n DESC LIMIT ?1) AND n NOT IN (SELECT n FROM "
            "receipt_rows) ORDER BY n DESC"
          : "SELECT n, item, EXISTS (SELECT 1 FROM receipt_rows r WHERE r.n = outbox.n) FROM "
            "outbox WHERE low = 1 AND prepared IS NULL ORDER BY n DESC LIMIT ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, static_cast<std::int64_t>(open_receipts_limit));
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) return {};
    auto n = stmt->int64(0);
    ORLIND_TRY(n);
    auto cell = stmt->blob(1);
    ORLIND_TRY(cell);
    auto filed = stmt->boolean(2);
    ORLIND_TRY(filed);
    std::pair<std::string, OutboxItem> opened;
    if (c_.written_receipt && c_.written_receipt->n == *n && c_.written_receipt->cell == *cell) {
      opened = {c_.written_receipt->key, c_.written_receipt->item};
    } else {
      auto read = open_outbox(*cell);
      ORLIND_TRY(read);
      opened = std::move(*read);
    }
    if (*filed) ORLIND_TRY(append_receipt_parts(*n, opened.second.content));
    auto step = visit(*n, opened.second);
    ORLIND_TRY(step);
    if (*step == ReceiptVisit::next) continue;
    if (*step == ReceiptVisit::write) {
      Bytes joined = join_outbox_cell(opened.first, seal_outbox(opened.first, opened.second));
      auto update = c_.db.cached("UPDATE outbox SET item = ?2 WHERE n = ?1");
      ORLIND_TRY(update);
      update->bind(1, *n).bind_blob(2, joined);
      c_.written_receipt.reset();
      ORLIND_TRY(update->run());
      if (*filed) ORLIND_TRY(unfile_receipt(*n));
      c_.written_receipt = StoreCore::WrittenReceipt{*n, std::move(joined), std::move(opened.first),
                                                     std::move(opened.second)};
    }
    return {};
  }
}

KeyedHash OutboxTable::receipt_match(std::span<const std::uint8_t> what) const {
  return c_.keys.keyed_hash(labels::receipt_row_label, what);
}

std::expected<void, StoreError> OutboxTable::append_receipt_parts(std::int64_t n, Bytes& content) {
  auto stmt =
      c_.db.cached("SELECT part FROM receipt_ids WHERE n = ?1 AND part IS NOT NULL ORDER BY at");
  ORLIND_TRY(stmt);
  stmt->bind(1, n);
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) return {};
    auto part = stmt->blob(0);
    ORLIND_TRY(part);
    content.insert(content.end(), part->begin(), part->end());
  }
}

std::expected<void, StoreError> OutboxTable::unfile_receipt(std::int64_t n) {
  c_.unfiled_receipts = StoreCore::Unfiled::unknown;
  c_.filed_rows.erase(n);
  auto rows = c_.db.cached("DELETE FROM receipt_rows WHERE n = ?1");
  ORLIND_TRY(rows);
  rows->bind(1, n);
  if (auto r = rows->run(); !r) return r;
  auto ids = c_.db.cached("DELETE FROM receipt_ids WHERE n = ?1");
  ORLIND_TRY(ids);
  ids->bind(1, n);
  return ids->run();
}

std::expected<bool, StoreError> OutboxTable::join_filed_receipt(const KeyedHash& match,
                                                                std::span<const ReceiptJoin> ids,
                                                                std::size_t max_ids,
                                                                bool* unfiled_open) {
  if (unfiled_open) *unfiled_open = false;
  // Joins the ids to the filed row `n` when it has room: true when it took them (or held
  // them all already), false when it has no room.
  auto join_row = [&](std::int64_t n, std::int64_t repeated) -> std::expected<bool, StoreError> {
    // The row holds its id rows and the `ids` its sealed content repeats; counting the id
    // rows reads their keys alone, so that a join writes the id's own row and nothing else.
    // A joined id's `at` is its place in the content.
    auto held_rows = filed_id_rows(n);
    ORLIND_TRY(held_rows);
    std::int64_t count = repeated + *held_rows;
    std::vector<const ReceiptJoin*> fresh;
    for (const auto& j : ids) {
      if (std::any_of(fresh.begin(), fresh.end(),
                      [&](const ReceiptJoin* f) { return f->id == j.id; }))
        continue;
      auto there = holds_receipt_id(n, j.id);
      ORLIND_TRY(there);
      if (!*there) fresh.push_back(&j);
    }
    if (static_cast<std::size_t>(std::max<std::int64_t>(count, 0)) + fresh.size() > max_ids)
      return false;
    if (fresh.empty()) return true;
    for (const ReceiptJoin* j : fresh) {
      auto insert =
          c_.db.cached("INSERT INTO receipt_ids (n, id, part, at) VALUES (?1, ?2, ?3, ?4)");
      ORLIND_TRY(insert);
      insert->bind(1, n)
          .bind_blob(2,
                     std::span(reinterpret_cast<const std::uint8_t*>(j->id.data()), j->id.size()))
          .bind_blob(3, j->part)
          .bind(4, ++count);
      c_.filed_rows.erase(n);
      ORLIND_TRY(insert->run());
    }
    note_filed_rows(n, *held_rows + static_cast<std::int64_t>(fresh.size()), fresh.back()->id);
    return true;
  };
  const auto window_size = static_cast<std::int64_t>(open_receipts_limit);

  if (c_.unfiled_receipts == StoreCore::Unfiled::unknown) {
    auto any = c_.db.cached(
        "SELECT EXISTS (SELECT 1 FROM outbox o WHERE o.low = 1 AND NOT EXISTS (SELECT 1 FROM"
        " receipt_rows r WHERE r.n = o.n))");
    ORLIND_TRY(any);
    auto found = read_optional_int(*any);
    ORLIND_TRY(found);
    c_.unfiled_receipts =
        found->value_or(0) != 0 ? StoreCore::Unfiled::some : StoreCore::Unfiled::none;
  }

  if (c_.unfiled_receipts == StoreCore::Unfiled::none) {
    // Every waiting receipt row is filed: the candidates are the rows filed under `match`,
    // newest first (a busy chat's messages join its newest row), found by the match index
    // wherever they lie. With many chats waiting for receipts, a chat's row is often far
    // below the newest open rows, and a fresh row for each of its receipts would cost a send
    // each.
    auto filed = c_.db.cached(
        "SELECT r.n, r.ids FROM receipt_rows r JOIN outbox o ON o.n = r.n WHERE r.match = ?1"
        " AND o.low = 1 AND o.prepared IS NULL ORDER BY r.n DESC");
    ORLIND_TRY(filed);
    filed->bind_blob(1, std::span<const std::uint8_t>(match));
    for (;;) {
      auto more = filed->step();
      ORLIND_TRY(more);
      if (!*more) return false;
      auto row = filed->int64(0);
      ORLIND_TRY(row);
      auto repeated = filed->int64(1);
      ORLIND_TRY(repeated);
      auto joined = join_row(*row, *repeated);
      ORLIND_TRY(joined);
      if (*joined) return true;
    }
  }

  // Some rows are not filed: the window is read newest first, the rows filed under `match`
  // in it are the candidates, and a walk that finds none has seen whether any row of the
  // window is unfiled. The filed rows are read beside the window in the same order, one
  // pass over each instead of a look-up per row.
  auto window = c_.db.cached(
      "SELECT n FROM outbox WHERE low = 1 AND prepared IS NULL ORDER BY n DESC LIMIT ?1");
  ORLIND_TRY(window);
  window->bind(1, window_size);
  auto filed = c_.db.cached("SELECT n, match, ids FROM receipt_rows ORDER BY n DESC");
  ORLIND_TRY(filed);
  std::optional<std::int64_t> filed_n;
  bool filed_end = false;
  for (;;) {
    auto more = window->step();
    ORLIND_TRY(more);
    if (!*more) return false;
    auto row = window->int64(0);
    ORLIND_TRY(row);
    const std::int64_t n = *row;
    while (!filed_end && (!filed_n || *filed_n > n)) {
      auto next = filed->step();
      ORLIND_TRY(next);
      if (!*next) {
        filed_end = true;
        break;
      }
      auto at = filed->int64(0);
      ORLIND_TRY(at);
      filed_n = *at;
    }
    if (filed_end || *filed_n != n) {
      if (unfiled_open) *unfiled_open = true;
      continue;
    }
    auto under = filed->blob(1);
    ORLIND_TRY(under);
    if (!std::ranges::equal(*under, match)) continue;
    auto repeated = filed->int64(2);
    ORLIND_TRY(repeated);
    auto joined = join_row(n, *repeated);
    ORLIND_TRY(joined);
    if (*joined) return true;
  }
}

std::expected<std::int64_t, StoreError> OutboxTable::filed_id_rows(std::int64_t n) {
  // Id rows only ever join a filed row here, and rows leave only all at once with the row
  // itself: while the last id this handle added is still there, no rollback took it and
  // the count it noted then holds.
  if (auto it = c_.filed_rows.find(n); it != c_.filed_rows.end()) {
    auto there = holds_receipt_id(n, it->second.last_id);
    ORLIND_TRY(there);
    if (*there) return it->second.rows;
    c_.filed_rows.erase(it);
  }
  auto rows = c_.db.cached("SELECT count(*) FROM receipt_ids WHERE n = ?1");
  ORLIND_TRY(rows);
  rows->bind(1, n);
  auto held = read_optional_int(*rows);
  ORLIND_TRY(held);
  return held->value_or(0);
}

void OutboxTable::note_filed_rows(std::int64_t n, std::int64_t rows, std::string last_id) {
  if (c_.filed_rows.size() >= StoreCore::filed_rows_limit && !c_.filed_rows.contains(n))
    c_.filed_rows.clear();
  c_.filed_rows.insert_or_assign(n, StoreCore::FiledRows{rows, std::move(last_id)});
}

std::expected<bool, StoreError> OutboxTable::holds_receipt_id(std::int64_t n, std::string_view id) {
  auto held = c_.db.cached("SELECT EXISTS (SELECT 1 FROM receipt_ids WHERE n = ?1 AND id = ?2)");
  ORLIND_TRY(held);
  held->bind(1, n).bind_blob(
      2, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
  auto has = held->step();
  ORLIND_TRY(has);
  if (!*has) return false;
  return held->boolean(0);
}

std::expected<void, StoreError> OutboxTable::insert_filed_receipt(
    const OutboxItem& item, const KeyedHash& match, std::span<const std::string> ids) {
  const StoreCore::Unfiled unfiled_before = c_.unfiled_receipts;
  if (auto r = insert(std::nullopt, item, true); !r) return r;
  const std::int64_t n = c_.db.last_insert_rowid();
  // A row number freed by a sent row may come back: what was noted under it is not this row.
  c_.filed_rows.erase(n);
  // An id the content repeats has one row: `ids` counts the repeats.
  const std::set<std::string_view> distinct(ids.begin(), ids.end());
  auto row = c_.db.cached("INSERT INTO receipt_rows (n, match, ids) VALUES (?1, ?2, ?3)");
  ORLIND_TRY(row);
  row->bind(1, n)
      .bind_blob(2, std::span<const std::uint8_t>(match))
      .bind(3, static_cast<std::int64_t>(ids.size() - distinct.size()));
  if (auto r = row->run(); !r) return r;
  for (const auto& id : ids) {
    auto held = c_.db.cached(
        "INSERT OR IGNORE INTO receipt_ids (n, id, part, at) VALUES (?1, ?2, NULL, 0)");
    ORLIND_TRY(held);
    held->bind(1, n).bind_blob(
        2, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
    if (auto r = held->run(); !r) return r;
  }
  if (!ids.empty()) note_filed_rows(n, static_cast<std::int64_t>(distinct.size()), ids.back());
  c_.unfiled_receipts = unfiled_before;
  return {};
}

std::expected<bool, StoreError> OutboxTable::has_message(std::string_view message_id) {
  auto stmt = c_.db.prepare("SELECT EXISTS(SELECT 1 FROM outbox WHERE message_id = ?1)");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return false;
  return stmt->boolean(0);
}

std::expected<void, StoreError> OutboxTable::remove_unsent(std::string_view message_id) {
  auto stmt = c_.db.prepare("DELETE FROM outbox WHERE message_id = ?1 AND prepared IS NULL");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  return stmt->run();
}

std::expected<void, StoreError> OutboxTable::restart_clock(std::string_view message_id,
                                                           std::int64_t now_ms) {
  auto stmt = c_.db.prepare("UPDATE outbox SET since = ?2 WHERE message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id).bind(2, now_ms);
  return stmt->run();
}

}  // namespace orlind::store
