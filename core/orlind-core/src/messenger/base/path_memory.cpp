/*
 * Turns the stored record of a network into what to expect when dialling one link: the likely
 * failure and the way that worked before. path_memory gathers the detection's verdict first, lets
 * a recent success of the plain name discard it, then adds the recorded block and the remembered
 * way. way_memory writes the text of a way and parse_way reads it. Nothing is kept between calls,
 * and the caller passes in the time.
 */
#include "messenger/base/path_memory.h"

#include <algorithm>

namespace orlind::messenger {

namespace {

bool has(const std::vector<std::string>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

// Age below the limit; a stamp in the future counts as fresh.
bool fresh(std::int64_t now, std::int64_t at, std::int64_t life) { return now - at < life; }

std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // At most five digits keep the value at 99999 or less, so the sum cannot overflow before the
  // range check. Leading zeros are accepted: "00443" is 443.
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<Way> parse_way(std::string_view text) {
  std::optional<std::uint16_t> port;
  std::string_view base = text;
  if (auto at = text.rfind('@'); at != std::string_view::npos) {
    port = parse_port(text.substr(at + 1));
    // A port that is present but malformed rejects the whole text, rather than falling back to a
    // way without a port.
    if (!port) return std::nullopt;
    base = text.substr(0, at);
  }
  if (base == "name") {
    if (!port) return std::nullopt;
    return Way{port, WayKind::name, std::nullopt};
  }
  // Splits at the first colon, so an IPv6 address keeps its own: "ip:2001:db8::1" gives the scheme
  // "ip" and the address "2001:db8::1".
  auto colon = base.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto scheme = base.substr(0, colon);
  WayKind kind;
  if (scheme == "ip")
    kind = WayKind::ip;
  else if (scheme == "doh")
    kind = WayKind::doh;
  else
    return std::nullopt;
  auto addr = net::IpAddress::parse(base.substr(colon + 1));
  if (!addr) return std::nullopt;
  return Way{port, kind, *addr};
}

// The text for a pushed node carries no address, so parse_way returns nothing for it.
std::string way_memory(const Way& way, bool pushed_node) {
  std::string text;
  if (pushed_node) {
    text = "ip";
  } else {
    switch (way.kind) {
      case WayKind::name: text = "name"; break;
      case WayKind::ip: text = "ip:" + (way.addr ? way.addr->to_string() : std::string()); break;
      case WayKind::doh: text = "doh:" + (way.addr ? way.addr->to_string() : std::string()); break;
    }
  }
  if (way.port) text += "@" + std::to_string(*way.port);
  return text;
}

bool whitelist_mode(const store::NetPath& record, std::int64_t now_ms, std::int64_t life_ms) {
  if (!has(record.detected, "whitelist_mode") || has(record.detected, "offline")) return false;
  if (!record.detected_at_ms || !fresh(now_ms, *record.detected_at_ms, life_ms)) return false;
  // Only a strictly later success ends the mode; equal stamps leave it standing. A success on any
  // link counts here, unlike in path_memory.
  return !(record.worked_at_ms && *record.worked_at_ms > *record.detected_at_ms);
}

PathMemory path_memory(const std::optional<store::NetPath>& record, std::string_view link,
                       std::int64_t now, std::optional<std::int64_t> name_ok_at_ms,
                       const PathMemoryLimits& limits) {
  PathMemory memory;
  if (!record) return memory;
  const auto& r = *record;

  // Only a later success of this same link by its plain name refutes the detection. One through an
  // address or DoH may have gone around the block, so it proves nothing; a missing route counts as
  // the name.
  const bool superseded = r.worked_at_ms && r.detected_at_ms &&
                          *r.worked_at_ms > *r.detected_at_ms && r.path && *r.path == link &&
                          (!r.route || *r.route == "name");
  if (r.detected_path && *r.detected_path == link && r.detected_at_ms &&
      fresh(now, *r.detected_at_ms, limits.detection_life_ms) && !superseded &&
      !has(r.detected, "offline")) {
    using net::FailureKind;
    // The order is the priority, since the first match wins: a record with both "ip_drop" and
    // "dns_poisoned" gives tcp_timeout.
    static constexpr std::pair<std::string_view, FailureKind> kVerdicts[] = {
        {"ip_drop", FailureKind::tcp_timeout},
        {"ip_reset", FailureKind::tcp_reset},
        {"sni_block", FailureKind::tls_reset},
        {"dns_poisoned", FailureKind::dns}};
    for (const auto& [word, kind] : kVerdicts) {
      if (has(r.detected, word)) {
        memory.verdict = kind;
        break;
      }
    }
    memory.doh_blocked = has(r.detected, "doh_blocked");
    memory.whitelist = has(r.detected, "whitelist_mode");
  }

  // Returns a blank memory, dropping the verdict and flags set above as well.
  if (name_ok_at_ms && fresh(now, *name_ok_at_ms, limits.name_ok_life_ms)) return PathMemory{};

  std::optional<net::FailureKind> block;
  if (r.blocked_path && *r.blocked_path == link && r.blocked_at_ms &&
      fresh(now, *r.blocked_at_ms, limits.detection_life_ms) && r.block)
    block = net::failure_kind_from_name(*r.block);

  if (r.path && *r.path == link && r.route) memory.way = parse_way(*r.route);
  // A fresh block recorded for this link outranks the verdict of the general detection.
  memory.expected = block ? block : memory.verdict;
  return memory;
}

}  // namespace orlind::messenger
