#pragma once

// The function table (generated): entry N routes function id N to its runner.

#include <array>
#include <cstdint>
#include <string_view>

#include "call/buffers.h"
#include "call/function.h"

namespace orlind::ffi {

struct TableEntry {
  Mode mode = Mode::none;
  std::string_view name;
  void (*queue)(std::int64_t port, ArgBuffer args) = nullptr;
  SyncAnswer (*run_now)(ArgBuffer args) = nullptr;
};

inline constexpr std::size_t function_count = 230;

// Entry 0 is empty; entry N is function N.
extern const std::array<TableEntry, function_count + 1> function_table;

}  // namespace orlind::ffi
