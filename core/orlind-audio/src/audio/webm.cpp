/*
 * Writes an Opus stream as a WebM file and reads one back, on top of a few EBML helpers. Writing
 * builds elements from the inside out, because an element's size precedes its content; once the
 * sections are done, their positions are computed and the segment is put together. Reading walks
 * the elements in one flat pass and gathers track data and raw blocks. The chosen track's blocks
 * are then split into packets, and the sample count is trimmed by the padding and the duration.
 */
#include "audio/webm.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "util/expected.h"

namespace orlind::audio::webm {
namespace {

constexpr std::string_view kApp = "Orlind audio 0.1.0 (libopus 1.6.1)";

namespace id {
// The values include the length marker of an EBML ID, so id_bytes writes them as they are and the
// reader keeps the marker to compare them.
constexpr std::uint32_t EBML = 0x1A45DFA3, EBMLVersion = 0x4286, EBMLReadVersion = 0x42F7,
                        EBMLMaxIDLength = 0x42F2, EBMLMaxSizeLength = 0x42F3, DocType = 0x4282,
                        DocTypeVersion = 0x4287, DocTypeReadVersion = 0x4285;
constexpr std::uint32_t Segment = 0x18538067, SeekHead = 0x114D9B74, Seek = 0x4DBB, SeekID = 0x53AB,
                        SeekPosition = 0x53AC;
constexpr std::uint32_t Info = 0x1549A966, TimecodeScale = 0x2AD7B1, Duration = 0x4489,
                        MuxingApp = 0x4D80, WritingApp = 0x5741;
constexpr std::uint32_t Tracks = 0x1654AE6B, TrackEntry = 0xAE, TrackNumber = 0xD7,
                        TrackUID = 0x73C5, TrackType = 0x83, FlagLacing = 0x9C, CodecID = 0x86,
                        CodecPrivate = 0x63A2, CodecDelay = 0x56AA, SeekPreRoll = 0x56BB,
                        Audio = 0xE1, SamplingFrequency = 0xB5, Channels = 0x9F;
constexpr std::uint32_t Cluster = 0x1F43B675, Timecode = 0xE7, SimpleBlock = 0xA3,
                        BlockGroup = 0xA0, Block = 0xA1, DiscardPadding = 0x75A2;
constexpr std::uint32_t Cues = 0x1C53BB6B, CuePoint = 0xBB, CueTime = 0xB3,
                        CueTrackPositions = 0xB7, CueTrack = 0xF7, CueClusterPosition = 0xF1;
}  // namespace id

Bytes be(std::uint64_t v, int width) {
  Bytes out(static_cast<std::size_t>(width));
  for (int i = width - 1; i >= 0; --i, v >>= 8)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  return out;
}

Bytes minimal(std::uint64_t v) {
  int width = 1;
  while (width < 8 && (v >> (8 * width)) != 0) ++width;
  return be(v, width);
}

// A positive signed value in the fewest bytes that keep its top bit clear.
Bytes minimal_signed(std::uint64_t v) {
  Bytes out = minimal(v);
  // 128 would be the single byte 0x80, which a signed field reads as -128; it becomes 0x00 0x80.
  if (out[0] & 0x80) out.insert(out.begin(), 0);
  return out;
}

Bytes f64(double v) {
  return be(std::bit_cast<std::uint64_t>(v), 8);
}

Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

void uint_elem(Bytes& out, std::uint32_t i, std::uint64_t v, int width) {
  elem(out, i, be(v, width));
}

// An EBML size shows its width by the zero bits before a marker bit, which leaves 7 bits per byte.
// The all-ones pattern is reserved for an unknown size, hence the minus one: 126 is the byte 0xFE,
// while 127 needs two, 0x40 0x7F.
Bytes size_vint(std::uint64_t size) {
  int w = 1;
  while (w < 8 && size >= (std::uint64_t{1} << (7 * w)) - 1) ++w;
  Bytes out = be(size, w);
  out[0] |= static_cast<std::uint8_t>(0x80 >> (w - 1));
  return out;
}

// 0x81 is track number 1 as a variable-length number and has to match the TrackNumber that mux
// writes. The time follows in two big-endian bytes, relative to the cluster.
Bytes block_body(std::int16_t relative, std::uint8_t flags, const Bytes& packet) {
  Bytes b{0x81, static_cast<std::uint8_t>(static_cast<std::uint16_t>(relative) >> 8),
          static_cast<std::uint8_t>(relative & 0xFF), flags};
  b.insert(b.end(), packet.begin(), packet.end());
  return b;
}

}  // namespace

Bytes id_bytes(std::uint32_t v) {
  int width = 1;
  while (width < 4 && (v >> (8 * width)) != 0) ++width;
  return be(v, width);
}

// `data` must not point into `out`, because the first inserts can reallocate it.
void elem(Bytes& out, std::uint32_t i, std::span<const std::uint8_t> data) {
  const Bytes idb = id_bytes(i);
  const Bytes sz = size_vint(data.size());
  out.insert(out.end(), idb.begin(), idb.end());
  out.insert(out.end(), sz.begin(), sz.end());
  out.insert(out.end(), data.begin(), data.end());
}

// Positions take 8 bytes whatever their value, so the length is constant: three entries of 21
// bytes and a 5-byte header make 68. mux relies on this when it measures the element with zeros.
void seek_head(Bytes& out, std::uint64_t info_pos, std::uint64_t tracks_pos,
               std::uint64_t cues_pos) {
  Bytes body;
  for (auto [target, pos] :
       {std::pair{id::Info, info_pos}, {id::Tracks, tracks_pos}, {id::Cues, cues_pos}}) {
    Bytes seek;
    elem(seek, id::SeekID, id_bytes(target));
    elem(seek, id::SeekPosition, be(pos, 8));
    elem(body, id::Seek, seek);
  }
  elem(out, id::SeekHead, body);
}

Bytes mux(const OpusStream& s) {
  Bytes ebml_body;
  uint_elem(ebml_body, id::EBMLVersion, 1, 1);
  uint_elem(ebml_body, id::EBMLReadVersion, 1, 1);
  uint_elem(ebml_body, id::EBMLMaxIDLength, 4, 1);
  uint_elem(ebml_body, id::EBMLMaxSizeLength, 8, 1);
  elem(ebml_body, id::DocType, text("webm"));
  uint_elem(ebml_body, id::DocTypeVersion, 4, 1);
  uint_elem(ebml_body, id::DocTypeReadVersion, 2, 1);
  Bytes file;
  elem(file, id::EBML, ebml_body);

  Bytes info_body;
  // One tick is 1000000 ns, so Duration and the timecodes below are in milliseconds.
  uint_elem(info_body, id::TimecodeScale, 1000000, 3);
  elem(info_body, id::Duration, f64(static_cast<double>(s.samples) / 48.0));
  elem(info_body, id::MuxingApp, text(kApp));
  elem(info_body, id::WritingApp, text(kApp));
  Bytes info;
  elem(info, id::Info, info_body);

  Bytes audio;
  elem(audio, id::SamplingFrequency, f64(48000.0));
  uint_elem(audio, id::Channels, s.head.channels, 1);
  Bytes entry;
  uint_elem(entry, id::TrackNumber, 1, 1);
  uint_elem(entry, id::TrackUID, 1, 1);
  uint_elem(entry, id::TrackType, 2, 1);
  uint_elem(entry, id::FlagLacing, 0, 1);
  elem(entry, id::CodecID, text("A_OPUS"));
  elem(entry, id::CodecPrivate, s.head.bytes());
  // In nanoseconds: a pre-skip of 312 samples gives 6500000. The product needs the 64-bit type, as
  // it can exceed 32 bits.
  elem(entry, id::CodecDelay, minimal(std::uint64_t{s.head.pre_skip} * 1000000000 / 48000));
  uint_elem(entry, id::SeekPreRoll, 80000000, 4);
  elem(entry, id::Audio, audio);
  Bytes track_entry;
  elem(track_entry, id::TrackEntry, entry);
  Bytes tracks;
  elem(tracks, id::Tracks, track_entry);

  // Clusters of at most 2 s of blocks; the last packet carries the trailing
  // silence as DiscardPadding.
  const std::uint64_t end = s.samples + s.head.pre_skip;
  // sum is what the packets decode to, end the wanted samples plus the pre-skip; any excess is
  // silence at the end. Three 1920-sample packets for 3720 samples and a pre-skip of 312 give 5760
  // - 4032 = 1728 samples, or 36000000 ns.
  const std::uint64_t sum = s.packet_samples();
  Bytes clusters;
  std::vector<std::pair<std::uint64_t, std::uint64_t>>
      cluster_marks;  // offset in the run, timecode
  Bytes cluster_body;
  std::uint64_t cluster_tc = 0;
  bool open = false;
  auto close = [&] {
    // The mark is taken before the cluster is appended, so the offset points at its first byte.
    cluster_marks.emplace_back(clusters.size(), cluster_tc);
    elem(clusters, id::Cluster, cluster_body);
    cluster_body.clear();
  };
  std::uint64_t p = 0;
  for (std::size_t i = 0; i < s.packets.size(); ++i) {
    const std::uint64_t t = p / 48;
    // Keeps the relative time below 2000, well inside its 16-bit field. With 40 ms packets a full
    // cluster has 50 blocks.
    if (open && t - cluster_tc >= 2000) {
      close();
      open = false;
    }
    if (!open) {
      cluster_tc = t;
      elem(cluster_body, id::Timecode, minimal(cluster_tc));
      open = true;
    }
    const auto rel = static_cast<std::int16_t>(t - cluster_tc);
    // DiscardPadding has its place in a BlockGroup and can't go with a SimpleBlock. The key-frame
    // flag 0x80 belongs to SimpleBlock, so the Block has 0x00.
    if (i + 1 == s.packets.size() && sum > end) {
      Bytes group;
      elem(group, id::Block, block_body(rel, 0x00, s.packets[i].data));
      elem(group, id::DiscardPadding, minimal_signed((sum - end) * 1000000000 / 48000));
      elem(cluster_body, id::BlockGroup, group);
    } else {
      elem(cluster_body, id::SimpleBlock, block_body(rel, 0x80, s.packets[i].data));
    }
    p += s.packets[i].samples;
  }
  if (open) close();

  // Positions count from the first byte of the Segment's data; the SeekHead
  // has a fixed length because its positions are 8-byte fields.
  Bytes probe;
  seek_head(probe, 0, 0, 0);
  const std::uint64_t head_len = probe.size();
  // These sums have to follow the order in which the parts are inserted into the segment below.
  const std::uint64_t info_pos = head_len;
  const std::uint64_t tracks_pos = info_pos + info.size();
  const std::uint64_t clusters_pos = tracks_pos + tracks.size();
  const std::uint64_t cues_pos = clusters_pos + clusters.size();

  Bytes cues_body;
  for (auto [offset, tc] : cluster_marks) {
    Bytes positions;
    uint_elem(positions, id::CueTrack, 1, 1);
    elem(positions, id::CueClusterPosition, be(clusters_pos + offset, 8));
    Bytes point;
    elem(point, id::CueTime, minimal(tc));
    elem(point, id::CueTrackPositions, positions);
    elem(cues_body, id::CuePoint, point);
  }

  Bytes segment;
  segment.reserve(cues_pos + cues_body.size() + 16);
  seek_head(segment, info_pos, tracks_pos, cues_pos);
  segment.insert(segment.end(), info.begin(), info.end());
  segment.insert(segment.end(), tracks.begin(), tracks.end());
  segment.insert(segment.end(), clusters.begin(), clusters.end());
  elem(segment, id::Cues, cues_body);
  elem(file, id::Segment, segment);
  return file;
}

// The leading zero bits of the first byte give the number of extra bytes: 0x40 0x7F has one, so
// the width is 2, the marker 0x40, and the value without it 127. IDs are read with the marker,
// sizes and track numbers without. The offset moves after a successful read, so on an error it
// still points at the start.
std::expected<Vint, AudioError> Reader::vint(bool keep_marker) {
  if (offset_ >= bytes_.size()) return std::unexpected(AudioError::invalid("WebM: truncated"));
  const std::uint8_t first = bytes_[offset_];
  if (first == 0)
    return std::unexpected(AudioError::invalid("WebM: invalid variable-length number"));
  const int width = std::countl_zero(first) + 1;
  if (bytes_.size() - offset_ < static_cast<std::size_t>(width)) {
    return std::unexpected(AudioError::invalid("WebM: truncated"));
  }
  const std::uint8_t marker = static_cast<std::uint8_t>(0x80 >> (width - 1));
  std::uint64_t v = keep_marker ? first : (first & ~marker & 0xFF);
  for (int i = 1; i < width; ++i) v = (v << 8) | bytes_[offset_ + static_cast<std::size_t>(i)];
  offset_ += static_cast<std::size_t>(width);
  Vint out{v, false};
  // With the marker removed, all ones stand for an unknown size, such as 0xFF in one byte.
  if (!keep_marker) out.unknown = v == (std::uint64_t{1} << (7 * width)) - 1;
  return out;
}

namespace {

std::uint64_t read_uint(std::span<const std::uint8_t> d) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < std::min<std::size_t>(8, d.size()); ++i) v = (v << 8) | d[i];
  return v;
}

