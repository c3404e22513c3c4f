#include "net/detect/detect.h"

#include <algorithm>

#include "net/asio_bridge.h"
#include "net/config.h"
#include "net/detect/stun.h"
#include "net/detect/tls_try.h"
#include "net/dial/stream.h"
#include "net/dial_state.h"
#include "net/doh/dns_message.h"
#include "net/strategy/clean.h"

namespace orlind::net::detect {
namespace {
using std::chrono::milliseconds;

constexpr std::size_t kListMax = 3;
constexpr std::uint64_t kFreezeLimit = 32768;
constexpr std::uint64_t kThrottleKbps = 19;

void add(Detect& d, const char* label) {
  d.blocks.emplace_back(label);
}

std::optional<UdpEndpoint> resolve_stun_entry(std::string_view entry) {
  const auto colon = entry.rfind(':');
  if (colon == std::string_view::npos || colon + 1 >= entry.size()) return std::nullopt;
  std::string_view host = entry.substr(0, colon);
  const std::string_view port_text = entry.substr(colon + 1);
  if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(),
                                           [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const unsigned long port = std::stoul(std::string(port_text));
  if (port == 0 || port > 65535) return std::nullopt;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (host.empty()) return std::nullopt;
  auto addrs = system_resolve(std::string(host));
  if (!addrs || addrs->empty()) return std::nullopt;
  return UdpEndpoint(addrs->front(), static_cast<std::uint16_t>(port));
}

bool control_check(std::string_view host, milliseconds limit) {
  auto address = PathSpec::from_url("https://" + std::string(host));
  if (!address) return false;
  auto addrs = address->resolve(limit);
  if (!addrs) return false;
  auto stream = dial::connect_tcp(*addrs, limit);
  if (!stream) return false;
  const bool ok = dial::tls_handshake(*stream, *address, limit).has_value();
  stream->close();
  return ok;
}

bool same_address(const std::vector<IpAddress>& a, const std::vector<IpAddress>& b) {
  for (const auto& x : a) {
    for (const auto& y : b) {
      if (x == y) return true;  // different families never compare equal
    }
  }
  return false;
}

// Step 3: the address to test, with `dns` and its labels.
std::optional<IpAddress> address_to_test(Detect& d, const PathSpec& address, const DetectEnv& env) {
  if (auto literal = IpAddress::parse(address.host)) return literal;
  auto system = env.system_resolve(address, env.limits.step);
  if (!doh::public_name(address.host)) {
    // Only the local resolver knows such a name, and it is never sent to a public one: the
    // local answer is tested, with no verdict on name resolution.
    if (!system || system->empty()) return std::nullopt;
    return system->front().address();
  }
  auto doh = env.doh_resolve(address.host);
  std::vector<IpAddress> sys_addrs;
  if (system) {
    for (const auto& e : *system) sys_addrs.push_back(e.address());
  }
  if (!system && !doh) {
    d.dns = "both_failed";
  } else if (!system) {
    d.dns = "system_failed";
  } else if (!doh) {
    d.dns = "doh_failed";
  } else {
    d.dns = same_address(sys_addrs, *doh) ? "same" : "differs";
  }
  if (*d.dns == "differs" || *d.dns == "system_failed") add(d, "dns_poisoned");
  if (!doh) add(d, "doh_blocked");
  if (*d.dns == "differs" || *d.dns == "system_failed") {
    if (!doh->empty()) return doh->front();
  } else if (*d.dns == "same" || *d.dns == "doh_failed") {
    if (!sys_addrs.empty()) return sys_addrs.front();
  }
  return std::nullopt;
}

void download_test(Detect& d, std::string_view target_url, const PathSpec& address,
                   const IpAddress& addr, const DetectEnv& env) {
  netcheck::Target target;
  target.id = "detect";
  target.url = strategy::clean(target_url);
  target.steps = {"blob"};
  target.https_path.clear();
  target.blob_path = env.limits.blob_path;
  PathSpec pinned = address.clone();
  pinned.addr = addr;
  netcheck::TargetResult started{target.id, target.url, {}, 0, false};
  auto r = netcheck::probe_on(target, pinned, env.limits.probe, std::move(started));
  auto verdict = evaluate_blob(r.steps, r.blob_bytes);
  if (!verdict) return;
  d.blob = verdict->blob;
  d.blob_kbps = verdict->kbps;
  if (d.blob == "freeze") add(d, "freeze16");
  if (d.blob == "ok" && verdict->kbps <= kThrottleKbps) add(d, "throttled");
}

void stun_test(Detect& d, const DetectConfig& config, const IpAddress& tested,
               const DetectEnv& env) {
  std::optional<UdpEndpoint> target;
  if (config.stun.empty()) {
    target = UdpEndpoint(tested, env.limits.stun_port);
  } else {
    for (const auto& entry : config.stun) {
      if ((target = env.stun_resolve(entry))) break;
    }
  }
  if (!target) return;
  auto got = stun_ok(to_asio_udp(*target), env.limits.stun);
  if (!got) {
    d.stun = "failed";
  } else {
    d.stun = *got == StunResult::answered ? "ok" : "timeout";
  }
  if (d.tcp == "ok" && d.stun == "timeout") add(d, "udp_blocked");
}

std::string first_of(const std::vector<std::string>& hosts, const DetectEnv& env) {
  for (const auto& h : hosts) {
    if (env.control_ok(h, env.limits.step)) return "ok";
  }
  return "failed";
}

}  // namespace

std::string Detect::to_json() const {
  return json::to_json(*this).value_or(std::string());
}

bool valid_host_name(std::string_view name) {
  if (name.empty() || name.size() > 100) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
  });
}

