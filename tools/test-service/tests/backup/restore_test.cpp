// Restores against the loopback service, on real store files: a backed-up account comes back
// whole on a new device of the account (chats, messages, read state, attachment keys, the
// settings the device had not set yet), a second backup without a change uploads nothing,
// generations that are not this key's or too large are refused before any request, a
// container with one damaged byte fails as damaged with the store as it was and no plain
// work file left, the generations are tried in their order until one restores, and a backup
// killed mid-upload in a child process completes on the next run.
#include "messenger/features/backup/restore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "account/attachments.h"
#include "crypto/hash.h"
#include "fixture.h"
#include "messenger/base/folders.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/detect.h"
#include "messenger/features/backup/transfer.h"
#include "messenger/features/backup/upload.h"
#include "messenger/features/backup/vault.h"
#include "messenger/records/backup/state.h"
#include "profile.pb.h"
#include "store/tables.h"
#include "support/test_child.h"
#include "test_support/context.h"
#include "test_support/temp_dir.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

namespace bk = messenger::backup;
using messenger::MessengerError;

// The product is 1,000 messages, and the first test repeats that number as a literal for
// run.progress, so changing either constant means changing that check too.
constexpr int kChats = 20;
constexpr int kPerChat = 50;

std::string bytes_text(const std::optional<std::vector<std::uint8_t>>& v) {
  return v ? std::string(v->begin(), v->end()) : std::string("<none>");
}

// The profile in the configuration's folder, opened again, made with `options`.
std::shared_ptr<messenger::Shared> open_profile(messenger::MessengerConfig config,
                                                test_support::ContextOptions options = {}) {
  // The 32-byte store key is the same for every call, so a profile closed by one test step, or
  // written by the child process, opens again from its folder. A store that does not open gives a
  // null pointer, which the callers check.
  auto store = store::Store::open(config.data_dir / "p.db", std::vector<std::uint8_t>(32, 5));
  if (!store) return nullptr;
  return test_support::context(std::move(config), std::move(*store), std::move(options));
}

// Every test starts with one device of the account and a fresh root key, and makes further devices
// through device(). The backup runtime and media state of a profile live in maps beside it, keyed
// by the address of its Shared, because the upload and restore calls take them as separate
// arguments.
class BackupRestore : public ServiceFixture {
 protected:
  // The base class goes first, since service() is used right after it. The root key is generated
  // for the user id the service gave the device, so the device has to exist before the key. The
  // short retry delay keeps a retried request from slowing the tests.
  void SetUp() override {
    ServiceFixture::SetUp();
    ASSERT_TRUE(service().set_backup_max_chunk(0));
    old_device = device("old");
    ASSERT_TRUE(old_device);
    key = bk::RootKey::generate(old_device->config().user_id);
    run.retry_delay = std::chrono::milliseconds(1);
  }

  // The profile opened again; its data changes mark a backup runtime of its own, and a
  // policy put in force reaches a media state of its own.
  std::shared_ptr<messenger::Shared> reopen(messenger::MessengerConfig config) {
    auto runtime = std::make_shared<bk::Runtime>();
    // The media path is taken from the configuration here because the next statement moves the
    // configuration away.
    auto state = std::make_shared<messenger::media::MediaState>(messenger::media_path(config),
                                                                messenger::media::MediaPolicy{});
    auto shared = open_profile(std::move(config), {});
    if (shared) {
      // The watch is set before the profile is handed out, so the changes a test writes
      // afterwards, such as those of fill(), reach this runtime.
      bk::watch_changes(*shared, runtime);
      // The map does not own the Shared. An entry stays after its profile is closed, and if a
      // later profile gets the same address the assignment replaces the old runtime.
      backups[shared.get()] = std::move(runtime);
      media[shared.get()] = std::move(state);
    }
    return shared;
  }
  // at() throws for a profile that did not come through reopen(), for example one opened by
  // open_profile() directly.
  bk::Runtime& backup(const messenger::Shared& shared) { return *backups.at(&shared); }
  messenger::media::MediaState& media_of(const messenger::Shared& shared) {
    return *media.at(&shared);
  }

