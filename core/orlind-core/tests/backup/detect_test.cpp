// The backup's decisions on a real store file: the fingerprint and what moves it, the
// refresh that marks the state dirty, the status flags of the scheduler, the overwrite
// guard, and the short error kinds.
#include "messenger/features/backup/detect.h"

#include <gtest/gtest.h>

#include "errors.pb.h"
#include "messenger/base/shared.h"
#include "store/store_test_support.h"
#include "store/tables.h"
#include "test_support/context.h"
#include "util/clock.h"

namespace orlind::messenger::backup {
namespace {

using store::testing::bytes;

// Gives each test its own store file, the account "@me" and a clock that stands still unless
// moved. The helpers take the store handle for one call and drop it on return; the tests likewise
// close the scope of their own handle before they call a helper.
class BackupDetect : public ::testing::Test {
 protected:
  BackupDetect() {
    auto store = store::Store::open(dir.file("d.db"), store::testing::root_key(1));
    EXPECT_TRUE(store);
    MessengerConfig config;
    config.data_dir = dir.path();
    config.user_id = "@me";
    config.device_id = 1;
    shared = test_support::context(std::move(config), std::move(*store), {.clock = &clock});
  }
  std::string print() {
    auto db = shared->db();
    auto f = fingerprint(*db, "@me");
    // A failed fingerprint is recorded as a test failure and returned as an empty string, so the
    // test goes on to its next check.
    EXPECT_TRUE(f) << f.error().text();
    return f.value_or("");
  }
  void add_message(std::string id, std::string chat, std::int64_t at) {
    store::StoredMessage m;
    m.id = std::move(id);
    m.peer = std::move(chat);
    m.text = "hello";
    m.sent_at = at;
    m.status = store::MessageStatus::sent;
    auto db = shared->db();
    // In a helper ASSERT leaves only the helper: the test is marked failed, but the caller carries
    // on.
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  Persisted stored() {
    auto db = shared->db();
    return load(*db).value();
  }
  // Returns the saved state as raw bytes, so a test can tell that nothing was written at all, not
  // merely that the values read the same. A failed read and an absent entry both give an empty
  // vector.
  std::vector<std::uint8_t> raw_state() {
    auto db = shared->db();
    auto v = db->raw_meta(kStateKey);
    return v && *v ? **v : std::vector<std::uint8_t>{};
  }

  // Members are destroyed in reverse order, so the context and its store go before the clock it
  // points to and before the directory that holds its file.
  store::testing::TempDir dir;
  util::ManualClock clock{1'800'000'000'000};
  std::unique_ptr<Shared> shared;
  Runtime backup;
  NetworkIdentity network;
};

TEST_F(BackupDetect, FingerprintMovesWithWhatTheBackupCarriesOnly) {
  const std::string empty = print();
  // 64 lower-case hex digits stand for 32 bytes. The second call right after it shows that the
  // value does not vary from call to call.
  EXPECT_EQ(empty.size(), 64u);
  EXPECT_EQ(empty.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(print(), empty);

  // The own contact row changes nothing.
  {
    auto db = shared->db();
    ASSERT_TRUE(store::contacts(*db).set_peer_name("@me", "Me"));
  }
  EXPECT_EQ(print(), empty);
  const auto counts = [&] {
    auto db = shared->db();
    return backup_guard::local(*db, "@me").value();
  };
  EXPECT_EQ(counts(), (backup_guard::Counts{0, 0, 0})) << "the own row is no contact";

  std::vector<std::string> seen = {empty};
  // Compares with each fingerprint seen so far, not just the one before, so a change that led back
  // to an earlier value would fail as well.
  const auto moved = [&](const char* what) {
    SCOPED_TRACE(what);
    const std::string now = print();
    EXPECT_EQ(std::find(seen.begin(), seen.end(), now), seen.end());
    seen.push_back(now);
  };
  {
    auto db = shared->db();
    ASSERT_TRUE(store::contacts(*db).set_peer_name("@ann", "Ann"));
  }
  moved("a contact");
  {
    auto db = shared->db();
    ASSERT_TRUE(store::contacts(*db).set_custom_avatar("@ann", bytes("pic")));
  }
  moved("the contact's own picture");
  {
    auto db = shared->db();
    ASSERT_TRUE(db->set_meta("read_receipts", bytes("1")));
  }
  moved("a setting");
  {
    auto db = shared->db();
    ASSERT_TRUE(store::chats(*db).ensure("g:0011"));
    ASSERT_TRUE(store::groups(*db).set_record("g:0011", bytes("record")));
  }
  moved("a legacy group record");
  // The counts are chats, contacts and messages. "@ann" is the one contact; the group's chat row
  // holds no message, so the number of chats stays at 0.
  EXPECT_EQ(counts(), (backup_guard::Counts{0, 1, 0})) << "chats without messages, groups";
  add_message("m1", "@ann", 10);
  moved("a chat with a message");
  // The first message moved the fingerprint because it brought in a chat. The second goes to the
  // same chat and must leave it alone; the refresh test shows how such a message still marks the
  // state dirty.
  const std::string with_chat = print();
  add_message("m2", "@ann", 11);
  EXPECT_EQ(print(), with_chat) << "message text is not part of the fingerprint";
  {
    auto db = shared->db();
    ASSERT_TRUE(store::chats(*db).set_flags("@ann", true, std::nullopt, std::nullopt));
  }
  moved("a chat muted");
  // One chat with messages, one contact, and the two messages m1 and m2.
  EXPECT_EQ(counts(), (backup_guard::Counts{1, 1, 2}));
}

TEST_F(BackupDetect, TheBaselineCountsOnlyMessagesTheArchiveCarries) {
  const struct {
    const char* id;
    std::function<void(store::StoredMessage&)> shape;
    bool counted;
  } cases[] = {
      {"plain", [](auto&) {}, true},
      {"own, sent", [](auto& m) { m.outgoing = true; }, true},
      {"disappearing", [](auto& m) { m.expires_in = 60; }, false},
      {"view-once", [](auto& m) { m.view_once = 1; }, false},
      {"notice line", [](auto& m) { m.notice = store::StoredNotice{1, "@ann", 60, 0, {}}; },
       false},
      {"own, still sending",
       [](auto& m) {
         m.outgoing = true;
         m.status = store::MessageStatus::sending;
       },
       false},
      {"own, failed",
       [](auto& m) {
         m.outgoing = true;
         m.status = store::MessageStatus::failed;
       },
       false},
  };
  std::uint64_t expected = 0;
  std::int64_t at = 10;
  for (const auto& c : cases) {
    store::StoredMessage m;
    m.id = c.id;
    m.peer = "@ann";
    m.text = "hello";
    m.sent_at = ++at;
    m.status = store::MessageStatus::sent;
    // Applied after the defaults, so a case can override the status. The total is checked after
    // each insert: it goes to 1 and 2 with the first two cases and stays at 2 for the rest, which
    // names the case that was wrongly counted.
    c.shape(m);
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
    expected += c.counted;
    EXPECT_EQ(backup_guard::local(*db, "@me").value().messages, expected) << c.id;
  }

  // A baseline taken with many disappearing messages: once they expire away, the next
  // backup is not held back as shrunk.
  for (int i = 0; i < 40; ++i) {
    store::StoredMessage m;
    m.id = "gone-" + std::to_string(i);
    m.peer = "@ann";
    m.sent_at = 100 + i;
    m.expires_in = 60;
    auto db = shared->db();
    ASSERT_TRUE(store::messages(*db).insert(m));
  }
  Persisted s;
  {
    auto db = shared->db();
    s.base = backup_guard::local(*db, "@me").value();
    // Deletes the rows directly, with no wait for the expiry. The baseline holds 2 messages before
    // and after. Had the 41 disappearing ones been counted, it would have fallen from 43 to 2, far
    // below half, and the guard would have answered "shrunk".
    ASSERT_TRUE(db->connection().exec("DELETE FROM messages WHERE expires_in > 0"));
    const auto now = backup_guard::local(*db, "@me").value();
    // The empty callback is enough here, because with a baseline the service is not asked.
    EXPECT_EQ(backup_guard::keep_reason(s, now, KeyId{}, 1, {}).value(), std::nullopt);
  }
}

TEST_F(BackupDetect, RefreshMarksDirtyOnceAndKeepsTheFirstTime) {
  // The first refresh after open counts as a change now, and saves.
  auto first = refresh(*shared, backup);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->dirty_since_ms, clock.wall_ms());
  EXPECT_EQ(stored().dirty_since_ms, clock.wall_ms());

  // Clean it as an upload would; a refresh without events then writes nothing.
  Persisted clean = stored();
  clean.dirty_since_ms = 0;
  // The saved fingerprint must match the store as it is now, or the next refresh would see a
  // difference and mark the state dirty again.
  clean.fingerprint = print();
  {
    auto db = shared->db();
    ASSERT_TRUE(save(*db, clean));
  }
  const auto before = raw_state();
  ASSERT_TRUE(refresh(*shared, backup));
  // Comparing the stored bytes covers the fields this test does not look at one by one.
  EXPECT_EQ(raw_state(), before);

  // A message in a known chat moves no fingerprint; the change stamp marks it.
  backup.changed_since.store(1'800'000'000'500);
  auto marked = refresh(*shared, backup);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->dirty_since_ms, 1'800'000'000'500);
  // The refresh takes the stamp over into the saved state and clears it, so the same change is not
  // reported a second time.
  EXPECT_EQ(backup.changed_since.load(), 0);

