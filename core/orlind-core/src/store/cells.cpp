#include "store/cells.h"

#include <algorithm>

#include "util/utf8.h"

namespace orlind::store {

std::optional<OutboxCell> split_outbox_cell(std::span<const std::uint8_t> cell) {
  const auto zero = std::find(cell.begin(), cell.end(), std::uint8_t{0});
  if (zero == cell.end()) return std::nullopt;
  const auto key_size = static_cast<std::size_t>(zero - cell.begin());
  std::string key(reinterpret_cast<const char*>(cell.data()), key_size);
  if (!util::is_valid_utf8(key)) return std::nullopt;
  return OutboxCell{std::move(key), cell.subspan(key_size + 1)};
}

Bytes join_outbox_cell(std::string_view key, std::span<const std::uint8_t> sealed) {
  Bytes cell;
  cell.reserve(key.size() + 1 + sealed.size());
  cell.insert(cell.end(), key.begin(), key.end());
  cell.push_back(0);
  cell.insert(cell.end(), sealed.begin(), sealed.end());
  return cell;
}

}  // namespace orlind::store