  // A device of the one account, with its own store file and folder.
  std::shared_ptr<messenger::Shared> device(const std::string& name) {
    // The account is the same on every call and only the device name differs. That name is also
    // the folder, so two devices of one test need different names.
    auto creds = service().add_device("+15550008201", name);
    if (!creds) return nullptr;
    messenger::MessengerConfig config;
    config.data_dir = dir.path() / name;
    config.server_url = service().http_url();
    config.user_id = creds->user_id();
    config.device_id = creds->device_id();
    config.device_token = creds->device_token();
    // The folder has to exist before reopen() opens p.db inside it.
    std::filesystem::create_directories(config.data_dir);
    return reopen(std::move(config));
  }

  // 1,000 messages in 20 chats, every seventh with an attachment and its key, half the
  // chats read, and the three settings and the bots document the backup carries.
  void fill(messenger::Shared& shared) {
    // This method returns void because the ASSERT macros leave the function with a plain return.
    auto db = shared.db();
    const std::int64_t now = bk::wall_now(shared);
    for (int c = 0; c < kChats; ++c) {
      const std::string peer = "@peer" + std::to_string(c);
      for (int i = 0; i < kPerChat; ++i) {
        store::StoredMessage m;
        // The chat number is part of the id, as in "m3-14", so ids do not repeat between chats;
        // rows() uses them as map keys.
        m.id = "m" + std::to_string(c) + "-" + std::to_string(i);
        m.peer = peer;
        m.outgoing = i % 3 == 0;
        m.text = "message " + std::to_string(i) + " in chat " + std::to_string(c);
        // The times start one hour before now, in milliseconds. Chats are 1,000 apart and a chat
        // has only 50 messages, so no two messages share a time: message 49 of chat 19 lies
        // 3,600,000 - 19,000 - 49 = 3,580,951 ms back.
        m.sent_at = now - 3'600'000 + c * 1000 + i;
        m.status = m.outgoing ? store::MessageStatus::sent : store::MessageStatus::delivered;
        // The indexes 0, 7, 14 and so on to 49 match, which makes 8 attachments a chat and 160 in
        // all.
        if (i % 7 == 0) {
          store::StoredAttachment a;
          a.kind = store::AttachmentKind::File;
          a.mime_type = "application/pdf";
          store::StoredVariant v;
          v.blob_id = "blob-" + m.id;
          v.download_token = "token-" + m.id;
          v.size = 100;
          v.encrypted_size = 132;
          // The fill byte differs between neighbouring attachments, so keys that were swapped on
          // restore show up in rows(). It wraps at 256, so chat 5, message 7 gives 257 and is
          // stored as 1; the token and blob id carry the message id and stay unique.
          v.key = std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(c * 50 + i));
          v.digest = std::vector<std::uint8_t>(32, 7);
          a.variants.push_back(v);
          m.attachment = a;
        }
        ASSERT_TRUE(store::messages(*db).insert(m));
      }
      // Even chats are marked read once their messages are in, and odd chats are left alone, so
      // comparing reads() covers both states.
      if (c % 2 == 0) ASSERT_TRUE(store::chats(*db).mark_read(peer));
    }
    messenger::media::MediaPolicy policy;
    // The first test looks for this flag in the media state of the new device, not only in its
    // store.
    policy.save_traffic = true;
    policy.on_mobile = messenger::media::AutoDownload::Nothing;
    ASSERT_TRUE(messenger::media::save_policy(*db, policy));
    // The archive carries "off". The first test sets "on" on the new device beforehand to see
    // which of the two remains.
    ASSERT_TRUE(db->set_meta("read_receipts", crypto::bytes_of(std::string_view("off"))));
    ASSERT_TRUE(db->set_meta("bots", crypto::bytes_of(std::string_view(R"({"bots":[]})"))));
    v1::ProfileUpdate me;
    me.set_display_name(" Ann ");
    me.set_updated_at_ms(now);
    ASSERT_TRUE(db->set_meta("my_profile", crypto::bytes_of(me.SerializeAsString())));
  }

  // Two devices count as holding the same messages when id, text, direction and attachment secrets
  // agree. Times and status are not part of the comparison.
  struct Row {
    std::string text;
    bool outgoing = false;
    std::string keys;  // the attachment variants' keys and tokens
    bool operator==(const Row&) const = default;
  };
  std::map<std::string, Row> rows(messenger::Shared& shared) {
    std::map<std::string, Row> out;
    auto db = shared.db();
    // The scan goes over the messages of all chats, and the callback returns true to go on to the
    // next one. A failed scan marks the test as failed but still returns the rows read so far.
    EXPECT_TRUE(store::messages(*db).scan(
        std::nullopt, [&](store::StoredMessage&& m) -> std::expected<bool, store::StoreError> {
          Row r{m.text, m.outgoing, {}};
          if (m.attachment)
            for (const auto& v : m.attachment->variants)
              r.keys += std::string(v.key.begin(), v.key.end()) + v.download_token + v.blob_id;
          // A repeated id would overwrite its earlier row, so a map of 1,000 entries also shows
          // that the ids are distinct.
          out[m.id] = r;
          return true;
        }));
    return out;
  }
  std::map<std::string, std::optional<store::ReadState>> reads(messenger::Shared& shared) {
    std::map<std::string, std::optional<store::ReadState>> out;
    auto db = shared.db();
    for (int c = 0; c < kChats; ++c) {
      const std::string peer = "@peer" + std::to_string(c);
      auto r = store::chats(*db).read_state(peer);
      EXPECT_TRUE(r);
      // A chat whose state cannot be read is left out of the map, while a chat without a read
      // state is present with an empty value.
      if (r) out[peer] = *r;
    }
    return out;
  }
  std::optional<std::vector<std::uint8_t>> meta(messenger::Shared& shared, std::string_view k) {
    auto db = shared.db();
    // The outer result is the store's error and the inner optional is a missing key. Both come
    // back as nullopt, but an error also fails the test.
    auto v = db->meta(k);
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }
  template <class F>
  auto seen(F f) {
    // The result is copied out of the callback, so callers should return values and not pointers
    // into the hub. It starts value-initialised: if inspect fails, the caller gets zero or an
    // empty object along with the recorded failure.
    decltype(f(std::declval<const Hub&>())) out{};
    EXPECT_TRUE(service().inspect([&](const Hub& h) { out = f(h); }));
    return out;
  }
  // The counts grow through a test, so a test with several runs reads the count first and compares
  // the difference.
  std::uint64_t calls(const std::string& call) {
    return seen([&](const Hub& h) { return h.backup_calls(call); });
  }
  std::uint64_t blob_calls() {
    return seen([](const Hub& h) {
      std::uint64_t n = 0;
      // The calls are counted per path, so the fetches of different blobs are added up by their
      // common prefix.
      for (const auto& [call, count] : h.backup_calls_all())
        if (call.starts_with("GET /blob")) n += count;
      return n;
    });
  }
  bool any_work_file(const messenger::Shared& shared) {
    for (auto s : bk::kWorkSuffixes)
      if (std::filesystem::exists(bk::work_file(shared, s))) return true;
    return false;
  }
  // The old device's backup: its generation record and the sealed container the service holds.
  std::pair<v1::BackupGeneration, std::string> back_up() {
    fill(*old_device);
    auto up = bk::backup_upload(*old_device, backup(*old_device), network, key.encode().view());
    // EXPECT is used because this function returns a value, which the ASSERT macros do not allow.
    // A failed upload therefore goes on to the lookup below.
    EXPECT_TRUE(up) << (up ? "" : up.error().text());
    return seen([&](const Hub& h) {
      const BackupAccount* a = h.backup_account(old_device->config().user_id);
      // With no account or no generation the pair is empty, and the callers catch that by checking
      // the size of the container.
      if (!a || a->generations.empty()) return std::pair<v1::BackupGeneration, std::string>{};
      const auto& g = a->generations.back();
      // The generation and its bytes are copied here, so they stay valid after the inspection
      // ends.
      return std::pair(g, a->archives.at(g.generation()));
    });
  }

  // Members are destroyed in reverse order, so being declared first keeps the folder object alive
  // until old_device has let go of its store.
  test_support::TempDir dir;
  std::shared_ptr<messenger::Shared> old_device;
  std::map<const messenger::Shared*, std::shared_ptr<bk::Runtime>> backups;
  // The network the runs see: none reported.
  messenger::NetworkIdentity network;
  std::map<const messenger::Shared*, std::shared_ptr<messenger::media::MediaState>> media;
  bk::RootKey key;
  bk::RestoreRun run;
};