DetectConfig fallback_config() {
  const auto& hosts = config::builtin_control_hosts();
  DetectConfig c;
  c.control_home = hosts.home;
  c.control_foreign = hosts.foreign;
  c.neutral_sni = hosts.foreign.empty() ? std::string() : hosts.foreign.front();
  return c;
}

DetectConfig config_from_json(std::string_view text) {
  const DetectConfig builtin = fallback_config();
  auto read = json::from_json<DetectConfig>(text);
  if (!read) return builtin;
  DetectConfig c = std::move(*read);
  auto keep_names = [](std::vector<std::string>& v) {
    std::erase_if(v, [](const std::string& n) { return !valid_host_name(n); });
  };
  keep_names(c.control_home);
  keep_names(c.control_foreign);
  for (auto* v : {&c.control_home, &c.control_foreign, &c.stun}) {
    if (v->size() > kListMax) v->resize(kListMax);
  }
  if (c.control_home.empty()) c.control_home = builtin.control_home;
  if (c.control_foreign.empty()) c.control_foreign = builtin.control_foreign;
  if (!valid_host_name(c.neutral_sni)) c.neutral_sni = builtin.neutral_sni;
  return c;
}

std::optional<BlobVerdict> evaluate_blob(const std::vector<netcheck::StepResult>& steps,
                                         std::uint64_t bytes) {
  using netcheck::Outcome;
  using netcheck::Step;
  auto it =
      std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.step == Step::blob; });
  if (it == steps.end()) return std::nullopt;
  BlobVerdict v;
  const std::uint64_t ms = std::max<std::uint64_t>(it->ms, 1);
  v.kbps = (bytes * 1000 / 1024) / ms;
  auto first_bad = std::find_if(steps.begin(), steps.end(), [](const auto& s) {
    return s.outcome == Outcome::failed || s.outcome == Outcome::timeout ||
           s.outcome == Outcome::stalled;
  });
  const bool frozen = first_bad == it && it->outcome == Outcome::stalled && bytes <= kFreezeLimit;
  if (it->outcome == Outcome::ok) {
    v.blob = "ok";
  } else if (frozen) {
    v.blob = "freeze";
  } else if (it->outcome == Outcome::timeout || it->outcome == Outcome::stalled) {
    v.blob = "stall";
  } else {
    v.blob = "failed";
  }
  return v;
}

std::string tcp_word(const DialError& e) {
  switch (e.category) {
    case DialCategory::refused:
    case DialCategory::reset:
      return "reset";
    case DialCategory::timeout:
      return "timeout";
    default:
      return "failed";
  }
}

std::string tls_own_word(const DialError& e) {
  switch (e.category) {
    case DialCategory::refused:
    case DialCategory::reset:
    case DialCategory::tls_reset:
      return "reset";
    case DialCategory::timeout:
    case DialCategory::tls_timeout:
      return "timeout";
    default:
      return "failed";
  }
}

std::string tls_neutral_word(const DialError& e) {
  switch (e.category) {
    case DialCategory::tls:
    case DialCategory::tls_setup:
      return "answered";  // the server spoke TLS, only not for that name
    default:
      return tls_own_word(e);
  }
}

DetectEnv DetectEnv::real(DialState& state) {
  DetectEnv env;
  env.system_resolve = [](const PathSpec& address, milliseconds limit) {
    return address.resolve(limit);
  };
  // Answers are kept in the caller's state, across its detections.
  env.doh_resolve = [&state](std::string_view host) {
    return strategy::doh_resolve(host, state.doh_cache(), util::system_clock(), &state);
  };
  env.control_ok = control_check;
  env.stun_resolve = resolve_stun_entry;
  return env;
}

Detect detect(std::string_view target_url, const DetectConfig& config, bool suspect,
              const DetectEnv& env) {
  Detect d;
  auto address = PathSpec::from_url(target_url);
  if (!address) return d;

  const auto addr = address_to_test(d, *address, env);
  if (addr) {
    auto stream = dial::connect_tcp({TcpEndpoint(*addr, address->port)}, env.limits.step);
    if (!stream) {
      d.tcp = tcp_word(stream.error());
      add(d, *d.tcp == "timeout" ? "ip_drop" : "ip_reset");
    } else {
      d.tcp = "ok";
      stream->close();
      bool tls_ok = true;
      if (address->tls) {
        auto own = tls_try(*address, *addr, env.limits.step);
        d.tls_own = own ? "ok" : tls_own_word(own.error());
        tls_ok = own.has_value();
        if (!tls_ok && !config.neutral_sni.empty()) {
          PathSpec neutral = address->clone();
          neutral.server_name = config.neutral_sni;
          auto other = tls_try(neutral, *addr, env.limits.step);
          d.tls_neutral = other ? "answered" : tls_neutral_word(other.error());
          if (d.tls_neutral == "answered" && (d.tls_own == "reset" || d.tls_own == "timeout")) {
            add(d, "sni_block");
          }
        }
      }
      if (tls_ok) download_test(d, target_url, *address, *addr, env);
    }
    stun_test(d, config, *addr, env);
  }

  if (suspect) {
    d.home = first_of(config.control_home, env);
    d.foreign = first_of(config.control_foreign, env);
    const bool broken = !addr || d.tcp != "ok" || (d.tls_own && *d.tls_own != "ok");
    if (d.foreign == "failed" && broken) {
      if (d.home == "ok") {
        add(d, "whitelist_mode");
      } else {
        d.blocks = {"offline"};
      }
    }
  }
  d.blocks.erase(std::unique(d.blocks.begin(), d.blocks.end()), d.blocks.end());
  return d;
}

std::string detect_json(std::string_view target_url, std::string_view settings, bool suspect,
                        DialState& state) {
  return detect(target_url, config_from_json(settings), suspect, DetectEnv::real(state)).to_json();
}

}  // namespace orlind::net::detect
