#pragma once
// The DNS wire form (RFC 1035) of one question and of the addresses in an
// answer, as DNS-over-HTTPS carries them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/path_spec.h"

namespace orlind::net::doh {

inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeAAAA = 28;

// True for a host name that can be asked: labels of letters, digits, "-" or
// "_", 1 to 63 bytes each, 253 bytes in all, an optional final "."; not an
// address literal.
bool name_ok(std::string_view name);

// True for a name a public resolver may be asked about: it passes `name_ok`, has more than
// one label, lies under none of the special-use and private zones ("localhost", "local",
// "home.arpa", "internal", "onion", "test", "invalid", "lan", "home", "corp", "intranet") and
// does not read as an IPv4 address in another spelling (a last label of digits or of "0x" and
// hex digits, as in "127.1"). The others only a local resolver (or none) answers, and asking
// elsewhere would tell a stranger which local or hidden hosts the device uses.
bool public_name(std::string_view name);

// A recursive query for the name and type, message id 0 (RFC 8484 asks for
// it so answers cache well). The name must pass `name_ok`.
std::vector<std::uint8_t> build_query(std::string_view name, std::uint16_t type);

// The addresses of the given type in an answer to the query for `name`: the
// A or AAAA records of the answer section (records of other types, such as
// CNAME, are skipped). Errors for a message that is not such an answer.
std::expected<std::vector<IpAddress>, std::string> parse_answer(std::span<const std::uint8_t> msg,
                                                                std::string_view name,
                                                                std::uint16_t type);

}  // namespace orlind::net::doh
