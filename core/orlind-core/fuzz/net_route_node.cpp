// Node entries of pushed route records, as they come out of an opened blob.
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/routes/node_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orlind::net::routes;
  auto parsed = parse_node(std::span(data, size));
  if (auto* node = std::get_if<PushedNode>(&parsed)) {
    // What was read writes and reads back the same node.
    const auto& e = node->entry;
    const bool tls = e.url.starts_with("https://");
    auto again = parse_node(encode_node(node->handle, node->expires, tls, e.ips.at(0), *e.port,
                                        e.host.value_or(""), e.ws_path.value_or("")));
    auto* same = std::get_if<PushedNode>(&again);
    if (!same || !(same->entry == e) || same->handle != node->handle) __builtin_trap();
  }
  return 0;
}
