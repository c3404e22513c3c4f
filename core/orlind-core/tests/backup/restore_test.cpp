// The restore's stages that need no service, on real files: the packed archive unpacks back
// to what was packed into a private file; frames that are cut, padded with junk, not zstd,
// or ask for a huge window are damaged; a zstd bomb stops at the bound with the disk use
// bounded too; and the archive's own records fill only what the device has not set.
#include "messenger/features/backup/restore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zstd.h>

#include <fstream>

#include "messenger/base/media_policy.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/extras.h"
#include "messenger/features/backup/transfer.h"
#include "messenger/features/backup/upload.h"
#include "messenger/records/profiles/records.h"
#include "messenger/served_media.h"
#include "profile.pb.h"
#include "store/store_test_support.h"
#include "test_support/context.h"
#include "util/encoding.h"

namespace orlind::messenger::backup {
namespace {

namespace fs = std::filesystem;
namespace ex = backup_extras;

constexpr std::string_view kDamagedText = "invalid argument: backup archive damaged";

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
void write(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}
std::string be32(std::size_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}
// One zstd frame of `plain`, streamed (no content size), with the given window.
std::string frame(std::string_view plain, int window_log = 0, int level = 9) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> c(ZSTD_createCCtx(), ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, level);
  if (window_log) ZSTD_CCtx_setParameter(c.get(), ZSTD_c_windowLog, window_log);
  std::string out(ZSTD_compressBound(plain.size()) + 64, '\0');
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  // Fed before it is ended, so the frame states its window rather than its size.
  ZSTD_inBuffer in{plain.data(), plain.size(), 0};
  ZSTD_compressStream2(c.get(), &o, &in, ZSTD_e_continue);
  ZSTD_inBuffer none{nullptr, 0, 0};
  while (ZSTD_compressStream2(c.get(), &o, &none, ZSTD_e_end) != 0) {
  }
  out.resize(o.pos);
  return out;
}
// A frame of `n` zero bytes, fed in pieces so the test never holds them all.
std::string zero_bomb(std::uint64_t n) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> c(ZSTD_createCCtx(), ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(c.get(), ZSTD_c_compressionLevel, 1);
  const std::string zeros(1 << 20, '\0');
  std::string out, buf(1 << 16, '\0');
  for (std::uint64_t fed = 0; fed < n; fed += zeros.size()) {
    ZSTD_inBuffer in{zeros.data(), zeros.size(), 0};
    const auto mode = fed + zeros.size() >= n ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
      ZSTD_outBuffer o{buf.data(), buf.size(), 0};
      const std::size_t left = ZSTD_compressStream2(c.get(), &o, &in, mode);
      out.append(buf.data(), o.pos);
      if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size) break;
    }
  }
  return out;
}

TEST(BackupUnpack, PackedArchiveComesBackWholeIntoAPrivateFile) {
  store::testing::TempDir dir;
  std::string plain = R"({"t":"header","v":1})"
                      "\n";
  for (int i = 0; i < 5000; ++i) plain += R"({"t":"message","id":")" + std::to_string(i) + "\"}\n";
  write(dir.file("a.jsonl"), plain);
  ASSERT_TRUE(pack(dir.file("a.jsonl"), dir.file("a.packed")));
  const mode_t old = ::umask(0);
  auto got = unpack_file(dir.file("a.packed"), dir.file("b.jsonl"));
  ::umask(old);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(read(dir.file("b.jsonl")), plain);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("b.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An empty archive packs to an empty frame, which is no archive either way but decodes.
  write(dir.file("e.jsonl"), "");
  ASSERT_TRUE(pack(dir.file("e.jsonl"), dir.file("e.packed")));
  ASSERT_TRUE(unpack_file(dir.file("e.packed"), dir.file("e.out")));
  EXPECT_EQ(read(dir.file("e.out")), "");
}

