// The Ogg writer's pages, lacing and granules, and the reader against broken files.
#include "audio/ogg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "audio/voice.h"
#include "audio/fixtures.h"

namespace orlind::audio {
namespace {

using testing::make_stream;
using testing::packets_on;
using testing::pages_of;

TEST(OggCrc, MatchesTheOggPolynomial) {
  // Known answer of the non-reflected CRC-32/MPEG-2 polynomial with init 0 and no xor-out.
  const std::string check = "123456789";
  EXPECT_EQ(ogg::crc(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())),
            0x89A1897Fu);
}

TEST(OpusHead, ParsesAndRefuses) {
  // The negative gain checks that the sign survives the trip through two bytes.
  OpusHead h{.input_rate = 16000, .pre_skip = 312, .gain = -256, .channels = 1};
  Bytes b = h.bytes();
  ASSERT_EQ(b.size(), 19u);
  EXPECT_EQ(*OpusHead::parse(b), h);
  struct Case {
    // Offset 8 is the version, whose high four bits are the major number: 15 is still major 0, 16
    // is major 1. Offset 9 is the channel count, 18 the mapping family, and 0 the first letter of
    // the magic.
    std::size_t at;
    std::uint8_t value;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {8, 15, nullptr},
      {8, 16, "invalid audio: OpusHead: unsupported major version"},
      {9, 2, nullptr},
      {9, 3, "invalid audio: OpusHead: only mono or stereo (mapping family 0) is supported"},
      {18, 1, "invalid audio: OpusHead: only mono or stereo (mapping family 0) is supported"},
      {0, 'o', "invalid audio: OpusHead: missing"},
  };
  for (const auto& c : cases) {
    Bytes v = b;
    v[c.at] = c.value;
    auto r = OpusHead::parse(v);
    if (c.error) {
      ASSERT_FALSE(r) << c.at;
      EXPECT_EQ(r.error().display(), c.error);
    } else {
      EXPECT_TRUE(r) << c.at;
    }
  }
  // One byte short of the 19-byte head gives the same error as a wrong magic.
  EXPECT_EQ(OpusHead::parse(std::span(b).first(18)).error().display(),
            "invalid audio: OpusHead: missing");
}

TEST(OggMux, PagesCloseAfterOneSecond) {
  struct Case {
    std::uint8_t toc;
    // A page closes with the packet that brings it to 48000 samples or more: 50 x 960 and 25 x
    // 1920 hit it exactly, while 16 x 2880 is 46080, so a 17th packet is needed.
    std::size_t per_page;
  } cases[] = {{testing::toc_20ms, 50}, {testing::toc_40ms, 25}, {testing::toc_60ms, 17}};
  for (const auto& c : cases) {
    const auto per = testing::toc_samples(c.toc);
    // The stream ends 100 samples before its last packet does. The last granule, samples + 312, is
    // therefore 120 * per - 100, which tells a reader how much to trim.
    auto s = make_stream(120, c.toc, 30, 312, 120ull * per - 312 - 100);
    const auto pages = pages_of(ogg::mux(s));
    ASSERT_GE(pages.size(), 4u);
    // Header type flags: 1 continues a packet from the previous page, 2 starts the stream, 4 ends
    // it.
    EXPECT_EQ(pages[0].type, 2);
    EXPECT_EQ(packets_on(pages[2]), c.per_page) << int(c.toc);
    EXPECT_EQ(pages[2].granule, static_cast<std::int64_t>(c.per_page * per));
    EXPECT_EQ(pages.back().type, 4);
    EXPECT_EQ(pages.back().granule, static_cast<std::int64_t>(s.samples + 312));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].sequence, i);
      EXPECT_LE(pages[i].granule, static_cast<std::int64_t>(s.samples + 312));
    }
  }
}

TEST(OggMux, LacingLimitsAndLongPackets) {
  // 4000-byte packets take 16 lacing values: 15 to a page whatever their duration.
  auto big = make_stream(40, testing::toc_10ms, 4000, 0, 40 * 480);
  auto pages = pages_of(ogg::mux(big));
  // A 16th packet would need 256 lacing values, one over the limit. The 15 packets last only 7200
  // samples, so the duration rule plays no part.
  EXPECT_EQ(packets_on(pages[2]), 15u);
  EXPECT_EQ(pages[2].lacing.size(), 240u);

  auto edge = make_stream(2, testing::toc_20ms, 255, 0, 1920);
  pages = pages_of(ogg::mux(edge));
  // A packet ends at the first lacing value below 255, so a length that is a multiple of 255 needs
  // a closing 0; without it the two packets would read as one.
  EXPECT_EQ(pages[2].lacing, (std::vector<std::uint8_t>{255, 0, 255, 0}));
  EXPECT_EQ(*ogg::demux(ogg::mux(edge)), edge);

  // A packet longer than a page's 255 lacing values spans pages as continuations.
  auto huge = make_stream(3, testing::toc_20ms, 70000, 0, 3 * 960);
  // 70000 bytes are 274 x 255 + 130, so each long packet takes 275 lacing values: 255 on a full
  // page and 20 on its tail. The short packet keeps a page to itself, as a long one starts on a
  // fresh page.
  huge.packets[0].data.resize(100);
  const Bytes file = ogg::mux(huge);
  pages = pages_of(file);
  ASSERT_EQ(pages.size(),
            7u);  // heads, the short packet, then a full page and a tail for each long one
  // A granule of -1 marks a page on which no packet ends.
  EXPECT_EQ(pages[3].granule, -1);
  EXPECT_EQ(pages[4].type, 1);
  // Two packets are complete here, the short one and the first long one.
  EXPECT_EQ(pages[4].granule, 2 * 960);
  EXPECT_EQ(pages[5].granule, -1);
  EXPECT_EQ(pages[6].type, 4 | 1);
  EXPECT_EQ(*ogg::demux(file), huge);
}

