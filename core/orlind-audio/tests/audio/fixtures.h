#pragma once
// Small builders for the audio tests: streams of minimal Opus packets (a TOC
// byte for a code-0 SILK frame, then filler) and a plain Ogg page walker.

#include <cstdint>
#include <vector>

#include "audio/container.h"

namespace orlind::audio::testing {

// TOC bytes of one mono frame of 10, 20, 40 and 60 ms (SILK wideband).
constexpr std::uint8_t toc_10ms = 0x40, toc_20ms = 0x48, toc_40ms = 0x50, toc_60ms = 0x58;

inline std::uint32_t toc_samples(std::uint8_t toc) {
  switch (toc) {
    case toc_10ms:
      return 480;
    case toc_20ms:
      return 960;
    case toc_40ms:
      return 1920;
    default:
      return 2880;
  }
}

// `count` packets of `size` bytes; packet i is filled with i so that packets differ.
inline OpusStream make_stream(std::size_t count, std::uint8_t toc, std::size_t size,
                              std::uint16_t pre_skip, std::uint64_t samples) {
  OpusStream s;
  s.head = {.input_rate = 16000, .pre_skip = pre_skip, .gain = 0, .channels = 1};
  for (std::size_t i = 0; i < count; ++i) {
    Bytes p(size, static_cast<std::uint8_t>(i));
    p[0] = toc;
    s.packets.push_back({std::move(p), toc_samples(toc)});
  }
  s.samples = samples;
  return s;
}

struct Page {
  std::uint8_t type;
  std::int64_t granule;
  std::uint32_t serial;
  std::uint32_t sequence;
  std::vector<std::uint8_t> lacing;
  std::size_t offset;  // of the page in the file
  std::size_t length;
};

inline std::vector<Page> pages_of(const Bytes& f) {
  std::vector<Page> out;
  std::size_t pos = 0;
  auto le = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | f[at + static_cast<std::size_t>(i)];
    return v;
  };
  while (pos + 27 <= f.size()) {
    Page p{f[pos + 5],
           static_cast<std::int64_t>(le(pos + 6, 8)),
           static_cast<std::uint32_t>(le(pos + 14, 4)),
           static_cast<std::uint32_t>(le(pos + 18, 4)),
           {},
           pos,
           0};
    const std::size_t n = f[pos + 26];
    p.lacing.assign(f.begin() + static_cast<std::ptrdiff_t>(pos + 27),
                    f.begin() + static_cast<std::ptrdiff_t>(pos + 27 + n));
    std::size_t body = 0;
    for (auto v : p.lacing) body += v;
    p.length = 27 + n + body;
    out.push_back(p);
    pos += p.length;
  }
  return out;
}

inline std::size_t packets_on(const Page& p) {
  std::size_t n = 0;
  for (auto v : p.lacing) n += v < 255;
  return n;
}

}  // namespace orlind::audio::testing
