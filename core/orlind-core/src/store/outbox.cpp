// Outbox rows, and the reads of outgoing messages around sending.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string_view>

#include "labels/labels.h"
#include "store/cells.h"
#include "store/row_reads.h"
#include "store/store.h"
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

Bytes Store::seal_outbox(std::string_view key, const OutboxItem& item) const {
  return keys_.seal(item_ad(key), item.to_json());
}

std::expected<std::pair<std::string, OutboxItem>, StoreError> Store::open_outbox(
    std::span<const std::uint8_t> cell) const {
  auto parts = split_outbox_cell(cell);
  if (!parts) return std::unexpected(StoreError::corrupt("outbox"));
  auto plain = keys_.open(item_ad(parts->key), parts->sealed, "outbox");
  ORLIND_TRY(plain);
  auto item = OutboxItem::from_json(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!item) return std::unexpected(StoreError::corrupt("outbox"));
  return std::pair{std::move(parts->key), std::move(*item)};
}

std::expected<void, StoreError> Store::insert_outbox(const std::optional<std::string>& message_id,
                                                     const OutboxItem& item, bool low) {
  const std::string key = util::Uuid::now_v7().to_string();
  const Bytes cell = join_outbox_cell(key, seal_outbox(key, item));
  auto stmt =
      db_.prepare("INSERT INTO outbox (message_id, item, prepared, low) VALUES (?1, ?2, NULL, ?3)");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id).bind_blob(2, cell).bind(3, std::int64_t{low});
  // A low row is unfiled until `insert_filed_receipt` files it.
  if (low) unfiled_receipts_ = Unfiled::unknown;
  return stmt->run();
}

std::expected<std::optional<OutboxEntry>, StoreError> Store::outbox_query(OutboxWalk walk,
                                                                          std::int64_t cursor,
                                                                          bool low) {
  const char* sql = walk == OutboxWalk::next_of_class
                        ? "SELECT n, message_id, item, prepared, attempts, low FROM outbox "
                          "WHERE n > ?1 AND low = ?2 ORDER BY n LIMIT 1"
                        : "SELECT n, message_id, item, prepared, attempts, low FROM outbox "
                          "WHERE n > ?1 ORDER BY n LIMIT 1";
  auto stmt = db_.prepare(sql);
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
  if (*is_low)
    ORLIND_TRY(append_receipt_parts(*n, entry.item.content));
  entry.message_id = std::move(*message_id);
  if (*prepared) {
    auto plain = keys_.open(prepared_ad(opened->first), **prepared, "outbox");
    ORLIND_TRY(plain);
    entry.prepared = std::move(*plain);
  }
  entry.n = *n;
  entry.attempts = static_cast<std::uint32_t>(std::clamp<std::int64_t>(*attempts, 0, UINT32_MAX));
  entry.low = *is_low;
  return std::optional<OutboxEntry>(std::move(entry));
}

std::expected<void, StoreError> Store::set_prepared(std::int64_t n,
                                                    const std::optional<Bytes>& prepared) {
  auto select = db_.prepare("SELECT item FROM outbox WHERE n = ?1");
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
      db_.prepare("UPDATE outbox SET prepared = ?2, attempts = attempts + ?3 WHERE n = ?1");
  ORLIND_TRY(update);
  update->bind(1, n);
  if (prepared) {
    update->bind_blob(2, keys_.seal(prepared_ad(opened->first), *prepared))
        .bind(3, std::int64_t{0});
  } else {
    update->bind_null(2).bind(3, std::int64_t{1});
  }
  return update->run();
}