TEST(OggMux, EmptyStreamAndStableSerial) {
  OpusStream empty;
  empty.head.pre_skip = 312;
  empty.samples = 0;
  auto pages = pages_of(ogg::mux(empty));
  // With no packets, a data page is still written, because the end-of-stream flag and the final
  // granule (pre-skip 312 plus 0 samples) need a page to sit on.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].type, 4);
  EXPECT_EQ(pages[2].granule, 312);
  EXPECT_TRUE(pages[2].lacing.empty());

  auto a = make_stream(6, testing::toc_20ms, 20, 0, 6 * 960);
  auto b = a;
  b.packets[4].data[3] ^= 1;
  // The serial is derived from the stream itself: a change in the fifth packet leaves it alone,
  // one in the fourth alters it. With no clock or random input, equal streams give identical
  // files.
  EXPECT_EQ(ogg::serial_of(a), ogg::serial_of(b));
  b.packets[3].data[3] ^= 1;
  EXPECT_NE(ogg::serial_of(a), ogg::serial_of(b));
  EXPECT_EQ(ogg::mux(a), ogg::mux(a));
}

TEST(OggDemux, ReadsBackWhatItWrote) {
  auto s = make_stream(80, testing::toc_40ms, 60, 312, 80 * 1920 - 312 - 500);
  auto back = voice::demux(ogg::mux(s));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->first, Container::Ogg);
  EXPECT_EQ(back->second, s);

  // A last granule below the pre-skip gives no playable samples.
  auto short_note = make_stream(1, testing::toc_10ms, 10, 600, 0);
  // The single packet has 480 samples and the pre-skip is 600, so all of it is skipped and the
  // count stops at 0 instead of going below.
  EXPECT_EQ(ogg::demux(ogg::mux(short_note))->samples, 0u);
}

// Sets a page's CRC right after the test changed its bytes.
void reseal(Bytes& f, const testing::Page& p) {
  // The checksum is defined over the page with its own field zeroed, so the old value must be
  // cleared first. The page's offset and length must match the changed bytes.
  std::memset(f.data() + p.offset + 22, 0, 4);
  const std::uint32_t c = ogg::crc(std::span(f).subspan(p.offset, p.length));
  for (int i = 0; i < 4; ++i)
    f[p.offset + 22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c >> (8 * i));
}

