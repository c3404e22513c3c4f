// Fuzzes the readers of the history transfer: archive lines that come from another device
// and the stored job record. Whatever reads must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "messenger/features/history/archive.h"
#include "messenger/features/history/job.h"

namespace history = orlind::messenger::history;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto record = history::read_line(in)) {
    const std::string line = history::write_line(*record);
    auto again = history::read_line(line);
    if (!again || history::write_line(*again) != line) __builtin_trap();
  }
  if (auto job = history::from_text(in)) {
    auto again = history::from_text(history::to_text(*job));
    if (!again || !(*again == *job)) __builtin_trap();
  }
  return 0;
}
