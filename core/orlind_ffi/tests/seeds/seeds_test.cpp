// Seed inputs of the call interface's fuzz targets, made by the generated
// encoders, so that a short fuzz run starts from well-formed argument buffers
// and records of every shape instead of having to find the layouts itself. The
// committed seeds must still decode exactly: a change of the definition file
// that leaves them stale fails here. With ORLIND_WRITE_FUZZ_SEEDS=<folder> set,
// the seeds are written there, one folder per target (fuzz/corpus/ in the
// repository holds their output).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orlind_ffi_gen/functions.h"
#include "orlind_ffi_gen/wire_types.h"
#include "wire/codec.h"

namespace orlind::ffi {
namespace {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Seeds = std::map<std::string, std::vector<Bytes>>;

const fs::path kFuzzDir = fs::path(ORLIND_TEST_DIR) / ".." / "fuzz";

// The call_arguments target reads the function id from two leading bytes.
template <typename F>
Bytes call_seed(const F& call) {
  wire::Encoder out;
  encode(out, call);
  auto args = out.take();
  auto n = static_cast<unsigned>(F::id - 1);
  Bytes seed{static_cast<std::uint8_t>(n & 0xff), static_cast<std::uint8_t>(n >> 8)};
  seed.insert(seed.end(), args.begin(), args.end());
  return seed;
}

// The wire_records target reads the record's index from one leading byte.
template <typename R>
Bytes record_seed(const R& value) {
  std::size_t index = 0, found = 0;
  for_each_record([&]<typename Each>() {
    if (std::is_same_v<Each, R>) found = index;
    ++index;
  });
  auto bytes = wire::encoded(value);
  Bytes seed{static_cast<std::uint8_t>(found)};
  seed.insert(seed.end(), bytes.begin(), bytes.end());
  return seed;
}

ChatMessage full_message() {
  ChatMessage m;
  m.id = "m-1";
  m.chat_id = "g:00112233445566778899aabbccddeeff";
  m.text = "hello";
  m.sent_at_ms = 1700000000000;
  m.status = MessageStatus::delivered;
  m.reply_to = ReplyPreview{
      .message_id = "m-0", .outgoing = true, .text = "hi", .kind = AttachmentKind::image};
  m.edited_at_ms = 1700000000500;
  m.reactions = {Reaction{.emoji = "\xf0\x9f\x91\x8d", .count = 2, .mine = true}};
  Attachment a;
  a.kind = AttachmentKind::voice;
  a.mime_type = "audio/ogg";
  a.file_name = "note.ogg";
  a.size_bytes = 4096;
  a.duration_ms = 1500;
  a.waveform = wire::Bytes{1, 2, 3};
  a.variants = {MediaQuality::standard, MediaQuality::hd};
  a.progress = 0.5;
  m.attachment = a;
  m.sender_id = "user-2";
  m.expires_in_s = 3600;
  m.topic_id = "t-1";
  return m;
}

// Every function without a handle argument with empty arguments (a handle
// argument can never decode in the target, no handle being live), a few with
// filled ones; every record empty, a full message.
Seeds make_seeds() {
  Seeds s;
  auto& calls = s["call_arguments"];
  fn::for_each_function([&]<typename F>() {
    if constexpr (!requires(F f) { f.self; }) calls.push_back(call_seed(F{}));
  });
  {
    fn::accounts_request_verification_code code;
    code.a0 = "https://chat.example";
    code.a1 = {"https://a.example", "https://b.example"};
    code.a2 = "+15550100";
    code.a3 = true;
    code.a4 = "en";
    calls.push_back(call_seed(code));
    fn::core_is_group_chat group;
    group.chat_id = "g:00112233445566778899aabbccddeeff";
    calls.push_back(call_seed(group));
  }
  auto& records = s["wire_records"];
  for_each_record([&]<typename R>() { records.push_back(record_seed(R{})); });
  records.push_back(record_seed(full_message()));
  return s;
}

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// What the targets require of an input that decodes.
bool call_decodes(const Bytes& seed) {
  if (seed.size() < 2) return false;
  int id = 1 + (seed[0] | (seed[1] << 8)) % 230;
  bool ok = false;
  fn::for_each_function([&]<typename F>() {
    if (F::id != id) return;
    try {
      F call;
      wire::Decoder in(seed.data() + 2, seed.size() - 2, seed.size() - 2);
      decode(in, call);
      in.end();
      ok = true;
    } catch (const wire::DecodeFailure&) {
    }
  });
  return ok;
}
bool record_decodes(const Bytes& seed) {
  if (seed.empty()) return false;
  std::size_t index = 0;
  bool ok = false;
  for_each_record([&]<typename R>() {
    if (index++ != seed[0] % record_count) return;
    try {
      Bytes bytes(seed.begin() + 1, seed.end());
      ok = wire::encoded(wire::decoded<R>(bytes)) == bytes;
    } catch (const wire::DecodeFailure&) {
    }
  });
  return ok;
}

TEST(FuzzSeeds, BuiltSeedsAreWhatTheTargetsDecode) {
  const Seeds seeds = make_seeds();
  for (const auto& seed : seeds.at("call_arguments")) EXPECT_TRUE(call_decodes(seed));
  EXPECT_EQ(seeds.at("wire_records").size(), record_count + 1);
  for (const auto& seed : seeds.at("wire_records")) EXPECT_TRUE(record_decodes(seed));

  const char* out = std::getenv("ORLIND_WRITE_FUZZ_SEEDS");
  if (out == nullptr || *out == '\0') return;
  for (const auto& [target, list] : seeds) {
    const fs::path dir = fs::path(out) / target;
    fs::create_directories(dir);
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::ofstream(dir / ("seed-" + std::to_string(i)), std::ios::binary)
          .write(reinterpret_cast<const char*>(list[i].data()),
                 static_cast<std::streamsize>(list[i].size()));
    }
  }
}

// The committed corpus exists for every target and still decodes: the
// definition file changed under it otherwise, and the seeds must be written again.
TEST(FuzzSeeds, TheRepositorysCorpusIsCurrent) {
  std::set<std::string> targets;
  for (const auto& e : fs::directory_iterator(kFuzzDir))
    if (e.path().extension() == ".cpp") targets.insert(e.path().stem().string());
  EXPECT_EQ(targets, (std::set<std::string>{"call_arguments", "wire_records"}));
  std::uintmax_t total = 0;
  for (const auto& t : targets) {
    const fs::path dir = kFuzzDir / "corpus" / t;
    ASSERT_TRUE(fs::is_directory(dir)) << t;
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      ++files;
      total += fs::file_size(e.path());
      auto seed = read_file(e.path());
      EXPECT_TRUE(t == "call_arguments" ? call_decodes(seed) : record_decodes(seed)) << e.path();
    }
    EXPECT_GT(files, 0u) << t;
  }
  EXPECT_LT(total, 1u << 20);
}

}  // namespace
}  // namespace orlind::ffi