  // Already dirty: a later change and a moved fingerprint keep the first time.
  backup.changed_since.store(1'800'000'009'000);
  {
    auto db = shared->db();
    ASSERT_TRUE(store::contacts(*db).set_peer_name("@bob", "Bob"));
  }
  // Two new reasons are waiting, a stamp 8.5 seconds later and a moved fingerprint, yet the time
  // of the first change stays. If it moved along, steady activity would keep pushing the debounced
  // upload back.
  EXPECT_EQ(refresh(*shared, backup)->dirty_since_ms, 1'800'000'000'500);
}

// The application's question: the refreshed state, judged on the network the messenger is on.
TEST_F(BackupDetect, StatusCountsOnlyWiFiAndEthernetAsUnmetered) {
  Persisted s;
  s.jitter_ms = 1;
  s.format = 3;
  // A large archive last tried 30 minutes ago is a case where the network decides: the table in
  // the next test holds it back on a metered network and lets it go on Wi-Fi.
  s.size = 2'000'000;
  s.last_upload_ms = clock.wall_ms() - 1000;
  s.last_attempt_ms = clock.wall_ms() - 30 * 60'000;
  s.fingerprint = print();
  {
    auto db = shared->db();
    ASSERT_TRUE(save(*db, s));
  }
  // The first refresh after open counts as a change now. With that one marked as done, the stamp
  // set below is what makes the state dirty.
  backup.refreshed.store(true);
  // Five minutes lie past the debounce, which three minutes already satisfy in the next test, so
  // both flags can be expected to agree.
  backup.changed_since.store(clock.wall_ms() - 5 * 60'000);
  EXPECT_FALSE(status(*shared, backup, network)->due_now) << "no type set counts as metered";
  // Only 1 and 4 are due, so an unknown or unset type is treated like a metered one. The same
  // state serves all five rounds, and its dirty time must not move from round to round.
  const std::pair<std::uint8_t, bool> types[] = {{0, false}, {1, true}, {2, false}, {3, false},
                                                 {4, true}};
  for (const auto& [type, due] : types) {
    network.exchange_type(type);
    auto st = status(*shared, backup, network);
    ASSERT_TRUE(st) << st.error().text();
    EXPECT_EQ(st->due_now, due) << int(type);
    EXPECT_EQ(st->due_debounced, due) << int(type);
    EXPECT_EQ(st->dirty_since_ms, clock.wall_ms() - 5 * 60'000);
  }
}

TEST(BackupStatus, FlagsFollowDueTimePausesAndDebounce) {
  constexpr std::int64_t H = 3'600'000, M = 60'000, T = 1'900'000'000'000;
  // The base is clean, in the present format, uploaded 23 hours ago and last tried 100 hours ago,
  // so nothing is due. Each case changes just what it is about.
  Persisted base;
  base.jitter_ms = H;
  base.format = 3;
  base.last_upload_ms = T - 23 * H;
  base.last_attempt_ms = T - 100 * H;
  const struct {
    const char* name;
    std::function<void(Persisted&)> shape;
    bool metered;
    bool now, debounced;
  } cases[] = {
      {"never uploaded nor tried", [](Persisted& s) { s.last_upload_ms = s.last_attempt_ms = 0; },
       false, true, true},
      {"a minute after a failed try",
       [&](Persisted& s) {
         s.last_upload_ms = 0;
         // A try one minute ago holds the next one back even though nothing was ever uploaded; 30
         // minutes is long enough in the Wi-Fi case below.
         s.last_attempt_ms = T - M;
       },
       false, false, false},
      {"metered, large, tried 30 min ago",
       [&](Persisted& s) {
         s.last_upload_ms = 0;
         s.size = 2'000'000;
         s.last_attempt_ms = T - 30 * M;
       },
       true, false, false},
      {"Wi-Fi, large, tried 30 min ago",
       [&](Persisted& s) {
         s.last_upload_ms = 0;
         s.size = 2'000'000;
         s.last_attempt_ms = T - 30 * M;
       },
       false, true, true},
      {"23 h, dirty one minute", [&](Persisted& s) { s.dirty_since_ms = T - M; }, false, true,
       false},
      {"23 h, dirty three minutes", [&](Persisted& s) { s.dirty_since_ms = T - 3 * M; }, false,
       true, true},
      {"25 h, dirty one minute",
       [&](Persisted& s) {
         // At 23 hours a change one minute old is due now but not yet debounced. At 25 hours the
         // same change sets both flags, so the wait for quiet ends once the last upload is old
         // enough.
         s.last_upload_ms = T - 25 * H;
         s.dirty_since_ms = T - M;
       },
       false, true, true},
      {"23 h, clean", [](Persisted&) {}, false, false, false},
      {"23 h, clean, proofs never tried",
       [&](Persisted& s) {
         s.pending_proofs = {"p"};
         // A zero here means no try was ever made, and pending proofs alone then make a clean
         // state due.
         s.last_attempt_ms = 0;
       },
       false, true, true},
      {"clean, proofs, key held by passkey",
       [&](Persisted& s) {
         s.pending_proofs = {"p"};
         s.uploaded_key_id = "k";
         s.holders.passkey = {"k"};
       },
       false, true, true},
      {"clean, proofs, vault only 6 days in the cloud",
       [&](Persisted& s) {
         s.pending_proofs = {"p"};
         // Both entries are for the uploaded key, and the one of 8 days does not make up for the
         // one of 6. In the next case exactly 7 days is enough, so the limit itself counts as
         // reached.
         s.uploaded_key_id = "k";
         s.holders.vaults = {{"k", true, false, T - 8 * 24 * H, 0},
                             {"k", true, false, T - 6 * 24 * H, 0}};
       },
       false, false, false},
      {"clean, proofs, vault 7 days in the cloud",
       [&](Persisted& s) {
         s.pending_proofs = {"p"};
         s.uploaded_key_id = "k";
         s.holders.vaults = {{"k", true, false, T - 7 * 24 * H, 0}};
       },
       false, true, true},
      {"old format, clean, tried a minute ago",
       [&](Persisted& s) {
         // An older format makes a clean state due, as the last case shows, but it does not lift
         // the pause after a recent try.
         s.format = 2;
         s.last_attempt_ms = T - M;
       },
       false, false, false},
      {"old format, clean", [](Persisted& s) { s.format = 2; }, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Persisted s = base;
    c.shape(s);
    // The time and the network are passed in, so the flags can be checked without a store or a
    // clock.
    const Status st = status_of(s, T, c.metered);
    EXPECT_EQ(st.due_now, c.now);
    EXPECT_EQ(st.due_debounced, c.debounced);
    EXPECT_EQ(st.last_upload_ms, s.last_upload_ms);
    EXPECT_EQ(st.dirty_since_ms, s.dirty_since_ms);
  }
}

TEST(BackupStatus, ErrorKinds) {
  using E = MessengerError;
  using R = InvalidReason;
  // The two 401 rows fix the order of the checks. A rate limit wins over the status and gives
  // "later", while TooLarge under the same status gives "signed_out"; only without the 401 does it
  // give "too_large".
  const std::pair<E, std::string> cases[] = {
      {E::storage("database error"), "storage"},
      {E{MessengerErrorKind::wrong_store_key, {}}, "storage"},
      {E::status_error(401, v1::Error::RateLimited, 3, "x"), "later"},
      {E::status_error(401, v1::Error::TooLarge, 0, "x"), "signed_out"},
      {E::status_error(413, v1::Error::TooLarge, 0, "x"), "too_large"},
      {E::status_error(400, v1::Error::BadRequest, 0, "x"), "refused"},
      {E::network("reset"), "network"},
      {E::bad_response("x"), "refused"},
      {E::invalid(R::backup_bad_key, "bad backup key"), "key"},
      {E::invalid(R::backup_foreign_key, "backup key of another account"), "key"},
      {E::invalid(R::backup_too_large, "backup archive too large"), "too_large"},
      {E::invalid(R::backup_cannot_write, "cannot write the backup archive"), "storage"},
      // The reason decides, not the text.
      {E::invalid("cannot write the backup archive"), "refused"},
      {E::invalid(R::history_damaged, "history archive damaged"), "refused"},
      {E::not_found(), "refused"},
      {E::closed(), "refused"},
  };
  for (const auto& [error, kind] : cases) EXPECT_EQ(kind_of(error), kind) << error.text();
}

TEST(BackupGuard, KeepsTheServiceCopyWhenTheNewOneHoldsMuchLess) {
  using backup_guard::Counts;
  const KeyId id{1, 2, 3, 4, 5, 6, 7, 8};
  // Fails the test if it is called, which proves that a local baseline settles the question
  // without a request to the service.
  const auto no_info = []() -> std::expected<v1::BackupInfo, MessengerError> {
    ADD_FAILURE() << "asked the service with a baseline";
    return v1::BackupInfo{};
  };
  const struct {
    Counts base, local;
    bool allow_shrink;
    // Exactly half still passes: 5 of 10 chats are enough and 4 are not, and 9 of 20 messages or 1
    // of 4 contacts also hold the upload back. Going from 3 chats to none passes while a message
    // is left, but an empty store against any baseline does not. With allow_shrink set, the loss
    // is accepted.
    std::optional<std::string> reason;
  } with_base[] = {
      {{10, 5, 100}, {4, 5, 100}, false, "shrunk"},
      {{10, 5, 100}, {5, 5, 100}, false, std::nullopt},
      {{10, 5, 100}, {4, 5, 100}, true, std::nullopt},
      {{3, 0, 0}, {0, 0, 1}, false, std::nullopt},
      {{1, 0, 0}, {0, 0, 0}, false, "shrunk"},
      {{2, 5, 20}, {2, 5, 9}, false, "shrunk"},
      {{2, 4, 2}, {2, 1, 2}, false, "shrunk"},
      {{0, 0, 0}, {0, 0, 0}, false, std::nullopt},
  };
  for (const auto& c : with_base) {
    Persisted s;
    s.base = c.base;
    s.allow_shrink = c.allow_shrink;
    auto got = backup_guard::keep_reason(s, c.local, id, 100'000, no_info);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.reason) << c.base.chats << "/" << c.local.chats;
  }

  // Without a baseline the service's list decides.
  const auto info_with = [&](int kind, std::int64_t size, std::string key) {
    // Captures by value because the returned callback is used after the parameters are gone.
    return [=]() -> std::expected<v1::BackupInfo, MessengerError> {
      v1::BackupInfo info;
      auto* g = info.add_generations();
      g->set_kind(kind);
      g->set_size(size);
      g->set_key_id(key);
      return info;
    };
  };
  const std::string mine(id.begin(), id.end());
  Persisted fresh;
  // Permission to shrink does not help a state that has neither a baseline nor an upload: a copy
  // under the same key still answers "not_restored". A copy of kind 3 or under another key does
  // not hold the upload back.
  fresh.allow_shrink = true;
  EXPECT_EQ(*backup_guard::keep_reason(fresh, {}, id, 1, info_with(1, 10, mine)), "not_restored");
  EXPECT_EQ(*backup_guard::keep_reason(fresh, {}, id, 1, info_with(3, 10, mine)), std::nullopt);
  EXPECT_EQ(*backup_guard::keep_reason(fresh, {}, id, 1, info_with(1, 10, mine + "x")),
            std::nullopt);
  Persisted uploaded;
  uploaded.last_upload_ms = 5;
  // After an upload, but without a baseline, the sizes are compared: 70,000 is less than half of
  // 200,000 and is refused, while 100,000 is exactly half and passes.
  EXPECT_EQ(*backup_guard::keep_reason(uploaded, {}, id, 70'000, info_with(1, 200'000, mine)),
            "shrunk");
  EXPECT_EQ(*backup_guard::keep_reason(uploaded, {}, id, 100'000, info_with(1, 200'000, mine)),
            std::nullopt);
  // A list that cannot be fetched must come back as an error. Taken for "no copy there", it would
  // let the upload replace a backup that was not checked.
  auto failed = backup_guard::keep_reason(uploaded, {}, id, 1, [] {
    return std::expected<v1::BackupInfo, MessengerError>(
        std::unexpected(MessengerError::network("x")));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), MessengerError::network("x"));
}

}  // namespace
}  // namespace orlind::messenger::backup
