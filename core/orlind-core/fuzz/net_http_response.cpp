// HTTP responses from outside, fed in pieces as a socket would deliver them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/http_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t step = 1 + data[0] % 64;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  orlind::net::ResponseReader reader(16384, (data[0] & 0x80) != 0);
  while (!rest.empty() && !reader.done()) {
    const auto piece = rest.substr(0, step);
    rest.remove_prefix(piece.size());
    if (!reader.feed(piece)) return 0;
    (void)reader.take_body();
  }
  if (reader.header_done()) {
    (void)reader.feed_eof();
    (void)reader.status();
    (void)orlind::net::find_header(reader.headers(), "content-length");
  }
  return 0;
}