TEST_F(BackupRestore, NewDeviceGetsTheWholeAccountBackAndKeepsItsOwnSettings) {
  const auto [generation, sealed] = back_up();
  ASSERT_FALSE(sealed.empty());
  EXPECT_EQ(calls("POST /upload"), 1u);
  // Nothing changed: the second run seals nothing and sends no upload.
  ASSERT_TRUE(bk::backup_upload(*old_device, backup(*old_device), network, key.encode().view()));
  EXPECT_EQ(calls("POST /upload"), 1u);

  auto fresh = device("new");
  ASSERT_TRUE(fresh);
  {
    auto db = fresh->db();
    // The value is written before the restore, so the device already has a setting of its own when
    // the archive's "off" arrives.
    ASSERT_TRUE(db->set_meta("read_receipts", crypto::bytes_of(std::string_view("on"))));
  }
  auto restored =
      bk::backup_restore(*fresh, media_of(*fresh), backup(*fresh), run, key.encode().view());
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_TRUE(restored->restored);
  EXPECT_EQ(restored->generation, static_cast<std::uint64_t>(generation.generation()));
  EXPECT_EQ(restored->messages, static_cast<std::uint32_t>(kChats * kPerChat));
  EXPECT_EQ(restored->chats, static_cast<std::uint32_t>(kChats));
  EXPECT_FALSE(restored->orphan);
  EXPECT_TRUE(restored->profile_named);
  // Progress ends at the number of messages imported, 20 * 50.
  EXPECT_EQ(run.progress.load(), 1000u);

  const auto want = rows(*old_device);
  // The size is checked first, because two empty maps would compare equal below.
  ASSERT_EQ(want.size(), static_cast<std::size_t>(kChats * kPerChat));
  EXPECT_EQ(rows(*fresh), want);
  EXPECT_EQ(reads(*fresh), reads(*old_device));
  EXPECT_EQ(bytes_text(meta(*fresh, "read_receipts")), "on") << "the device's own value stays";
  // The new device had set neither of these two values, so it takes them from the archive byte for
  // byte.
  EXPECT_EQ(meta(*fresh, "media_policy"), meta(*old_device, "media_policy"));
  EXPECT_EQ(meta(*fresh, "bots"), meta(*old_device, "bots"));
  EXPECT_TRUE(media.at(fresh.get())->policy().save_traffic) << "the restored policy is in force";

  // The guard's baseline is what the device now holds, and the device keeps the key.
  auto db = fresh->db();
  // The state is read after the restore and compared with a fresh count of the same store. If the
  // baseline were taken before the import, its message count would not be 1,000.
  const auto state = bk::load(*db).value();
  const auto local = messenger::backup_guard::local(*db, fresh->config().user_id).value();
  ASSERT_TRUE(state.base);
  EXPECT_EQ(*state.base, local);
  EXPECT_EQ(local.messages, static_cast<std::uint64_t>(kChats * kPerChat));
  const auto vault = db->meta(messenger::backup_e2e::kVaultKey).value();
  ASSERT_TRUE(vault);
  const auto form = key.encode();
  // The vault holds the encoded form of the key, the same bytes that were passed to the restore.
  EXPECT_TRUE(std::equal(form.begin(), form.end(), vault->begin(), vault->end()));
  EXPECT_FALSE(any_work_file(*fresh));
}

