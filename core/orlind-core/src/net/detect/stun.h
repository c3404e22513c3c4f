#pragma once
// A STUN Binding request (RFC 5389) to tell whether UDP gets through.
#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include <boost/asio/ip/udp.hpp>

namespace orlind::net::detect {

inline constexpr std::uint32_t kStunMagicCookie = 0x2112A442;
using StunTransactionId = std::array<std::uint8_t, 12>;

enum class StunResult { answered, not_answered };

// The 20-byte Binding Request with the given transaction identifier.
std::array<std::uint8_t, 20> stun_binding_request(const StunTransactionId& id);

// True when the datagram is a Binding Success Response to that transaction.
bool is_stun_answer(std::span<const std::uint8_t> datagram, const StunTransactionId& id);

// Sends Binding Requests to `target` until one is answered or `limit` passes.
// A socket failure is the error text.
std::expected<StunResult, std::string> stun_ok(const boost::asio::ip::udp::endpoint& target,
                                               std::chrono::milliseconds limit);

}  // namespace orlind::net::detect
