/*
 * Reads and writes the 19-byte Opus identification header and turns raw packets into a stream with
 * known durations. A container reader needs the parsed head before it can call from_packets,
 * because the playable length depends on the pre-skip. libopus reads each duration from the packet
 * itself, so nothing is decoded here.
 */
#include "audio/container.h"

#include <opus.h>

#include <algorithm>
#include <cstring>

#include "audio/opus.h"
#include "util/expected.h"

namespace orlind::audio {

std::expected<OpusHead, AudioError> OpusHead::parse(std::span<const std::uint8_t> b) {
  if (b.size() < 19 || std::memcmp(b.data(), "OpusHead", 8) != 0) {
    return std::unexpected(AudioError::invalid("OpusHead: missing"));
  }
  // The upper four bits hold the major version, so 15 still passes and 16 is the first value
  // refused.
  if (b[8] >= 16)
    return std::unexpected(AudioError::invalid("OpusHead: unsupported major version"));
  if ((b[9] != 1 && b[9] != 2) || b[18] != 0) {
    return std::unexpected(
        AudioError::invalid("OpusHead: only mono or stereo (mapping family 0) is supported"));
  }
  OpusHead h;
  h.channels = b[9];
  // Multi-byte fields are little-endian: bytes 38 01 give 0x0138, a pre-skip of 312.
  h.pre_skip = static_cast<std::uint16_t>(b[10] | (b[11] << 8));
  h.input_rate = static_cast<std::uint32_t>(b[12]) | (static_cast<std::uint32_t>(b[13]) << 8) |
                 (static_cast<std::uint32_t>(b[14]) << 16) |
                 (static_cast<std::uint32_t>(b[15]) << 24);
  // The gain is signed: bytes 00 FF form 0xFF00, which is stored as -256.
  h.gain = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[16] | (b[17] << 8)));
  return h;
}

Bytes OpusHead::bytes() const {
  Bytes out{'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, channels};
  out.push_back(static_cast<std::uint8_t>(pre_skip & 0xFF));
  out.push_back(static_cast<std::uint8_t>(pre_skip >> 8));
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(input_rate >> (8 * i)));
  const auto g = static_cast<std::uint16_t>(gain);
  out.push_back(static_cast<std::uint8_t>(g & 0xFF));
  out.push_back(static_cast<std::uint8_t>(g >> 8));
  out.push_back(0);
  return out;
}

std::expected<OpusStream, AudioError> OpusStream::from_packets(const OpusHead& head,
                                                               std::vector<Bytes> packets,
                                                               std::optional<std::uint64_t> limit) {
  OpusStream s;
  s.head = head;
  s.packets.reserve(packets.size());
  std::uint64_t sum = 0;
  for (auto& p : packets) {
    if (p.empty()) return std::unexpected(AudioError::invalid("empty Opus packet"));
    // Counted at 48 kHz whatever input_rate says, because the pre-skip and the limit use that unit
    // too.
    auto n = opus::check(
        ::opus_packet_get_nb_samples(p.data(), static_cast<opus_int32>(p.size()), 48000),
        "packet length");
    ORLIND_TRY(n);
    sum += static_cast<std::uint64_t>(*n);
    s.packets.push_back({std::move(p), static_cast<std::uint32_t>(*n)});
  }
  // The comparison keeps the unsigned subtraction from wrapping. Three packets of 960 with
  // pre-skip 312 give 2880 - 312 = 2568, and a limit of 2000 then shortens that to 2000.
  s.samples = sum > head.pre_skip ? sum - head.pre_skip : 0;
  if (limit && *limit < s.samples) s.samples = *limit;
  return s;
}

std::uint64_t OpusStream::packet_samples() const {
  std::uint64_t sum = 0;
  for (const auto& p : packets) sum += p.samples;
  return sum;
}

std::uint64_t OpusStream::payload_bytes() const {
  std::uint64_t sum = 0;
  for (const auto& p : packets) sum += p.data.size();
  return sum;
}

}  // namespace orlind::audio