TEST_F(BackupRestore, GenerationsOfAnotherKeyOrTooLargeAreRefusedWithoutARequest) {
  auto fresh = device("new");
  ASSERT_TRUE(fresh);
  const std::string id(key.id.begin(), key.id.end());
  // The id cases include one a byte short and one a byte long, so a match on a prefix is not
  // enough. The refused large size is 8 * 1,048,576 + 1, one byte over 8 MiB.
  struct Case {
    std::string key_id;
    std::int64_t size;
    std::string error;
  };
  const Case cases[] = {
      {id.substr(0, 7), 1000, "invalid argument: backup of another key"},
      {id + "x", 1000, "invalid argument: backup of another key"},
      {std::string(8, '\0'), 1000, "invalid argument: backup of another key"},
      {id, 8'388'609, "invalid argument: backup archive too large"},
      // Nothing to fetch, and nothing is no container.
      {id, 0, "invalid argument: backup archive damaged"},
  };
  for (const auto& c : cases) {
    v1::BackupGeneration g;
    g.set_generation(4);
    g.set_kind(1);
    g.set_key_id(c.key_id);
    g.set_size(c.size);
    // restore_one is called directly, so the refusal comes from the generation record alone and no
    // list is fetched first.
    auto got = bk::restore_one(*fresh, media_of(*fresh), run, key, g);
    ASSERT_FALSE(got) << c.size;
    EXPECT_EQ(got.error().text(), c.error) << c.size;
  }
  // The count covers all five cases together, including the one with size 0.
  EXPECT_EQ(blob_calls(), 0u);

  // A key of another account is refused before the service is asked anything.
  const auto foreign = bk::RootKey::generate("@someone-else");
  auto got =
      bk::backup_restore(*fresh, media_of(*fresh), backup(*fresh), run, foreign.encode().view());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "invalid argument: backup key of another account");
  EXPECT_EQ(calls("GET /info"), 0u);

  // A key the service holds no generation of restores nothing, and that is no error.
  const auto other = bk::RootKey::generate(fresh->config().user_id);
  // This key belongs to the right account, so it passes the check that stopped the foreign key. No
  // backup was made in this test, so the service has no generation for it.
  auto none =
      bk::backup_restore(*fresh, media_of(*fresh), backup(*fresh), run, other.encode().view());
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_EQ(*none, bk::RestoreOutcome{});
}

