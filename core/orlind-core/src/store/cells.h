#pragma once

// Byte layouts of the store's composite cells.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "store/keys.h"

namespace orlind::store {

// An outbox item cell: the item key, a zero byte, the sealed item.
struct OutboxCell {
  std::string key;
  std::span<const std::uint8_t> sealed;
};

// Splits at the first zero byte; nothing when there is none or the key is
// not UTF-8 text.
std::optional<OutboxCell> split_outbox_cell(std::span<const std::uint8_t> cell);

Bytes join_outbox_cell(std::string_view key, std::span<const std::uint8_t> sealed);

}  // namespace orlind::store
