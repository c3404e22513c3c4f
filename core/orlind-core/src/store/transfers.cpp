// TransferTable: the attachment transfers the workers resume, by row.

#include <algorithm>

#include "labels/labels.h"
#include "store/media_root.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

constexpr std::string_view transfer_columns =
    "SELECT n, message_id, quality, upload, class, wifi_only, failed, job FROM transfers ";

// The JSON writer replaces bytes that are not UTF-8, so such a job would come
// back with another path or peer than the one queued.
bool has_text_form(const TransferJob& job) {
  return util::is_valid_utf8(job.peer_user_id) && util::is_valid_utf8(job.path) &&
         util::is_valid_utf8(job.upload_id.value_or("")) &&
         util::is_valid_utf8(job.upload_token.value_or(""));
}

}  // namespace

std::string TransferJob::to_json() const {
  return json::to_json(*this).value_or(std::string());
}

std::optional<TransferJob> TransferJob::from_json(std::string_view json) {
  auto job = json::from_json<TransferJob>(json);
  if (!job) return std::nullopt;
  return std::move(*job);
}

std::int64_t quality_column(MediaQuality quality) {
  return static_cast<std::int64_t>(quality) + 1;
}

MediaQuality quality_of_column(std::int64_t value) {
  if (value < 1 || value > 4) return MediaQuality::Standard;
  return static_cast<MediaQuality>(value - 1);
}

std::string transfer_ad(std::string_view message_id, MediaQuality quality, bool upload) {
  return std::string(labels::ad_transfers) + std::string(message_id) + ":" +
         std::to_string(quality_column(quality)) + ":" + (upload ? "1" : "0");
}

std::expected<TransferCells, StoreError> transfer_row(const sql::Statement& s) {
  TransferCells c;
  auto n = s.int64(0);
  ORLIND_TRY(n);
  auto id = s.text(1);
  ORLIND_TRY(id);
  auto quality = s.int64(2);
  ORLIND_TRY(quality);
  auto upload = s.boolean(3);
  ORLIND_TRY(upload);
  auto cls = s.int64(4);
  ORLIND_TRY(cls);
  auto wifi = s.boolean(5);
  ORLIND_TRY(wifi);
  auto failed = s.boolean(6);
  ORLIND_TRY(failed);
  auto job = s.blob(7);
  ORLIND_TRY(job);
  c.n = *n;
  c.message_id = std::move(*id);
  c.quality = *quality;
  c.upload = *upload;
  c.transfer_class = *cls;
  c.wifi_only = *wifi;
  c.failed = *failed;
  c.job = std::move(*job);
  return c;
}

std::expected<bool, StoreError> TransferTable::put(const TransferRow& row) {
  if (!has_text_form(row.job)) return std::unexpected(StoreError::corrupt("transfer"));
  const std::int64_t quality = quality_column(row.quality);
  auto drop = c_.db.prepare(
      "DELETE FROM transfers WHERE message_id = ?1 AND quality = ?2 AND upload = ?3 AND "
      "failed = 1");
  ORLIND_TRY(drop);
  drop->bind(1, row.message_id).bind(2, quality).bind(3, std::int64_t{row.upload});
  ORLIND_TRY(drop->run());

  const Bytes sealed =
      c_.keys.seal(transfer_ad(row.message_id, row.quality, row.upload), row.job.to_json());
  auto insert = c_.db.prepare(
      "INSERT OR IGNORE INTO transfers (message_id, quality, upload, class, wifi_only, failed, "
      "job) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6)");
  ORLIND_TRY(insert);
  insert->bind(1, row.message_id)
      .bind(2, quality)
      .bind(3, std::int64_t{row.upload})
      .bind(4, std::int64_t{row.transfer_class})
      .bind(5, std::int64_t{row.wifi_only})
      .bind_blob(6, sealed);
  ORLIND_TRY(insert->run());
  return insert->changes() > 0;
}

std::expected<void, StoreError> TransferTable::update(const TransferRow& row) {
  if (!has_text_form(row.job)) return std::unexpected(StoreError::corrupt("transfer"));
  auto update = c_.db.prepare(
      "UPDATE transfers SET job = ?2, failed = ?3, class = ?4, wifi_only = ?5 WHERE n = ?1");
  ORLIND_TRY(update);
  update->bind(1, row.n)
      .bind_blob(
          2, c_.keys.seal(transfer_ad(row.message_id, row.quality, row.upload), row.job.to_json()))
      .bind(3, std::int64_t{row.failed})
      .bind(4, std::int64_t{row.transfer_class})
      .bind(5, std::int64_t{row.wifi_only});
  return update->run();
}

std::expected<TransferRow, StoreError> TransferTable::open_transfer(TransferCells cells) const {
  TransferRow row;
  row.quality = quality_of_column(cells.quality);
  auto plain =
      c_.keys.open(transfer_ad(cells.message_id, row.quality, cells.upload), cells.job, "transfer");
  ORLIND_TRY(plain);
  auto job = TransferJob::from_json(
      std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!job) return std::unexpected(StoreError::corrupt("transfer"));
  if (c_.media_root) job->path = media_root::rebase(job->path, *c_.media_root);
  row.message_id = std::move(cells.message_id);
  row.job = std::move(*job);
  row.n = cells.n;
  row.upload = cells.upload;
  row.wifi_only = cells.wifi_only;
  row.failed = cells.failed;
  row.transfer_class =
      static_cast<std::uint8_t>(std::clamp<std::int64_t>(cells.transfer_class, 1, 9));
  return row;
}

std::expected<std::vector<TransferRow>, StoreError> TransferTable::read_transfers(
    sql::Statement& stmt) {
  std::vector<TransferCells> cells;
  for (;;) {
    auto has = stmt.step();
    ORLIND_TRY(has);
    if (!*has) break;
    auto row = transfer_row(stmt);
    ORLIND_TRY(row);
    cells.push_back(std::move(*row));
  }
  std::vector<TransferRow> out;
  out.reserve(cells.size());
  for (auto& c : cells) {
    auto row = open_transfer(std::move(c));
    ORLIND_TRY(row);
    out.push_back(std::move(*row));
  }
  return out;
}

std::expected<std::vector<TransferRow>, StoreError> TransferTable::all(bool upload) {
  auto stmt = c_.db.cached(std::string(transfer_columns) + "WHERE upload = ?1 ORDER BY class, n");
  ORLIND_TRY(stmt);
  stmt->bind(1, std::int64_t{upload});
  return read_transfers(*stmt);
}

std::expected<std::vector<TransferRow>, StoreError> TransferTable::of(std::string_view message_id) {
  auto stmt =
      c_.db.cached(std::string(transfer_columns) + "WHERE message_id = ?1 ORDER BY class, n");
  ORLIND_TRY(stmt);
  stmt->bind(1, message_id);
  return read_transfers(*stmt);
}

std::expected<void, StoreError> TransferTable::remove(std::int64_t n) {
  auto stmt = c_.db.prepare("DELETE FROM transfers WHERE n = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, n);
  return stmt->run();
}

}  // namespace orlind::store
