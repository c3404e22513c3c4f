// The proof of work and the registration-lock PIN key.
#include <gtest/gtest.h>

#include "account/pin_key.h"
#include "account/pow.h"
#include "accounts.pb.h"
#include "crypto/hash.h"
#include "labels/labels.h"
#include "util/encoding.h"

namespace orlind::account::accounts {
namespace {

// The solution carries its counter as bytes, most significant first. Each step shifts the value up
// by 8 bits and adds the next byte, so final bytes 01 02 read as 0x0102 = 258. Reading them as
// unsigned char keeps a byte of 0x80 or above from sign-extending over the higher bits.
std::uint64_t counter_of(const v1::PowSolution& s) {
  std::uint64_t c = 0;
  for (unsigned char b : s.counter()) c = (c << 8) | b;
  return c;
}

TEST(ProofOfWork, FindsTheLowestCounterForSeveralDifficulties) {
  for (std::uint32_t bits : {0u, 1u, 4u, 8u, 12u, 16u}) {
    v1::PowChallenge ch;
    ch.set_challenge("challenge-" + std::to_string(bits));
    ch.set_difficulty_bits(bits);
    auto s = solve_pow(ch);
    ASSERT_TRUE(s) << bits;
    EXPECT_EQ(s->challenge(), ch.challenge());
    ASSERT_EQ(s->counter().size(), 8u);
    const std::uint64_t found = counter_of(*s);
    EXPECT_TRUE(proto::pow_solution_valid(ch.challenge(), found, bits)) << bits;
    // Trying each counter below the found one proves it is the lowest; the loop is empty when 0
    // was found. At 16 bits the walk is left out, which keeps the test short, and validity alone
    // is checked.
    if (bits <= 12) {
      for (std::uint64_t c = 0; c < found; ++c) {
        ASSERT_FALSE(proto::pow_solution_valid(ch.challenge(), c, bits)) << bits << " " << c;
      }
    }
  }
}

TEST(ProofOfWork, ImpossibleOrStoppedSearchesEnd) {
  v1::PowChallenge hard;
  hard.set_challenge("c");
  // No eight-byte counter can be expected to meet 200 bits, so a solver that simply kept searching
  // would hang here.
  hard.set_difficulty_bits(200);
  auto r = solve_pow(hard);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::BadResponse);

  v1::PowChallenge slow;
  slow.set_challenge("c");
  slow.set_difficulty_bits(30);
  std::stop_source stop;
  // The stop is requested before the call, so the result does not depend on how fast the search
  // runs.
  stop.request_stop();
  r = solve_pow(slow, {.stop = stop.get_token()});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::Network);

  r = solve_pow(slow, {.budget = std::chrono::seconds(0)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ApiError::Kind::BadResponse);
}

// The expiry is the service's time. A computer whose clock runs days ahead of it reads every
// challenge as long expired; it must still be able to register.
TEST(ProofOfWork, AChallengeIsSolvedWhateverThisMachinesClockSaysOfItsExpiry) {
  v1::PowChallenge ch;
  ch.set_challenge("c");
  ch.set_difficulty_bits(8);
  // 1000 ms is one second after the 1970 epoch, so it has passed on any plausible clock, and
  // INT64_MAX would expose a sum that overflows.
  for (const std::int64_t expires_at : {std::int64_t{1000}, std::int64_t{0}, INT64_MAX}) {
    ch.set_expires_at_ms(expires_at);
    auto r = solve_pow(ch);
    ASSERT_TRUE(r) << expires_at << ": " << r.error().message;
    EXPECT_TRUE(proto::pow_solution_valid(ch.challenge(), counter_of(*r), 8));
  }
}

// RFC 9106, section 5.3: the Argon2id primitive the PIN key is made with.
TEST(PinKey, Argon2idMatchesRfc9106) {
  const crypto::Bytes password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
  auto tag = crypto::argon2id(password, salt, {.passes = 3, .memory_kib = 32, .parallelism = 4}, 32,
                              secret, ad);
  ASSERT_TRUE(tag);
  EXPECT_EQ(util::to_hex(tag->view()),
            "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(PinKey, SaltedByLabelAndPhone) {
  const std::string phone = "+15550001111";
  auto key = derive_pin_key_with(labels::registration_lock_label, "1234", phone);
  ASSERT_TRUE(key);
  // The salt is rebuilt here from its parts, label first and then phone, so a change of order or
  // content in the derivation shows up as a different key.
  const crypto::Sha256Digest salt = crypto::sha256(
      {crypto::bytes_of(labels::registration_lock_label), crypto::bytes_of(phone)});
  // These costs are part of the key: changing the passes, the 19456 KiB or the parallelism would
  // give another key for the same PIN and phone.
  auto expected = crypto::argon2id(crypto::bytes_of("1234"), salt,
                                   {.passes = 2, .memory_kib = 19456, .parallelism = 1}, 32);
  ASSERT_TRUE(expected);
  EXPECT_EQ(util::to_hex(key->view()), util::to_hex(expected->view()));

  auto earlier = derive_pin_key_with(labels::registration_lock_earlier_label, "1234", phone);
  auto other_phone = derive_pin_key_with(labels::registration_lock_label, "1234", "+15550001112");
  ASSERT_TRUE(earlier && other_phone);
  EXPECT_FALSE(*earlier == *key);
  EXPECT_FALSE(*other_phone == *key);
}

TEST(PinKey, OnlyFourToTwelveAsciiDigits) {
  for (std::string_view pin : {"1234", "000000000000", "98765"}) EXPECT_TRUE(pin_well_formed(pin));
  // Three and thirteen digits lie just outside the range. The Arabic-Indic digits take two UTF-8
  // bytes each, 8 in all, so a check of the byte length alone would let them through.
  for (std::string_view pin :
       {"", "123", "1234567890123", "12a4", " 1234", "1234 ", "١٢٣٤", "12-4"}) {
    auto r = derive_pin_key_with(labels::registration_lock_label, pin, "+1");
    ASSERT_FALSE(r) << pin;
    EXPECT_EQ(r.error(), ApiError::server(400, v1::Error::BadRequest,
                                          "the PIN must be 4 to 12 digits", 0));
  }
}

}  // namespace
}  // namespace orlind::account::accounts
