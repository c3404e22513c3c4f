// Backups against the loopback service: the sealed archive the service stores opens with the
// key and holds the packed file; chunks resume at the service's offset after a cut body; a
// service that never moves, hostile answers and a lost session end the call with a typed
// error; and whole runs: a second run without a change sends nothing, a run cut mid-upload
// leaves the old backup and the next run uploads afresh, a foreign key writes no file, and a
// reset waits for no run under way.
#include "messenger/features/backup/upload.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <future>
#include <thread>

#include "account/attachments.h"
#include "crypto/hash.h"
#include "errors.pb.h"
#include "fixture.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/reset.h"
#include "messenger/features/backup/transfer.h"
#include "messenger/records/backup/root_key.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

namespace bk = messenger::backup;
using messenger::InvalidReason;
using messenger::MessengerError;

HttpAnswer raw(unsigned status, std::string body = {},
               std::vector<std::pair<std::string, std::string>> headers = {}) {
  return HttpAnswer{status, "application/x-protobuf", std::move(body), std::move(headers)};
}
HttpAnswer error_answer(unsigned status, v1::Error::Code code) {
  v1::Error e;
  e.set_code(code);
  e.set_message("no");
  return raw(status, e.SerializeAsString());
}
std::string finalized() {
  v1::BackupGeneration g;
  g.set_generation(7);
  g.set_size(65'581);
  return g.SerializeAsString();
}
std::string created(std::string id, std::int64_t generation = 7, std::int64_t chunk = 0) {
  v1::BackupUploadCreated c;
  c.set_upload_id(std::move(id));
  c.set_generation(generation);
  c.set_max_chunk_bytes(chunk);
  return c.SerializeAsString();
}

class BackupUpload : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    auto creds = service().add_device("+15550008101", "laptop");
    ASSERT_TRUE(creds);
    me = *creds;
    auto store = store::Store::open(dir.file("me.db"), std::vector<std::uint8_t>(32, 4));
    ASSERT_TRUE(store);
    messenger::MessengerConfig config;
    config.data_dir = dir.path();
    config.server_url = service().http_url();
    config.user_id = me.user_id();
    config.device_id = me.device_id();
    config.device_token = me.device_token();
    shared = test_support::context(std::move(config), std::move(*store));
    bk::watch_changes(*shared, backup);
    key = bk::RootKey::generate(me.user_id());
    // The service asks for no chunk size: the client's smallest, 64 KiB, applies.
    ASSERT_TRUE(service().set_backup_max_chunk(0));
  }
  // A packed-looking file of `n` bytes.
  std::filesystem::path packed(std::uint64_t n) {
    const auto p = dir.file("p.packed");
    std::string bytes(n, '\0');
    for (std::uint64_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7);
    std::ofstream(p, std::ios::binary) << bytes;
    plain = bytes;
    return p;
  }
  template <class F>
  auto seen(F f) {
    decltype(f(std::declval<const Hub&>())) out{};
    EXPECT_TRUE(service().inspect([&](const Hub& h) { out = f(h); }));
    return out;
  }
  std::string stored_archive(std::int64_t generation) {
    return seen([&](const Hub& h) {
      const BackupAccount* a = h.backup_account(me.user_id());
      return a && a->archives.count(generation) ? a->archives.at(generation) : std::string();
    });
  }
  // The plain archive inside a stored generation: opened with the key, unpacked.
  std::string archive_text(std::int64_t generation) {
    const std::string sealed = stored_archive(generation);
    if (sealed.size() < 29) return {};
    const auto body = dir.file("stored.body");
    std::ofstream(body, std::ios::binary) << sealed.substr(29);
    const auto file_key =
        key.archive_key(3, crypto::bytes_of(std::string_view(sealed).substr(13, 16)));
    const auto opened = dir.file("stored.packed");
    if (!account::attachments::decrypt_file_aad(
            body, file_key.view(),
            bk::aad(me.user_id(), key.id, static_cast<std::uint64_t>(generation)), std::nullopt,
            opened))
      return {};
    std::ifstream in(opened, std::ios::binary);
    const std::string packed((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    const std::size_t len = (std::size_t(std::uint8_t(packed[0])) << 24) |
                            (std::size_t(std::uint8_t(packed[1])) << 16) |
                            (std::size_t(std::uint8_t(packed[2])) << 8) | std::uint8_t(packed[3]);
    std::string out(1 << 20, '\0');
    const std::size_t n = ZSTD_decompress(out.data(), out.size(), packed.data() + 4, len);
    if (ZSTD_isError(n)) return {};
    out.resize(n);
    return out;
  }
  void put_state(const std::function<void(bk::Persisted&)>& change) {
    auto db = shared->db();
    auto s = bk::load(*db).value();
    change(s);
    ASSERT_TRUE(bk::save(*db, s));
  }
  std::uint64_t calls(const std::string& call) {
    return seen([&](const Hub& h) { return h.backup_calls(call); });
  }
  void queue(HttpAnswer a, std::uint32_t times = 1) {
    ASSERT_TRUE(service().queue_backup_answers(std::move(a), times));
  }
  crypto::SecretBytes key_form() const { return key.encode(); }
  void add_message(std::string id, std::int64_t at) {
    store::StoredMessage m;
    m.id = std::move(id);
    m.peer = "@ann";
    m.text = "hello " + m.id;
    m.sent_at = at;
    m.status = store::MessageStatus::sent;
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  bk::Persisted state() {
    auto db = shared->db();
    return bk::load(*db).value();
  }
  bool any_work_file() {
    for (auto s : bk::kWorkSuffixes)
      if (std::filesystem::exists(bk::work_file(*shared, s))) return true;
    return false;
  }

  test_support::TempDir dir;
  v1::DeviceCredentials me;
  std::shared_ptr<messenger::Shared> shared;
  std::shared_ptr<bk::Runtime> backup = std::make_shared<bk::Runtime>();
  // The network the runs see: none reported.
  messenger::NetworkIdentity network;
  bk::RootKey key;
  std::string plain;
};

TEST_F(BackupUpload, StoredArchiveOpensWithTheKeyAndCarriesTheProofs) {
  const auto file = packed(65'536);
  std::vector<crypto::SecretBytes> pending;
  pending.emplace_back(crypto::Bytes(32, 9));
  auto g = bk::upload(*shared, key, file, 65'536, pending);
  ASSERT_TRUE(g) << g.error().text();
  EXPECT_EQ(g->size(), 65'581);
  const std::string sealed = stored_archive(g->generation());
  ASSERT_EQ(sealed.size(), 65'581u);
  // Two chunks at the smallest size: 65,536 bytes at 0, then 45 at 65,536.
  EXPECT_EQ(seen([](const Hub& h) { return h.backup_chunk_offsets(); }),
            (std::vector<std::uint64_t>{0, 65'536}));

  // Header: magic, version, key id, generation, creation time.
  EXPECT_EQ(sealed.substr(0, 5), std::string("ORBK\x03", 5));
  EXPECT_EQ(sealed.substr(5, 8), std::string(key.id.begin(), key.id.end()));
  std::uint64_t generation = 0;
  for (int i = 0; i < 8; ++i) generation = generation << 8 | std::uint8_t(sealed[13 + i]);
  EXPECT_EQ(generation, static_cast<std::uint64_t>(g->generation()));

  const auto body = dir.file("body");
  std::ofstream(body, std::ios::binary) << sealed.substr(29);
  const auto header16 = crypto::bytes_of(std::string_view(sealed).substr(13, 16));
  const auto file_key = key.archive_key(3, header16);
  const auto opened = dir.file("opened");
  ASSERT_TRUE(account::attachments::decrypt_file_aad(
      body, file_key.view(), bk::aad(me.user_id(), key.id, generation), std::nullopt, opened));
  std::ifstream in(opened, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
            plain);
  // Another account's associated data does not open it.
  EXPECT_FALSE(account::attachments::decrypt_file_aad(
      body, file_key.view(), bk::aad("@other", key.id, generation), std::nullopt, dir.file("x")));

  const auto start = seen([](const Hub& h) { return h.last_backup_start(); });
  ASSERT_TRUE(start);
  EXPECT_EQ(start->size(), 65'581);
  ASSERT_EQ(start->proofs_size(), 2);
  EXPECT_EQ(start->proofs(0), std::string(32, 9));
  const auto own = key.delete_proof();
  EXPECT_EQ(start->proofs(1), std::string(own.as_text()));
  const auto hash = crypto::sha256(own.view());
  EXPECT_EQ(start->delete_hash(), std::string(hash.begin(), hash.end()));
  // With nothing pending the list holds the key's own proof only.
  ASSERT_TRUE(bk::upload(*shared, key, file, 65'536, {}));
  EXPECT_EQ(seen([](const Hub& h) { return h.last_backup_start()->proofs_size(); }), 1);
}

TEST_F(BackupUpload, CutChunksResumeAtTheServiceOffset) {
  const auto file = packed(3 * 65'536);
  ASSERT_TRUE(service().cut_backup_chunks(1000, 2));
  auto g = bk::upload(*shared, key, file, 3 * 65'536, {});
  ASSERT_TRUE(g) << g.error().text();
  EXPECT_EQ(stored_archive(g->generation()).size(), bk::sealed_estimate(3 * 65'536));
  EXPECT_EQ(seen([](const Hub& h) { return h.backup_chunk_offsets(); }),
            (std::vector<std::uint64_t>{0, 1000, 2000, 67'536, 133'072}));
}

TEST_F(BackupUpload, StallsAndHostileAnswersEndTheCallWithATypedError) {
  const auto file = packed(65'536);
  const auto stuck = raw(204, {}, {{"Upload-Offset", "0"}});
  const auto moved = raw(409, {}, {{"Upload-Offset", " +65581 "}});
  // Four answers in a row that do not move: the call ends; three do not end it.
  queue(raw(200, created("s1")));
  queue(stuck, 4);
  EXPECT_EQ(bk::upload(*shared, key, file, 65'536, {}).error(),
            MessengerError::network("backup upload does not move"));

  const struct {
    const char* name;
    std::vector<HttpAnswer> answers;
    std::optional<MessengerError> error;  // none: the upload succeeds
  } cases[] = {
      {"three stalls then a move",
       {raw(200, created("s2")), stuck, stuck, stuck, moved, raw(200, finalized())},
       {}},
      {"created with 201", {raw(201, created("s3")), moved, raw(200, finalized())}, {}},
      {"create refused with 503",
       {error_answer(503, v1::Error::Internal)},
       MessengerError::status_error(429, v1::Error::RateLimited, 5, "backup rate limited")},
      {"create 401",
       {error_answer(401, v1::Error::Unauthorized)},
       MessengerError::status_error(401, v1::Error::Unauthorized, 0, "unauthorized")},
      {"create 413",
       {error_answer(413, v1::Error::TooLarge)},
       MessengerError::invalid("the server refused the backup")},
      {"creation answer of the wrong wire type", {raw(200, "\x0a\xff\xff\xff\xff\x0f")}, {}},
      {"creation answer over its limit", {raw(200, std::string(70'000, '\0'))}, {}},
      {"upload id that leaves its path", {raw(200, created("../../key"))}, {}},
      {"chunk lost its session", {raw(200, created("s4")), raw(404)}, MessengerError::not_found()},
      {"chunk answer without an offset",
       {raw(200, created("s5")), raw(204)},
       MessengerError::invalid("the server refused the backup")},
      {"chunk offset not a number",
       {raw(200, created("s6")), raw(204, {}, {{"Upload-Offset", "-3"}})},
       MessengerError::invalid("the server refused the backup")},
      {"finalize answer that does not decode",
       {raw(200, created("s7")), raw(204, {}, {{"Upload-Offset", "+65581"}}), raw(200, "\xff")},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& a : c.answers) queue(a);
    auto got = bk::upload(*shared, key, file, 65'536, {});
    const std::string name = c.name;
    const bool undecodable =
        name.find("wire") != std::string::npos || name.find("limit") != std::string::npos ||
        name.find("path") != std::string::npos || name.find("decode") != std::string::npos;
    if (undecodable) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, messenger::MessengerErrorKind::network);
      EXPECT_TRUE(got.error().detail.starts_with("failed to decode Protobuf message: ") ||
                  name.find("limit") != std::string::npos)
          << got.error().detail;
    } else if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error) << got.error().text();
    } else {
      EXPECT_TRUE(got) << got.error().text();
    }
    ASSERT_TRUE(service().inspect([](const Hub&) {}));
  }
  // The hostile upload id reached no other path.
  EXPECT_EQ(calls("GET /key"), 0u);

  // A packed file that is not the announced size is never sent.
  EXPECT_EQ(bk::upload(*shared, key, file, 131'072, {}).error(),
            MessengerError::invalid(InvalidReason::backup_cannot_write,
                                    "cannot write the backup archive"));
}

// A service that sends the offset forward and back again never stalls four times in a row;
// the run still ends after its most requests instead of holding the backup for ever.
TEST_F(BackupUpload, AServiceThatMovesTheOffsetBackAndForthCannotKeepTheRun) {
  const auto file = packed(2 * 65'536);
  const std::uint64_t sealed = bk::sealed_estimate(2 * 65'536);
  const std::uint64_t most = bk::max_chunk_requests(sealed);
  EXPECT_EQ(most, 2u * 3u + 4u);
  queue(raw(200, created("s1")));
  for (std::uint64_t i = 0; i < most; ++i)
    queue(raw(204, {}, {{"Upload-Offset", i % 2 == 0 ? "65536" : "0"}}));
  queue(raw(204, {}, {{"Upload-Offset", std::to_string(sealed)}}));  // never asked for
  queue(raw(200, finalized()));
  EXPECT_EQ(bk::upload(*shared, key, file, 2 * 65'536, {}).error(),
            MessengerError::network("backup upload does not move"));
  EXPECT_EQ(calls("PATCH /upload/s1"), most);
}

// Downloads a stored generation of about 2.5 MiB, in ranges, through faults.
TEST_F(BackupUpload, DownloadTakesRangesRetriesAndChecksTheDigest) {
  const std::uint64_t packed_size = 40 * 65'536;
  const auto file = packed(packed_size);
  ASSERT_TRUE(service().set_backup_max_chunk(1'048'576));
  auto g = bk::upload(*shared, key, file, packed_size, {});
  ASSERT_TRUE(g) << g.error().text();
  const std::string stored = stored_archive(g->generation());
  ASSERT_GT(stored.size(), 2 * bk::kRange);
  const auto get = [&](const v1::BackupGeneration& gen,
                       std::vector<std::uint64_t>* seen_at = nullptr) {
    return bk::download(*shared, gen, std::chrono::milliseconds(0), [&](std::uint64_t n) {
      if (seen_at) seen_at->push_back(n);
    });
  };
  const auto as_text = [](const crypto::Bytes& b) { return std::string(b.begin(), b.end()); };

  std::vector<std::uint64_t> progress;
  auto plain_run = get(*g, &progress);
  ASSERT_TRUE(plain_run) << plain_run.error().text();
  EXPECT_EQ(as_text(*plain_run), stored);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{bk::kRange, 2 * bk::kRange, stored.size()}));

  const auto failed = error_answer(503, v1::Error::Internal);
  const struct {
    const char* name;
    std::vector<std::pair<HttpAnswer, std::uint32_t>> answers;
    std::optional<MessengerError> error;
  } cases[] = {
      {"a service that ignores the range", {{raw(200, stored), 3}}, {}},
      {"five failures, then the service", {{failed, 5}}, {}},
      {"six failures",
       {{failed, 6}},
       MessengerError::status_error(429, v1::Error::RateLimited, 5, "backup rate limited")},
      {"a range past the end ends early",
       {{raw(416), 1}},
       MessengerError::invalid(InvalidReason::backup_damaged, "backup archive damaged")},
      {"an overlong range is cut",
       {{raw(206, stored.substr(0, bk::kRange) + std::string(500, 'x')), 1}},
       {}},
      {"a range over its limit",
       {{raw(206, std::string(bk::kRangeLimit + 1, 'x')), 6}},
       std::nullopt},
      {"gone", {{raw(404), 1}}, MessengerError::not_found()},
      {"refused",
       {{error_answer(403, v1::Error::Unauthorized), 1}},
       MessengerError::invalid("the server refused the backup")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [a, times] : c.answers) queue(a, times);
    auto got = get(*g);
    if (std::string_view(c.name) == "a range over its limit") {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, messenger::MessengerErrorKind::network);
    } else if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error) << got.error().text();
    } else {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(as_text(*got), stored);
    }
    ASSERT_TRUE(service().queue_backup_answers(raw(200), 0));
  }
  // Another generation's digest, or a size beyond the largest container: damaged.
  v1::BackupGeneration wrong = *g;
  wrong.set_sha256(std::string(32, 'x'));
  EXPECT_EQ(get(wrong).error(),
            MessengerError::invalid(InvalidReason::backup_damaged, "backup archive damaged"));
  wrong = *g;
  wrong.set_size(9'000'000);
  EXPECT_EQ(get(wrong).error(),
            MessengerError::invalid(InvalidReason::backup_damaged, "backup archive damaged"));
}

TEST_F(BackupUpload, RunsUploadOnlyWhatChangedAndRecoverFromACutRun) {
  add_message("m1", 1'000);
  {
    auto db = shared->db();
    ASSERT_TRUE(db->set_meta("read_receipts", crypto::bytes_of(std::string_view("on"))));
    ASSERT_TRUE(db->set_meta("bots", crypto::bytes_of(std::string_view("{}"))));
  }
  auto first = bk::backup_upload(*shared, *backup, network, key_form().view());
  ASSERT_TRUE(first) << first.error().text();
  const bk::Persisted after_first = state();
  EXPECT_EQ(after_first.error, std::nullopt);
  EXPECT_EQ(after_first.format, 3u);
  EXPECT_EQ(after_first.dirty_since_ms, 0);
  EXPECT_EQ(after_first.content.size(), 64u);
  EXPECT_EQ(after_first.uploaded_key_id, after_first.remote.current_key_id);
  ASSERT_TRUE(after_first.base);
  EXPECT_EQ(after_first.base->messages, 1u);
  EXPECT_EQ(first->generation, after_first.generation);
  EXPECT_FALSE(any_work_file());
  EXPECT_EQ(calls("POST /upload"), 1u);
  // The stored generation holds the history with the backup's own records.
  const std::string text = archive_text(static_cast<std::int64_t>(after_first.generation));
  EXPECT_NE(text.find("hello m1"), std::string::npos);
  EXPECT_NE(text.find("\n{\"t\":\"settings\",\"meta\":{\"read_receipts\":\"b24=\"}}\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n{\"t\":\"bots\",\"data\":\"e30=\"}\n"), std::string::npos);
  {
    auto db = shared->db();
    auto vault = db->meta("backup_vault");
    ASSERT_TRUE(vault && *vault);
    const auto form = key_form();
    EXPECT_TRUE(std::equal(form.begin(), form.end(), (*vault)->begin()));
  }

  // Nothing changed: no request at all.
  const std::uint64_t requests_before = seen([](const Hub& h) {
    std::uint64_t n = 0;
    for (auto& [k, v] : h.backup_calls_all()) n += v;
    return n;
  });
  auto second = bk::backup_upload(*shared, *backup, network, key_form().view());
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(seen([](const Hub& h) {
              std::uint64_t n = 0;
              for (auto& [k, v] : h.backup_calls_all()) n += v;
              return n;
            }),
            requests_before);
  EXPECT_EQ(state().dirty_since_ms, 0);
  EXPECT_EQ(state().error, std::nullopt);
  EXPECT_EQ(state().generation, after_first.generation);

  // A new message; the run is cut mid-upload by a service failure: the old backup stays.
  add_message("m2", 2'000);
  queue(raw(200, created("cut", 50)));
  queue(error_answer(503, v1::Error::Internal));
  auto cut = bk::backup_upload(*shared, *backup, network, key_form().view());
  ASSERT_FALSE(cut);
  EXPECT_EQ(state().error, "later");
  EXPECT_EQ(state().generation, after_first.generation);
  EXPECT_FALSE(any_work_file());

  // The next run opens a new session and replaces the backup.
  auto again = bk::backup_upload(*shared, *backup, network, key_form().view());
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(state().error, std::nullopt);
  EXPECT_NE(state().generation, after_first.generation);
  EXPECT_NE(state().content, after_first.content);
  EXPECT_EQ(state().base->messages, 2u);
  auto info =
      seen([&](const Hub& h) { return h.backup_account(me.user_id())->generations.size(); });
  EXPECT_EQ(info, 1u);
}

TEST_F(BackupUpload, GuardsKeepTheServiceCopyAndProofsWaitForAHolder) {
  add_message("m1", 1'000);
  const std::string kid = util::to_base64(key.id);
  // The service holds a live generation under this key that this installation never made.
  v1::BackupGeneration live;
  live.set_generation(40);
  live.set_kind(1);
  live.set_size(500'000);
  live.set_key_id(std::string(key.id.begin(), key.id.end()));
  ASSERT_TRUE(service().add_backup_generation(me.user_id(), live));
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  EXPECT_EQ(state().error, "kept_not_restored");
  EXPECT_EQ(calls("POST /upload"), 0u);
  EXPECT_NE(state().dirty_since_ms, 0) << "still asks for a backup";

  // Proofs wait while the service names other current and orphaned keys: no service call
  // while its facts are fresh, one once they are two hours old.
  const std::string proof = util::to_base64(crypto::Bytes(32, 5));
  put_state([&](bk::Persisted& s) {
    s.base = s.base.value_or(messenger::backup_guard::Counts{});
    s.pending_proofs = {proof};
    s.remote = {"b3RoZXJrZXk=", "b2xkZXJrZXk=", 0, messenger::backup::wall_now(*shared) - 600'000};
  });
  const std::uint64_t info_before = calls("GET /info");
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  EXPECT_EQ(state().error, "kept_waiting_holder");
  EXPECT_EQ(calls("GET /info"), info_before);
  put_state([&](bk::Persisted& s) { s.remote.checked_ms -= 2 * 3'600'000; });
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  EXPECT_EQ(calls("GET /info"), info_before + 1);
  // The service's list names this key now, so the run went on and replaced generation 40.
  EXPECT_EQ(state().remote.current_key_id, kid);
  EXPECT_EQ(state().error, std::nullopt);
  EXPECT_EQ(calls("POST /upload"), 1u);
  EXPECT_EQ(state().pending_proofs, std::vector<std::string>{proof}) << "not held: not sent";
  EXPECT_EQ(seen([](const Hub& h) { return h.last_backup_start()->proofs_size(); }), 1);

  // A passkey holds the key: the proofs go out even though nothing changed, then are gone.
  put_state([&](bk::Persisted& s) { s.holders.passkey = {kid}; });
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  EXPECT_EQ(calls("POST /upload"), 2u);
  EXPECT_EQ(seen([](const Hub& h) { return h.last_backup_start()->proofs(0); }),
            std::string(32, 5));
  EXPECT_TRUE(state().pending_proofs.empty());

  // Unchanged but the last upload seven days old: renewed.
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  EXPECT_EQ(calls("POST /upload"), 2u);
  put_state([&](bk::Persisted& s) { s.last_upload_ms -= 604'800'000; });
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  EXPECT_EQ(calls("POST /upload"), 3u);

  // The baseline: a profile that lost most of its messages keeps the service's copy...
  put_state([&](bk::Persisted& s) { s.base = messenger::backup_guard::Counts{1, 0, 40}; });
  add_message("m2", 2'000);
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  EXPECT_EQ(state().error, "kept_shrunk");
  // ...until the person deleted something on purpose.
  messenger::backup::user_shrank(*shared);
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  EXPECT_EQ(state().error, std::nullopt);
  EXPECT_EQ(calls("POST /upload"), 4u);
  EXPECT_FALSE(state().allow_shrink);
}

// A reset while a run is under way is refused at once, so the run cannot write the old key's
// generation into the record the reset started afresh; once the run is over it goes through.
TEST_F(BackupUpload, AResetIsRefusedWhileARunIsUnderWayAndGoesThroughAfterIt) {
  using namespace std::chrono_literals;
  const auto generations = [&] {
    return seen([&](const Hub& h) {
      const BackupAccount* a = h.backup_account(me.user_id());
      return a ? a->generations.size() : std::size_t{0};
    });
  };
  add_message("m1", 1'000);
  ASSERT_TRUE(bk::backup_upload(*shared, *backup, network, key_form().view()));
  ASSERT_EQ(generations(), 1u);
  const std::uint64_t first = state().generation;

  // The service stops answering, so the next run stays in its upload with the lock held.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto entered = std::make_shared<std::promise<void>>();
  std::future<void> holding = entered->get_future();
  std::thread service_held([&, released, entered] {
    (void)service().inspect([released, entered](const Hub&) {
      entered->set_value();
      released.wait();
    });
  });
  std::expected<bk::Status, MessengerError> run = std::unexpected(MessengerError::closed());
  std::thread pass;
  // Whatever fails below, the service answers again and both threads are joined.
  struct Release {
    std::promise<void>& p;
    std::thread& service_held;
    std::thread& pass;
    bool done = false;
    void operator()() {
      if (std::exchange(done, true)) return;
      p.set_value();
      service_held.join();
      if (pass.joinable()) pass.join();
    }
    ~Release() { (*this)(); }
  } open_again{release, service_held, pass};
  ASSERT_EQ(holding.wait_for(10s), std::future_status::ready);

  add_message("m2", 2'000);
  pass =
      std::thread([&] { run = bk::backup_upload(*shared, *backup, network, key_form().view()); });
  // The packed archive exists from the packing to the end of the transfer, inside the lock.
  const auto packed = bk::work_file(*shared, "out.packed");
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(packed) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_TRUE(std::filesystem::exists(packed)) << "the run did not reach its upload";

  const bk::Persisted during = state();
  auto busy = bk::reset(*shared, *backup);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), MessengerError::invalid("backup busy"));
  EXPECT_EQ(state(), during) << "a refused reset changes nothing";

  open_again();
  ASSERT_TRUE(run) << run.error().text();
  EXPECT_GT(state().generation, first) << "the run finished its upload";
  EXPECT_EQ(state().uploaded_key_id, util::to_base64(key.id));

  // The run is over: the reset deletes the backup and starts the record afresh.
  ASSERT_TRUE(bk::reset(*shared, *backup));
  EXPECT_EQ(generations(), 0u);
  const bk::Persisted after = state();
  EXPECT_EQ(after.last_upload_ms, 0);
  EXPECT_EQ(after.generation, 0u);
  EXPECT_TRUE(after.uploaded_key_id.empty());
}

TEST_F(BackupUpload, BadForeignOrBusyKeyWritesNothing) {
  const auto foreign = bk::RootKey::generate("@someone-else").encode();
  const auto form = key_form();
  const crypto::Bytes short_key(form.begin(), form.end() - 1);
  const std::pair<crypto::Bytes, MessengerError> cases[] = {
      {crypto::Bytes(foreign.begin(), foreign.end()),
       MessengerError::invalid(InvalidReason::backup_foreign_key, "backup key of another account")},
      {short_key, MessengerError::invalid(InvalidReason::backup_bad_key, "bad backup key")},
  };
  for (const auto& [bytes, error] : cases) {
    auto got = bk::backup_upload(*shared, *backup, network, bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), error);
    EXPECT_EQ(state().error, "key");
    EXPECT_GT(state().last_attempt_ms, 0);
    EXPECT_FALSE(any_work_file());
  }
  EXPECT_EQ(calls("POST /upload"), 0u);

  // Another run holds the lock: this one fails at once and changes nothing.
  std::unique_lock held(backup->lock);
  const auto before = state();
  std::expected<bk::Status, MessengerError> busy = bk::Status{};
  std::thread other(
      [&] { busy = bk::backup_upload(*shared, *backup, network, key_form().view()); });
  other.join();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), MessengerError::invalid("backup busy"));
  EXPECT_EQ(state(), before);
  held.unlock();

  // A closed messenger runs nothing.
  shared->stop.store(true);
  EXPECT_EQ(bk::backup_upload(*shared, *backup, network, key_form().view()).error(),
            MessengerError::closed());
}

}  // namespace
}  // namespace orlind::testsvc
