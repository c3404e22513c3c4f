// The provision cipher, the link error texts and the table of linked accounts.
#include <gtest/gtest.h>

#include <thread>

#include "account/linking.h"
#include "crypto/hkdf.h"
#include "labels/labels.h"
#include "util/encoding.h"

namespace orlind::account::linking {
namespace {

// Each input below gets its own fill value, so exchanging two of them changes the result.
std::array<std::uint8_t, 32> filled32(std::uint8_t v) {
  std::array<std::uint8_t, 32> a;
  a.fill(v);
  return a;
}

TEST(ProvisionCipher, KeyThenNonceOfOneDerivationOverBothKeysAndTheLinkId) {
  const auto secret = *crypto::SecretArray<32>::from(filled32(7));
  const auto eph = filled32(1), dev = filled32(2);
  std::array<std::uint8_t, 16> link{};
  link.fill(3);
  // The secret is the input key, the label the salt, and the two public keys with the link id are
  // the info, 32 + 32 + 16 = 80 bytes.
  const ProvisionCipher c = provision_cipher_with(labels::link_provision_label, secret, eph, dev, link);

  const crypto::Bytes info = crypto::concat({eph, dev, link});
  // One output of 56 bytes is split into a 32-byte key and the 24-byte nonce of XChaCha20. Two
  // separate derivations, or the nonce taken first, would give other bytes, and both devices would
  // no longer agree.
  auto whole = crypto::hkdf_sha256(secret.view(), crypto::bytes_of(labels::link_provision_label), info, 56);
  ASSERT_TRUE(whole);
  EXPECT_EQ(util::to_hex(c.key.view()), util::to_hex(whole->view().first(32)));
  EXPECT_EQ(util::to_hex(c.nonce.view()), util::to_hex(whole->view().subspan(32)));

  // The two public keys are not interchangeable, nor is the label.
  const ProvisionCipher swapped = provision_cipher_with(labels::link_provision_label, secret, dev, eph, link);
  EXPECT_FALSE(swapped.key == c.key);
  const ProvisionCipher other = provision_cipher_with("other", secret, eph, dev, link);
  EXPECT_FALSE(other.key == c.key);
}

TEST(LinkError, DisplayTexts) {
  using K = LinkError::Kind;
  EXPECT_EQ(LinkError::of(K::InvalidQr).message(), "not a valid link QR code");
  EXPECT_EQ(LinkError::of(K::Expired).message(), "the link request expired");
  EXPECT_EQ(LinkError::of(K::Cancelled).message(), "linking was cancelled");
  EXPECT_EQ(LinkError::of(K::InvalidProvision).message(), "the provision from the phone is invalid");
  // An account error keeps its own text, with nothing about linking put in front. For a server
  // error that is the status, the name of the code and the server's message.
  EXPECT_EQ(LinkError::from(accounts::ApiError::network("refused")).message(),
            "network error: refused");
  EXPECT_EQ(LinkError::from(accounts::ApiError::server(404, v1::Error::NotFound, "no link", 0)).message(),
            "server error 404: NotFound no link");
  EXPECT_EQ(LinkError::from(accounts::ApiError::bad_response("x")).message(), "bad response: x");
}

TEST(LinkedAccounts, TakenOnceByTheirTokenAndReplacedByALaterKeep) {
  auto entry = [](std::string_view pickle) {
    LinkedAccount a;
    a.pickle = crypto::SecretBytes::from_text(pickle);
    return a;
  };
  LinkedAccounts linked;
  linked.keep("tok-1", entry("first"));
  // The same token again: the later entry replaces the first, and no queue is formed.
  linked.keep("tok-1", entry("second"));
  LinkedAccount with_extras = entry("third");
  with_extras.own_devices.emplace().set_serial(4);
  with_extras.backup_key = crypto::SecretBytes::from_text("bk");
  linked.keep("tok-2", std::move(with_extras));

  EXPECT_FALSE(linked.take(""));
  EXPECT_FALSE(linked.take("tok-3"));
  EXPECT_FALSE(LinkedAccounts().take("tok-1"));  // another table holds none of them
  auto one = linked.take("tok-1");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->pickle.as_text(), "second");
  // Taking removes the entry, so the pickle is handed out once and a second attempt finds nothing.
  EXPECT_FALSE(linked.take("tok-1"));
  auto two = linked.take("tok-2");
  ASSERT_TRUE(two);
  ASSERT_TRUE(two->own_devices);
  // The optional parts travel with the entry and come back unchanged.
  EXPECT_EQ(two->own_devices->serial(), 4);
  EXPECT_EQ(two->backup_key.as_text(), "bk");
}

TEST(LinkedAccounts, SafeFromSeveralThreads) {
  LinkedAccounts linked;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &linked] {
      // All four threads share one table but use tokens of their own, so each entry must be found
      // by the thread that kept it. An entry lost or mixed up during the 800 rounds shows as a
      // missing or wrong pickle.
      for (int i = 0; i < 200; ++i) {
        const std::string token = "thread-" + std::to_string(t) + "-" + std::to_string(i);
        LinkedAccount a;
        a.pickle = crypto::SecretBytes::from_text(token);
        linked.keep(token, std::move(a));
        auto back = linked.take(token);
        // In a lambda this returns from the lambda only, so a failure ends this thread's loop and
        // the others go on.
        ASSERT_TRUE(back);
        ASSERT_EQ(back->pickle.as_text(), token);
      }
    });
  }
  // The threads refer to the table on this stack frame, so they have to finish before the test
  // returns. Destroying a thread that was not joined would also end the program.
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace orlind::account::linking
