// Server entries, server-entry lists and detection settings from outside JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/detect/detect_config.h"
#include "net/endpoints/server_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace orlind::net;
  if (auto e = endpoints::ServerEntry::from_json(text)) {
    // What was read writes and reads back the same.
    auto again = endpoints::ServerEntry::from_json(e->to_json());
    if (!again || !(*again == *e)) __builtin_trap();
  }
  if (auto list = endpoints::server_entries_from_json(text)) {
    (void)endpoints::server_entries_to_json(*list);
  }
  if (auto d = detect::DetectConfig::from_json(text)) {
    auto again = detect::DetectConfig::from_json(d->to_json());
    if (!again || !(*again == *d)) __builtin_trap();
  }
  return 0;
}