TEST_F(BackupRestore, OneDamagedByteFailsAsDamagedAndLeavesTheStoreAsItWas) {
  const auto [generation, sealed] = back_up();
  // The fixed offsets below reach up to 29, so the container has to be longer than that.
  ASSERT_GT(sealed.size(), 100u);
  auto fresh = device("new");
  ASSERT_TRUE(fresh);
  {
    // This message is not in the archive, but its chat is. Comparing the rows before and after
    // shows both a lost message and a partly imported archive.
    store::StoredMessage m;
    m.id = "mine";
    m.peer = "@peer1";
    m.text = "written on the new device";
    m.sent_at = 5;
    auto db = fresh->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  const auto before = rows(*fresh);

  // The offsets follow the container's layout: bytes 0 to 28 are the header, with the 16 bytes
  // that go into the archive key at 13 to 28, and the sealed part starts at 29.
  struct Case {
    const char* what;
    std::size_t at;
    bool keep_digest;
  };
  const Case cases[] = {
      {"magic", 0, false},
      {"version", 4, false},
      {"key id", 7, false},
      {"header bytes of the archive key", 20, false},
      {"first sealed byte", 29, false},
      {"last tag byte", sealed.size() - 1, false},
      {"middle, digest kept", sealed.size() / 2, true},
  };
  for (const auto& c : cases) {
    std::string damaged = sealed;
    // The XOR flips one bit, so the byte differs from the old one whatever its value was.
    damaged[c.at] = static_cast<char>(damaged[c.at] ^ 0x40);
    v1::BackupGeneration g = generation;
    // Without a digest in the record there is nothing to compare the download with, so the damage
    // has to be found by the container's own checks. The last case keeps the digest.
    if (!c.keep_digest) g.clear_sha256();
    // The container is below one range: one answer of the whole of it.
    ASSERT_TRUE(service().queue_backup_answers(
        HttpAnswer{200, "application/octet-stream", damaged, {}}, 1));
    auto got = bk::restore_one(*fresh, media_of(*fresh), run, key, g);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(got.error().text(), "invalid argument: backup archive damaged") << c.what;
    EXPECT_EQ(rows(*fresh), before) << c.what;
    EXPECT_FALSE(any_work_file(*fresh)) << c.what;
    // The archive carries a media policy, so its absence shows that no setting was imported ahead
    // of the failure.
    EXPECT_FALSE(meta(*fresh, "media_policy")) << c.what;
  }
  // Each of the seven cases makes exactly one blob request: damage does not lead to a second
  // fetch.
  EXPECT_EQ(blob_calls(), std::size(cases));
  // The undamaged container still restores.
  auto good = bk::restore_one(*fresh, media_of(*fresh), run, key, generation);
  ASSERT_TRUE(good) << good.error().text();
  EXPECT_EQ(good->messages, static_cast<std::uint32_t>(kChats * kPerChat));
}

TEST_F(BackupRestore, GenerationsAreTriedCurrentAndNewestFirstUntilOneRestores) {
  const auto [real, sealed] = back_up();
  ASSERT_FALSE(sealed.empty());
  const std::int64_t n = real.generation();
  // The copy keeps the key id and size of the real generation, so it passes the checks made before
  // a fetch; only the number and kind vary.
  const auto gen = [&](std::int64_t number, int kind) {
    v1::BackupGeneration g = real;
    g.set_generation(number);
    g.set_kind(kind);
    g.clear_sha256();
    return g;
  };
  const auto info = [](std::vector<v1::BackupGeneration> gs) {
    v1::BackupInfo i;
    for (auto& g : gs) *i.add_generations() = std::move(g);
    return HttpAnswer{200, "application/x-protobuf", i.SerializeAsString(), {}};
  };
  // The same bytes listed under another generation number do not open: the number is part
  // of what the seal covers.
  const HttpAnswer good{200, "application/octet-stream", sealed, {}};
  const HttpAnswer& moved = good;
  const HttpAnswer unauthorized{401, "text/plain", "", {}};
  const HttpAnswer missing{404, "text/plain", "", {}};
  // The answers are used in the order of the requests, so each list starts with the generation
  // list, followed by one answer for each expected fetch.
  struct Case {
    const char* what;
    std::vector<HttpAnswer> answers;
    std::optional<std::uint64_t> restored;  // none: the empty outcome
    std::string error;                      // the call's error, when it fails
    std::uint64_t info_calls;
    std::uint64_t blob_calls;
  };
  // In the first case the list names n before n + 1, yet n + 1 is fetched first and fails, then n
  // restores. In the second, n + 5 has the higher number but kind 3, so n is fetched first and one
  // fetch is enough. In the last, n + 1 answers 404, the list is fetched again, and the next fetch
  // is already n: two fetches in all, although n + 1 is still listed.
  const Case cases[] = {
      {"the newest does not open, the older one restores",
       {info({gen(n, 1), gen(n + 1, 1)}), moved, good},
       std::uint64_t(n),
       "",
       1,
       2},
      {"an orphan comes after every current one",
       {info({gen(n + 5, 3), gen(n, 1)}), good},
       std::uint64_t(n),
       "",
       1,
       1},
      {"every one refused by the service: its last answer",
       {info({gen(n, 1), gen(n + 1, 1)}), unauthorized, unauthorized},
       std::nullopt,
       "server error 401",
       1,
       2},
      {"every one damaged: nothing restored, and it says so",
       {info({gen(n + 1, 1), gen(n + 2, 1)}), moved, moved},
       std::nullopt,
       "invalid argument: backup archive damaged",
       1,
       2},
      {"gone meanwhile: the list is asked for again",
       {info({gen(n + 1, 1)}), missing, info({gen(n + 1, 1), gen(n, 1)}), good},
       std::uint64_t(n),
       "",
       2,
       2},
  };
  int round = 0;
  for (const auto& c : cases) {
    // Each case gets a device with an empty store, since a successful case leaves its messages
    // behind. The number in the name keeps the folders apart.
    auto fresh = device("new" + std::to_string(++round));
    ASSERT_TRUE(fresh);
    const auto infos_before = calls("GET /info");
    const auto blobs_before = blob_calls();
    for (const auto& a : c.answers) ASSERT_TRUE(service().queue_backup_answers(a, 1));
    auto got =
        bk::backup_restore(*fresh, media_of(*fresh), backup(*fresh), run, key.encode().view());
    // The counts are compared before the outcome, so a wrong order of requests is reported even
    // when the case then fails.
    EXPECT_EQ(calls("GET /info") - infos_before, c.info_calls) << c.what;
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.what;
      // Only the start of the text is compared, so an error may carry further detail after it.
      EXPECT_TRUE(got.error().text().starts_with(c.error)) << c.what << ": " << got.error().text();
    } else {
      ASSERT_TRUE(got) << c.what << ": " << got.error().text();
      EXPECT_EQ(got->restored, c.restored.has_value()) << c.what;
      // An empty outcome has generation 0, which is what value_or gives for the cases without a
      // number.
      EXPECT_EQ(got->generation, c.restored.value_or(0)) << c.what;
    }
    EXPECT_FALSE(any_work_file(*fresh)) << c.what;
    EXPECT_EQ(blob_calls() - blobs_before, c.blob_calls) << c.what;
  }
}

