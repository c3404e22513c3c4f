#pragma once

// Row readers shared by the store's queries.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite.h"
#include "store/store_error.h"
#include "store/stored_message.h"

namespace orlind::store {

// The columns every reader of whole message rows selects, in this order.
inline constexpr std::string_view MESSAGE_COLUMNS =
    "id, outgoing, sent_at, status, body, edited_at, deleted, expires_in, expire_at, view_once";

// The ten MESSAGE_COLUMNS of the current row, starting at column `first`.
std::expected<MessageRow, StoreError> message_row(const sql::Statement& stmt, int first = 0);

// Column 0 of every row as text.
std::expected<std::vector<std::string>, StoreError> read_ids(sql::Statement& stmt);

// Column 0 of the first row as an optional integer (aggregates such as MAX).
std::expected<std::optional<std::int64_t>, StoreError> read_optional_int(sql::Statement& stmt);

}  // namespace orlind::store
