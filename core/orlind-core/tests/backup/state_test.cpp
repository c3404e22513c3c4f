// The backup state record in a real store file: what a missing, partial, unreadable or
// foreign value reads as, when a load writes, the exact written form, and a value whose seal
// does not open.
#include "messenger/records/backup/state.h"

#include <gtest/gtest.h>

#include "store/store_test_support.h"

namespace orlind::messenger::backup {
namespace {

using store::testing::bytes;
using store::testing::open_ok;
using store::testing::RawDb;
using store::testing::TempDir;

class BackupState : public ::testing::Test {
 protected:
  TempDir dir;
  // Kept as a member because the seal test opens the same file a second time, beside the store.
  std::filesystem::path path = dir.file("s.db");
  store::Store db = open_ok(path);

  void put(std::string_view text) { ASSERT_TRUE(db.set_meta(kStateKey, bytes(text))); }
  std::string stored() {
    auto v = db.meta(kStateKey);
    EXPECT_TRUE(v && *v);
    return v && *v ? store::testing::text_of(**v) : std::string();
  }
  // The bytes as they lie in the row, with the seal still on. They can be read even when the value
  // does not open, and comparing them shows whether a row was touched.
  std::vector<std::uint8_t> sealed() {
    auto v = db.raw_meta(kStateKey);
    return v && *v ? **v : std::vector<std::uint8_t>();
  }
};

// Each of these reads as the default record with a fresh jitter, which is written at once.
TEST_F(BackupState, MissingOrUnreadableValueBecomesDefaultWithNewJitter) {
  // One bad part costs the whole record. The truncated case carries dirty_since_ms 12, yet the
  // loaded record must have 0 there like a new one.
  const std::vector<std::optional<std::string>> cases = {
      std::nullopt,                        // no row
      "{}",                                // no keys
      R"({"jitter_ms":5,"jitter_ms":6})",  // a key given twice
      R"({"dirty_since_ms":12,"jitter)",   // truncated
      "null",
      R"({"size":"12","jitter_ms":9})",                 // wrong type
      R"({"jitter_ms":9,"holders":null})",              // nested record given as null
      R"({"jitter_ms":9} x)",                           // trailing data
      R"({"jitter_ms":9,"remote":[1,2,3,4,5]})",        // positional nested form too long
      R"({"jitter_ms":9,"holders":{"acks":[["a"]]}})",  // an ack that is not a pair
      "not json",
  };
  for (const auto& value : cases) {
    SCOPED_TRACE(value.value_or("<no row>"));
    if (value) {
      put(*value);
    } else {
      ASSERT_TRUE(db.delete_meta(kStateKey));
    }
    auto record = load(db);
    ASSERT_TRUE(record) << record.error().text();
    // The new jitter is not known in advance, so only its range is checked: at least 1, because 0
    // counts as not set, and at most kMaxJitterMs.
    EXPECT_GE(record->jitter_ms, 1);
    EXPECT_LE(record->jitter_ms, kMaxJitterMs);
    Persisted expected;
    // Copying the jitter over lets the comparison demand that every other field has its default.
    expected.jitter_ms = record->jitter_ms;
    EXPECT_EQ(*record, expected);
    // The stored text must hold the same jitter that was returned; otherwise the next load would
    // give a different one.
    EXPECT_EQ(stored(), to_text(expected));
  }
}

TEST_F(BackupState, RecordWithJitterIsReadWithoutWriting) {
  // A positional value is read in field order and may stop early: the eighth element, 42, is the
  // jitter, and the fields after it stay at their defaults. Null is accepted for error and base,
  // which are optional.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {R"({"jitter_ms":5000})", 5000},
      {" \n{\"jitter_ms\" : 5000, \"error\": null, \"base\": null, \"extra\": [1,{}]}\t", 5000},
      {R"([0,0,0,0,0,"",null,42])", 42},  // positional, short
  };
  for (const auto& [text, jitter] : cases) {
    SCOPED_TRACE(text);
    put(text);
    const auto before = sealed();
    auto record = load(db);
    ASSERT_TRUE(record) << record.error().text();
    Persisted expected;
    expected.jitter_ms = jitter;
    EXPECT_EQ(*record, expected);
    EXPECT_EQ(sealed(), before);  // not rewritten
  }
  // An unknown key is dropped by the next save.
  put(R"({"jitter_ms":5000,"extra":1})");
  // The load leaves the row alone because a jitter is present, so it is the save that removes the
  // unknown key.
  ASSERT_TRUE(save(db, *load(db)));
  EXPECT_EQ(stored().find("extra"), std::string::npos);
}

