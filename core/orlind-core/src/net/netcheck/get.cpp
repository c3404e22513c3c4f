#include "net/netcheck/get.h"

#include <boost/asio/ip/address.hpp>

#include "net/http_parser.h"
#include "net/path_spec.h"

namespace orlind::net::netcheck {
using SteadyClock = std::chrono::steady_clock;

GetOutcome get(dial::Stream& stream, std::string_view path, std::string_view host,
               std::chrono::milliseconds read_limit, dial::Deadline deadline) {
  GetOutcome out;
  if (!request_text_ok(path) || !request_text_ok(host)) {
    out.error = "bad request path or host";
    return out;
  }
  const auto addr = IpAddress::parse(host);
  const std::string host_text =
      (addr && addr->is_v6()) ? "[" + std::string(host) + "]" : std::string(host);
  std::string req = "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + host_text +
                    "\r\nUser-Agent: orlind-netcheck\r\nAccept-Encoding: identity\r\n"
                    "Connection: close\r\n\r\n";
  auto wrote = stream.write_all(
      {reinterpret_cast<const std::uint8_t*>(req.data()), req.size()}, deadline);
  if (!wrote) {
    if (wrote.error().category == DialCategory::timeout) {
      out.timed_out = true;
    } else {
      out.error = wrote.error().message;
    }
    return out;
  }

  ResponseReader reader(kGetHeaderLimit, false);
  std::uint8_t buf[16384];
  while (!reader.done()) {
    const auto now = SteadyClock::now();
    if (now >= deadline) {
      out.timed_out = true;
      break;
    }
    const bool by_deadline = deadline - now <= read_limit;
    const auto until = by_deadline ? deadline : now + read_limit;
    auto n = stream.read_some(buf, until);
    if (!n) {
      if (n.error().category == DialCategory::timeout) {
        (by_deadline ? out.timed_out : out.stalled) = true;
      } else if (n.error().category == DialCategory::reset) {
        out.closed_early = true;
      } else {
        out.error = n.error().message;
      }
      break;
    }
    if (*n == 0) {
      if (!reader.header_done() || !reader.feed_eof() || !reader.done()) out.closed_early = true;
      break;
    }
    out.bytes += *n;
    if (auto ok = reader.feed({reinterpret_cast<const char*>(buf), *n}); !ok) {
      out.error = ok.error();
      break;
    }
    reader.take_body();
  }
  if (reader.header_done()) out.status = reader.status();
  out.complete = reader.done();
  return out;
}

std::string under_base(std::string_view base_url, std::string_view path) {
  std::string_view s = base_url;
  if (const auto scheme = s.find("://"); scheme != std::string_view::npos) {
    s.remove_prefix(scheme + 3);
  }
  const auto at = s.find_first_of("/?#");
  std::string_view base = at == std::string_view::npos ? std::string_view{} : s.substr(at);
  base = base.substr(0, base.find_first_of("?#"));
  while (base.ends_with('/')) base.remove_suffix(1);
  // Already under the base only at a segment boundary: "/api" does not hold "/apiary".
  const bool under = path.starts_with(base) &&
                     (path.size() == base.size() || path[base.size()] == '/' ||
                      path[base.size()] == '?');
  if (base.empty() || under) return std::string(path);
  return std::string(base) + std::string(path);
}

}  // namespace orlind::net::netcheck