// An archive that opens under the key but has a broken line after more than one import
// batch of records: nothing of it is imported, and the restore says it is damaged instead
// of answering that there is nothing to restore.
TEST_F(BackupRestore, AnArchiveBrokenPastTheFirstBatchImportsNothingAndSaysDamaged) {
  const auto [generation, sealed] = back_up();
  ASSERT_GT(sealed.size(), 29u);
  // The archive key is derived from these 16 header bytes. The header is reused unchanged further
  // down, so the restore derives the same key and opens the new body.
  const auto header16 = crypto::bytes_of(std::string_view(sealed).substr(13, 16));
  const auto file_key = key.archive_key(3, header16);
  // The associated data binds user, key id and generation number. Sealing again with the same
  // three values is what lets the altered archive open, so that the failure comes from its
  // content.
  const auto aad = bk::aad(old_device->config().user_id, key.id,
                           static_cast<std::uint64_t>(generation.generation()));
  const auto body = dir.file("body"), packed = dir.file("packed"), plain = dir.file("plain");
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next call reads the file.
  std::ofstream(body, std::ios::binary) << sealed.substr(29);
  ASSERT_TRUE(account::attachments::decrypt_file_aad(body, file_key.view(), aad, std::nullopt,
                                                     packed));
  ASSERT_TRUE(bk::unpack_file(packed, plain));
  // The line is cut off in the middle of a JSON object and comes after all 1,000 messages, so the
  // reader meets it only once good records have gone by.
  std::ofstream(plain, std::ios::binary | std::ios::app) << "{\"t\":\"message\",\"id\":\n";
  // The result overwrites the packed file, and the value returned here is handed to the sealer
  // with it.
  const auto repacked = bk::pack(plain, packed);
  ASSERT_TRUE(repacked);
  auto sealer = account::attachments::Sealer::open(packed, file_key.view(), *repacked, aad);
  ASSERT_TRUE(sealer);
  const auto resealed = sealer->range(0, sealer->sealed_size());
  ASSERT_TRUE(resealed);
  const std::string container =
      sealed.substr(0, 29) + std::string(resealed->begin(), resealed->end());
  v1::BackupGeneration g = generation;
  // The old digest and size describe the container before it was changed. Left in place, they
  // would no longer match the bytes served below.
  g.clear_sha256();
  g.set_size(static_cast<std::int64_t>(container.size()));
  v1::BackupInfo info;
  *info.add_generations() = g;
  ASSERT_TRUE(service().queue_backup_answers(
      HttpAnswer{200, "application/x-protobuf", info.SerializeAsString(), {}}, 1));
  ASSERT_TRUE(service().queue_backup_answers(
      HttpAnswer{200, "application/octet-stream", container, {}}, 1));

  auto fresh = device("new");
  ASSERT_TRUE(fresh);
  auto got = bk::backup_restore(*fresh, media_of(*fresh), backup(*fresh), run, key.encode().view());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "invalid argument: backup archive damaged");
  EXPECT_EQ(got.error().reason, messenger::InvalidReason::backup_damaged);
  // The new device started with an empty store, so a single row here would come from the broken
  // archive.
  EXPECT_TRUE(rows(*fresh).empty()) << "no batch of the archive stays";
  EXPECT_FALSE(any_work_file(*fresh));
}

