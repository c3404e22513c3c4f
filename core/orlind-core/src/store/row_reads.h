#pragma once

// Row readers shared by the store's queries.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/keys.h"
#include "store/sqlite.h"
#include "store/store_error.h"
#include "store/stored_message.h"
#include "store/transfer_row.h"

namespace orlind::store {

// The columns every reader of whole message rows selects, in this order.
inline constexpr std::string_view MESSAGE_COLUMNS =
    "id, outgoing, sent_at, status, body, edited_at, deleted, expires_in, expire_at, view_once";

inline std::int64_t status_column(MessageStatus status) {
  return status_code(status);
}

// The columns of a contacts row that `StoreCore::open_contact` reads, in this order.
inline constexpr std::string_view CONTACT_COLUMNS =
    "phone, name, ab_name, profile_name, avatar, profile_at, link_speed, bot_seen, my_avatar";

// The ten MESSAGE_COLUMNS of the current row, starting at column `first`.
std::expected<MessageRow, StoreError> message_row(const sql::Statement& stmt, int first = 0);

// The same with the sealed body left where the statement holds it, valid until it steps:
// for a reader that finds most bodies opened before, so copying them would be wasted.
// `row.body` stays empty.
struct MessageCells {
  MessageRow row;
  std::span<const std::uint8_t> body;
};
std::expected<MessageCells, StoreError> message_cells(const sql::Statement& stmt, int first = 0);

// The one rule for whether an incoming message counts as unread while it is
// after the chat's read marker: insertion, marker recounts and recounts after
// deletions all use it, so a count never disagrees with itself.
bool counts_unread(const StoredMessage& m);

// The eight columns of a transfers selection ("n, message_id, quality, upload,
// class, wifi_only, failed, job") of the current row.
std::expected<TransferCells, StoreError> transfer_row(const sql::Statement& stmt);

// Runs `sql` (one row by ?1 = `tag`, one sealed column) and opens the value
// under `ad`; nothing when there is no row.
std::expected<std::optional<Bytes>, StoreError> read_sealed_by_tag(sql::Connection& db,
                                                                   const Keys& keys,
                                                                   const char* sql, const Tag& tag,
                                                                   const std::string& ad,
                                                                   std::string_view label);

// Column 0 of every row as text.
std::expected<std::vector<std::string>, StoreError> read_ids(sql::Statement& stmt);

// Column 0 of the first row as an optional integer (aggregates such as MAX).
std::expected<std::optional<std::int64_t>, StoreError> read_optional_int(sql::Statement& stmt);
// The same for a one-row aggregate, with the statement run to its end and reset.
std::expected<std::optional<std::int64_t>, StoreError> read_single_int(sql::Statement& stmt);

}  // namespace orlind::store
