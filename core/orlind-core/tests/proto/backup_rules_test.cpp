/*
 * Checks how received backup messages are read: backup key shares, own key shares, key-held
 * notices, restore hints and history offers. Two builders, vault_for and good_offer, produce input
 * that passes, and the tests then damage it in small ways so that a refusal can be traced to that
 * change. The key readers answer bad input with an empty result or false, while
 * accept_history_offer returns an error whose message is compared too. Times are passed in as
 * plain numbers, so the expected results don't depend on the clock.
 */
#include "proto/backup_rules.h"

#include <gtest/gtest.h>

#include "backup_content.pb.h"
#include "crypto/x25519.h"
#include "profile.pb.h"
#include "proto/attachment_rules.h"

namespace orlind::proto {
namespace {

// Lays out a vault as 1 + 8 + 16 + 32 = 57 bytes: leading byte, check value, identifier derived
// from the user, key. Order and lengths must stay as read_backup_key_share splits them, or the
// refusal tests would pass for the wrong reason.
std::string vault_for(std::string_view user, char first = 1) {
  std::string v(1, first);
  v += std::string(8, 'c');
  v += backup_key_identifier(user);
  v += std::string(32, 'K');
  return v;
}

// Passes just for the filler bytes of vault_for, so a vault split at wrong offsets would hand over
// other bytes and fail.
const auto kCheck = [](std::string_view check, std::string_view key) {
  return check == std::string(8, 'c') && key == std::string(32, 'K');
};

TEST(BackupKeyShare, Accepted) {
  v1::BackupKeyShare s;
  s.set_vault(vault_for("alice"));
  auto parts = read_backup_key_share(s, "alice", kCheck);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->check_value, std::string(8, 'c'));
  EXPECT_EQ(parts->key.size(), 32u);
  EXPECT_EQ(backup_key_identifier("alice").size(), 16u);
}

TEST(BackupKeyShare, Ignored) {
  const std::string good = vault_for("alice");
  // One byte short at 56, one too many at 58, a leading byte of 2 instead of 1, and an identifier
  // made for another user.
  const std::vector<std::string> bad = {good.substr(0, 56), good + "x", vault_for("alice", 2),
                                        vault_for("mallory")};
  for (const auto& v : bad) {
    v1::BackupKeyShare s;
    s.set_vault(v);
    EXPECT_FALSE(read_backup_key_share(s, "alice", kCheck)) << v.size();
  }
  v1::BackupKeyShare wrong_check;
  wrong_check.set_vault(good);
  // The vault is well formed and made for alice, so the failing callback has to cause this
  // refusal.
  EXPECT_FALSE(read_backup_key_share(wrong_check, "alice",
                                     [](std::string_view, std::string_view) { return false; }));
}

TEST(OwnKeyShare, MatchesTheGroupKey) {
  auto pair = crypto::X25519KeyPair::generate();
  const auto& secret = pair.secret_key();
  v1::OwnKeyShare share;
  share.set_serial(4);
  share.set_x25519_secret(std::string(reinterpret_cast<const char*>(secret.data()), 32));
  const std::string pub(reinterpret_cast<const char*>(pair.public_key().data()), 32);
  // A match needs both the serial and the public key that belongs to the secret. The lines below
  // change one of them at a time, then give a 5-byte secret, which yields false.
  EXPECT_TRUE(own_key_share_matches(share, 4, pub));
  EXPECT_FALSE(own_key_share_matches(share, 5, pub));
  EXPECT_FALSE(own_key_share_matches(share, 4, std::string(32, 'x')));
  share.set_x25519_secret("short");
  EXPECT_FALSE(own_key_share_matches(share, 4, pub));
}

TEST(BackupKeyHeld, EightBytes) {
  v1::BackupKeyHeld h;
  h.set_key_id("12345678");
  EXPECT_EQ(backup_key_held_id(h), "12345678");
  h.set_key_id("1234567");
  EXPECT_EQ(backup_key_held_id(h), std::nullopt);
}

TEST(Restore, SinceAndHint) {
  // The window reaches back 30 days and stops at zero: day 20 gives 0 instead of a negative time,
  // day 31 gives 31 - 30 = 1 day, or 86400000 ms.
  EXPECT_EQ(restore_since_ms(20LL * 86400000), 0);
  EXPECT_EQ(restore_since_ms(31LL * 86400000), 86400000);
  v1::ProfileUpdate yours;
  yours.set_display_name("  Ann  ");
  // These bytes don't start like a JPEG, so the avatar is dropped while the trimmed name still
  // makes a hint.
  yours.set_avatar_jpeg("\x89PNG....");
  auto hint = restore_hint(yours);
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->display_name(), "Ann");
  EXPECT_TRUE(hint->avatar_jpeg().empty());
  // With a blank name and an unusable avatar no hint is left; a JPEG start is then enough even
  // without a name.
  yours.set_display_name(" ");
  EXPECT_FALSE(restore_hint(yours));
  yours.set_avatar_jpeg(std::string("\xFF\xD8\xFF\xE0", 4));
  EXPECT_TRUE(restore_hint(yours));
}