TEST(BackupUnpack, CutJunkForeignOrGreedyFramesAreDamaged) {
  store::testing::TempDir dir;
  const std::string text(100'000, 'x');
  const std::string good = frame(text);
  const std::string pad(64, '\0');
  const std::pair<const char*, std::string> cases[] = {
      {"length past the file", be32(good.size() + 1) + good},
      {"length zero", be32(0) + good},
      {"shorter than its length field", std::string("\0\0", 2)},
      {"cut frame", be32(good.size() / 2) + good.substr(0, good.size() / 2) + pad},
      {"junk inside the length", be32(good.size() + 3) + good + "abc" + pad},
      {"second frame inside the length", be32(2 * good.size()) + good + good},
      {"not zstd", be32(40) + std::string(40, 'q') + pad},
      {"window of 128 MiB", be32(frame("abc", 27).size()) + frame("abc", 27) + pad},
  };
  for (const auto& [what, bytes] : cases) {
    write(dir.file("p"), bytes);
    auto got = unpack_file(dir.file("p"), dir.file("out"));
    ASSERT_FALSE(got) << what;
    EXPECT_EQ(got.error().text(), kDamagedText) << what;
  }
  auto missing = unpack_file(dir.file("nothing"), dir.file("out"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), kDamagedText);

  // Padding after the frame is the packer's own and is allowed.
  write(dir.file("p"), be32(good.size()) + good + pad);
  ASSERT_TRUE(unpack_file(dir.file("p"), dir.file("out")));
  EXPECT_EQ(read(dir.file("out")), text);
}

TEST(BackupUnpack, BombStopsAtTheBoundWithTheDiskUseBounded) {
  store::testing::TempDir dir;
  const std::string bomb = zero_bomb(kMaxUnpacked + (8u << 20));
  ASSERT_LT(bomb.size(), 64'000u) << "small on the wire";
  write(dir.file("bomb"), be32(bomb.size()) + bomb);
  auto got = unpack_file(dir.file("bomb"), dir.file("out"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), kDamagedText);
  std::error_code ec;
  EXPECT_LE(fs::file_size(dir.file("out"), ec), kMaxUnpacked);

  // The bound is the caller's: just above the content passes, just below does not.
  const std::string small = zero_bomb(3u << 20);
  write(dir.file("small"), be32(small.size()) + small);
  EXPECT_TRUE(unpack_file(dir.file("small"), dir.file("out"), 3u << 20));
  EXPECT_FALSE(unpack_file(dir.file("small"), dir.file("out"), (3u << 20) - 1));
}

class BackupExtrasApplied : public ::testing::Test {
 protected:
  BackupExtrasApplied() {
    auto store = store::Store::open(dir.file("d.db"), store::testing::root_key(1));
    EXPECT_TRUE(store);
    MessengerConfig config;
    config.data_dir = dir.path();
    config.user_id = "@me";
    config.device_id = 1;
    test_support::ContextOptions options;
    media = orlind::test::served_media(config);
    shared = test_support::context(std::move(config), std::move(*store), std::move(options));
  }
  std::optional<std::string> meta(std::string_view key) {
    auto db = shared->db();
    auto v = db->meta(key).value();
    return v ? std::optional(std::string(v->begin(), v->end())) : std::nullopt;
  }
  void set_meta(std::string_view key, std::string_view value) {
    auto db = shared->db();
    ASSERT_TRUE(db->set_meta(key, crypto::bytes_of(value)));
  }
  std::expected<void, MessengerError> apply(const std::vector<std::string>& lines) {
    std::string text = R"({"t":"header","v":1})"
                       "\n";
    for (const auto& l : lines) text += l + "\n";
    write(dir.file("in.jsonl"), text);
    return apply_extras(*shared, *media, dir.file("in.jsonl"));
  }
  static std::string b64(std::string_view s) { return util::to_base64(crypto::bytes_of(s)); }

  store::testing::TempDir dir;
  std::unique_ptr<Shared> shared;
  // The media state a handle would give: a restored policy is put in force there.
  std::shared_ptr<media::MediaState> media;
};

TEST_F(BackupExtrasApplied, SettingsAndBotsFillOnlyWhatTheDeviceHasNotSet) {
  set_meta("read_receipts", "mine");
  media::MediaPolicy policy;
  policy.save_traffic = true;
  std::string policy_bytes;
  {
    store::testing::TempDir other;
    auto s = store::Store::open(other.file("o.db"), store::testing::root_key(2)).value();
    ASSERT_TRUE(media::save_policy(s, policy));
    auto v = s.meta("media_policy").value().value();
    policy_bytes.assign(v.begin(), v.end());
  }
  ex::Settings settings;
  settings.meta = {{"read_receipts", b64("theirs")},
                   {"media_policy", b64(policy_bytes)},
                   {"safety_blocks", "not base64!"},
                   {"my_profile", b64("never taken from settings")}};
  ASSERT_TRUE(apply({
      ex::serialise(settings),
      // Not a record of its own: a blank before the brace is trimmed, a blank inside the
      // prefix is not the written form.
      R"(  {"t":"bots","data":")" + b64("{\"a\":1} x") + R"("})",
      R"({ "t":"bots","data":")" + b64("[1]") + R"("})",
      R"({"t":"bots","data":")" + b64(" [2] ") + R"("})",
      R"({"t":"bots","data":)",
      R"({"t":"message","id":"x"})",
  }));
  EXPECT_EQ(meta("read_receipts"), "mine");
  EXPECT_EQ(meta("media_policy"), policy_bytes);
  EXPECT_FALSE(meta("safety_blocks"));
  EXPECT_FALSE(meta("my_profile"));
  EXPECT_EQ(meta("bots"), " [2] ") << "the first bots record that is one JSON value";
  EXPECT_TRUE(media->policy().save_traffic);

  // A stored bots document stays.
  ASSERT_TRUE(apply({R"({"t":"bots","data":")" + b64("[3]") + R"("})"}));
  EXPECT_EQ(meta("bots"), " [2] ");

  write(dir.file("bad.jsonl"), "{\"t\":\"bots\"}\n\xff\xfe\n");
  auto bad = apply_extras(*shared, *media, dir.file("bad.jsonl"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "invalid argument: backup archive unreadable");
  auto missing = apply_extras(*shared, *media, dir.file("missing.jsonl"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "invalid argument: backup archive unreadable");
}

TEST_F(BackupExtrasApplied, OwnPhotoIsWrittenOnlyForAKnownPhotoAndNeverOverAFile) {
  const std::string id("\x01\xab", 2);
  v1::ProfileUpdate profile;
  profile.set_display_name("Me");
  profile.add_photos()->set_photo_id(id);
  set_meta("my_profile", profile.SerializeAsString());
  fs::path file;
  {
    auto db = shared->db();
    file = profiles::photo_file(profiles::user_dir(shared->media_root(), *db, "@me"), id);
  }
  const std::string jpeg = "\xFF\xD8\xFF\xE0 a picture";
  const auto photo = [&](std::string_view photo_id, std::string_view data) {
    return ex::serialise(ex::OwnPhoto{std::string(photo_id), b64(data)});
  };
  ASSERT_TRUE(apply(
      {photo("02ab", jpeg), photo("01ab", "GIF89a not a jpeg"), photo("01ab", "\xFF\xD8\xFF")}));
  EXPECT_FALSE(fs::exists(file)) << "unknown id, no JPEG, too short";
  ASSERT_TRUE(apply({photo("01ab", jpeg)}));
  EXPECT_EQ(read(file), jpeg);
  ASSERT_TRUE(apply({photo("01ab", "\xFF\xD8\xFF\xE0 another")}));
  EXPECT_EQ(read(file), jpeg) << "an existing file stays";
}

}  // namespace
}  // namespace orlind::messenger::backup
