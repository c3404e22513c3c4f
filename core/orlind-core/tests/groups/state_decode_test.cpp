/*
 * Tests how a signed group state is decoded and what the decoded state answers when queried. The
 * largest test is a table: a fresh genesis state is edited, signed and passed to decode, and the
 * outcome is compared as text. decode checks the length of the signature but not whether it
 * verifies, which is left to verify_genesis. The later tests pin down the order of the checks, the
 * rule that hash and signature cover the received bytes, the error texts, and the lookups by
 * admin, device and key.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "groups/chain_fixture.h"
#include "crypto/hash.h"

namespace orlind::messenger::groups_v2 {
namespace {

using testing::bytes32;
using testing::Device;
using testing::genesis_state;
using testing::outcome;
using testing::sign_state;


// Every field limit, each at the edge where it starts to refuse, with a neighbour that passes.
TEST(GroupStateDecode, FieldLimits) {
  const Device owner{"owner"};
  const Device other{"other"};
  // Four UTF-8 bytes that make one character. Sixty-four of them are 256 bytes and still pass as a
  // name, while 65 ASCII letters are refused, so the name limit counts characters and not bytes.
  const std::string four_byte_char = "\xF0\x9F\x98\x80";
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Builds n zero bytes and overwrites the first three with the JPEG start marker, so n must be at
  // least 3. The case of exactly 3 bytes is refused: the marker alone is not enough for an avatar.
  auto jpeg = [](std::size_t n) {
    std::string a(n, '\0');
    a[0] = '\xFF', a[1] = '\xD8', a[2] = '\xFF';
    return a;
  };
  // edit runs on a genesis state before it is signed; expected is "ok" or the full error text, so
  // a row also fails when the state is refused for another reason than the one it names.
  struct Case {
    const char* what;
    std::function<void(v1::GroupStateV2&)> edit;
    std::string expected;
  };
  // Rows keep the other fields valid so that the named check is the one that answers. The 31-byte
  // previous hash, for example, also sets version 2, because at version 1 the mere presence of a
  // hash is refused with the same text.
  const Case cases[] = {
      {"valid", [](auto&) {}, "ok"},
      {"short group id", [](auto& s) { s.set_group_id("x"); }, "malformed: group id or version"},
      {"version 0", [](auto& s) { s.set_version(0); }, "malformed: group id or version"},
      {"owner key", [](auto& s) { s.set_genesis_owner_ed25519("k"); },
       "malformed: genesis owner key"},
      {"genesis with previous hash", [](auto& s) { s.set_previous_hash(bytes32('p')); },
       "malformed: previous hash"},
      {"successor without previous hash", [](auto& s) { s.set_version(2); },
       "malformed: previous hash"},
      {"previous hash of 31 bytes",
       [](auto& s) { s.set_version(2), s.set_previous_hash(std::string(31, 'p')); },
       "malformed: previous hash"},
      {"64 four-byte characters", [&](auto& s) { s.set_name(repeat(four_byte_char, 64)); }, "ok"},
      {"65 characters", [&](auto& s) { s.set_name(repeat("a", 65)); }, "malformed: name"},
      {"blank name", [](auto& s) { s.set_name(" \t\u3000"); }, "malformed: name"},
      {"description 512", [&](auto& s) { s.set_description(repeat("d", 512)); }, "ok"},
      {"description 513", [&](auto& s) { s.set_description(repeat("d", 513)); },
       "malformed: description"},
      {"avatar 49152", [&](auto& s) { s.set_avatar_jpeg(jpeg(49152)); }, "ok"},
      {"avatar 49153", [&](auto& s) { s.set_avatar_jpeg(jpeg(49153)); }, "malformed: avatar"},
      {"avatar 3 bytes", [&](auto& s) { s.set_avatar_jpeg(jpeg(3)); }, "malformed: avatar"},
      {"png avatar", [](auto& s) { s.set_avatar_jpeg("\x89PNG\r\n\x1a\n"); }, "malformed: avatar"},
      {"mode 2", [](auto& s) { s.set_mode(2); }, "malformed: mode"},
      {"no admins", [](auto& s) { s.clear_admins(); }, "malformed: admin count"},
      {"51 admins",
       [&](auto& s) {
         // The genesis state already lists the owner, so 50 more make 51. Each added key is 31
         // fixed bytes plus i, which gives 32 bytes with no repeats, and the user ids differ too;
         // only the count is wrong.
         for (int i = 0; i < 50; ++i) {
           auto* a = s.add_admins();
           a->set_user_id("u" + std::to_string(i));
           a->add_device_ed25519(std::string(31, 'a') + char(i));
           a->set_since_version(1);
         }
       },
       "malformed: admin count"},
      {"repeated admin", [&](auto& s) { testing::add_admin(s, owner, 1); },
       "malformed: admin list"},
      {"empty admin user id", [&](auto& s) { testing::add_admin(s, other, 1)->set_user_id(""); },
       "malformed: admin list"},
      {"admin without devices",
       [&](auto& s) { testing::add_admin(s, other, 1)->clear_device_ed25519(); },
       "malformed: admin devices"},
      {"shared device key",
       [&](auto& s) { testing::add_admin(s, other, 1)->set_device_ed25519(0, owner.key()); },
       "malformed: admin device key"},
      {"short device key",
       [&](auto& s) { testing::add_admin(s, other, 1)->set_device_ed25519(0, "k"); },
       "malformed: admin device key"},
      {"since 0", [&](auto& s) { testing::add_admin(s, other, 0); },
       "malformed: admin since_version"},
      {"since after version", [&](auto& s) { testing::add_admin(s, other, 2); },
       "malformed: admin since_version"},
      {"two owners", [&](auto& s) { testing::add_admin(s, other, 1, true); },
       "malformed: exactly one owner"},
      {"owner id differs", [](auto& s) { s.set_owner_user_id("someone"); },
       "malformed: exactly one owner"},
      {"timer 4", [](auto& s) { s.mutable_settings()->set_expires_in_s(4); }, "malformed: timer"},
      {"timer 5", [](auto& s) { s.mutable_settings()->set_expires_in_s(5); }, "ok"},
      {"timer a year", [](auto& s) { s.mutable_settings()->set_expires_in_s(31536000); }, "ok"},
      {"timer a year and a second",
       [](auto& s) { s.mutable_settings()->set_expires_in_s(31536001); }, "malformed: timer"},
      {"257 topics",
       [](auto& s) {
         // The last two bytes of the id are i split into high and low byte, so i = 256 gives 1 and
         // 0 and does not collide with i = 0. All ids are 16 bytes and distinct, leaving the count
         // as the only fault.
         for (int i = 0; i < 257; ++i) {
           auto* t = s.add_topics();
           t->set_topic_id(std::string(14, 't') + char(i / 256) + char(i % 256));
           t->set_title("t");
         }
       },
       "malformed: too many topics"},
      {"repeated topic id",
       [](auto& s) {
         // Both topics have a valid length and title; the second is refused only because its id is
         // already taken.
         for (int i = 0; i < 2; ++i) {
           auto* t = s.add_topics();
           t->set_topic_id(std::string(16, 't'));
           t->set_title("t");
         }
       },
       "malformed: topic id"},
      {"blank topic title",
       [](auto& s) {
         // The id is valid here, so the title of one space is what gets refused. Blank means
         // whitespace only, as in the blank name case, not just empty.
         auto* t = s.add_topics();
         t->set_topic_id(std::string(16, 't'));
         t->set_title(" ");
       },
       "malformed: topic"},
      {"invite id 65", [](auto& s) { s.set_invite_id(std::string(65, 'i')); }, "malformed: invite"},
      {"commitment 31", [](auto& s) { s.set_epoch_commitment(std::string(31, 'c')); },
       "malformed: epoch commitment"},
      {"group with channel key", [](auto& s) { s.set_csk_ed25519(bytes32('c')); },
       "malformed: channel signing key"},
      {"channel key of 31 bytes",
       [](auto& s) { s.set_mode(kModeChannel), s.set_csk_ed25519(std::string(31, 'c')); },
       "malformed: channel signing key"},
      {"revoked admin", [](auto& s) { s.add_revoked_user_ids("owner"); },
       "malformed: revoked list"},
      {"revoked twice",
       [](auto& s) { s.add_revoked_user_ids("gone"), s.add_revoked_user_ids("gone"); },
       "malformed: revoked list"},
      {"no actor", [](auto& s) { s.clear_actor_user_id(); }, "malformed: actor"},
      {"short actor key", [](auto& s) { s.set_actor_ed25519("k"); }, "malformed: actor"},
      {"17 palette entries",
       [](auto& s) {
         // The entries run from 'a' to 'q' and are all different, so the repeated-entry check
         // cannot answer in place of the size check.
         for (int i = 0; i < 17; ++i) s.add_reaction_palette(std::string(1, char('a' + i)));
       },
       "malformed: palette size"},
      {"repeated palette entry",
       [](auto& s) { s.add_reaction_palette("x"), s.add_reaction_palette("x"); },
       "malformed: palette"},
      {"change kind 13", [](auto& s) { s.add_changes()->set_kind(13); }, "malformed: change kind"},
      {"change kind 0", [](auto& s) { s.add_changes()->set_kind(0); }, "malformed: change kind"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new state for each row keeps one edit from leaking into the next.
    auto s = genesis_state(owner);
    c.edit(s);
    // Signing comes after the edit, so the signature matches the edited content.
    EXPECT_EQ(outcome(decode(sign_state(s, owner))), c.expected);
  }
}

// The payload is not a parsable message. With 63 signature bytes the length is reported first;
// with 64 the parser is reached and reports the state; the last outcome comes from the field
// checks, which run after parsing.
TEST(GroupStateDecode, SignatureLengthIsCheckedBeforeTheBytes) {
  v1::PublicGroupState p;
  p.set_signed_state("\xFF\xFF\xFF garbage");
  p.set_signature(std::string(63, 's'));
  EXPECT_EQ(outcome(decode(p)), "malformed: signature");
  p.set_signature(std::string(64, 's'));
  EXPECT_EQ(outcome(decode(p)), "malformed: state");
  p.set_signed_state("");
  EXPECT_EQ(outcome(decode(p)), "malformed: group id or version");
}

// Hash and signature cover the bytes as received: another encoding of the same content is
// another state.
TEST(GroupStateDecode, HashIsOverTheBytesAsReceived) {
  const Device owner{"owner"};
  auto p = sign_state(genesis_state(owner), owner);
  auto d = decode(p);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes, p.signed_state());
  // The expected hash is a plain SHA-256 of the wire bytes, with no label or prefix in front.
  // Successors carry this value as their previous hash, so changing how it is computed breaks
  // every link.
  const auto digest = crypto::sha256(crypto::bytes_of(p.signed_state()));
  EXPECT_EQ(d->hash, std::string(digest.begin(), digest.end()));

  // The same fields with the name written last: equal content, another hash, and the owner's
  // signature over the first encoding does not cover it.
  v1::GroupStateV2 without_name = d->state;
  // The name must leave the first part, or it would occur twice in the joined bytes and the test
  // would no longer be about field order alone.
  without_name.clear_name();
  v1::GroupStateV2 name_only;
  name_only.set_name(d->state.name());
  v1::PublicGroupState reordered = p;
  // Protobuf parses two joined encodings as one merged message, so these bytes yield the same
  // fields as before although the name now stands at the end.
  reordered.set_signed_state(proto::encode(without_name) + proto::encode(name_only));
  auto r = decode(reordered);
  ASSERT_TRUE(r);
  // Both sides are serialized again from the parsed messages, which compares content and ignores
  // the order on the wire.
  EXPECT_EQ(r->state.SerializeAsString(), d->state.SerializeAsString());
  EXPECT_NE(r->hash, d->hash);
  // decode accepted these bytes above because the old signature still has the right length; only
  // verify_genesis compares it with the content.
  EXPECT_EQ(verify_genesis(reordered, owner.key()).error().kind, GroupV2Error::Kind::BadSignature);
}

TEST(GroupStateDecode, ErrorTexts) {
  using K = GroupV2Error::Kind;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // Kinds with a fixed text are built with an empty detail, while the refused kinds put theirs
  // after the colon.
  EXPECT_EQ((GroupV2Error{K::BadSignature, {}}).display(), "state signature does not verify");
  EXPECT_EQ((GroupV2Error{K::ChainBroken, {}}).display(),
            "state chain broken (previous hash or version)");
  EXPECT_EQ((GroupV2Error{K::RosterRefused, "r"}).display(), "roster delta refused: r");
  EXPECT_EQ((GroupV2Error{K::CertRefused, "c"}).display(), "certificate refused: c");
  EXPECT_EQ((GroupV2Error{K::ConsentRefused, "c"}).display(), "consent refused: c");
  EXPECT_EQ((GroupV2Error{K::V1Refused, {}}).display(),
            "this group is v2: v1 content for it is refused");
  EXPECT_EQ((GroupV2Error{K::Fork, {}}).display(), "fork: the writer saw another state");
  EXPECT_EQ((GroupV2Error{K::RosterHeld, {}}).display(),
            "roster delta held until the deltas it builds on arrive");
}

TEST(GroupStateQueries, AdminDeviceAndKeyLookup) {
  const Device owner{"owner"};
  const Device admin{"admin"};
  auto s = genesis_state(owner, {&admin});
  auto st = decode(sign_state(s, owner));
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->is_admin_device("admin", admin.key()));
  // User and key must belong to the same admin entry: the owner's key is an admin key, but not one
  // of this user's.
  EXPECT_FALSE(st->is_admin_device("admin", owner.key()));
  EXPECT_FALSE(st->is_admin_device("nobody", admin.key()));
  // The lookup returns null for an unknown key, so this has to stop the test before the next line
  // dereferences the result.
  ASSERT_NE(st->admin_of_key(admin.key()), nullptr);
  EXPECT_EQ(st->admin_of_key(admin.key())->user_id(), "admin");
  EXPECT_EQ(st->admin_of_key(bytes32('z')), nullptr);

  // Version, hash and epoch come from the decoded state, while the roster head is whatever the
  // caller passes in. A genesis gives version 1 and epoch 0.
  const auto ref = st->state_ref("head");
  EXPECT_EQ(ref.state_version(), 1u);
  EXPECT_EQ(ref.state_hash(), st->hash);
  EXPECT_EQ(ref.roster_head(), "head");
  EXPECT_EQ(ref.epoch(), 0u);
}

}  // namespace
}  // namespace orlind::messenger::groups_v2