// The sizes must agree: 65536 bytes fill one segment, which adds 16 bytes and gives 65552.
v1::HistoryOffer good_offer() {
  v1::HistoryOffer o;
  o.set_format(1);
  auto* a = o.mutable_archive();
  a->set_blob_id("0123456789ABCDEF0123456789abcdef");
  a->set_download_token("t");
  a->set_key(std::string(32, 'k'));
  a->set_digest(std::string(32, 'd'));
  a->set_size(65536);
  a->set_encrypted_size(65552);
  return o;
}

TEST(HistoryOffer, Acceptance) {
  auto job = accept_history_offer(good_offer(), 1000);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->expires_at_ms, 1000 + 86400000);
  auto with_expiry = good_offer();
  // An expiry in the offer is taken as it stands, even 5 when the time is already 1000; without
  // one the job lasts a day from now.
  with_expiry.set_upload_expires_at_ms(5);
  EXPECT_EQ(accept_history_offer(with_expiry, 1000)->expires_at_ms, 5);
  auto f0 = good_offer();
  f0.set_format(0);
  EXPECT_TRUE(accept_history_offer(f0, 0));

  v1::HistoryOffer none;
  EXPECT_EQ(accept_history_offer(none, 0).error().message, "history offer without an archive");

  // The size 0 case also sets the matching encrypted size of 16, so zero itself is what gets
  // refused. The 65537 case keeps 65552 although a second segment brings the total to 65537 + 32 =
  // 65569.
  const std::vector<std::pair<const char*, void (*)(v1::HistoryOffer&)>> bad = {
      {"format 2", [](v1::HistoryOffer& o) { o.set_format(2); }},
      {"31 chars", [](v1::HistoryOffer& o) { o.mutable_archive()->set_blob_id(std::string(31, 'a')); }},
      {"33 chars", [](v1::HistoryOffer& o) { o.mutable_archive()->set_blob_id(std::string(33, 'a')); }},
      {"non-hex", [](v1::HistoryOffer& o) { o.mutable_archive()->set_blob_id(std::string(32, 'g')); }},
      {"31-byte key", [](v1::HistoryOffer& o) { o.mutable_archive()->set_key(std::string(31, 'k')); }},
      {"size 0", [](v1::HistoryOffer& o) { o.mutable_archive()->set_size(0); o.mutable_archive()->set_encrypted_size(16); }},
      {"off by one", [](v1::HistoryOffer& o) { o.mutable_archive()->set_encrypted_size(65553); }},
      {"65537 needs 65569", [](v1::HistoryOffer& o) { o.mutable_archive()->set_size(65537); }},
      {"no token", [](v1::HistoryOffer& o) { o.mutable_archive()->clear_download_token(); }},
  };
  for (const auto& [name, breakit] : bad) {
    auto o = good_offer();
    breakit(o);
    auto r = accept_history_offer(o, 0);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "invalid history offer") << name;
  }
}

}  // namespace
}  // namespace orlind::proto
