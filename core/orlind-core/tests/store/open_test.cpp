// Opening: settings, the root key check and the canary.

#include <sys/stat.h>

#include "store/schema.h"
#include "store/store_test_support.h"
#include "store/tables.h"

namespace orlind::store {
namespace {

using testing::bytes;
using testing::open_ok;
using testing::RawDb;
using testing::root_key;
using testing::TempDir;

// Checks what Store::open does with a new file, a matching key, a wrong key and a file whose
// canary is legacy, altered or missing. Most tests open a store in an inner scope so that it
// closes, change the file through a raw connection, then open it again with a chosen root key. The
// key length is checked before anything is written, whereas the key itself is checked after the
// schema steps. Several different causes end in the same refusal, so its text is kept here once.
constexpr const char* wrong_key_text = "the store was created with a different store key";

TEST(StoreOpen, CreatesAPrivateFileWithItsSettings) {
  TempDir dir;
  const auto path = dir.file("s.db");
  auto store = open_ok(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps only the permission bits, since st_mode also carries the file type. 0600 means
  // read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto setting = [&](const char* pragma) {
    auto stmt = store.connection().prepare(pragma);
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->step().value_or(false));
    return stmt->int64(0).value_or(-1);
  };
  EXPECT_EQ(setting("PRAGMA synchronous"), 2);  // FULL
  EXPECT_EQ(setting("PRAGMA secure_delete"), 1);
  auto mode = store.connection().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode && mode->step().value_or(false));
  EXPECT_EQ(mode->text(0).value_or(""), "wal");
}

TEST(StoreOpen, ReopensWithTheSameKeyAndKeepsValues) {
  TempDir dir;
  const auto path = dir.file("s.db");
  {
    auto store = open_ok(path);
    ASSERT_TRUE(store.set_meta("last_seq", bytes("41")));
  }
  // The first handle closed with its scope, so this value has to come from the file and not from
  // the memory of a live store.
  auto store = open_ok(path);
  auto value = store.meta("last_seq");
  ASSERT_TRUE(value && *value);
  EXPECT_EQ(testing::text_of(**value), "41");
}

TEST(StoreOpen, WrongKeyIsRefusedAfterTheSchemaSteps) {
  TempDir dir;
  const auto path = dir.file("s.db");
  { open_ok(path, 1); }
  {
    RawDb db(path);
    // Takes the file back to version 16 by removing what later steps add, so the next open has
    // steps to run.
    db.exec(
        "PRAGMA user_version = 16; DROP INDEX messages_notices;"
        "DROP TRIGGER receipt_rows_gone; DROP TABLE receipt_rows; DROP TABLE receipt_ids;"
        " ALTER TABLE messages DROP COLUMN meeting;");
  }
  auto opened = Store::open(path, root_key(2));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, StoreErrorKind::wrong_key);
  EXPECT_EQ(opened.error().message(), wrong_key_text);
  RawDb db(path);
  // The open failed, yet the version is current again: the schema steps ran and were kept before
  // the key was refused.
  EXPECT_EQ(db.one("PRAGMA user_version"), std::to_string(schema::current_version));
}

TEST(StoreOpen, KeyOfWrongLengthIsRefusedBeforeAnythingIsWritten) {
  for (std::size_t size : {0u, 16u, 31u, 33u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const auto path = dir.file("s.db");
    auto opened = Store::open(path, root_key(1, size));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, StoreErrorKind::key_length);
    EXPECT_EQ(opened.error().message(), "store key must be 32 bytes");
    ASSERT_TRUE(std::filesystem::exists(path));
    // The file is created but stays at zero bytes, so a later open with a proper key meets a new
    // database.
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    RawDb db(path);
    EXPECT_EQ(db.one("SELECT count(*) FROM sqlite_master"), "0");
    // WAL mode is recorded in the database file and would still be reported on this second
    // connection. The SQLite default "delete" shows that the open stopped before setting it.
    EXPECT_EQ(db.one("PRAGMA journal_mode"), "delete");
  }
}

TEST(StoreOpen, PathWithNulByteIsADatabaseError) {
  // The explicit length of 6 keeps the whole name; built from the literal alone, the string would
  // end at the zero byte and the path would be just "a".
  auto opened = Store::open(std::filesystem::path(std::string("a\0b.db", 6)), root_key(1));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, StoreErrorKind::database);
}

TEST(StoreOpen, UnopenableFileIsADatabaseError) {
  TempDir dir;
  // SQLite creates a missing file but not a missing folder, so the open fails with SQLite's own
  // message after the "database: " prefix.
  auto opened = Store::open(dir.file("missing-folder") / "s.db", root_key(1));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "database: unable to open database file");
}

// A canary written by a build that used the legacy salt.
void make_legacy(const std::filesystem::path& path, std::uint8_t fill, bool with_canary) {
  { open_ok(path, fill); }
  // The root key is the same as the store's; only the salt differs, and that alone gives different
  // keys.
  auto legacy = Keys::derive_with(bytes("quirt/cache/v4"), root_key(fill));
  ASSERT_TRUE(legacy);
  RawDb db(path);
  // The open above already wrote a canary under the current keys. It has to go, or the file would
  // not pass for a legacy one.
  db.exec("DELETE FROM meta");
  if (with_canary) {
    db.set_blob("INSERT INTO meta (k, v) VALUES ('canary', ?)",
                legacy->seal("meta:canary", "vexon store ok"));
  }
  db.set_blob("INSERT INTO meta (k, v) VALUES ('account', ?)",
              legacy->seal("meta:account", "pickle"));
}