TEST_F(BackupRestore, RestoreWaitsForARunningUploadWhileAnUploadIsRefusedAtOnce) {
  const auto [generation, sealed] = back_up();
  ASSERT_FALSE(sealed.empty());
  auto fresh = device("new");
  ASSERT_TRUE(fresh);
  const auto infos = calls("GET /info");
  std::unique_lock held(backup(*fresh).lock);  // as a running upload holds it
  // The upload has to return while the lock is held: this thread releases it only further down, so
  // waiting would hang the test.
  auto busy = bk::backup_upload(*fresh, backup(*fresh), network, key.encode().view());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().text(), "invalid argument: backup busy");
  // The launch policy forces a thread of its own. A deferred call would not start until get(), and
  // wait_for would not report a timeout.
  auto restore = std::async(std::launch::async, [&] {
    return bk::backup_restore(*fresh, media_of(*fresh), backup(*fresh), run, key.encode().view());
  });
  EXPECT_EQ(restore.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_EQ(calls("GET /info"), infos) << "nothing asked before the lock is free";
  // The lock is released before get(), because the restore cannot finish while this thread holds
  // it.
  held.unlock();
  auto got = restore.get();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->generation, static_cast<std::uint64_t>(generation.generation()));
}

// The child of the test below: runs backups of the profile its parent names until it is
// killed. Run by itself it has nothing to do.
TEST(BackupKilledChild, UploadsUntilKilled) {
  const auto var = [](const char* name) {
    // getenv gives a null pointer for an unset variable, and a string must not be built from null,
    // so unset becomes empty.
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  if (var("ORLIND_BACKUP_KILL_DIR").empty())
    GTEST_SKIP() << "run by BackupRestore.UploadKilledMidwayCompletesOnTheNextRun";
  messenger::MessengerConfig config;
  config.data_dir = var("ORLIND_BACKUP_KILL_DIR");
  config.server_url = var("ORLIND_BACKUP_KILL_URL");
  config.user_id = var("ORLIND_BACKUP_KILL_USER");
  config.device_id = static_cast<std::uint32_t>(std::stoul(var("ORLIND_BACKUP_KILL_DEVICE")));
  config.device_token = var("ORLIND_BACKUP_KILL_TOKEN");
  // The profile is opened without reopen(), which belongs to the fixture. The child brings its own
  // runtime and network instead.
  auto shared = open_profile(std::move(config));
  ASSERT_TRUE(shared);
  const auto key = util::from_hex(var("ORLIND_BACKUP_KILL_KEY")).value();
  bk::Runtime backup;
  messenger::NetworkIdentity network;
  // The loop has no exit, and results are dropped, so the process runs until the parent kills it.
  for (;;) (void)bk::backup_upload(*shared, backup, network, key);
}

TEST_F(BackupRestore, UploadKilledMidwayCompletesOnTheNextRun) {
  // About 5 MB of history that does not pack small: the upload takes many 64 KiB chunks.
  {
    // The fixed seed gives the same noise on every run, so the size of the archive does not vary
    // by chance.
    std::mt19937 random(7);
    auto db = old_device->db();
    const std::int64_t now = bk::wall_now(*old_device);
    for (int i = 0; i < kChats * kPerChat; ++i) {
      // 3,600 random bytes become 4,800 characters of base64, or 4.8 MB over 1,000 messages.
      // Packing can win back little more than the base64 overhead, which leaves about 3.6 MB, or
      // some 55 chunks.
      std::string noise(3600, '\0');
      for (char& ch : noise) ch = static_cast<char>(random());
      store::StoredMessage m;
      m.id = "big" + std::to_string(i);
      m.peer = "@peer" + std::to_string(i % kChats);
      m.text = util::to_base64(crypto::bytes_of(noise));
      m.sent_at = now - 60'000 + i;
      m.status = store::MessageStatus::delivered;
      ASSERT_TRUE(store::messages(*db).insert(m));
    }
  }
  // The configuration is copied because the profile is closed on the next line, while the child
  // and the later reopening still need it.
  const messenger::MessengerConfig config = old_device->config();
  old_device.reset();  // the child has the profile to itself
  const auto form = key.encode();
  auto child = TestChild::start(
      "BackupKilledChild.UploadsUntilKilled",
      {"ORLIND_BACKUP_KILL_DIR=" + config.data_dir.string(),
       "ORLIND_BACKUP_KILL_URL=" + config.server_url, "ORLIND_BACKUP_KILL_USER=" + config.user_id,
       "ORLIND_BACKUP_KILL_DEVICE=" + std::to_string(config.device_id),
       "ORLIND_BACKUP_KILL_TOKEN=" + config.device_token,
       "ORLIND_BACKUP_KILL_KEY=" + util::to_hex(form.view())});
  ASSERT_TRUE(child);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Three chunks show that the upload is under way with most of it still to come. The short poll
  // leaves the child little time to finish before the kill.
  while (seen([](const Hub& h) { return h.backup_chunk_offsets().size(); }) < 3) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the child never uploaded";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(child->kill());
  // Each run that uploads adds one such call, so a count of one means the child had not begun a
  // second run.
  ASSERT_EQ(calls("POST /upload"), 1u) << "killed within its first run";
  const auto stored = seen([&](const Hub& h) {
    const BackupAccount* a = h.backup_account(config.user_id);
    return a ? a->generations.size() : 0u;
  });
  // No generation may be stored yet, otherwise the next run would not have an interrupted upload
  // to complete.
  ASSERT_EQ(stored, 0u) << "killed before the upload was finished";

  // The profile opens from the folder the child was killed in, with whatever store contents and
  // work files it left there.
  old_device = reopen(config);
  ASSERT_TRUE(old_device);
  auto done = bk::backup_upload(*old_device, backup(*old_device), network, form.view());
  ASSERT_TRUE(done) << done.error().text();
  EXPECT_GT(done->generation, 0u);
  EXPECT_FALSE(done->error);
  EXPECT_FALSE(any_work_file(*old_device)) << "what the killed run left is gone too";

  auto fresh = device("new");
  ASSERT_TRUE(fresh);
  auto restored = bk::backup_restore(*fresh, media_of(*fresh), backup(*fresh), run, form.view());
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(restored->messages, static_cast<std::uint32_t>(kChats * kPerChat));
  // The restored rows are compared with the reopened store, so this also covers the messages after
  // the kill.
  EXPECT_EQ(rows(*fresh), rows(*old_device));
}

}  // namespace
}  // namespace orlind::testsvc
