// Server URLs from outside: parsing, authority, base paths and cleaning.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/netcheck/get.h"
#include "net/path_spec.h"
#include "net/strategy/clean.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace orlind::net;
  if (auto spec = PathSpec::from_url(text)) {
    const std::string auth = spec->authority();
    // The authority of a parsed URL parses again to the same host and port.
    auto again = PathSpec::from_url((spec->tls ? "https://" : "http://") + auth);
    if (!again || again->host != spec->host || again->port != spec->port) __builtin_trap();
  }
  (void)netcheck::under_base(text, "/healthz");
  (void)strategy::clean(text);
  (void)is_loopback_host(text);
  return 0;
}
