// Report building and the account service's small body rules.
#include <gtest/gtest.h>

#include "backup_service.pb.h"
#include "bot_accounts.pb.h"
#include "directory.pb.h"
#include "proto/hex.h"
#include "proto/codec.h"
#include "proto/report.h"
#include "proto/service_rules.h"
#include "uploads.pb.h"

namespace orlind::proto {
namespace {

// An attachment with one variant. The 32-byte key matters: variants with a key of another length
// are not chosen for a report.
v1::Attachment media(std::uint64_t size) {
  v1::Attachment a;
  a.set_kind(1);
  a.set_mime_type("image/jpeg");
  a.set_file_name("p.jpg");
  auto* v = a.add_variants();
  v->set_blob_id("b1");
  v->set_key(std::string(32, 'k'));
  v->set_size(size);
  return a;
}

TEST(Report, MediaBudgetOfFive) {
  // All seven messages point to this one object, so it has to outlive the build_report call.
  const v1::Attachment a = media(10);
  ReportInput in;
  in.kind = v1::Report::KindMessage;
  in.reason = v1::Report::ReasonSpam;
  in.chat_id = "bob";
  in.peer_user_id = "bob";
  for (int i = 0; i < 7; ++i) {
    in.messages.push_back({.message_id = "m" + std::to_string(i), .sender = "bob",
                           .text = "hi", .attachment = &a});
  }
  auto r = build_report(in);
  ASSERT_TRUE(r) << r.error().message;
  // The budget counts uses, not distinct attachments. Messages past the fifth stay in the report
  // without media, and media_omitted tells the reader so.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r->messages(i).media_size(), 1) << i;
  EXPECT_EQ(r->messages(5).media_size(), 0);
  EXPECT_EQ(r->messages(6).media_size(), 0);
  EXPECT_TRUE(r->media_omitted());
  EXPECT_EQ(r->messages(0).media(0).kind(), "image");
  EXPECT_EQ(r->messages(0).media(0).mime_type(), "image/jpeg");
  EXPECT_EQ(r->user_id(), "bob");
  EXPECT_EQ(r->client(), "orlind-core 0.1.0");
  // kind and reason are written even for the first values
  const std::string bytes = encode(*r);
  // 0x18 and 0x20 are the protobuf tags of fields 3 and 4 as varints, each followed by the value
  // 1.
  EXPECT_NE(bytes.find("\x18\x01\x20\x01"), std::string::npos);
}

TEST(Report, Refusals) {
  ReportInput in;
  in.kind = v1::Report::KindContact;
  in.user_id = "bob";
  const std::string thousand(1000, 'c');
  in.comment = thousand;
  EXPECT_TRUE(build_report(in));
  std::string too_long;
  // 1001 characters of two bytes each, over the limit whether characters or bytes are counted.
  for (int i = 0; i < 1001; ++i) too_long += "\xC3\xA9";
  in.comment = too_long;
  EXPECT_EQ(build_report(in).error().message, "comment too long");
  // Cleared so that the next refusal can only come from the bot flag.
  in.comment = "";
  in.bot_account = true;
  EXPECT_EQ(build_report(in).error().message, "bot accounts cannot do this");
  ReportInput empty;
  EXPECT_EQ(build_report(empty).error().message, "nothing to report");
}

TEST(Report, GroupAndVariantChoice) {
  ReportInput in;
  in.kind = v1::Report::KindGroup;
  in.chat_id = "g:00112233445566778899aabbccddeeff";
  auto r = build_report(in);
  ASSERT_TRUE(r);
  // The 32 hex digits after "g:" become 16 raw bytes, and a group report names no user.
  EXPECT_EQ(r->group_id().size(), 16u);
  EXPECT_TRUE(r->user_id().empty());

  v1::Attachment a;
  auto add = [&](const char* blob, std::uint64_t size, std::size_t key) {
    auto* v = a.add_variants();
    v->set_blob_id(blob);
    v->set_size(size);
    v->set_key(std::string(key, 'k'));
  };
  add("small", 10, 32);
  add("nokey", 999, 16);
  add("big", 50, 32);
  add("big2", 50, 32);
  // The largest variant with a 32-byte key wins. "nokey" is bigger but its key has 16 bytes, and
  // of two equal sizes the later one is taken.
  EXPECT_EQ(reported_variant(a)->blob_id(), "big2");
  v1::Attachment none;
  add("", 10, 32);
  EXPECT_EQ(reported_variant(none), nullptr);
}

TEST(ContactLookup, Batches) {
  std::vector<std::string> phones;
  for (int i = 0; i < 1001; ++i) phones.push_back("+1" + std::to_string(1000 + i));
  phones.push_back("+11000");  // repeated
  phones.push_back("");
  const auto batches = contact_lookup_batches(phones);
  // The repeated and the empty number are dropped first, which leaves 1001 numbers: 500, 500 and
  // 1.
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0].size(), 500u);
  EXPECT_EQ(batches[1].size(), 500u);
  EXPECT_EQ(batches[2].size(), 1u);
  // Nothing to ask for means no batch at all, not one empty batch.
  EXPECT_TRUE(contact_lookup_batches(std::vector<std::string>{"", ""}).empty());

