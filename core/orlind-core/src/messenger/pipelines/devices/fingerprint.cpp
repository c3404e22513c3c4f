/*
 * Turns the key pairs of two accounts into 60 digits and a digest that come out the same on both
 * people's devices. compute_safety_number reads the pairs from the store and hands them to
 * safety_number, which sorts both lists, orders the sides by user id and hashes each side on its
 * own for 30 digits. The digest then covers both sides together. Any change to the order, the
 * length prefixes or the round count changes the number people compare.
 */
#include "messenger/pipelines/devices/fingerprint.h"

#include <algorithm>
#include <cstdio>

#include "crypto/hash.h"
#include "labels/labels.h"
#include "messenger/pipelines/devices/trust.h"
#include "util/expected.h"

namespace orlind::messenger::devices {

namespace fingerprint {

std::vector<KeyPair> sorted(std::span<const KeyPair> pairs) {
  std::vector<KeyPair> out(pairs.begin(), pairs.end());
  std::sort(out.begin(), out.end());
  // std::unique drops only neighbouring equals, so it has to run after the sort.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

crypto::Bytes concat(std::span<const KeyPair> pairs) {
  crypto::Bytes out;
  out.reserve(pairs.size() * 64);
  for (const auto& p : pairs) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace fingerprint

namespace {

constexpr std::uint8_t kLabelSuffix[2] = {0x00, 0x02};

// Big-endian, so 258 is written as 00 00 01 02 on every platform.
void put_u32(crypto::Bytes& out, std::uint32_t n) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
}

// The side's input: length-prefixed user id, key count, then the keys.
crypto::Bytes side_input(std::string_view user_id, std::span<const KeyPair> keys) {
  crypto::Bytes d;
  put_u32(d, static_cast<std::uint32_t>(user_id.size()));
  d.insert(d.end(), user_id.begin(), user_id.end());
  put_u32(d, static_cast<std::uint32_t>(keys.size()));
  const auto k = fingerprint::concat(keys);
  d.insert(d.end(), k.begin(), k.end());
  return d;
}

std::string side_digits(const crypto::Bytes& d, std::span<const KeyPair> keys) {
  const auto k = fingerprint::concat(keys);
  auto h = crypto::sha512({crypto::bytes_of(labels::safety_number_label), kLabelSuffix, d});
  // Each round hashes the previous result together with all of this side's keys, so the keys enter
  // every round and not just the first input.
  for (int i = 0; i < kSafetyIterations; ++i) h = crypto::sha512({h, k});
  std::string digits;
  for (std::size_t group = 0; group < 6; ++group) {
    std::uint64_t value = 0;
    // Five hash bytes form one 40-bit big-endian value, and the six groups use the first 30 of the
    // 64 bytes. A value of 1234567 gives 34567, and 42 gives 00042.
    for (std::size_t i = 0; i < 5; ++i) value = (value << 8) | h[group * 5 + i];
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(value % 100000));
    digits += buf;
  }
  return digits;
}

}  // namespace

SafetyNumber safety_number(std::string_view own_user_id, std::span<const KeyPair> own_keys,
                           std::string_view peer_user_id, std::span<const KeyPair> peer_keys) {
  const auto own = fingerprint::sorted(own_keys);
  const auto peer = fingerprint::sorted(peer_keys);
  // string_view compares as unsigned bytes, a prefix being the smaller.
  const bool peer_first = peer_user_id < own_user_id;
  // Both devices pick the same first side: for "alice" and "bob" it is alice's, whichever of them
  // is the own user.
  const std::string_view first_id = peer_first ? peer_user_id : own_user_id;
  const std::string_view second_id = peer_first ? own_user_id : peer_user_id;
  const auto& first_keys = peer_first ? peer : own;
  const auto& second_keys = peer_first ? own : peer;

  const auto d1 = side_input(first_id, first_keys);
  const auto d2 = side_input(second_id, second_keys);
  SafetyNumber out;
  out.number = side_digits(d1, first_keys) + side_digits(d2, second_keys);
  out.digest = crypto::sha256({crypto::bytes_of(labels::safety_set_label), kLabelSuffix, d1, d2});
  out.peer_keys = peer;
  // Counted after duplicates are gone, so it is the number of distinct pairs.
  out.own_key_count = own.size();
  return out;
}

std::expected<SafetyNumber, store::StoreError> compute_safety_number(
    store::Store& store, std::string_view own_user_id, crypto::ByteView own_ed25519,
    crypto::ByteView own_curve25519, std::string_view peer_user_id) {
  auto own = known_keys(store, own_user_id);
  ORLIND_TRY(own);
  if (own_ed25519.size() == 32 && own_curve25519.size() == 32) {
    KeyPair pair;
    std::copy(own_ed25519.begin(), own_ed25519.end(), pair.begin());
    std::copy(own_curve25519.begin(), own_curve25519.end(), pair.begin() + 32);
    // The stored records may already hold this pair; safety_number removes the duplicate.
    own->push_back(pair);
  }
  auto peer = known_keys(store, peer_user_id);
  ORLIND_TRY(peer);
  return safety_number(own_user_id, *own, peer_user_id, *peer);
}

}  // namespace orlind::messenger::devices
