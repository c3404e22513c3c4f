// The WebM writer's layout and timing, the EBML numbers, and the reader against
// other writers' choices and broken files.
#include "audio/webm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "audio/voice.h"
#include "audio/fixtures.h"
#include "test_support/bytes.h"

namespace orlind::audio {
namespace {

using test_support::hex;
using test_support::unhex;
using testing::make_stream;

struct Element {
  std::uint64_t id;
  std::size_t offset;  // of the data
  std::uint64_t size;
  Bytes data;  // empty for the entered masters
};

// A flat walk that enters every master element the writer uses.
std::vector<Element> elements_of(const Bytes& f) {
  std::vector<Element> out;
  webm::Reader r(f);
  while (r.offset() < f.size()) {
    auto id = r.vint(true);
    auto size = r.vint(false);
    if (!id || !size) throw std::runtime_error("bad element");
    static const std::uint64_t masters[] = {0x18538067, 0x1F43B675, 0x1654AE6B, 0x1549A966,
                                            0xAE,       0xA0,       0x114D9B74, 0x4DBB,
                                            0x1C53BB6B, 0xBB,       0xB7,       0xE1};
    const bool container =
        std::find(std::begin(masters), std::end(masters), id->value) != std::end(masters);
    Element e{id->value, r.offset(), size->value, {}};
    if (!container) {
      e.data.assign(f.begin() + static_cast<std::ptrdiff_t>(r.offset()),
                    f.begin() + static_cast<std::ptrdiff_t>(r.offset() + size->value));
      r.skip(size->value);
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<const Element*> find(const std::vector<Element>& all, std::uint64_t id) {
  std::vector<const Element*> out;
  for (const auto& e : all)
    if (e.id == id) out.push_back(&e);
  return out;
}

TEST(WebmVint, ReadsWidthsMarkersAndUnknownSizes) {
  struct Case {
    const char* bytes;
    bool keep;
    std::uint64_t value;
    bool unknown;
    const char* error;
  } cases[] = {
      {"40 02", false, 2, false, nullptr},
      {"1a 45 df a3", true, 0x1A45DFA3, false, nullptr},
      {"ff", false, 0x7F, true, nullptr},
      {"01 ff ff ff ff ff ff ff", false, (1ull << 56) - 1, true, nullptr},
      {"40", false, 0, false, "WebM: truncated"},
      {"", false, 0, false, "WebM: truncated"},
      {"00", false, 0, false, "WebM: invalid variable-length number"},
  };
  for (const auto& c : cases) {
    const Bytes b = unhex(c.bytes);
    webm::Reader r(b);
    auto v = r.vint(c.keep);
    if (c.error) {
      ASSERT_FALSE(v) << c.bytes;
      EXPECT_EQ(v.error().message, c.error);
    } else {
      ASSERT_TRUE(v) << c.bytes;
      EXPECT_EQ(v->value, c.value) << c.bytes;
      EXPECT_EQ(v->unknown, c.unknown) << c.bytes;
      EXPECT_EQ(r.offset(), b.size());
    }
  }
  Bytes out;
  webm::elem(out, 0xA3, Bytes(127, 0));  // 127 is all ones in one byte: two size bytes
  EXPECT_EQ(hex(std::span(out).first(3)), "a3407f");
}

TEST(WebmMux, ClustersOfTwoSecondsAndTrackValues) {
  auto s = make_stream(120, testing::toc_40ms, 30, 312, 120 * 1920 - 312);
  const Bytes f = webm::mux(s);
  const auto all = elements_of(f);
  const auto timecodes = find(all, 0xE7);
  ASSERT_EQ(timecodes.size(), 3u);
  EXPECT_EQ(hex(timecodes[1]->data), "07d0");  // 2000 ms
  EXPECT_EQ(find(all, 0xA3).size(), 120u);
  EXPECT_TRUE(find(all, 0xA0).empty()) << "no trailing silence, no BlockGroup";
  // the 50th block of the first cluster sits at 1960 ms
  EXPECT_EQ(hex(std::span(find(all, 0xA3)[49]->data).first(4)), "8107a880");
  EXPECT_EQ(hex(find(all, 0x56AA)[0]->data), "632ea0");  // 6500000 ns
  EXPECT_EQ(find(all, 0x63A2)[0]->data, s.head.bytes());

  // Cues and SeekHead point at what they name, from the Segment's data.
  const std::size_t segment_data = find(all, 0x18538067)[0]->offset;
  const auto clusters = find(all, 0x1F43B675);
  const auto cue_positions = find(all, 0xF1);
  ASSERT_EQ(cue_positions.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint64_t pos = 0;
    for (auto b : cue_positions[i]->data) pos = (pos << 8) | b;
    EXPECT_EQ(hex(std::span(f).subspan(segment_data + pos, 4)), "1f43b675");
    EXPECT_LT(segment_data + pos, clusters[i]->offset);
  }
  const auto seek_positions = find(all, 0x53AC);
  ASSERT_EQ(seek_positions.size(), 3u);
  const char* targets[] = {"1549a966", "1654ae6b", "1c53bb6b"};
  for (std::size_t i = 0; i < 3; ++i) {
    std::uint64_t pos = 0;
    for (auto b : seek_positions[i]->data) pos = (pos << 8) | b;
    EXPECT_EQ(hex(std::span(f).subspan(segment_data + pos, 4)), targets[i]);
  }
}

TEST(WebmMux, TrailingSilenceBecomesDiscardPadding) {
  struct Case {
    std::uint64_t silence;
    const char* padding;
  } cases[] = {{100, "1fca05"}, {3, "00f424"}};
  for (const auto& c : cases) {
    auto s = make_stream(10, testing::toc_20ms, 30, 312, 10 * 960 - 312 - c.silence);
    const auto all = elements_of(webm::mux(s));
    ASSERT_EQ(find(all, 0xA0).size(), 1u);
    EXPECT_EQ(find(all, 0xA3).size(), 9u);
    EXPECT_EQ(hex(find(all, 0x75A2)[0]->data), c.padding);
    EXPECT_EQ(find(all, 0xA1)[0]->data[3], 0x00);
  }
}

TEST(WebmMux, EmptyStream) {
  OpusStream empty;
  const auto all = elements_of(webm::mux(empty));
  EXPECT_TRUE(find(all, 0x1F43B675).empty());
  ASSERT_EQ(find(all, 0x1C53BB6B).size(), 1u);
  EXPECT_EQ(find(all, 0x1C53BB6B)[0]->size, 0u);
  EXPECT_EQ(hex(find(all, 0x4489)[0]->data), "0000000000000000");
  EXPECT_EQ(find(all, 0x53AC).size(), 3u);
}

TEST(WebmDemux, RoundTripKeepsPreSkipPacketsAndLength) {
  // 101 samples of trailing silence: 2104166 ns of padding, which converts back
  // to 100 samples; the Duration restores the exact length.
  auto s = make_stream(75, testing::toc_40ms, 50, 312, 75 * 1920 - 312 - 101);
  auto back = voice::demux(webm::mux(s));
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->first, Container::WebM);
  EXPECT_EQ(back->second.head.pre_skip, 312);
  EXPECT_EQ(back->second.packets, s.packets);
  EXPECT_EQ(back->second.samples, s.samples);
}

// A file built by hand: EBML header, one track entry, then the given blocks.
Bytes hand_file(std::string_view codec, bool with_number, const std::vector<Bytes>& blocks,
                bool duration = false) {
  Bytes ebml;
  webm::elem(ebml, 0x4282, Bytes{'w', 'e', 'b', 'm'});
  Bytes entry;
  if (with_number) webm::elem(entry, 0xD7, Bytes{1});
  webm::elem(entry, 0x86, Bytes(codec.begin(), codec.end()));
  OpusHead head{.input_rate = 48000, .pre_skip = 0, .gain = 0, .channels = 1};
  webm::elem(entry, 0x63A2, head.bytes());
  Bytes tracks;
  webm::elem(tracks, 0xAE, entry);
  Bytes segment;
  if (duration) webm::elem(segment, 0x4489, unhex("4024000000000000"));  // 10.0 ms
  webm::elem(segment, 0x1654AE6B, tracks);
  Bytes cluster;
  for (const auto& b : blocks) webm::elem(cluster, 0xA3, b);
  webm::elem(segment, 0x1F43B675, cluster);
  Bytes f;
  webm::elem(f, 0x1A45DFA3, ebml);
  webm::elem(f, 0x18538067, segment);
  return f;
}

Bytes frame(std::size_t n) {
  Bytes b(n, 0x11);
  b[0] = testing::toc_20ms;
  return b;
}

Bytes block(std::uint8_t flags, const Bytes& rest) {
  Bytes b{0x81, 0, 0, flags};
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

TEST(WebmDemux, LacingOfOtherWriters) {
  // Xiph lacing of three frames: 255 + 45 = 300, then 10, then the rest.
  Bytes xiph{2, 255, 45, 10};
  for (auto n : {300, 10, 7}) {
    auto fr = frame(static_cast<std::size_t>(n));
    xiph.insert(xiph.end(), fr.begin(), fr.end());
  }
  Bytes fixed{1};
  for (int i = 0; i < 2; ++i) {
    auto fr = frame(20);
    fixed.insert(fixed.end(), fr.begin(), fr.end());
  }
  // EBML lacing of three frames: 12, then 12 - 2 = 10, then the rest (4).
  Bytes ebml{2, 0x8C, 0xBD};
  for (auto n : {12, 10, 4}) {
    auto fr = frame(static_cast<std::size_t>(n));
    ebml.insert(ebml.end(), fr.begin(), fr.end());
  }
  auto r = webm::demux(
      hand_file("A_OPUS", true,
                {block(0x82, xiph), block(0x84, fixed), block(0x80, frame(5)), block(0x86, ebml)}));
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->packets.size(), 9u);
  EXPECT_EQ(r->packets[6].data.size(), 12u);
  EXPECT_EQ(r->packets[7].data.size(), 10u);
  EXPECT_EQ(r->packets[8].data.size(), 4u);
  EXPECT_EQ(r->packets[0].data.size(), 300u);
  EXPECT_EQ(r->packets[1].data.size(), 10u);
  EXPECT_EQ(r->packets[2].data.size(), 7u);
  EXPECT_EQ(r->packets[3].data.size(), 20u);
  EXPECT_EQ(r->packets[5].data.size(), 5u);
  EXPECT_EQ(r->samples, 9u * 960) << "no Duration, no padding: the packets' sum";

  auto clipped =
      webm::demux(hand_file("A_OPUS", true, {block(0x80, frame(5)), block(0x80, frame(5))}, true));
  EXPECT_EQ(clipped->samples, 480u) << "a Duration shorter than the packets wins";
}

TEST(WebmDemux, BrokenFilesGiveClearErrors) {
  const Bytes good = webm::mux(make_stream(20, testing::toc_20ms, 30, 312, 20 * 960 - 400));
  const auto all = elements_of(good);
  const std::size_t first_block = find(all, 0xA3)[0]->offset;
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    const char* error;
  } cases[] = {
      {"only a Vorbis track", [] { return hand_file("A_VORBIS", true, {block(0x80, frame(5))}); },
       "WebM: no Opus track"},
      {"Opus entry without a number",
       [] { return hand_file("A_OPUS", false, {block(0x80, frame(5))}); }, "WebM: no Opus track"},
      {"cut in the middle",
       [&] {
         return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(first_block + 3));
       },
       "WebM: element past the end"},
      {"cut in an ID",
       [&] {
         Bytes f = good;
         f.push_back(0x1A);
         f.push_back(0x45);
         return f;
       },
       "WebM: truncated"},
      {"lying size",
       [&] {
         Bytes f = good;
         f[find(all, 0x1C53BB6B)[0]->offset - 1] = 0xFE;  // the Cues at the end claim 126 bytes
         return f;
       },
       "WebM: element past the end"},
      {"unknown size on a leaf",
       [&] {
         Bytes f = good;
         f[first_block - 1] = 0xFF;
         return f;
       },
       "WebM: unknown size on a non-container element"},
      {"zero byte as an ID",
       [&] {
         Bytes f = good;
         f.push_back(0);
         return f;
       },
       "WebM: invalid variable-length number"},
      {"no EBML header",
       [] {
         Bytes f = hand_file("A_OPUS", true, {block(0x80, frame(5))});
         return Bytes(f.begin() + 12, f.end());  // without its 12-byte EBML element
       },
       "WebM: no EBML header"},
      {"huge lacing count",
       [] {
         return hand_file("A_OPUS", true, {block(0x82, Bytes{255, 255, 255})});
       },
       "WebM: short lacing"},
      {"lacing past the block",
       [] {
         return hand_file("A_OPUS", true, {block(0x82, Bytes{1, 200, 0x48})});
       },
       "WebM: lacing past the block"},
      {"EBML lacing cut short",
       [] {
         return hand_file("A_OPUS", true, {block(0x86, Bytes{2, 0x81, 0x40})});
       },
       "WebM: short lacing"},
      {"EBML lacing below zero",
       [] {
         return hand_file("A_OPUS", true, {block(0x86, Bytes{2, 0x81, 0x80, 0x48})});
       },
       "WebM: lacing past the block"},
      {"EBML lacing past the block",
       [] {
         return hand_file("A_OPUS", true, {block(0x86, Bytes{1, 0x90, 0x48})});
       },
       "WebM: lacing past the block"},
      {"laced block without count",
       [] { return hand_file("A_OPUS", true, {block(0x82, Bytes{})}); }, "WebM: short laced block"},
      {"short block",
       [] {
         return hand_file("A_OPUS", true, {Bytes{0x81, 0}});
       },
       "WebM: short block"},
      {"bad table of contents",
       [] { return hand_file("A_OPUS", true, {block(0x80, Bytes{0xFF})}); }, "packet length: "},
  };
  for (const auto& c : cases) {
    const Bytes f = c.make();
    auto r = webm::demux(f);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().message.find(c.error), std::string::npos)
        << c.name << ": " << r.error().display();
  }
}

TEST(VoiceDemux, RecognisesOnlyOurContainers) {
  for (const Bytes& f : {Bytes{'O', 'g', 'g'}, Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0}, Bytes{}}) {
    auto r = voice::demux(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(), "unsupported audio: not an Ogg or WebM file");
  }
}

}  // namespace
}  // namespace orlind::audio
