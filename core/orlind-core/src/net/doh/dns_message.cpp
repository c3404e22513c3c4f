#include "net/doh/dns_message.h"

#include <algorithm>
#include <optional>

#include "net/text.h"

namespace orlind::net::doh {
namespace {

bool label_char_ok(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::string_view without_root(std::string_view name) {
  if (name.ends_with('.')) name.remove_suffix(1);
  return name;
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> msg) : msg_(msg) {}
  std::size_t pos() const { return pos_; }
  bool u16(std::uint16_t& out) {
    if (msg_.size() - pos_ < 2) return false;
    out = static_cast<std::uint16_t>(msg_[pos_] << 8 | msg_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::uint16_t hi = 0, lo = 0;
    if (!u16(hi) || !u16(lo)) return false;
    out = static_cast<std::uint32_t>(hi) << 16 | lo;
    return true;
  }
  bool skip(std::size_t n) {
    if (msg_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  std::span<const std::uint8_t> bytes(std::size_t n) const { return msg_.subspan(pos_, n); }

  // A name, following compression pointers backwards only, so every
  // message ends the walk. Returns the dotted text in lower case.
  std::optional<std::string> name() {
    std::string out;
    std::size_t at = pos_;
    bool jumped = false;
    std::size_t total = 0;
    while (true) {
      if (at >= msg_.size()) return std::nullopt;
      const std::uint8_t len = msg_[at];
      if (len == 0) {
        if (!jumped) pos_ = at + 1;
        return out;
      }
      if ((len & 0xC0) == 0xC0) {
        if (at + 1 >= msg_.size()) return std::nullopt;
        const std::size_t target = static_cast<std::size_t>(len & 0x3F) << 8 | msg_[at + 1];
        if (target >= at) return std::nullopt;
        if (!jumped) pos_ = at + 2;
        jumped = true;
        at = target;
        continue;
      }
      if ((len & 0xC0) != 0) return std::nullopt;
      if (at + 1 + len > msg_.size()) return std::nullopt;
      total += len + 1;
      if (total > 255) return std::nullopt;
      if (!out.empty()) out += '.';
      for (std::size_t i = 0; i < len; ++i) out += text::ascii_lower(static_cast<char>(msg_[at + 1 + i]));
      at += 1 + len;
    }
  }

 private:
  std::span<const std::uint8_t> msg_;
  std::size_t pos_ = 0;
};

std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) out += text::ascii_lower(c);
  return out;
}

}  // namespace

bool name_ok(std::string_view name) {
  name = without_root(name);
  if (name.empty() || name.size() > 253) return false;
  if (IpAddress::parse(name)) return false;
  std::size_t label = 0;
  for (char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    if (!label_char_ok(c) || ++label > 63) return false;
  }
  return label > 0;
}

bool public_name(std::string_view name) {
  if (!name_ok(name)) return false;
  const std::string n = lower(without_root(name));
  const auto dot = n.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view last = std::string_view(n).substr(dot + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto hex = [&](char c) { return digit(c) || (c >= 'a' && c <= 'f'); };
  if (std::all_of(last.begin(), last.end(), digit)) return false;
  if (last.starts_with("0x") && std::all_of(last.begin() + 2, last.end(), hex)) return false;
  for (const std::string_view zone : {"localhost", "local", "home.arpa", "internal", "onion", "test",
                                      "invalid", "lan", "home", "corp", "intranet"}) {
    if (n == zone) return false;
    if (n.size() > zone.size() && n.ends_with(zone) && n[n.size() - zone.size() - 1] == '.')
      return false;
  }
  return true;
}

std::vector<std::uint8_t> build_query(std::string_view name, std::uint16_t type) {
  // id 0; flags: recursion desired; one question.
  std::vector<std::uint8_t> q = {0, 0, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  std::string_view rest = without_root(name);
  while (!rest.empty()) {
    const auto dot = rest.find('.');
    const std::string_view label = rest.substr(0, dot);
    q.push_back(static_cast<std::uint8_t>(label.size()));
    q.insert(q.end(), label.begin(), label.end());
    rest = dot == std::string_view::npos ? std::string_view{} : rest.substr(dot + 1);
  }
  q.push_back(0);
  q.push_back(static_cast<std::uint8_t>(type >> 8));
  q.push_back(static_cast<std::uint8_t>(type));
  q.push_back(0);
  q.push_back(1);  // class IN
  return q;
}

std::expected<std::vector<IpAddress>, std::string> parse_answer(std::span<const std::uint8_t> msg,
                                                                std::string_view name,
                                                                std::uint16_t type) {
  Reader r(msg);
  std::uint16_t id = 0, flags = 0, qd = 0, an = 0, ns = 0, ar = 0;
  if (!r.u16(id) || !r.u16(flags) || !r.u16(qd) || !r.u16(an) || !r.u16(ns) || !r.u16(ar)) {
    return std::unexpected("short message");
  }
  if ((flags & 0x8000) == 0) return std::unexpected("not an answer");
  if ((flags & 0x0200) != 0) return std::unexpected("truncated answer");
  const unsigned rcode = flags & 0x000F;
  // A name that does not exist is an answer without addresses.
  if (rcode == 3) return std::vector<IpAddress>{};
  if (rcode != 0) return std::unexpected("server error " + std::to_string(rcode));
  if (qd != 1) return std::unexpected("unexpected question count");
  auto qname = r.name();
  std::uint16_t qtype = 0, qclass = 0;
  if (!qname || !r.u16(qtype) || !r.u16(qclass)) return std::unexpected("bad question");
  if (*qname != lower(without_root(name)) || qtype != type || qclass != 1) {
    return std::unexpected("answer to another question");
  }
  std::vector<IpAddress> out;
  for (unsigned i = 0; i < an; ++i) {
    auto owner = r.name();
    std::uint16_t rtype = 0, rclass = 0, rdlen = 0;
    std::uint32_t ttl = 0;
    if (!owner || !r.u16(rtype) || !r.u16(rclass) || !r.u32(ttl) || !r.u16(rdlen)) {
      return std::unexpected("bad record");
    }
    const std::size_t at = r.pos();
    if (!r.skip(rdlen)) return std::unexpected("bad record length");
    if (rclass != 1 || rtype != type) continue;
    if (type == kTypeA && rdlen == 4) {
      IpAddress::V4Bytes b;
      std::copy_n(msg.begin() + static_cast<std::ptrdiff_t>(at), 4, b.begin());
      out.push_back(IpAddress::v4(b));
    } else if (type == kTypeAAAA && rdlen == 16) {
      IpAddress::V6Bytes b;
      std::copy_n(msg.begin() + static_cast<std::ptrdiff_t>(at), 16, b.begin());
      out.push_back(IpAddress::v6(b));
    } else {
      return std::unexpected("bad address record");
    }
  }
  (void)id;
  (void)ns;
  (void)ar;
  return out;
}

}  // namespace orlind::net::doh