TEST_F(BackupState, WrittenFormIsCompactWithEveryKeyInOrder) {
  Persisted record;
  record.jitter_ms = 7;
  ASSERT_TRUE(save(db, record));
  // The key order matters beyond looks, since positional values are read by it: jitter_ms is
  // eighth here and eighth in the short list of the test above.
  EXPECT_EQ(stored(),
            R"({"dirty_since_ms":0,"last_upload_ms":0,"last_attempt_ms":0,"generation":0,)"
            R"("size":0,"fingerprint":"","error":null,"jitter_ms":7,"escrowed_key_id":"",)"
            R"("content":"","format":0,"base":null,"allow_shrink":false,"uploaded_key_id":"",)"
            R"("pending_proofs":[],"holders":{"vault_cloud":false,"icloud":false,"vaults":[],)"
            R"("acks":[],"passkey":[],"recovery":[]},"remote":{"current_key_id":"",)"
            R"("orphan_key_id":"","orphan_until_ms":0,"checked_ms":0},"escrow_deleted":false})");
}

TEST_F(BackupState, FullRecordSurvivesSaveAndLoad) {
  // Each field differs from its default except icloud, so a field lost on the way shows up in the
  // comparison. UINT64_MAX would not survive a signed or floating-point number, and -1 needs a
  // signed one.
  Persisted record{
      .dirty_since_ms = -1,
      .last_upload_ms = 1700000000000,
      .last_attempt_ms = 1700000000500,
      .generation = UINT64_MAX,
      .size = 123456,
      .fingerprint = std::string(64, 'a'),
      .error = "kept_shrink",
      .jitter_ms = kMaxJitterMs,
      .escrowed_key_id = "AAECAwQFBgc=",
      .content = std::string(64, 'f'),
      .format = 3,
      .base = backup_guard::Counts{.chats = 2, .contacts = 3, .messages = 40},
      .allow_shrink = true,
      .uploaded_key_id = "AAECAwQFBgc=",
      .pending_proofs = {"cHJvb2Y=", "dHdv"},
      .holders = {.vault_cloud = true,
                  .icloud = false,
                  .vaults = {{"AAECAwQFBgc=", true, true, 5, 6},
                             {"CAkKCwwNDg8=", false, true, 0, 9}},
                  .acks = {{"AAECAwQFBgc=", "ZGV2aWNl"}, {"k", "\"quoted\\"}},
                  .passkey = {"AAECAwQFBgc="},
                  .recovery = {"CAkKCwwNDg8="}},
      .remote = {.current_key_id = "AAECAwQFBgc=",
                 .orphan_key_id = "CAkKCwwNDg8=",
                 .orphan_until_ms = 77,
                 .checked_ms = 78},
      .escrow_deleted = true,
  };
  ASSERT_TRUE(save(db, record));
  const auto before = sealed();
  auto loaded = load(db);
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_EQ(*loaded, record);
  EXPECT_EQ(sealed(), before);
  // Acknowledgements are written as two-element arrays, not as objects with keys, and quotes and
  // backslashes in them are escaped.
  EXPECT_NE(stored().find(R"("acks":[["AAECAwQFBgc=","ZGV2aWNl"],["k","\"quoted\\"]])"),
            std::string::npos);
}

TEST_F(BackupState, ValueWhoseSealDoesNotOpenFailsAndStays) {
  // The text is a valid record and its seal is good, but it was made for the row named other.
  // Copied under backup_state it must not open, so a seal holds only for its own key.
  ASSERT_TRUE(db.set_meta("other", bytes(R"({"jitter_ms":5})")));
  {
    // The scope closes this second connection before the store reads the row again.
    RawDb raw(path);
    raw.set_blob("INSERT OR REPLACE INTO meta (k, v) VALUES ('backup_state', ?)",
                 raw.blob("SELECT v FROM meta WHERE k = 'other'"));
  }
  const auto before = sealed();
  // The second round shows that the first did not put a default record in place. Text that does
  // not parse is replaced, but a value that does not open is an error and stays.
  for (int i = 0; i < 2; ++i) {
    auto record = load(db);
    ASSERT_FALSE(record);
    EXPECT_EQ(record.error().text(), "stored value failed to decrypt or decode: meta");
  }
  EXPECT_EQ(sealed(), before);
}

}  // namespace
}  // namespace orlind::messenger::backup