// Elements the flat walk enters: demux reads their ID and size and goes on with the first child,
// so an unknown size is accepted for them.
bool is_container(std::uint64_t i) {
  return i == id::Segment || i == id::Cluster || i == id::Tracks || i == id::Info ||
         i == id::TrackEntry || i == id::BlockGroup;
}

// The product is formed in 128 bits, so a large nanosecond count can't wrap before the division.
// 6500000 ns scaled by 48000 / 1000000000 is 312 samples.
std::uint64_t saturating_scale(std::uint64_t v, std::uint64_t mul, std::uint64_t div) {
  const unsigned __int128 r = static_cast<unsigned __int128>(v) * mul / div;
  return r > std::numeric_limits<std::uint64_t>::max() ? std::numeric_limits<std::uint64_t>::max()
                                                       : static_cast<std::uint64_t>(r);
}

// Splits one stored block of the Opus track into its frames.
std::expected<void, AudioError> split_block(std::span<const std::uint8_t> b, std::size_t at,
                                            std::vector<Bytes>& frames) {
  // `at` comes in just after the track number; two bytes of time, which aren't used, and one of
  // flags follow.
  if (b.size() - at < 3) return std::unexpected(AudioError::invalid("WebM: short block"));
  const std::uint8_t flags = b[at + 2];
  at += 3;
  // Bits 1 and 2 of the flags: 0 is no lacing, 1 Xiph, 2 fixed size, 3 EBML.
  const int lacing = (flags / 2) % 4;
  auto add = [&](std::size_t from, std::size_t len) {
    if (len)
      frames.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(from),
                          b.begin() + static_cast<std::ptrdiff_t>(from + len));
  };
  if (lacing == 0) {
    add(at, b.size() - at);
    return {};
  }
  if (at >= b.size()) return std::unexpected(AudioError::invalid("WebM: short laced block"));
  // The byte stores the frame count less one. The last frame has no size of its own and takes the
  // rest of the block.
  const std::size_t count = std::size_t{b[at++]} + 1;
  std::vector<std::size_t> sizes;
  sizes.reserve(count - 1);
  if (lacing == 3) {
    // EBML lacing, as the common Matroska muxer writes by default: the first
    // size as a number, each further one as a signed difference to the one before.
    std::int64_t size = 0;
    for (std::size_t f = 0; f + 1 < count; ++f) {
      Reader lr(b, at);
      auto v = lr.vint(false);
      if (!v) return std::unexpected(AudioError::invalid("WebM: short lacing"));
      const auto width = static_cast<int>(lr.offset() - at);
      at = lr.offset();
      if (f == 0) {
        size = static_cast<std::int64_t>(std::min<std::uint64_t>(v->value, b.size()));
      } else {
        // Differences are stored with a bias that depends on the width: for one byte it is 63, so
        // 0xBF is no change, 0xC0 is +1 and 0xBE is -1.
        const std::int64_t bias = (std::int64_t{1} << (7 * width - 1)) - 1;
        size += static_cast<std::int64_t>(v->value) - bias;
      }
      if (size < 0 || static_cast<std::uint64_t>(size) > b.size()) {
        return std::unexpected(AudioError::invalid("WebM: lacing past the block"));
      }
      sizes.push_back(static_cast<std::size_t>(size));
    }
  } else if (lacing == 1) {
    for (std::size_t f = 0; f + 1 < count; ++f) {
      std::size_t size = 0;
      // Bytes add up until one is below 255: 255 and 45 make 300, and 255 and 0 make 255.
      for (;;) {
        if (at >= b.size()) return std::unexpected(AudioError::invalid("WebM: short lacing"));
        const std::uint8_t v = b[at++];
        size += v;
        if (v < 255) break;
      }
      sizes.push_back(size);
    }
  } else {
    const std::size_t each = (b.size() - at) / count;
    sizes.assign(count - 1, each);
  }
  std::size_t total = 0;
  // The sizes are checked together before a frame is copied, so a bad block adds nothing to
  // `frames`.
  for (std::size_t s : sizes) {
    total += s;
    if (total > b.size() - at)
      return std::unexpected(AudioError::invalid("WebM: lacing past the block"));
  }
  for (std::size_t s : sizes) {
    add(at, s);
    at += s;
  }
  add(at, b.size() - at);
  return {};
}

}  // namespace

