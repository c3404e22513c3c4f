/*
 * Writes an OpusStream as an Ogg file and reads one back. mux puts the head and the tags on pages
 * of their own, then gathers audio packets in an OpenPage, which PageWriter turns into numbered,
 * checksummed pages in the order of the calls. demux walks the pages, verifies each one it
 * reaches, joins segments into packets and hands them to OpusStream::from_packets. The playable
 * length travels in the last granule position, as samples plus pre-skip.
 */
#include "audio/ogg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "util/expected.h"

namespace orlind::audio::ogg {
namespace {

constexpr std::uint8_t kContinued = 1;
constexpr std::uint8_t kFirst = 2;
constexpr std::uint8_t kLast = 4;
constexpr std::size_t kHeader = 27;
constexpr std::string_view kVendor = "Orlind audio 0.1.0 (libopus 1.6.1)";
// One page carries at most 255 lacing values, so at most 255 * 255 bytes of one packet.
constexpr std::size_t kFullPageBytes = 255 * 255;

void put_le(Bytes& out, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t get_le(const std::uint8_t* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// A value below 255 ends the packet, so an exact multiple needs a closing zero: 600 gives 255,
// 255, 90, while 255 gives 255, 0.
void lace(Bytes& lacing, std::size_t length) {
  lacing.insert(lacing.end(), length / 255, 255);
  lacing.push_back(static_cast<std::uint8_t>(length % 255));
}

// The page being filled by `mux`: raw lacing and body, so that a packet too long
// for one page can start it as a continuation.
struct OpenPage {
  Bytes lacing;
  Bytes body;
  bool holds_packet = false;
  bool continued = false;
  // Counts this page's samples only; mux keeps the stream's running total separately.
  std::uint64_t duration = 0;

  void clear() { *this = {}; }
};

}  // namespace

// Built once, on first use. The CRC takes the top bit first with polynomial 0x04C11DB7, starts at
// zero and has no final inversion, as Ogg requires.
const std::uint32_t* crc_table() {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  return table.data();
}

std::uint32_t crc(std::span<const std::uint8_t> bytes) {
  const std::uint32_t* t = crc_table();
  std::uint32_t c = 0;
  for (std::uint8_t b : bytes) c = (c << 8) ^ t[((c >> 24) ^ b) & 0xFF];
  return c;
}

Bytes opus_tags() {
  Bytes out{'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  put_le(out, kVendor.size(), 4);
  out.insert(out.end(), kVendor.begin(), kVendor.end());
  // The number of user comments: none follow the vendor string.
  put_le(out, 0, 4);
  return out;
}

// The lacing must hold at most 255 values, since its count is stored in one byte.
void PageWriter::raw_page(std::span<const std::uint8_t> lacing, std::span<const std::uint8_t> body,
                          std::uint64_t granule, std::uint8_t header_type) {
  const std::size_t start = out_.size();
  out_.insert(out_.end(), {'O', 'g', 'g', 'S', 0, header_type});
  put_le(out_, granule, 8);
  put_le(out_, serial_, 4);
  put_le(out_, sequence_++, 4);
  put_le(out_, 0, 4);
  out_.push_back(static_cast<std::uint8_t>(lacing.size()));
  out_.insert(out_.end(), lacing.begin(), lacing.end());
  out_.insert(out_.end(), body.begin(), body.end());
  // The checksum covers the whole page with its own field still zero, so it is computed last and
  // then patched in at offset 22.
  const std::uint32_t c = crc(std::span(out_).subspan(start));
  for (int i = 0; i < 4; ++i) out_[start + 22 + i] = static_cast<std::uint8_t>(c >> (8 * i));
}

// Laces whole packets only; the caller must make sure that together they fit one page.
void PageWriter::page(std::span<const Bytes> packets, std::uint64_t granule,
                      std::uint8_t header_type) {
  Bytes lacing, body;
  for (const auto& p : packets) {
    lace(lacing, p.size());
    body.insert(body.end(), p.begin(), p.end());
  }
  raw_page(lacing, body, granule, header_type);
}

// Derived from the head and up to four leading packets, so the same stream always gets the same
// serial. The rotation by 7 bits makes the packets' order count.
std::uint32_t serial_of(const OpusStream& stream) {
  std::uint32_t s = crc(stream.head.bytes());
  for (std::size_t i = 0; i < std::min<std::size_t>(4, stream.packets.size()); ++i) {
    s = (s << 7) | (s >> 25);
    s ^= crc(stream.packets[i].data);
  }
  return s;
}

Bytes mux(const OpusStream& stream) {
  PageWriter w(serial_of(stream));
  const Bytes head = stream.head.bytes();
  w.page(std::span(&head, 1), 0, kFirst);
  const Bytes tags = opus_tags();
  w.page(std::span(&tags, 1), 0, 0);

  // This may be less than the sum of the packet durations; the final granule then tells a reader
  // how much of the tail to drop.
  const std::uint64_t end = stream.samples + stream.head.pre_skip;
  // With no audio, an empty page still has to carry the end-of-stream flag.
  if (stream.packets.empty()) {
    w.page({}, end, kLast);
    return w.take();
  }

  OpenPage page;
  std::uint64_t accumulated = 0;
  auto flush = [&](std::uint64_t granule, std::uint8_t type) {
    w.raw_page(page.lacing, page.body, granule,
               static_cast<std::uint8_t>(type | (page.continued ? kContinued : 0)));
    page.clear();
  };
  for (std::size_t i = 0; i < stream.packets.size(); ++i) {
    const auto& p = stream.packets[i].data;
    // Exactly the number of values lace will add: 1 for 254 bytes, 2 for 255.
    const std::size_t need = p.size() / 255 + 1;
    // The current packet is not yet in accumulated, so the granule covers only the packets that
    // end on the page being written.
    if (page.lacing.size() + need > 255 && page.holds_packet) flush(std::min(accumulated, end), 0);
    std::size_t offset = 0;
    if (need > 255) {
      // Longer than any page: full pages with no packet end (granule -1), the
      // tail opens the next page as its continuation.
      bool continued = false;
      const Bytes full_lacing(255, 255);
      // A packet of 140000 bytes fills two pages (130050 bytes) and leaves 9950 for the tail. One
      // of exactly 65025 leaves nothing, and the tail page then holds just the closing zero.
      while (p.size() - offset >= kFullPageBytes) {
        w.raw_page(full_lacing, std::span(p).subspan(offset, kFullPageBytes), ~std::uint64_t{0},
                   continued ? kContinued : 0);
        offset += kFullPageBytes;
        continued = true;
      }
      // The tail's page must be marked as a continuation, or demux rejects it.
      page.continued = true;
    }
    lace(page.lacing, p.size() - offset);
    page.body.insert(page.body.end(), p.begin() + static_cast<std::ptrdiff_t>(offset), p.end());
    page.holds_packet = true;
    accumulated += stream.packets[i].samples;
    // Tested before the one-second flush, so that the last packet always goes out on the page with
    // the end-of-stream flag.
    if (i + 1 == stream.packets.size()) {
      flush(end, kLast);
      break;
    }
    page.duration += stream.packets[i].samples;
    // A page closes after a second of audio: packets of 1920 samples (40 ms) go 25 to a page.
    if (page.duration >= 48000) flush(std::min(accumulated, end), 0);
  }
  return w.take();
}

std::expected<OpusStream, AudioError> demux(std::span<const std::uint8_t> d) {
  std::vector<Bytes> packets;
  Bytes assembling;
  bool in_packet = false;
  std::optional<std::uint32_t> serial;
  std::optional<std::uint64_t> last_granule;

  std::size_t pos = 0;
  // pos never passes d.size(), because page_len is checked before it is added, so the subtraction
  // cannot wrap. Fewer than 27 trailing bytes are ignored.
  while (d.size() - pos >= kHeader) {
    const std::uint8_t* h = d.data() + pos;
    if (std::memcmp(h, "OggS", 4) != 0)
      return std::unexpected(AudioError::invalid("Ogg: lost page sync"));
    const std::size_t nseg = h[26];
    if (kHeader + nseg > d.size() - pos)
      return std::unexpected(AudioError::invalid("Ogg: truncated page header"));
    std::size_t body_len = 0;
    for (std::size_t i = 0; i < nseg; ++i) body_len += h[kHeader + i];
    const std::size_t page_len = kHeader + nseg + body_len;
    if (page_len > d.size() - pos)
      return std::unexpected(AudioError::invalid("Ogg: truncated page"));

    // Only the header is copied, to zero its checksum field without touching the input; the rest
    // of the page is fed to the CRC in place.
    Bytes copy(h, h + kHeader);
    std::memset(copy.data() + 22, 0, 4);
    const std::uint32_t* t = crc_table();
    std::uint32_t c = 0;
    for (std::uint8_t b : copy) c = (c << 8) ^ t[((c >> 24) ^ b) & 0xFF];
    for (std::size_t i = kHeader; i < page_len; ++i) c = (c << 8) ^ t[((c >> 24) ^ h[i]) & 0xFF];
    if (c != static_cast<std::uint32_t>(get_le(h + 22, 4))) {
      return std::unexpected(AudioError::invalid("Ogg: page checksum mismatch"));
    }

    const auto page_serial = static_cast<std::uint32_t>(get_le(h + 14, 4));
    // The first page's serial selects the stream. Pages with another serial must still pass the
    // checksum but are otherwise skipped.
    if (!serial) serial = page_serial;
    if (page_serial == *serial) {
      const std::uint8_t type = h[5];
      if (in_packet && !(type & kContinued)) {
        return std::unexpected(
            AudioError::invalid("Ogg: packet continued on a page not marked as continuation"));
      }
      const std::uint8_t* body = h + kHeader + nseg;
      for (std::size_t i = 0; i < nseg; ++i) {
        const std::uint8_t v = h[kHeader + i];
        assembling.insert(assembling.end(), body, body + v);
        body += v;
        in_packet = true;
        // A page that ends on a value of 255 leaves in_packet set, and the next page of this
        // stream goes on filling the same buffer.
        if (v < 255) {
          packets.push_back(std::move(assembling));
          assembling.clear();
          in_packet = false;
        }
      }
      const auto granule = static_cast<std::int64_t>(get_le(h + 6, 8));
      // An all-ones granule reads as -1 and means that no packet ends on the page, so the earlier
      // position stays.
      if (granule >= 0) last_granule = static_cast<std::uint64_t>(granule);
      // Whatever follows the end-of-stream page is not examined.
      if (type & kLast) break;
    }
    pos += page_len;
  }

  if (packets.empty()) return std::unexpected(AudioError::invalid("Ogg: no OpusHead"));
  auto head = OpusHead::parse(packets[0]);
  ORLIND_TRY(head);
  if (packets.size() < 2) return std::unexpected(AudioError::invalid("Ogg: no OpusTags"));
  if (packets[1].size() < 8 || std::memcmp(packets[1].data(), "OpusTags", 8) != 0) {
    return std::unexpected(AudioError::invalid("Ogg: second packet is not OpusTags"));
  }
  std::vector<Bytes> audio;
  audio.reserve(packets.size() - 2);
  for (std::size_t i = 2; i < packets.size(); ++i) {
    // from_packets refuses empty packets, so they are dropped here instead of failing the whole
    // note.
    if (!packets[i].empty()) audio.push_back(std::move(packets[i]));
  }
  std::optional<std::uint64_t> limit;
  // Undoes the sum made in mux: a granule of 2880 with pre-skip 312 limits the length to 2568, and
  // a granule below the pre-skip gives 0.
  if (last_granule) limit = *last_granule > head->pre_skip ? *last_granule - head->pre_skip : 0;
  return OpusStream::from_packets(*head, std::move(audio), limit);
}

}  // namespace orlind::audio::ogg