TEST(StoreOpen, LegacyCanaryKeepsLegacyKeysForLife) {
  TempDir dir;
  const auto path = dir.file("legacy.db");
  make_legacy(path, 3, true);
  std::vector<std::uint8_t> canary_before;
  {
    RawDb db(path);
    canary_before = db.blob("SELECT v FROM meta WHERE k = 'canary'");
  }
  {
    auto store = open_ok(path, 3);
    auto account = store.meta("account");
    ASSERT_TRUE(account && *account);
    EXPECT_EQ(testing::text_of(**account), "pickle");
    ASSERT_TRUE(store.set_meta("new", bytes("x")));
  }
  RawDb db(path);
  // Opening must leave the canary byte for byte as it was. Sealing it again under the current salt
  // would part it from the older rows.
  EXPECT_EQ(db.blob("SELECT v FROM meta WHERE k = 'canary'"), canary_before);
  auto legacy = Keys::derive_with(bytes("quirt/cache/v4"), root_key(3));
  // The value written after reopening opens with the legacy keys, so the store did not mix two
  // sets of keys in one file.
  auto opened = legacy->open("meta:new", db.blob("SELECT v FROM meta WHERE k = 'new'"), "meta");
  ASSERT_TRUE(opened);
  EXPECT_EQ(testing::text_of(*opened), "x");
}

TEST(StoreOpen, CanaryWithAnotherTextIsAWrongKey) {
  TempDir dir;
  const auto path = dir.file("s.db");
  { open_ok(path, 1); }
  {
    auto keys = Keys::derive_with(bytes("pelkor/vault/v7"), root_key(1));
    RawDb db(path);
    // Sealed under the canary's own context with keys from the very root key used below, so what
    // sets it apart is its text.
    db.set_blob("UPDATE meta SET v = ? WHERE k = 'canary'",
                keys->seal("meta:canary", "something else!"));
  }
  auto opened = Store::open(path, root_key(1));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), wrong_key_text);
}

TEST(StoreOpen, MissingCanaryOnAnEmptyStoreIsWrittenAfresh) {
  TempDir dir;
  const auto path = dir.file("s.db");
  { open_ok(path, 1); }
  {
    RawDb db(path);
    db.exec("DELETE FROM meta");
  }
  { open_ok(path, 2); }
  // Key 2 was accepted on the emptied store and its canary now stands, so key 1, which created the
  // file, is the wrong one.
  auto opened = Store::open(path, root_key(1));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), wrong_key_text);
}

TEST(StoreOpen, MissingCanaryNeverLocksTheRightKeyOut) {
  TempDir dir;
  const auto path = dir.file("s.db");
  {
    auto store = open_ok(path, 1);
    // Leaves a sealed chat row, which can stand in as proof of the key once the canary is gone.
    ASSERT_TRUE(store::chats(store).ensure("alice"));
  }
  {
    RawDb db(path);
    db.exec("DELETE FROM meta");
  }
  // Another key cannot open the sealed chat row: refused, and no canary written.
  auto wrong = Store::open(path, root_key(2));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), wrong_key_text);
  {
    RawDb db(path);
    // A canary written for key 2 here would lock out key 1 for good, so the refused open must
    // leave the table empty.
    EXPECT_EQ(db.one("SELECT count(*) FROM meta"), "0");
  }
  // The right key still opens it and restores the canary.
  { open_ok(path, 1); }
  RawDb db(path);
  EXPECT_EQ(db.one("SELECT count(*) FROM meta WHERE k = 'canary'"), "1");
  EXPECT_FALSE(Store::open(path, root_key(2)));
}

TEST(StoreOpen, MissingCanaryWithLegacyDataOpensWithLegacyKeys) {
  TempDir dir;
  const auto path = dir.file("s.db");
  // With false no canary is written, so the sealed account row is all that can show which keys
  // belong to the file.
  make_legacy(path, 4, false);
  {
    auto store = open_ok(path, 4);
    auto account = store.meta("account");
    ASSERT_TRUE(account && *account);
    EXPECT_EQ(testing::text_of(**account), "pickle");
  }
  { open_ok(path, 4); }
}

TEST(StoreOpen, MissingCanaryWithOnlyUncheckableRowsIsRefused) {
  TempDir dir;
  const auto path = dir.file("s.db");
  { open_ok(path, 1); }
  {
    RawDb db(path);
    // Two bytes are too short to be a sealed value, so no key can prove itself on this row. The
    // store is not empty either, so a fresh canary is ruled out and even the creating key is
    // refused.
    db.exec("DELETE FROM meta; INSERT INTO users (tag, data) VALUES (x'01', x'0102');");
  }
  auto opened = Store::open(path, root_key(1));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), wrong_key_text);
}

}  // namespace
}  // namespace orlind::store