// Blocks are collected raw and split after the walk, so they may come before the track they belong
// to. Their spans point into `d`, which must stay alive until the return.
std::expected<OpusStream, AudioError> demux(std::span<const std::uint8_t> d) {
  bool ebml_seen = false;
  std::uint64_t timecode_scale = 1000000;
  std::optional<double> duration;
  std::optional<std::uint64_t> codec_delay;
  std::uint64_t discard_total = 0;
  std::optional<std::uint64_t> opus_track;
  std::optional<OpusHead> head;
  std::vector<std::span<const std::uint8_t>> blocks;
  bool entry_opus = false;
  bool entry_numbered = false;
  std::uint64_t last_track_number = 0;

  Reader r(d);
  while (r.offset() < d.size()) {
    auto elem_id = r.vint(true);
    ORLIND_TRY(elem_id);
    auto size = r.vint(false);
    ORLIND_TRY(size);
    const std::uint64_t i = elem_id->value;
    if (is_container(i)) {
      // A new track entry starts with neither codec nor number known, so values of the one before
      // can't mix with it.
      if (i == id::TrackEntry) entry_opus = entry_numbered = false;
      continue;
    }
    if (size->unknown)
      return std::unexpected(AudioError::invalid("WebM: unknown size on a non-container element"));
    if (size->value > d.size() - r.offset())
      return std::unexpected(AudioError::invalid("WebM: element past the end"));
    const auto data = d.subspan(r.offset(), static_cast<std::size_t>(size->value));
    r.skip(data.size());
    switch (i) {
      case id::EBML:
        ebml_seen = true;
        break;
      case id::TimecodeScale:
        timecode_scale = read_uint(data);
        if (timecode_scale == 0) timecode_scale = 1;
        break;
      case id::Duration:
        if (data.size() == 8) {
          duration = std::bit_cast<double>(read_uint(data));
        } else if (data.size() == 4) {
          duration = std::bit_cast<float>(static_cast<std::uint32_t>(read_uint(data)));
        } else {
          duration.reset();
        }
        break;
      case id::TrackNumber:
        last_track_number = read_uint(data);
        entry_numbered = true;
        // The number and the codec may come in either order, so both cases test for the pair. The
        // first Opus track wins.
        if (entry_opus && !opus_track) opus_track = last_track_number;
        break;
      case id::CodecID:
        entry_opus =
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()) == "A_OPUS";
        if (entry_opus && !opus_track && entry_numbered) opus_track = last_track_number;
        break;
      case id::CodecPrivate:
        if (!head || entry_opus) {
          if (auto h = OpusHead::parse(data)) head = *h;
        }
        break;
      case id::CodecDelay:
        codec_delay = read_uint(data);
        break;
      case id::DiscardPadding:
        if (!data.empty()) {
          const std::uint64_t v = read_uint(data);
          discard_total = v > std::numeric_limits<std::uint64_t>::max() - discard_total
                              ? std::numeric_limits<std::uint64_t>::max()
                              : discard_total + v;
        }
        break;
      case id::SimpleBlock:
      case id::Block:
        blocks.push_back(data);
        break;
      default:
        break;
    }
  }
  if (!ebml_seen) return std::unexpected(AudioError::invalid("WebM: no EBML header"));
  if (!opus_track) return std::unexpected(AudioError::invalid("WebM: no Opus track"));
  if (!head) return std::unexpected(AudioError::invalid("WebM: no OpusHead in CodecPrivate"));
  if (codec_delay) {
    // CodecDelay takes precedence over the pre-skip in the head; 65535 is the most the field can
    // hold.
    head->pre_skip = static_cast<std::uint16_t>(
        std::min<std::uint64_t>(saturating_scale(*codec_delay, 48000, 1000000000), 65535));
  }

  std::vector<Bytes> frames;
  for (auto block : blocks) {
    Reader br(block);
    auto track = br.vint(false);
    ORLIND_TRY(track);
    if (track->value != *opus_track) continue;
    ORLIND_TRY(split_block(block, br.offset(), frames));
  }
  auto stream = OpusStream::from_packets(*head, std::move(frames), std::nullopt);
  if (!stream) return stream;
  const std::uint64_t discard = saturating_scale(discard_total, 48000, 1000000000);
  stream->samples = stream->samples > discard ? stream->samples - discard : 0;
  if (duration) {
    // Ticks times nanoseconds per tick, over 1000000, is milliseconds, and 48 samples make one.
    // The result is a sample count, whatever its name: 77.5 at the default scale gives 3720.
    const double ms = *duration * static_cast<double>(timecode_scale) / 1000000.0 * 48.0;
    std::uint64_t want = 0;
    // NaN fails ordinary comparisons, so it needs its own test; like zero and negative values it
    // counts as no duration.
    if (std::isnan(ms) || ms <= 0) {
      want = 0;
    } else if (const double rounded = std::round(ms); rounded >= 18446744073709551616.0) {
      want = std::numeric_limits<std::uint64_t>::max();
    } else {
      want = static_cast<std::uint64_t>(rounded);
    }
    // The duration can shorten the stream but not lengthen it, and 0 leaves the count alone.
    if (want != 0 && want <= stream->samples) stream->samples = want;
  }
  return stream;
}

}  // namespace orlind::audio::webm
