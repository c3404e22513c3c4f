#pragma once

// Ogg Opus files: the page writer, the whole-file writer and reader, and the
// page CRC. Files are built and read whole, in memory.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "audio/container.h"

namespace orlind::audio::ogg {

// The Ogg CRC-32: polynomial 0x04C11DB7, MSB first, initial 0, no final xor.
std::uint32_t crc(std::span<const std::uint8_t> bytes);
// Its table, filled on first use and shared read-only.
const std::uint32_t* crc_table();

// The 50-byte comment packet: our vendor string and no comments.
Bytes opus_tags();

class PageWriter {
 public:
  explicit PageWriter(std::uint32_t serial) : serial_(serial) {}

  // One page holding whole packets.
  void page(std::span<const Bytes> packets, std::uint64_t granule, std::uint8_t header_type);
  // One page from its lacing values and body as they are.
  void raw_page(std::span<const std::uint8_t> lacing, std::span<const std::uint8_t> body,
                std::uint64_t granule, std::uint8_t header_type);

  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
  std::uint32_t serial_;
  std::uint32_t sequence_ = 0;
};

// The serial is derived from the head and the first four packets, so the same
// stream always gives the same file.
std::uint32_t serial_of(const OpusStream& stream);

Bytes mux(const OpusStream& stream);

std::expected<OpusStream, AudioError> demux(std::span<const std::uint8_t> file);

}  // namespace orlind::audio::ogg
