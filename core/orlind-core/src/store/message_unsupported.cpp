// Marks of messages stored in a form this version could not read, so that a later version
// can give them their full form; and the plain list of message ids.

#include "store/row_reads.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::store {

std::expected<std::vector<std::string>, StoreError> MessageTable::ids() {
  auto stmt = c_.db.prepare("SELECT id FROM messages");
  ORLIND_TRY(stmt);
  return read_ids(*stmt);
}

std::expected<void, StoreError> MessageTable::mark_unsupported(std::string_view id) {
  auto stmt = c_.db.cached("INSERT OR IGNORE INTO unsupported (id) VALUES (?1)");
  ORLIND_TRY(stmt);
  stmt->bind(1, id);
  return stmt->run();
}

std::expected<void, StoreError> MessageTable::drop_orphan_unsupported() {
  return c_.db.exec("DELETE FROM unsupported WHERE id NOT IN (SELECT id FROM messages)");
}

std::expected<std::vector<std::string>, StoreError> MessageTable::unsupported_ids() {
  auto stmt = c_.db.prepare("SELECT id FROM unsupported ORDER BY id");
  ORLIND_TRY(stmt);
  return read_ids(*stmt);
}

std::expected<void, StoreError> MessageTable::clear_unsupported(std::string_view id) {
  auto stmt = c_.db.cached("DELETE FROM unsupported WHERE id = ?1");
  ORLIND_TRY(stmt);
  stmt->bind(1, id);
  return stmt->run();
}

}  // namespace orlind::store
