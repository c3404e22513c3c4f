// The backup archive's parts that need no service: the root key's form, the extra records
// (written form, and lines that must not read), the packed file checked with the zstd
// command-line tool, and the content digest that ignores the header line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "messenger/features/backup/extras.h"
#include "messenger/features/backup/transfer.h"
#include "messenger/features/backup/upload.h"
#include "messenger/records/backup/root_key.h"
#include "store/store_test_support.h"

namespace orlind::messenger::backup {
namespace {

namespace ex = backup_extras;

// Binary mode keeps line breaks as they are. A file that cannot be opened reads as an empty
// string.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Replaces what the file held. The stream is a temporary, so it is flushed and closed by the end
// of the statement and the file can be read at once.
void write(const std::filesystem::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(BackupRootKey, FormRoundTripsAndRefusesEveryDamage) {
  const RootKey key = RootKey::generate("@me");
  const crypto::SecretBytes form = key.encode();
  ASSERT_EQ(form.size(), 57u);
  auto back = RootKey::decode(form.view());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, key.id);
  EXPECT_EQ(back->tag, account_tag("@me"));
  EXPECT_EQ(back->key, key.key);

  crypto::Bytes bytes(form.begin(), form.end());
  // Works on a fresh copy each time, so the damages do not add up and each refusal has a single
  // cause.
  const auto damaged = [&](auto change) {
    crypto::Bytes b = bytes;
    change(b);
    return RootKey::decode(b);
  };
  EXPECT_FALSE(damaged([](crypto::Bytes& b) { b.pop_back(); }));
  EXPECT_FALSE(damaged([](crypto::Bytes& b) { b.push_back(0); }));
  EXPECT_FALSE(damaged([](crypto::Bytes& b) { b[0] = 2; }));
  EXPECT_FALSE(damaged([](crypto::Bytes& b) { b[3] ^= 1; }));   // key id
  EXPECT_FALSE(damaged([](crypto::Bytes& b) { b[40] ^= 1; }));  // key, so its id no longer fits
  EXPECT_TRUE(damaged([](crypto::Bytes& b) { b[10] ^= 1; }));   // the tag is checked by the caller

  // The associated data: user id bytes, key id, generation big-endian.
  const crypto::Bytes ad = aad("@u", key.id, 0x0102);
  // The user id "@u" takes 2 bytes, the key id 8 and the generation 8, 18 in all. Generation
  // 0x0102 therefore leaves 1 at index 16 and 2 at index 17, the last byte.
  ASSERT_EQ(ad.size(), 2u + 8 + 8);
  EXPECT_EQ(ad[0], '@');
  EXPECT_EQ(ad[16], 1);
  EXPECT_EQ(ad[17], 2);
  const auto k1 = key.archive_key(3, crypto::Bytes(16, 1));
  const auto k2 = key.archive_key(3, crypto::Bytes(16, 2));
  EXPECT_FALSE(std::equal(k1.begin(), k1.end(), k2.begin())) << "the header bytes enter the key";
}

TEST(BackupExtras, WrittenFormIsCompactTagFirstAndSorted) {
  ex::Settings s;
  // Given out of order on purpose: "safety_blocks" comes first here and last in the expected text.
  s.meta = {{"safety_blocks", "Yw=="}, {"media_policy", "Yg=="}, {"read_receipts", "YQ=="}};
  const std::pair<ex::Extra, std::string> cases[] = {
      {ex::OwnPhoto{"00ff", "SlBH"}, R"({"t":"own_photo","photo_id":"00ff","data":"SlBH"})"},
      {s,
       R"({"t":"settings","meta":{"media_policy":"Yg==","read_receipts":"YQ==","safety_blocks":"Yw=="}})"},
      {ex::Settings{}, R"({"t":"settings","meta":{}})"},
      {ex::Bots{"e30="}, R"({"t":"bots","data":"e30="})"},
      {ex::Other{}, R"({"t":"other"})"},
  };
  for (const auto& [extra, text] : cases) {
    EXPECT_EQ(ex::serialise(extra), text);
    auto back = ex::parse(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, extra);
  }
}

TEST(BackupExtras, ReaderTakesAnyOrderAndRefusesWhatIsNotOneRecord) {
  // A record is judged by the fields its own tag uses. A "bots" line may carry a numeric or even
  // repeated "photo_id", while its own "data" may not be repeated. An unknown tag reads as Other
  // without its fields being looked at, so the number in "data" does no harm.
  const std::pair<std::string, ex::Extra> readable[] = {
      {R"(  {"data":"x","photo_id":"ab","t":"own_photo"}  )", ex::OwnPhoto{"ab", "x"}},
      {R"({"t":"bots","data":"d","extra":[1,{"a":null}]})", ex::Bots{"d"}},
      {R"({"t":"bots","data":"d","meta":{"k":1},"photo_id":7,"photo_id":8})", ex::Bots{"d"}},
      {R"({"t":"later_kind","data":5})", ex::Other{}},
      {R"({"meta":{"a":"b"},"t":"settings"})", ex::Settings{{{"a", "b"}}}},
  };
  for (const auto& [line, extra] : readable) {
    auto got = ex::parse(line);
    ASSERT_TRUE(got) << line << ": " << got.error().message;
    EXPECT_EQ(*got, extra) << line;
  }
  // Refused are a missing, repeated or wrongly typed field of the record's own, a missing or
  // non-text tag, anything after the closing brace, input that is cut short or empty, and a top
  // level that is not an object. The last line nests 200 brackets deep, which must end in an error
  // too.
  const std::string unreadable[] = {
      R"({"t":"bots"})",
      R"({"t":"bots","data":1})",
      R"({"t":"bots","data":"a","data":"b"})",
      R"({"t":"bots","t":"bots","data":"a"})",
      R"({"data":"a"})",
      R"({"t":3})",
      R"({"t":"settings","meta":{"a":1}})",
      R"({"t":"settings","meta":{"a":"b","a":"c"}})",
      R"({"t":"settings","meta":"x"})",
      R"({"t":"own_photo","data":"x"})",
      R"({"t":"bots","data":"d"} x)",
      R"({"t":"bots","data":"d"}{})",
      R"(["t","bots"])",
      R"({"t":"bots","data":"d")",
      "",
      std::string(200, '[') + std::string(200, ']'),
  };
  for (const auto& line : unreadable) {
    EXPECT_FALSE(ex::parse(line)) << line;
  }
}

TEST(BackupPacking, FrameDecodesWithTheZstdToolAndPadsTo64KiB) {
  store::testing::TempDir dir;
  const auto plain = dir.file("a.jsonl");
  const auto packed = dir.file("a.packed");
  std::string archive = "{\"header\":1}\n";
  for (int i = 0; i < 3000; ++i)
    archive += "{\"line\":" + std::to_string(i) + ",\"text\":\"hello\"}\n";
  write(plain, archive);
  // At 200,000 bytes the old file is longer than the 65,536 expected, so anything left of it would
  // show in the size and in the padding check.
  write(packed, std::string(200'000, 'x'));  // an old, larger file is truncated
  ::chmod(packed.c_str(), 0644);

  auto size = pack(plain, packed);
  ASSERT_TRUE(size) << size.error().text();
  EXPECT_EQ(*size, 65'536u);
  EXPECT_EQ(sealed_estimate(*size), 65'581u);
  struct stat st {};
  ASSERT_EQ(::stat(packed.c_str(), &st), 0);
  // A mode given at creation has no effect on a file that already exists, and this one was set to
  // 0644 above, so packing has to narrow the rights itself.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string bytes = read(packed);
  ASSERT_EQ(bytes.size(), 65'536u);
  // The first four bytes hold the frame's length, most significant first. Each char goes through
  // uint8_t before it is widened, because a signed char of 0x80 or above would fill the upper bits
  // with ones.
  const std::uint32_t len = (std::uint32_t(std::uint8_t(bytes[0])) << 24) |
                            (std::uint32_t(std::uint8_t(bytes[1])) << 16) |
                            (std::uint32_t(std::uint8_t(bytes[2])) << 8) | std::uint8_t(bytes[3]);
  ASSERT_GT(len, 0u);
  ASSERT_LT(len + 4, bytes.size());
  EXPECT_EQ(bytes.find_first_not_of('\0', 4 + len), std::string::npos) << "padding is zeros";

  const auto frame = dir.file("frame.zst");
  // Only the frame is handed to the tool, without the length in front or the zeros behind, so an
  // independent decoder confirms what the prefix says.
  write(frame, std::string_view(bytes).substr(4, len));
  const auto out = dir.file("frame.out");
  const std::string command = "zstd -q -d -f '" + frame.string() + "' -o '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << "is the zstd tool installed (scripts/setup)?";
  EXPECT_EQ(read(out), archive);

  // Larger input: the padded size is the next multiple of 64 KiB.
  std::string noise;
  std::uint32_t x = 1;
  for (int i = 0; i < 150'000; ++i) {
    x = x * 1664525u + 1013904223u;
    // The fixed seed gives the same text on every run. The top five bits choose one of 32 symbols,
    // so a character carries about 5 bits: 150,000 of them need some 93,750 bytes even when packed
    // well. That is more than one block of 65,536, hence at least 131,072 below.
    noise.push_back(static_cast<char>('a' + (x >> 27)));
  }
  write(plain, noise);
  size = pack(plain, packed);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size % 65'536, 0u);
  EXPECT_GE(*size, 131'072u);
  EXPECT_EQ(std::filesystem::file_size(packed), *size);

  // A source that cannot be read is reported with the same reason as a failed write.
  EXPECT_EQ(pack(dir.file("missing"), packed).error(),
            MessengerError::invalid(InvalidReason::backup_cannot_write,
                                    "cannot write the backup archive"));
}

TEST(BackupPacking, SizesAndContentDigest) {
  // The expected figures are the size plus 29 bytes plus 16 for each 64 KiB: 127 * 16 + 29 = 2,061
  // here, 2,077 for 128 blocks, and 45 for the single block in the test above.
  EXPECT_EQ(sealed_estimate(127 * 65'536), 8'325'133u);
  EXPECT_EQ(sealed_estimate(128 * 65'536), 8'390'685u);
  // Zero and negative values fall back to 64 KiB, a value in between is kept as it is, and a large
  // one is cut to 1 MiB.
  EXPECT_EQ(chunk_size(0), 65'536u);
  EXPECT_EQ(chunk_size(-5), 65'536u);
  EXPECT_EQ(chunk_size(100'000), 100'000u);
  EXPECT_EQ(chunk_size(4'000'000), 1'048'576u);

  store::testing::TempDir dir;
  const auto a = dir.file("a"), b = dir.file("b"), c = dir.file("c");
  write(a, "{\"at\":1}\nx\ny\n");
  write(b, "{\"at\":2}\nx\ny\n");
  write(c, "{\"at\":1}\nx\ny");
  EXPECT_EQ(*content_digest(a), *content_digest(b)) << "the header line is left out";
  EXPECT_NE(*content_digest(a), *content_digest(c)) << "a missing last line break counts";
  EXPECT_FALSE(content_digest(dir.file("none")));
}

TEST(BackupTransfer, UploadOffsetHeader) {
  // Blanks and tabs around the number and one plus sign are accepted. The largest 64-bit value
  // still reads, and one more gives no value instead of wrapping round to 0.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"65536", 65'536},
      {" \t+42 ", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"4a2", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(upload_offset(text), value) << text;
}

}  // namespace
}  // namespace orlind::messenger::backup
