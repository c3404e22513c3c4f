#pragma once

// The store by table: each facade is a thin view over the one `Store` (the one
// connection, its keys and caches) that names its table's operations, so a caller
// says which table it works on: `store::outbox(st).insert(...)`. A facade holds
// only a reference: it is made for the call, under the same store lock, inside the
// same `atomically` as any other operation on that store, and never kept.

#include "store/store.h"

namespace orlind::store {

// The rows waiting to go out, with the filed receipt rows.
class OutboxTable {
 public:
  explicit OutboxTable(Store& store) : s_(store) {}

  std::expected<void, StoreError> insert(const std::optional<std::string>& message_id,
                                         const OutboxItem& item, bool low) {
    return s_.insert_outbox(message_id, item, low);
  }
  std::expected<std::optional<OutboxEntry>, StoreError> query(OutboxWalk walk, std::int64_t cursor,
                                                              bool low = false) {
    return s_.outbox_query(walk, cursor, low);
  }
  std::expected<void, StoreError> set_prepared(std::int64_t n,
                                               const std::optional<Bytes>& prepared) {
    return s_.set_prepared(n, prepared);
  }
  std::expected<std::optional<OutboxItem>, StoreError> item(std::int64_t n) {
    return s_.outbox_item(n);
  }
  std::expected<void, StoreError> remove(std::int64_t n) { return s_.delete_outbox(n); }
  std::expected<bool, StoreError> replace(std::int64_t n, const OutboxItem& item) {
    return s_.replace_outbox_item(n, item);
  }
  std::expected<std::vector<std::pair<std::int64_t, OutboxItem>>, StoreError> open_receipts() {
    return s_.outbox_open_receipts();
  }
  std::expected<void, StoreError> visit_open_receipts(
      const std::function<std::expected<Store::ReceiptVisit, StoreError>(std::int64_t n,
                                                                         OutboxItem& item)>& visit,
      bool unfiled_only = false) {
    return s_.visit_open_receipts(visit, unfiled_only);
  }
  KeyedHash receipt_match(std::span<const std::uint8_t> what) const {
    return s_.receipt_match(what);
  }
  std::expected<bool, StoreError> join_filed_receipt(const KeyedHash& match,
                                                     std::span<const Store::ReceiptJoin> ids,
                                                     std::size_t max_ids,
                                                     bool* unfiled_open = nullptr) {
    return s_.join_filed_receipt(match, ids, max_ids, unfiled_open);
  }
  std::expected<void, StoreError> insert_filed_receipt(const OutboxItem& item,
                                                       const KeyedHash& match,
                                                       std::span<const std::string> ids) {
    return s_.insert_filed_receipt(item, match, ids);
  }
  std::expected<bool, StoreError> has_message(std::string_view message_id) {
    return s_.outbox_has_message(message_id);
  }
  // The rows of the message not prepared yet.
  std::expected<void, StoreError> remove_unsent(std::string_view message_id) {
    return s_.delete_unsent_outbox(message_id);
  }
  std::expected<void, StoreError> restart_clock(std::string_view message_id, std::int64_t now_ms) {
    return s_.restart_outbox_clock(message_id, now_ms);
  }

 private:
  Store& s_;
};

inline OutboxTable outbox(Store& store) {
  return OutboxTable(store);
}

}  // namespace orlind::store
