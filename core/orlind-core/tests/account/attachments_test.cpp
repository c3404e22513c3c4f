// Encrypted attachment files: the sealed stream, its ranges and digest, and the opening of
// sealed files that were cut, changed, reordered or sized wrongly.
#include "account/attachments.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "crypto/random.h"
#include "test_support/temp_dir.h"

namespace orlind::account::attachments {
namespace {

namespace seg = crypto::segments;
using test_support::TempDir;

// Truncation matters because the tests write the same names again, and a shorter file must not
// keep the tail of a longer one.
void write_file(const std::filesystem::path& p, crypto::ByteView bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened reads as empty, so a comparison with non-empty content also notices
// a missing file.
crypto::Bytes read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return crypto::Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a new fixture object, and with it its own directory and key.
struct SealedFile : ::testing::Test {
  TempDir dir{"orlind-attach"};
  crypto::SecretBytes key = new_key();

  // A plain file of `n` random bytes and its whole sealed stream.
  crypto::Bytes make(std::uint64_t n, crypto::Bytes* sealed = nullptr) {
    // Every call replaces the file "plain", so a sealer opened later reads the content of the
    // latest call.
    crypto::Bytes plain = crypto::random_bytes(static_cast<std::size_t>(n));
    write_file(dir.file("plain"), plain);
    if (sealed != nullptr) {
      auto s = Sealer::open(dir.file("plain"), key.view(), n);
      EXPECT_TRUE(s);
      auto all = s->range(0, s->sealed_size());
      EXPECT_TRUE(all);
      *sealed = *all;
    }
    return plain;
  }
};

// Each started segment of 65536 plain bytes adds a 16-byte tag, and an empty file still has one
// segment. So 65537 bytes take two tags and give 65569, and the last row has 1600 segments, whose
// tags make up the 25600 bytes.
TEST(SealedSize, FollowsTheSegmentRuleBothWays) {
  struct Case {
    std::uint64_t plain, sealed;
  } cases[] = {{0, 16},
               {1, 17},
               {65535, 65551},
               {65536, 65552},
               {65537, 65569},
               {131072, 131104},
               {104857600 - 25600, 104857600}};
  for (const auto& c : cases) {
    EXPECT_EQ(sealed_size(c.plain), c.sealed) << c.plain;
    EXPECT_EQ(seg::plain_size(c.sealed), c.plain) << c.sealed;
  }
  // Lengths no plain length gives: shorter than a tag, a full segment followed by a bare tag
  // (a plain length of a whole number of segments never gets an empty last one).
  for (std::uint64_t bad : {0ull, 15ull, 65552ull + 16ull, 65552ull + 15ull}) {
    EXPECT_FALSE(seg::plain_size(bad)) << bad;
  }
  // Adding tags to the largest 64-bit length would wrap to a small number, so the result stays at
  // the maximum.
  EXPECT_EQ(sealed_size(~0ull), ~0ull);
}

TEST_F(SealedFile, RangesInAnyOrderAgreeWithTheWholeStreamAndItsDigest) {
  crypto::Bytes sealed;
  // Three full segments and one of 100 bytes, so the sealed stream is 196708 + 4 * 16 = 196772
  // bytes long.
  const crypto::Bytes plain = make(3 * 65536 + 100, &sealed);
  ASSERT_EQ(sealed.size(), sealed_size(plain.size()));
  auto sealer = Sealer::open(dir.file("plain"), key.view(), plain.size());
  ASSERT_TRUE(sealer);
  // Cuts inside a segment, across segment borders, at the very end and past it.
  struct Cut {
    std::uint64_t offset, length;
  } cuts[] = {{65552 * 2 + 7, 65552 + 3}, {0, 1}, {65551, 2}, {sealed.size() - 5, 100},
              {sealed.size(), 10},        {10, 0}};
  // The first cut starts 7 bytes into the third segment and ends 10 bytes into the fourth; the
  // next goes back to byte 0, so a range cannot depend on the one before. {65551, 2} takes the
  // last tag byte of one segment and the first byte of the next.
  for (const auto& c : cuts) {
    auto r = sealer->range(c.offset, c.length);
    ASSERT_TRUE(r);
    // A range is clipped at the end of the stream, not refused: 100 bytes asked 5 before the end
    // give 5, and a start at the end gives none.
    const std::uint64_t from = std::min<std::uint64_t>(c.offset, sealed.size());
    const std::uint64_t to = std::min<std::uint64_t>(c.offset + c.length, sealed.size());
    EXPECT_EQ(*r, crypto::Bytes(sealed.begin() + from, sealed.begin() + to)) << c.offset;
  }
  auto d = Sealer::digest(key.view(), dir.file("plain"), plain.size());
  ASSERT_TRUE(d);
  // The digest covers the sealed bytes, not the plain ones. It can match only because sealing the
  // same file with the same key gives the same stream each time.
  EXPECT_EQ(*d, crypto::sha256(sealed));
  write_file(dir.file("sealed"), sealed);
  EXPECT_EQ(file_digest(dir.file("sealed")).value(), *d);
}

TEST_F(SealedFile, RoundTripsEverySizeClassIntoAPrivateFile) {
  // The sizes cover no bytes, a single byte, exactly one segment, one byte more, and files of 4
  // and 17 segments.
  for (std::uint64_t n : {0ull, 1ull, 65536ull, 65537ull, 200000ull, 16ull * 65536 + 5}) {
    crypto::Bytes sealed;
    const crypto::Bytes plain = make(n, &sealed);
    write_file(dir.file("sealed"), sealed);
    auto ok = decrypt_file_aad(dir.file("sealed"), key.view(), {}, n, dir.file("out"));
    ASSERT_TRUE(ok) << n << ": " << ok.error().message;
    EXPECT_EQ(read_file(dir.file("out")), plain) << n;
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("out").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode; what remains must let only the owner read
    // and write the decrypted content.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(SealedFile, HostileSealedFilesFailAndLeaveTheTargetAsItWas) {
  crypto::Bytes sealed;
  make(2 * 65536 + 10, &sealed);
  const crypto::Bytes other_key = crypto::random_bytes(32);
  const crypto::Bytes old_target = {'o', 'l', 'd'};

  // Each change is made on a copy, so every case starts from the intact stream.
  auto flipped = [&](std::size_t at) {
    crypto::Bytes b = sealed;
    b[at] ^= 0x01;
    return b;
  };
  crypto::Bytes swapped = sealed;  // the first two segments change places
  // Both swapped segments are full ones of 65552 bytes, so the file keeps its length and only
  // authentication can notice the change.
  std::swap_ranges(swapped.begin(), swapped.begin() + 65552, swapped.begin() + 65552);
  crypto::Bytes cut_at_border(sealed.begin(), sealed.begin() + 2 * 65552);  // last segment gone
  // The last segment holds 10 bytes and a tag. With one byte less or more its length is still a
  // possible one, so these two cases end in auth and not in invalid.
  crypto::Bytes cut_short(sealed.begin(), sealed.end() - 1);
  crypto::Bytes longer = sealed;
  longer.push_back(0);

  struct Case {
    const char* name;
    crypto::Bytes file;
    crypto::ByteView key;
    // With no expected size the length is not compared, so a case fails for its own reason. Only
    // the "lying plain size" row sets it, to one byte more than was sealed.
    std::optional<std::uint64_t> expected;
    FileErrorKind kind;
  } cases[] = {
      {"flipped ciphertext byte", flipped(100), key.view(), std::nullopt, FileErrorKind::auth},
      {"flipped tag byte", flipped(sealed.size() - 1), key.view(), std::nullopt,
       FileErrorKind::auth},
      {"segments reordered", swapped, key.view(), std::nullopt, FileErrorKind::auth},
      // Whole segments dropped at the end: the new last one was not sealed as the last.
      {"truncated at a segment border", cut_at_border, key.view(), std::nullopt,
       FileErrorKind::auth},
      {"truncated inside a segment", cut_short, key.view(), std::nullopt, FileErrorKind::auth},
      {"one byte appended", longer, key.view(), std::nullopt, FileErrorKind::auth},
      {"wrong key", sealed, other_key, std::nullopt, FileErrorKind::auth},
      {"lying plain size", sealed, key.view(), 2 * 65536 + 11, FileErrorKind::size},
      {"bare tag after a full segment", crypto::Bytes(65552 + 16, 0), key.view(), std::nullopt,
       FileErrorKind::invalid},
      {"empty file", crypto::Bytes{}, key.view(), std::nullopt, FileErrorKind::invalid},
      {"short key", sealed, crypto::ByteView(key.view()).first(31), std::nullopt,
       FileErrorKind::invalid},
  };
  for (const auto& c : cases) {
    write_file(dir.file("sealed"), c.file);
    // The target is written anew for each case, so damage done by one cannot show up in the next.
    write_file(dir.file("out"), old_target);
    auto r = decrypt_file_aad(dir.file("sealed"), c.key, {}, c.expected, dir.file("out"));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().message;
    EXPECT_EQ(read_file(dir.file("out")), old_target) << c.name;
  }
  // Nothing but the test's own files is left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The three are "plain" from make(), "sealed" and "out"; a temporary file left by a failed
  // decryption would raise the count.
  EXPECT_EQ(entries, 3u);
  // Associated data binds too: a file sealed with one opens with no other.
  auto bound = Sealer::open(dir.file("plain"), key.view(), 2 * 65536 + 10, crypto::bytes_of("a"));
  write_file(dir.file("sealed"), bound->range(0, bound->sealed_size()).value());
  EXPECT_FALSE(decrypt_file_aad(dir.file("sealed"), key.view(), {}, std::nullopt, dir.file("out")));
  EXPECT_TRUE(decrypt_file_aad(dir.file("sealed"), key.view(), crypto::bytes_of("a"), std::nullopt,
                               dir.file("out")));
}

TEST_F(SealedFile, ASourceFileThatChangedIsRefusedNotSealed) {
  make(70000);
  auto sealer = Sealer::open(dir.file("plain"), key.view(), 70000);
  ASSERT_TRUE(sealer);
  std::filesystem::resize_file(dir.file("plain"), 1000);
  // Offset 65552 is the start of the second segment, whose plain bytes begin at 65536 and are gone
  // after the cut to 1000. The sealer was opened before the cut, so the change has to be found
  // while reading.
  auto r = sealer->range(65552, 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FileErrorKind::changed);
  // Opening compares the file with the stated size, so the same change is also found before
  // anything is sealed.
  EXPECT_EQ(Sealer::open(dir.file("plain"), key.view(), 70000).error().kind,
            FileErrorKind::changed);
  EXPECT_EQ(Sealer::open(dir.file("missing"), key.view(), 1).error().kind, FileErrorKind::io);
  // The stated size of 1 is wrong as well, but the 16-byte key is what gets reported.
  EXPECT_EQ(Sealer::open(dir.file("plain"), crypto::Bytes(16), 1).error().kind,
            FileErrorKind::invalid);
  // A directory is refused as an io error even with a stated size of 0, so it cannot pass for an
  // empty file.
  EXPECT_EQ(Sealer::open(dir.path(), key.view(), 0).error().kind, FileErrorKind::io);
}

}  // namespace
}  // namespace orlind::account::attachments