  v1::LookupContactsResponse answer;
  auto add = [&](const char* phone, const char* user) {
    auto* m = answer.add_matches();
    m->set_phone(phone);
    m->set_user_id(user);
  };
  add("+11000", "u1");
  add("+19999", "u2");  // not asked in this batch
  add("+11001", "");    // no user
  std::vector<v1::ContactMatch> out;
  // The first batch runs from +11000 to +11499. A match is kept only if its number was asked for
  // there and it names a user.
  keep_batch_matches(batches[0], answer, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].user_id(), "u1");
}

TEST(Discovery, Bodies) {
  EXPECT_EQ(encode(discovery_request(std::nullopt)), "");
  // With a value given, field 1 is written even for false; field 2 appears only for true.
  EXPECT_EQ(testing::hex(encode(discovery_request(false))), "08 01");
  EXPECT_EQ(testing::hex(encode(discovery_request(true))), "08 01 10 01");
}

TEST(Backups, ChunksHandoffAndKey) {
  v1::BackupUploadCreated c;
  c.set_max_chunk_bytes(10);
  // The announced chunk size is held between 64 KiB and 1 MiB: 10 is raised, 1 << 30 is lowered,
  // and 300000 passes unchanged.
  EXPECT_EQ(backup_chunk_bytes(c), 65536);
  c.set_max_chunk_bytes(1 << 30);
  EXPECT_EQ(backup_chunk_bytes(c), 1048576);
  c.set_max_chunk_bytes(300000);
  EXPECT_EQ(backup_chunk_bytes(c), 300000);

  auto id = handoff_id_bytes("00112233445566778899AABBCCDDEEFF");
  ASSERT_TRUE(id);
  // Upper-case digits are accepted but come back in lower case, so compare ids as bytes or in this
  // form.
  EXPECT_EQ(handoff_id_text(*id), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(handoff_id_bytes("0011").error().message, "bad handoff ticket");
  // The length is right at 32 characters; the final 'g' is what is refused.
  EXPECT_FALSE(handoff_id_bytes("0011223344556677889900112233445g"));

  // Waits are held between 0 and 25000 ms.
  EXPECT_EQ(handoff_wait_ms(60000), 25000u);
  EXPECT_EQ(handoff_wait_ms(1200), 1200u);
  EXPECT_EQ(handoff_wait_ms(-5), 0u);
  v1::BackupHandoffWait w;
  w.set_wait_ms(handoff_wait_ms(0));
  // A wait of zero is the field's default, so the message encodes to nothing.
  EXPECT_EQ(encode(w), "");

  v1::BackupKey k;
  k.set_k(std::string(32, 'k'));
  k.set_key_id("id-of-k!");
  // Gives the same id for any 32-byte key, so the checks below turn on comparing that id with the
  // stored one.
  auto derive = [](std::string_view key) { return key.size() == 32 ? std::string("id-of-k!") : ""; };
  EXPECT_TRUE(check_backup_key(k, derive));
  k.set_key_id("other-id");
  EXPECT_EQ(check_backup_key(k, derive).error().message, "bad backup key");
  k.set_k("short");
  EXPECT_FALSE(check_backup_key(k, derive));

  v1::BackupWrap wrap;
  wrap.set_kind(1);
  EXPECT_EQ(testing::hex(encode(wrap)), "08 01");  // no created_at
}

TEST(Uploads, ChunksAndDigest) {
  v1::UploadCreated c;
  // Without an announced limit the second argument is used as it is. Otherwise the smaller of the
  // two wins: 4096 below 1048576, but 8388608 below 1 << 24.
  EXPECT_EQ(upload_chunk_bytes(c, 1048576), 1048576);
  c.set_max_chunk_bytes(4096);
  EXPECT_EQ(upload_chunk_bytes(c, 1048576), 4096);
  c.set_max_chunk_bytes(1 << 24);
  EXPECT_EQ(upload_chunk_bytes(c, 8388608), 8388608);
  v1::AttachmentReady r;
  // A missing digest counts as a match; only one that is present and different is refused.
  EXPECT_TRUE(attachment_ready_matches(r, std::string(32, 'd')));
  r.set_sha256(std::string(32, 'd'));
  EXPECT_TRUE(attachment_ready_matches(r, std::string(32, 'd')));
  r.set_sha256(std::string(32, 'x'));
  EXPECT_FALSE(attachment_ready_matches(r, std::string(32, 'd')));
}

TEST(Bots, State) {
  v1::BotInfo b;
  b.set_status(1);
  b.set_online(true);
  auto s = bot_state(b);
  EXPECT_TRUE(s.active);
  EXPECT_TRUE(s.online);
  // An unset time is reported as absent, not as 0.
  EXPECT_FALSE(s.online_since_ms);
  b.set_online_since_ms(50);
  EXPECT_EQ(bot_state(b).online_since_ms, 50);
  b.set_online(false);
  // The message still holds 50, but the time is reported only while the bot is online.
  EXPECT_FALSE(bot_state(b).online_since_ms);
  b.set_status(2);
  EXPECT_FALSE(bot_state(b).active);
  EXPECT_EQ(encode(v1::BotList()), "");
}

}  // namespace
}  // namespace orlind::proto
