#pragma once

// WebM files with one Opus track: the EBML primitives, the writer and the
// reader. Every element is written with a known size, so a file is assembled in
// memory from the inside out.

#include <cstdint>
#include <expected>
#include <span>

#include "audio/container.h"

namespace orlind::audio::webm {

// The ID's bytes, big-endian, without leading zero bytes.
Bytes id_bytes(std::uint32_t id);
// ID, size as the shortest variable-length number that is not all ones, data.
void elem(Bytes& out, std::uint32_t id, std::span<const std::uint8_t> data);
void seek_head(Bytes& out, std::uint64_t info_pos, std::uint64_t tracks_pos,
               std::uint64_t cues_pos);

Bytes mux(const OpusStream& stream);

struct Vint {
  std::uint64_t value = 0;
  bool unknown = false;  // all value bits set: an unknown size
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes, std::size_t offset = 0)
      : bytes_(bytes), offset_(offset) {}

  // With `keep_marker` (element IDs) the length marker stays in the value.
  std::expected<Vint, AudioError> vint(bool keep_marker);

  std::size_t offset() const { return offset_; }
  void skip(std::size_t n) { offset_ += n; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t offset_;
};

std::expected<OpusStream, AudioError> demux(std::span<const std::uint8_t> file);

}  // namespace orlind::audio::webm
