// Signed-list payloads (server list, probe list) and detection settings from
// outside JSON, with the filter and the detection's settings rules on top.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/detect/detect.h"
#include "net/endpoints/server_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace orlind::net;
  if (auto p = endpoints::Payload::from_json(text)) {
    auto kept = endpoints::usable_entries(p->endpoints, 1'700'000'000);
    for (const auto& e : kept) {
      if (!e.url.starts_with("https://")) __builtin_trap();
    }
    (void)endpoints::server_entries_to_json(kept);
  }
  if (auto list = netcheck::ProbeList::from_json(text)) {
    if (list->detect) (void)list->detect->to_json();
  }
  const auto config = detect::config_from_json(text);
  if (config.control_home.empty() || config.control_foreign.empty() ||
      config.control_home.size() > 3 || config.control_foreign.size() > 3 ||
      config.stun.size() > 3 || !detect::valid_host_name(config.neutral_sni)) {
    __builtin_trap();
  }
  return 0;
}
