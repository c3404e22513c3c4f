// Posts for groups this device does not know yet, held in one bounded list (meta
// "group_stash") until the group arrives. Bounded by age, per sender device, per chat, in
// total and by size, so that a flood of posts for unknown groups cannot grow it unchecked.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "store/store.h"

namespace orlind::messenger::group_stash {

using store::Store;
using store::StoreError;

inline constexpr std::size_t kMaxContent = 32'768;
inline constexpr std::int64_t kMaxAgeMs = 1'209'600'000;
inline constexpr std::int64_t kMaxOwnAgeMs = 86'400'000;
inline constexpr std::size_t kMaxPerDevice = 100;
inline constexpr std::size_t kMaxPerChat = 100;
inline constexpr std::size_t kMaxEntries = 300;
inline constexpr std::size_t kMaxTotalBytes = 1'048'576;

struct Stashed {
  std::string chat;
  std::string user;
  std::uint32_t device = 0;
  std::string identity_key;
  std::string envelope_id;
  std::uint64_t seq = 0;
  std::int64_t server_time_ms = 0;
  std::string content;
  std::int64_t stashed_ms = 0;
  friend bool operator==(const Stashed&, const Stashed&) = default;
};

std::string to_json(const std::vector<Stashed>& entries);
// Nothing when any part of the text fails: a damaged stash is given up whole.
std::optional<std::vector<Stashed>> from_json(std::string_view text);
std::expected<std::string, json::Error> b64_de(json::Reader& reader);

std::expected<std::vector<Stashed>, StoreError> load(Store& store);
std::expected<void, StoreError> save(Store& store, const std::vector<Stashed>& entries);
std::expected<void, StoreError> push(Store& store, Stashed entry, std::int64_t now_ms);
std::expected<void, StoreError> remove(Store& store, std::string_view user,
                                       std::string_view envelope_id);

struct Pruned {
  std::vector<std::pair<std::uint32_t, std::string>> own_devices;  // device, identity key
  bool any_left = false;
};
std::expected<Pruned, StoreError> prune(Store& store, std::int64_t now_ms);

}  // namespace orlind::messenger::group_stash