TEST(OggDemux, BrokenFilesGiveClearErrors) {
  const auto s = make_stream(60, testing::toc_20ms, 40, 312, 60 * 960 - 312);
  const Bytes good = ogg::mux(s);
  // Page 2 holds 50 packets and page 3 the other 10. Page 3's header is thus 27 + 10 = 37 bytes,
  // which puts a cut at 30 inside the lacing and one at 40 inside the body.
  const auto pages = pages_of(good);
  struct Case {
    const char* name;
    // Damage that must get past the checksum to reach a later check calls reseal at the end.
    std::function<void(Bytes&)> damage;
    const char* error;
  } cases[] = {
      {"flipped bit in a data page", [&](Bytes& f) { f[pages[2].offset + 40] ^= 0x10; },
       "Ogg: page checksum mismatch"},
      {"flipped CRC byte", [&](Bytes& f) { f[pages[1].offset + 22] ^= 1; },
       "Ogg: page checksum mismatch"},
      {"cut inside a page", [&](Bytes& f) { f.resize(pages[3].offset + 40); },
       "Ogg: truncated page"},
      {"cut inside the lacing", [&](Bytes& f) { f.resize(pages[3].offset + 30); },
       "Ogg: truncated page header"},
      {"lying lacing count",
       [&](Bytes& f) {
         // Page 3 is 437 bytes long. A header with 255 lacing values takes 282 and still fits, but
         // packet bytes are now read as lengths and add up to far more than the 155 bytes left.
         f[pages[3].offset + 26] = 255;
         reseal(f, pages[3]);
       },
       "Ogg: truncated page"},
      {"garbage after the head", [&](Bytes& f) { std::memset(f.data() + pages[2].offset, 'x', 4); },
       "Ogg: lost page sync"},
      {"packet continued without the flag",
       [&](Bytes& f) {
         // the comment page ends its packet with 255: the next page must continue it
         auto& p = pages[1];
         f[p.offset + 27 + p.lacing.size() - 1] = 255;
         // Raising the last lacing value to 255 lengthens the body by the difference, so that many
         // zeros go in at the page's end to keep the next page where the reader expects it.
         f.insert(f.begin() + static_cast<std::ptrdiff_t>(p.offset + p.length),
                  255 - p.lacing.back(), 0);
         // The checksum has to cover the inserted zeros too, hence a copy with the new length.
         testing::Page grown = p;
         grown.length += 255 - p.lacing.back();
         reseal(f, grown);
       },
       "Ogg: packet continued on a page not marked as continuation"},
      {"only the head",
       [&](Bytes& f) {
         f.resize(pages[1].offset);
         // The page is marked both first and last, so the stream ends in order and the absent tags
         // are what remains to report.
         f[5] = 2 | 4;
         reseal(f, pages[0]);
       },
       "Ogg: no OpusTags"},
      {"second packet not tags",
       [&](Bytes& f) {
         // The comment page has one lacing value, so its body, and the tags magic, starts at 27 +
         // 1.
         f[pages[1].offset + 28] = 'X';
         reseal(f, pages[1]);
       },
       "Ogg: second packet is not OpusTags"},
      {"short file", [&](Bytes& f) { f.resize(10); }, "Ogg: no OpusHead"},
      {"head too short", [&](Bytes& f) { f.resize(4 + 22); }, "Ogg: no OpusHead"},
      {"bad table of contents",
       [&](Bytes& f) {
         // code 3 with 63 frames of 20 ms: longer than any Opus packet may be
         f[pages[2].offset + 27 + pages[2].lacing.size()] = 0xFB;
         // The low six bits of this byte are the frame count: 63 x 20 ms is 1260 ms, against
         // Opus's limit of 120 ms per packet.
         f[pages[2].offset + 28 + pages[2].lacing.size()] = 0x3F;
         reseal(f, pages[2]);
       },
       "packet length: "},
  };
  for (const auto& c : cases) {
    Bytes f = good;
    c.damage(f);
    auto r = voice::demux(f);
    ASSERT_FALSE(r) << c.name;
    // A substring is enough, since the table of contents case ends in libopus's own text.
    EXPECT_NE(r.error().message.find(c.error), std::string::npos)
        << c.name << ": " << r.error().display();
  }
}

TEST(OggDemux, TrailingBytesAndOtherStreams) {
  const auto s = make_stream(10, testing::toc_20ms, 40, 0, 10 * 960);
  Bytes f = ogg::mux(s);
  Bytes tail = f;
  // 26 bytes are one short of a page header; the next insert makes it 56, enough for a header but
  // without the page magic.
  tail.insert(tail.end(), 26, 'z');
  EXPECT_TRUE(ogg::demux(tail));
  tail.insert(tail.end(), 30, 'z');
  EXPECT_TRUE(ogg::demux(tail)) << "bytes after the end-of-stream page are ignored";

  // Interleave a page of another stream: checked for its CRC, otherwise skipped.
  auto other = make_stream(2, testing::toc_20ms, 40, 0, 2 * 960);
  // Packet contents feed the serial, so this byte keeps the foreign stream's serial apart from
  // ours.
  other.packets[0].data[5] = 99;
  const Bytes foreign = ogg::mux(other);
  const auto fp = pages_of(foreign);
  const auto mine = pages_of(f);
  Bytes mixed(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(mine[2].offset));
  // Only the foreign data page goes in, between our comment page and our first data page; it
  // carries the end-of-stream flag.
  mixed.insert(mixed.end(), foreign.begin() + static_cast<std::ptrdiff_t>(fp[2].offset),
               foreign.end());
  // the foreign end-of-stream page must not end our stream
  mixed.insert(mixed.end(), f.begin() + static_cast<std::ptrdiff_t>(mine[2].offset), f.end());
  auto r = ogg::demux(mixed);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(*r, s);
  // The foreign page now starts where our page 2 did. Its body begins after 27 + 2 bytes, so 30 is
  // in its first packet.
  mixed[mine[2].offset + 30] ^= 1;  // inside the foreign page
  EXPECT_EQ(ogg::demux(mixed).error().message, "Ogg: page checksum mismatch");

  // A file whose first stream is not Opus.
  Bytes vorbis = f;
  // 28 is the first byte after the header and its single lacing value, where the OpusHead magic
  // stands. Without the reseal the checksum error would come first.
  std::memcpy(vorbis.data() + 28, "Vorbis!!", 8);
  reseal(vorbis, mine[0]);
  EXPECT_EQ(voice::demux(vorbis).error().display(), "invalid audio: OpusHead: missing");
}

}  // namespace
}  // namespace orlind::audio