std::expected<std::optional<OutboxItem>, StoreError> Store::outbox_item(std::int64_t n) {
  auto stmt = db_.cached("SELECT item FROM outbox WHERE n = ?1");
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

std::expected<void, StoreError> Store::delete_outbox(std::int64_t n) {
  auto stmt = db_.cached("DELETE FROM outbox WHERE n = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, n);
  return stmt->run();
}

std::expected<bool, StoreError> Store::replace_outbox_item(std::int64_t n, const OutboxItem& item) {
  auto select = db_.prepare("SELECT item FROM outbox WHERE n = ?1 AND prepared IS NULL");
  ORLIND_TRY(select);
  select->bind(1, n);
  auto has = select->step();
  ORLIND_TRY(has);
  if (!*has) return false;
  auto cell = select->blob(0);
  ORLIND_TRY(cell);
  auto opened = open_outbox(*cell);
  ORLIND_TRY(opened);

  auto update = db_.prepare("UPDATE outbox SET item = ?2 WHERE n = ?1");
  ORLIND_TRY(update);
  update->bind(1, n).bind_blob(2,
                               join_outbox_cell(opened->first, seal_outbox(opened->first, item)));
  ORLIND_TRY(update->run());
  // The item is written whole, joined ids included.
  ORLIND_TRY(unfile_receipt(n));
  return true;
}

std::expected<std::vector<std::pair<std::int64_t, OutboxItem>>, StoreError>
Store::outbox_open_receipts() {
  std::vector<std::pair<std::int64_t, OutboxItem>> out;
  auto visited = visit_open_receipts(
      [&](std::int64_t n, OutboxItem& item) -> std::expected<ReceiptVisit, StoreError> {
        out.emplace_back(n, std::move(item));
        return ReceiptVisit::next;
      });
  ORLIND_TRY(visited);
  return out;
}

std::expected<void, StoreError> Store::visit_open_receipts(
    const std::function<std::expected<ReceiptVisit, StoreError>(std::int64_t n, OutboxItem& item)>&
        visit,
    bool unfiled_only) {
  // Every received message may look here: the statements stay prepared.
  auto stmt = db_.cached(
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
    if (written_receipt_ && written_receipt_->n == *n && written_receipt_->cell == *cell) {
      opened = {written_receipt_->key, written_receipt_->item};
    } else {
      auto read = open_outbox(*cell);
      ORLIND_TRY(read);
      opened = std::move(*read);
    }
    if (*filed)
      ORLIND_TRY(append_receipt_parts(*n, opened.second.content));
    auto step = visit(*n, opened.second);
    ORLIND_TRY(step);
    if (*step == ReceiptVisit::next) continue;
    if (*step == ReceiptVisit::write) {
      Bytes joined = join_outbox_cell(opened.first, seal_outbox(opened.first, opened.second));
      auto update = db_.cached("UPDATE outbox SET item = ?2 WHERE n = ?1");
      ORLIND_TRY(update);
      update->bind(1, *n).bind_blob(2, joined);
      written_receipt_.reset();
      ORLIND_TRY(update->run());
      if (*filed)
        ORLIND_TRY(unfile_receipt(*n));
      written_receipt_ =
          WrittenReceipt{*n, std::move(joined), std::move(opened.first), std::move(opened.second)};
    }
    return {};
  }
}

KeyedHash Store::receipt_match(std::span<const std::uint8_t> what) const {
  return keys_.keyed_hash(labels::receipt_row_label, what);
}

std::expected<void, StoreError> Store::append_receipt_parts(std::int64_t n, Bytes& content) {
  auto stmt =
      db_.cached("SELECT part FROM receipt_ids WHERE n = ?1 AND part IS NOT NULL ORDER BY at");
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

std::expected<void, StoreError> Store::unfile_receipt(std::int64_t n) {
  unfiled_receipts_ = Unfiled::unknown;
  filed_rows_.erase(n);
  auto rows = db_.cached("DELETE FROM receipt_rows WHERE n = ?1");
  ORLIND_TRY(rows);
  rows->bind(1, n);
  if (auto r = rows->run(); !r) return r;
  auto ids = db_.cached("DELETE FROM receipt_ids WHERE n = ?1");
  ORLIND_TRY(ids);
  ids->bind(1, n);
  return ids->run();
}

std::expected<bool, StoreError> Store::join_filed_receipt(const KeyedHash& match,
                                                          std::span<const ReceiptJoin> ids,
                                                          std::size_t max_ids, bool* unfiled_open) {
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
      auto insert = db_.cached("INSERT INTO receipt_ids (n, id, part, at) VALUES (?1, ?2, ?3, ?4)");
      ORLIND_TRY(insert);
      insert->bind(1, n)
          .bind_blob(2,
                     std::span(reinterpret_cast<const std::uint8_t*>(j->id.data()), j->id.size()))
          .bind_blob(3, j->part)
          .bind(4, ++count);
      filed_rows_.erase(n);
      ORLIND_TRY(insert->run());
    }
    note_filed_rows(n, *held_rows + static_cast<std::int64_t>(fresh.size()), fresh.back()->id);
    return true;
  };
  const auto window_size = static_cast<std::int64_t>(open_receipts_limit);

  if (unfiled_receipts_ == Unfiled::unknown) {
    auto any = db_.cached(
        "SELECT EXISTS (SELECT 1 FROM outbox o WHERE o.low = 1 AND NOT EXISTS (SELECT 1 FROM"
        " receipt_rows r WHERE r.n = o.n))");
    ORLIND_TRY(any);
    auto found = read_optional_int(*any);
    ORLIND_TRY(found);
    unfiled_receipts_ = found->value_or(0) != 0 ? Unfiled::some : Unfiled::none;
  }

  if (unfiled_receipts_ == Unfiled::none) {
    // Every waiting receipt row is filed: the candidates are the rows filed under `match`,
    // newest first (a busy chat's messages join its newest row), found by the match index
    // wherever they lie. With many chats waiting for receipts, a chat's row is often far
    // below the newest open rows, and a fresh row for each of its receipts would cost a send
    // each.
    auto filed = db_.cached(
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
  auto window = db_.cached(
      "SELECT n FROM outbox WHERE low = 1 AND prepared IS NULL ORDER BY n DESC LIMIT ?1");
  ORLIND_TRY(window);
  window->bind(1, window_size);
  auto filed = db_.cached("SELECT n, match, ids FROM receipt_rows ORDER BY n DESC");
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

std::expected<std::int64_t, StoreError> Store::filed_id_rows(std::int64_t n) {
  // Id rows only ever join a filed row here, and rows leave only all at once with the row
  // itself: while the last id this handle added is still there, no rollback took it and
  // the count it noted then holds.
  if (auto it = filed_rows_.find(n); it != filed_rows_.end()) {
    auto there = holds_receipt_id(n, it->second.last_id);
    ORLIND_TRY(there);
    if (*there) return it->second.rows;
    filed_rows_.erase(it);
  }
  auto rows = db_.cached("SELECT count(*) FROM receipt_ids WHERE n = ?1");
  ORLIND_TRY(rows);
  rows->bind(1, n);
  auto held = read_optional_int(*rows);
  ORLIND_TRY(held);
  return held->value_or(0);
}

void Store::note_filed_rows(std::int64_t n, std::int64_t rows, std::string last_id) {
  if (filed_rows_.size() >= filed_rows_limit && !filed_rows_.contains(n)) filed_rows_.clear();
  filed_rows_.insert_or_assign(n, FiledRows{rows, std::move(last_id)});
}

std::expected<bool, StoreError> Store::holds_receipt_id(std::int64_t n, std::string_view id) {
  auto held = db_.cached("SELECT EXISTS (SELECT 1 FROM receipt_ids WHERE n = ?1 AND id = ?2)");
  ORLIND_TRY(held);
  held->bind(1, n).bind_blob(
      2, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
  auto has = held->step();
  ORLIND_TRY(has);
  if (!*has) return false;
  return held->boolean(0);
}

std::expected<void, StoreError> Store::insert_filed_receipt(const OutboxItem& item,
                                                           const KeyedHash& match,
                                                           std::span<const std::string> ids) {
  const Unfiled unfiled_before = unfiled_receipts_;
  if (auto r = insert_outbox(std::nullopt, item, true); !r) return r;
  const std::int64_t n = db_.last_insert_rowid();
  // A row number freed by a sent row may come back: what was noted under it is not this row.
  filed_rows_.erase(n);
  // An id the content repeats has one row: `ids` counts the repeats.
  const std::set<std::string_view> distinct(ids.begin(), ids.end());
  auto row = db_.cached("INSERT INTO receipt_rows (n, match, ids) VALUES (?1, ?2, ?3)");
  ORLIND_TRY(row);
  row->bind(1, n)
      .bind_blob(2, std::span<const std::uint8_t>(match))
      .bind(3, static_cast<std::int64_t>(ids.size() - distinct.size()));
  if (auto r = row->run(); !r) return r;
  for (const auto& id : ids) {
    auto held =
        db_.cached("INSERT OR IGNORE INTO receipt_ids (n, id, part, at) VALUES (?1, ?2, NULL, 0)");
    ORLIND_TRY(held);
    held->bind(1, n).bind_blob(
        2, std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
    if (auto r = held->run(); !r) return r;
  }
  if (!ids.empty()) note_filed_rows(n, static_cast<std::int64_t>(distinct.size()), ids.back());
  unfiled_receipts_ = unfiled_before;
  return {};
}

std::expected<bool, StoreError> Store::outbox_has_message(std::string_view message_id) {
  auto stmt = db_.prepare("SELECT EXISTS(SELECT 1 FROM outbox WHERE message_id = ?1)");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  auto has = stmt->step();
  ORLIND_TRY(has);
  if (!*has) return false;
  return stmt->boolean(0);
}

std::expected<void, StoreError> Store::delete_unsent_outbox(std::string_view message_id) {
  auto stmt = db_.prepare("DELETE FROM outbox WHERE message_id = ?1 AND prepared IS NULL");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  return stmt->run();
}

std::expected<void, StoreError> Store::restart_outbox_clock(std::string_view message_id,
                                                            std::int64_t now_ms) {
  auto stmt = db_.prepare("UPDATE outbox SET since = ?2 WHERE message_id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id).bind(2, now_ms);
  return stmt->run();
}

std::expected<std::vector<StoredMessage>, StoreError> Store::outgoing_since(std::int64_t since,
                                                                            std::uint32_t limit) {
  auto stmt = db_.prepare("SELECT " + std::string(MESSAGE_COLUMNS) +
                          " FROM messages WHERE outgoing = 1 AND deleted = 0 AND sent_at >= ?1\n"
                          "         ORDER BY sent_at DESC LIMIT ?2");
  ORLIND_TRY(stmt);
  stmt->bind(1, since).bind(2, std::int64_t{limit});
  return read_messages(*stmt);
}

std::expected<std::optional<std::int64_t>, StoreError> Store::oldest_sending_at(
    std::string_view chat) {
  auto stmt = db_.prepare(
      "SELECT MIN(sent_at) FROM messages WHERE tag = ?1 AND outgoing = 1 AND deleted = 0 AND "
      "status = ?2");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, keys_.tag(chat)).bind(2, status_column(MessageStatus::sending));
  return read_optional_int(*stmt);
}

std::expected<std::vector<std::string>, StoreError> Store::overdue_sending(std::int64_t before_ms) {
  auto stmt = db_.prepare(
      "SELECT DISTINCT o.message_id FROM outbox o JOIN messages m ON m.id = o.message_id "
      "WHERE m.outgoing = 1 AND m.deleted = 0 AND m.status = ?1 AND "
      "COALESCE(o.since, m.sent_at) < ?2");
  ORLIND_TRY(stmt);
  stmt->bind(1, status_column(MessageStatus::sending)).bind(2, before_ms);
  return read_ids(*stmt);
}

std::expected<std::vector<StoredMessage>, StoreError> Store::resendable(std::string_view chat,
                                                                        std::int64_t since,
                                                                        std::uint32_t limit) {
  auto stmt = db_.prepare(
      "SELECT " + std::string(MESSAGE_COLUMNS) +
      " FROM messages WHERE tag = ?1 AND outgoing = 1 AND deleted = 0 AND status = ?2 AND "
      "sent_at >= ?3 AND expires_in = 0 AND view_once = 0 AND notice = 0 AND call_outcome IS "
      "NULL ORDER BY sent_at DESC, id DESC LIMIT ?4");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, keys_.tag(chat))
      .bind(2, status_column(MessageStatus::sent))
      .bind(3, since)
      .bind(4, std::int64_t{limit});
  return read_messages(*stmt);
}

std::expected<std::optional<std::int64_t>, StoreError> Store::newest_settled_at(
    std::string_view chat) {
  auto stmt = db_.prepare(
      "SELECT MAX(sent_at) FROM messages WHERE tag = ?1 AND NOT (outgoing = 1 AND status = ?2)");
  ORLIND_TRY(stmt);
  stmt->bind_blob(1, keys_.tag(chat)).bind(2, status_column(MessageStatus::sending));
  return read_optional_int(*stmt);
}

}  // namespace orlind::store
