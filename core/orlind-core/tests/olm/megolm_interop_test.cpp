// Our Megolm sessions against libolm's: session keys and exports shared both ways,
// messages decrypted at many indices, including jumps of 2^16 and 2^24 steps.
#include <gtest/gtest.h>

#include "crypto/megolm/inbound_group_session.h"
#include "crypto/megolm/outbound_group_session.h"
#include "olm/libolm_peer.h"
#include "test_support/bytes.h"

namespace orlind::crypto::megolm {
namespace {

namespace lo = orlind::test::libolm;
using Bytes = std::vector<std::uint8_t>;

using test_support::bytes_of;
Bytes copy(const olm_detail::SecretBytes& s) { return Bytes(s.data(), s.data() + s.size()); }

// The same sender moved on to `index` through its ratchet, by way of its pickle.
OutboundGroupSession moved_to(const OutboundGroupSession& s, std::uint32_t index) {
  auto j = s.to_pickle_json();
  Ratchet r = s.ratchet();
  r.advance_to(index);
  j["ratchet"]["inner"] = olm_detail::byte_array(r.data());
  j["ratchet"]["counter"] = index;
  return *OutboundGroupSession::from_pickle_json(j);
}

TEST(MegolmInterop, OurSessionKeyAndMessagesOpenInLibolm) {
  auto ours = OutboundGroupSession::create();
  auto theirs = lo::InboundGroup::from_key(copy(ours.session_key()));
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(theirs->first_known_index(), 0u);
  for (int i = 0; i < 300; ++i) {
    std::string p = "post " + std::to_string(i);
    auto m = ours.encrypt(bytes_of(p));
    if (i % 3 == 1) continue;  // some never arrive
    auto got = theirs->decrypt(m);
    ASSERT_TRUE(got) << "index " << i;
    EXPECT_EQ(got->first, p);
    EXPECT_EQ(got->second, static_cast<std::uint32_t>(i));
  }
  // libolm's export at an index opens here and decrypts from that index on.
  auto exported = theirs->export_at(200);
  auto imported = InboundGroupSession::import(exported);
  ASSERT_TRUE(imported);
  EXPECT_FALSE(imported->signing_key_verified());
  EXPECT_EQ(imported->first_known_index(), 200u);
  EXPECT_EQ(imported->session_id(), ours.session_id());
  auto m = ours.encrypt(bytes_of("later"));
  auto got = imported->decrypt(m);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->plaintext.as_text(), "later");
  EXPECT_EQ(got->message_index, 300u);
}

TEST(MegolmInterop, LibolmSessionKeyAndMessagesOpenHere) {
  lo::OutboundGroup theirs;
  auto ours = InboundGroupSession::from_session_key(theirs.session_key());
  ASSERT_TRUE(ours) << ours.error().message;
  EXPECT_TRUE(ours->signing_key_verified());
  Bytes id(ours->session_id().begin(), ours->session_id().end());
  EXPECT_EQ(id, theirs.id());
  std::vector<std::pair<Bytes, std::string>> sent;
  for (int i = 0; i < 300; ++i) {
    std::string p = "theirs " + std::to_string(i);
    sent.push_back({theirs.encrypt(p), p});
  }
  // Newest first, then the older ones from the initial ratchet.
  for (int i = 299; i >= 0; i -= 7) {
    auto got = ours->decrypt(sent[i].first);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->plaintext.as_text(), sent[i].second);
    EXPECT_EQ(got->message_index, static_cast<std::uint32_t>(i));
  }
  // Our export opens in libolm.
  auto exported = ours->export_at(10);
  ASSERT_TRUE(exported);
  auto back = lo::InboundGroup::import(copy(*exported));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->first_known_index(), 10u);
  auto got = back->decrypt(sent[42].first);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->first, sent[42].second);
}

