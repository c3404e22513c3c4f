// HeldTable: incoming items held back to be handled again later, sealed by sequence.

#include <algorithm>

#include "labels/labels.h"
#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::store {

namespace {

std::string held_ad(std::int64_t seq) {
  return std::string(labels::ad_held) + std::to_string(seq);
}

}  // namespace

std::expected<HeldRows, StoreError> HeldTable::all() {
  auto stmt = c_.db.prepare("SELECT seq, data FROM held ORDER BY seq");
  ORLIND_TRY(stmt);
  HeldRows out;
  for (;;) {
    auto has = stmt->step();
    ORLIND_TRY(has);
    if (!*has) break;
    auto seq = stmt->int64(0);
    ORLIND_TRY(seq);
    auto data = stmt->blob(1);
    ORLIND_TRY(data);
    auto plain = c_.keys.open(held_ad(*seq), *data, "held");
    std::optional<HeldItem> item;
    if (plain) item = split_held(*seq, *plain);
    if (item)
      out.items.push_back(std::move(*item));
    else
      out.unopenable.push_back(*seq);
  }
  return out;
}

std::expected<void, StoreError> HeldTable::put(std::int64_t seq, std::string_view text,
                                               std::span<const std::uint8_t> data) {
  auto stmt = c_.db.cached("INSERT OR REPLACE INTO held (seq, data) VALUES (?1, ?2)");
  ORLIND_TRY(stmt);
  stmt->bind(1, seq).bind_blob(2, c_.keys.seal(held_ad(seq), join_held(text, data)));
  return stmt->run();
}

std::expected<void, StoreError> HeldTable::remove(std::int64_t seq) {
  auto stmt = c_.db.cached("DELETE FROM held WHERE seq = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, seq);
  return stmt->run();
}

}  // namespace orlind::store
