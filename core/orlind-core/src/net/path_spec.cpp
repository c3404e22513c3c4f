#include "net/path_spec.h"

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "net/dial/pins.h"
#include "net/text.h"
#include "util/crew.h"
#include "util/thread.h"
#include "util/utf8.h"

namespace orlind::net {
namespace {

bool host_char_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

std::optional<IpAddress> literal(std::string_view host) {
  return IpAddress::parse(host);
}

}  // namespace

std::expected<PathSpec, std::string> PathSpec::from_url(std::string_view url) {
  std::string_view s = util::trim_white_space(url);
  PathSpec path_spec;
  bool ws = false;
  if (s.starts_with("https://")) {
    path_spec.tls = true;
    s.remove_prefix(8);
  } else if (s.starts_with("wss://")) {
    path_spec.tls = true;
    ws = true;
    s.remove_prefix(6);
  } else if (s.starts_with("http://")) {
    s.remove_prefix(7);
  } else if (s.starts_with("ws://")) {
    ws = true;
    s.remove_prefix(5);
  } else {
    return std::unexpected("unsupported scheme");
  }
  const auto end = s.find_first_of("/?#");
  std::string_view auth = s.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view{} : s.substr(end);
  if (auth.find('@') != std::string_view::npos) return std::unexpected("credentials in url");

  std::string_view host;
  std::string_view port_text;
  if (auth.starts_with('[')) {
    const auto close = auth.find(']');
    if (close == std::string_view::npos) return std::unexpected("bad host");
    host = auth.substr(1, close - 1);
    std::string_view after = auth.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::unexpected("bad host");
      port_text = after.substr(1);
      if (port_text.empty()) return std::unexpected("bad port");
    }
    auto a = literal(host);
    if (!a || !a->is_v6()) return std::unexpected("bad host");
  } else {
    const auto colon = auth.rfind(':');
    host = auth.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = auth.substr(colon + 1);
      if (port_text.empty()) return std::unexpected("bad port");
    }
    if (!std::all_of(host.begin(), host.end(), host_char_ok)) return std::unexpected("bad host");
  }
  if (host.empty()) return std::unexpected("missing host");

  path_spec.port = path_spec.tls ? 443 : 80;
  if (!port_text.empty()) {
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(),
                                             [](char c) { return c >= '0' && c <= '9'; })) {
      return std::unexpected("bad port");
    }
    const unsigned long p = std::stoul(std::string(port_text));
    if (p == 0 || p > 65535) return std::unexpected("bad port");
    path_spec.port = static_cast<std::uint16_t>(p);
  }
  path_spec.host = std::string(host);
  path_spec.server_name = path_spec.host;

  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  while (path.ends_with('/')) path.remove_suffix(1);
  for (char c : path) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::unexpected("bad path");
  }
  path_spec.base_path = std::string(path);
  // A ws:// URL names the socket itself; an http(s):// URL names the service.
  if (ws) {
    path_spec.ws_path = path_spec.base_path.empty() ? "/" : path_spec.base_path;
  } else {
    path_spec.ws_path = path_spec.base_path + "/v1/ws";
  }
  return path_spec;
}

std::string PathSpec::authority() const {
  std::string out;
  auto a = literal(host);
  if (a && a->is_v6()) {
    out = "[" + host + "]";
  } else {
    out = host;
  }
  if (port != (tls ? 443 : 80)) out += ":" + std::to_string(port);
  return out;
}

std::expected<std::vector<IpAddress>, std::string> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) return std::unexpected(std::string(::gai_strerror(rc)));
  std::vector<IpAddress> out;
  for (addrinfo* p = res; p != nullptr; p = p->ai_next) {
    if (p->ai_family == AF_INET) {
      auto* sin = reinterpret_cast<sockaddr_in*>(p->ai_addr);
      IpAddress::V4Bytes b;
      std::memcpy(b.data(), &sin->sin_addr, 4);
      out.push_back(IpAddress::v4(b));
    } else if (p->ai_family == AF_INET6) {
      auto* sin6 = reinterpret_cast<sockaddr_in6*>(p->ai_addr);
      IpAddress::V6Bytes b;
      std::memcpy(b.data(), &sin6->sin6_addr, 16);
      out.push_back(IpAddress::v6(b, sin6->sin6_scope_id));
    }
  }
  ::freeaddrinfo(res);
  return out;
}

std::expected<std::vector<TcpEndpoint>, DialError> PathSpec::resolve(
    std::chrono::milliseconds limit, util::Crew* background, const dial::Pins* pins) const {
  return resolve_with(limit, system_resolve, background, pins);
}

std::expected<std::vector<TcpEndpoint>, DialError> PathSpec::resolve_with(
    std::chrono::milliseconds limit, SystemResolver resolver, util::Crew* background,
    const dial::Pins* pins) const {
  auto with_port = [this](const std::vector<IpAddress>& addrs) {
    std::vector<TcpEndpoint> out;
    for (const auto& a : addrs) {
      TcpEndpoint ep(a, port);
      if (std::find(out.begin(), out.end(), ep) == out.end()) out.push_back(ep);
    }
    return out;
  };
  if (addr) return with_port({*addr});
  std::string_view bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  if (auto a = literal(bare)) return with_port({*a});
  if (pins) {
    if (auto pinned = pins->addresses_for(host); !pinned.empty()) return with_port(pinned);
  }

  // getaddrinfo cannot be cancelled: it runs on its own thread, which may
  // outlive this call (owned by `background`) and then drops its answer.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::expected<std::vector<IpAddress>, std::string> answer;
  };
  auto shared = std::make_shared<Shared>();
  auto lookup = util::spawn("orlind-lookup", [shared, resolver = std::move(resolver), name = host] {
    auto answer = resolver(name);
    std::lock_guard lock(shared->m);
    shared->answer = std::move(answer);
    shared->done = true;
    shared->cv.notify_all();
  });
  if (!lookup) return std::unexpected(DialError{DialCategory::other, "cannot start name lookup"});
  std::unique_lock lock(shared->m);
  if (!shared->cv.wait_for(lock, limit, [&] { return shared->done; })) {
    lock.unlock();
    if (background) (void)background->take(*lookup);
    return std::unexpected(DialError{DialCategory::resolve_timeout, "name lookup timed out"});
  }
  if (!shared->answer) {
    return std::unexpected(DialError{DialCategory::resolve, shared->answer.error()});
  }
  auto out = with_port(*shared->answer);
  if (out.empty()) return std::unexpected(DialError{DialCategory::resolve, "no address"});
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  if (text::ascii_iequals(host, "localhost")) return true;
  auto a = literal(host);
  return a && a->is_loopback();
}

namespace dial {

void Pins::set(std::vector<PathSpec> paths) {
  std::unique_lock lock(mutex_);
  paths_ = std::move(paths);
}

std::vector<PathSpec> Pins::get() const {
  std::shared_lock lock(mutex_);
  return paths_;
}

std::vector<IpAddress> Pins::addresses_for(std::string_view host) const {
  std::shared_lock lock(mutex_);
  std::vector<IpAddress> out;
  for (const auto& p : paths_) {
    if (p.addr && text::ascii_iequals(p.host, host) &&
        std::find(out.begin(), out.end(), *p.addr) == out.end()) {
      out.push_back(*p.addr);
    }
  }
  return out;
}
}  // namespace dial

}  // namespace orlind::net
