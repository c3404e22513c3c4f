#pragma once

// The in-memory form of an Opus voice note, shared by both containers: the head,
// the packets with their durations, and the playable length. A note read from
// one container can be written to the other without decoding.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "audio/error.h"

namespace orlind::audio {

using Bytes = std::vector<std::uint8_t>;

struct OpusHead {
  std::uint32_t input_rate = 48000;
  std::uint16_t pre_skip = 0;
  std::int16_t gain = 0;
  std::uint8_t channels = 1;

  // The identification packet: any version below 16 (major 0), one or two
  // channels, mapping family 0; bytes after the 19th are ignored.
  static std::expected<OpusHead, AudioError> parse(std::span<const std::uint8_t> bytes);
  // The 19-byte identification packet, version 1, mapping family 0.
  Bytes bytes() const;

  bool operator==(const OpusHead&) const = default;
};

struct OpusPacket {
  Bytes data;
  std::uint32_t samples = 0;  // duration at 48 kHz

  bool operator==(const OpusPacket&) const = default;
};

struct OpusStream {
  std::vector<OpusPacket> packets;
  std::uint64_t samples = 0;  // playable length at 48 kHz, pre-skip excluded
  OpusHead head;

  // Durations from the packets' table-of-contents bytes; the length is their
  // sum less the pre-skip (not below 0), cut to `limit` when that is smaller.
  static std::expected<OpusStream, AudioError> from_packets(const OpusHead& head,
                                                            std::vector<Bytes> packets,
                                                            std::optional<std::uint64_t> limit);

  std::uint64_t packet_samples() const;  // sum of the packet durations
  std::uint64_t payload_bytes() const;   // sum of the packet lengths

  bool operator==(const OpusStream&) const = default;
};

}  // namespace orlind::audio