TEST(MegolmInterop, LargeIndexJumpsAgreeWithLibolm) {
  // Each start index sits just before a boundary where the slower ratchet parts turn.
  const std::vector<std::uint32_t> starts = {0, 0xff, 0xfffe, 0xffffff, 0x1fffffe, 0xfefffff0};
  const std::vector<std::uint32_t> jumps = {1, 2, 255, 256, 1u << 16, (1u << 16) + 3, 1u << 24};
  for (std::uint32_t start : starts) {
    auto ours = moved_to(OutboundGroupSession::create(), start);
    auto theirs = lo::InboundGroup::from_key(copy(ours.session_key()));
    ASSERT_NE(theirs, nullptr);
    std::uint32_t index = start;
    for (std::uint32_t jump : jumps) {
      if (index > 0xffffffffu - jump) break;
      index += jump;
      ours = moved_to(ours, index);
      std::string p = "at " + std::to_string(index);
      auto m = ours.encrypt(bytes_of(p));
      auto got = theirs->decrypt(m);
      ASSERT_TRUE(got) << "start " << start << " index " << index;
      EXPECT_EQ(got->first, p);
      EXPECT_EQ(got->second, index);
      // libolm's ratchet at this index, exported, opens the same message here.
      auto imported = InboundGroupSession::import(theirs->export_at(index));
      ASSERT_TRUE(imported);
      auto again = imported->decrypt(m);
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_EQ(again->plaintext.as_text(), p);
      index += 1;
    }
  }
}

TEST(MegolmInterop, LibolmMessagesAtLargeIndicesOpenHere) {
  lo::OutboundGroup theirs;
  auto ours = InboundGroupSession::from_session_key(theirs.session_key());
  ASSERT_TRUE(ours);
  // libolm cannot skip ahead, so walk it and check our inbound session at the boundaries
  // where the ratchet parts turn; our side jumps straight there from the initial ratchet.
  std::vector<std::pair<std::uint32_t, Bytes>> picked;
  for (std::uint32_t i = 0; i <= (1u << 16) + 2; ++i) {
    auto m = theirs.encrypt("m" + std::to_string(i));
    if (i == 255 || i == 256 || i == 257 || i == 65535 || i == 65536 || i == 65538) {
      picked.push_back({i, m});
    }
  }
  for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
    auto got = ours->decrypt(it->second);
    ASSERT_TRUE(got) << "index " << it->first;
    EXPECT_EQ(got->message_index, it->first);
    EXPECT_EQ(got->plaintext.as_text(), "m" + std::to_string(it->first));
  }
}

TEST(MegolmInterop, OutOfOrderMessagesAndExportsAgreeWithLibolm) {
  // More indices than the in-memory waypoints cover, so the lowest are dropped on the way.
  const std::uint32_t count =
      InboundGroupSession::kWaypointStep * InboundGroupSession::kWaypoints + 300;
  lo::OutboundGroup theirs;
  const Bytes key = theirs.session_key();
  std::vector<Bytes> sent;
  for (std::uint32_t i = 0; i < count; ++i) sent.push_back(theirs.encrypt("m" + std::to_string(i)));
  auto reference = lo::InboundGroup::from_key(key);
  ASSERT_NE(reference, nullptr);

  // A short in-order stretch, a long jump, then every index in a fixed scrambled order.
  std::vector<std::uint32_t> order = {0, 1, 2, 40, count - 1, 17, 16, 15};
  for (std::uint32_t i = 0; i < count; ++i)
    order.push_back(i * 1001 % count);  // 1001 is prime to count
  auto ours = InboundGroupSession::from_session_key(key);
  ASSERT_TRUE(ours);
  for (std::uint32_t i : order) {
    auto got = ours->decrypt(sent[i]);
    ASSERT_TRUE(got) << "index " << i << ": " << got.error().message;
    ASSERT_EQ(got->message_index, i);
    ASSERT_EQ(got->plaintext.as_text(), "m" + std::to_string(i));
  }
  for (std::uint32_t i : {0u, 15u, 16u, 255u, 256u, 1000u, count - 2, count - 1}) {
    auto exported = ours->export_at(i);
    ASSERT_TRUE(exported);
    EXPECT_EQ(copy(*exported), reference->export_at(i)) << "index " << i;
  }
  // The pickle still holds the initial ratchet alone: a reloaded session reads them all.
  auto reloaded = InboundGroupSession::from_pickle_json(ours->to_pickle_json());
  ASSERT_TRUE(reloaded);
  EXPECT_EQ(reloaded->to_pickle_json(),
            InboundGroupSession::from_session_key(key)->to_pickle_json());
  auto again = reloaded->decrypt(sent[count / 2]);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->plaintext.as_text(), "m" + std::to_string(count / 2));
}

}  // namespace
}  // namespace orlind::crypto::megolm
