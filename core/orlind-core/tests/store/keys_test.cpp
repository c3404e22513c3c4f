// Keys, sealed values, tags, sub-tags and keyed hashes.

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "crypto/hkdf.h"
#include "crypto/hmac.h"
#include "store/store_test_support.h"

namespace orlind::store {
namespace {

using testing::bytes;
using testing::root_key;

Keys keys_for(std::uint8_t fill) {
  auto keys = Keys::derive_with(bytes("pelkor/vault/v7"), root_key(fill));
  EXPECT_TRUE(keys);
  return std::move(*keys);
}

TEST(StoreKeys, RootKeyMustBe32Bytes) {
  for (std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
    auto keys = Keys::derive_with(bytes("pelkor/vault/v7"), root_key(1, size));
    ASSERT_FALSE(keys);
    EXPECT_EQ(keys.error().message(), "store key must be 32 bytes");
  }
}

TEST(StoreKeys, SealedValueLayoutAndFreshNonce) {
  const Keys keys = keys_for(1);
  for (std::size_t n : {0u, 1u, 100u, 70000u}) {
    const std::vector<std::uint8_t> plain(n, 0xab);
    const Bytes a = keys.seal("meta:x", plain);
    const Bytes b = keys.seal("meta:x", plain);
    ASSERT_EQ(a.size(), n + 41);
    EXPECT_EQ(a[0], 1);
    EXPECT_NE(a, b);
    EXPECT_NE(Bytes(a.begin() + 1, a.begin() + 25), Bytes(b.begin() + 1, b.begin() + 25));
    EXPECT_EQ(keys.open("meta:x", a, "meta"), plain);
    EXPECT_EQ(keys.open("meta:x", b, "meta"), plain);
  }
}

// Nonces are fetched in blocks: across several blocks, and between a holder, its clone and
// the holder its keys moved to, no nonce comes twice.
TEST(StoreKeys, NoncesNeverRepeatAcrossBlocksClonesAndMoves) {
  Keys keys = keys_for(1);
  const Keys twin = keys.clone();
  std::set<Bytes> seen;
  const auto draw = [&](const Keys& k, int n) {
    for (int i = 0; i < n; ++i) {
      const Bytes sealed = k.seal("meta:x", std::string_view("v"));
      EXPECT_TRUE(seen.insert(Bytes(sealed.begin() + 1, sealed.begin() + 25)).second);
      EXPECT_EQ(testing::text_of(*k.open("meta:x", sealed, "meta")), "v");
    }
  };
  draw(keys, 10);
  draw(twin, 10);
  Keys moved = std::move(keys);
  draw(moved, 300);
  draw(twin, 300);
  EXPECT_EQ(seen.size(), 620u);
}

// A forked child starts with a copy of its parent's block: it must draw nonces of its own.
TEST(StoreKeys, ForkedChildNeverRepeatsItsParentsNonces) {
  const Keys keys = keys_for(1);
  const auto nonce_of = [](const Bytes& sealed) {
    return Bytes(sealed.begin() + 1, sealed.begin() + 25);
  };
  (void)keys.seal("meta:x", std::string_view("v"));  // the block is fetched before the fork
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Bytes nonce = nonce_of(keys.seal("meta:x", std::string_view("v")));
    const bool sent = ::write(fds[1], nonce.data(), nonce.size()) == 24;
    _exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  Bytes theirs(24);
  std::size_t got = 0;
  while (got < theirs.size()) {
    const auto n = ::read(fds[0], theirs.data() + got, theirs.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, 24u);
  EXPECT_NE(nonce_of(keys.seal("meta:x", std::string_view("v"))), theirs);
}

TEST(StoreKeys, ValueOpensOnlyWhereItWasSealed) {
  const Keys keys = keys_for(1);
  const Keys other = keys_for(2);
  const Bytes sealed = keys.seal("meta:account", "pickle");
  Bytes flipped = sealed;
  flipped.back() ^= 1;
  Bytes wrong_version = sealed;
  wrong_version[0] = 2;

  struct Case {
    const char* name;
    const Keys& keys;
    std::string ad;
    Bytes value;
  } cases[] = {
      {"other key of meta", keys, "meta:account2", sealed},
      {"other table", keys, "users:account", sealed},
      {"other root key", other, "meta:account", sealed},
      {"changed byte", keys, "meta:account", flipped},
      {"version byte", keys, "meta:account", wrong_version},
      {"24 bytes", keys, "meta:account", Bytes(sealed.begin(), sealed.begin() + 24)},
      {"25 bytes", keys, "meta:account", Bytes(sealed.begin(), sealed.begin() + 25)},
      {"40 bytes", keys, "meta:account", Bytes(sealed.begin(), sealed.begin() + 40)},
      {"empty", keys, "meta:account", Bytes{}},
  };
  for (const auto& c : cases) {
    auto opened = c.keys.open(c.ad, c.value, "meta");
    ASSERT_FALSE(opened) << c.name;
    EXPECT_EQ(opened.error().kind, StoreErrorKind::corrupt_value) << c.name;
    EXPECT_EQ(opened.error().message(), "stored value failed to decrypt or decode: meta") << c.name;
  }
  EXPECT_TRUE(keys.open("meta:account", sealed, "meta"));
}

TEST(StoreKeys, TagIsTheHmacOfThePrefixedText) {
  const Keys keys = keys_for(5);
  auto prk = crypto::hkdf_sha256_extract(bytes("pelkor/vault/v7"), root_key(5));
  ASSERT_TRUE(prk);
  auto index = crypto::hkdf_sha256_expand(prk->view(), bytes("index"), 32);
  ASSERT_TRUE(index);
  EXPECT_EQ(keys.tag("alice"), crypto::hmac_sha256(index->view(), bytes("user:alice")));
  EXPECT_NE(keys.tag("alice"), crypto::hmac_sha256(index->view(), bytes("alice")));
  EXPECT_EQ(keys.tag("alice"), keys.tag("alice"));
  EXPECT_NE(keys.tag("alice"), keys.tag("Alice"));
  EXPECT_NE(keys.tag("alice"), keys_for(6).tag("alice"));
}

TEST(StoreKeys, SubTagsSeparateKindBaseAndKey) {
  const Keys keys = keys_for(1);
  EXPECT_FALSE(keys.sub_tag("chat", std::nullopt));
  const auto thread = keys.sub_tag("chat", Sub{Sub::Kind::thread, "x"});
  const auto topic = keys.sub_tag("chat", Sub{Sub::Kind::topic, "x"});
  const auto other_chat = keys.sub_tag("chat2", Sub{Sub::Kind::thread, "x"});
  // The length prefix keeps "ab" + "c" apart from "a" + "bc".
  const auto shifted = keys.sub_tag("cha", Sub{Sub::Kind::thread, "x"});
  ASSERT_TRUE(thread && topic && other_chat && shifted);
  EXPECT_NE(*thread, *topic);
  EXPECT_NE(*thread, *other_chat);
  EXPECT_NE(*thread, *shifted);
  EXPECT_NE(*thread, *keys_for(2).sub_tag("chat", Sub{Sub::Kind::thread, "x"}));
  EXPECT_EQ(*thread, *keys.sub_tag("chat", Sub{Sub::Kind::thread, "x"}));
}

TEST(StoreKeys, KeyedHashIsSixteenBytesPerLabel) {
  const Keys keys = keys_for(1);
  const auto ab = keys.keyed_hash("ab", bytes("+15551234"));
  const auto photos = keys.keyed_hash("profile-photos", bytes("+15551234"));
  EXPECT_EQ(ab.size(), 16u);
  EXPECT_NE(ab, photos);
  EXPECT_EQ(ab, keys.keyed_hash("ab", bytes("+15551234")));
  // The zero byte separates label and data.
  EXPECT_NE(keys.keyed_hash("a", bytes("b")), keys.keyed_hash("ab", bytes("")));
}

}  // namespace
}  // namespace orlind::store
