// The link code, the provision's fitting and padding, and its seal as both devices see it,
// with hostile codes and sealed bytes.
#include <gtest/gtest.h>

#include "account/link_provision.h"
#include "crypto/aead.h"
#include "labels/labels.h"
#include "linking.pb.h"
#include "util/encoding.h"

namespace orlind::account::linking {
namespace {

// Neighbouring bytes differ, so a shifted or reversed copy is noticed, and different starting
// values keep the id and the two keys apart.
template <std::size_t N>
std::array<std::uint8_t, N> seq_bytes(std::uint8_t from = 0) {
  std::array<std::uint8_t, N> a;
  for (std::size_t i = 0; i < N; ++i) a[i] = static_cast<std::uint8_t>(from + i);
  return a;
}

// Encodes the same run as seq_bytes, so b64(32, 100) is the text of seq_bytes<32>(100). Its length
// is free at run time, which the tests use for ids and keys one byte too short or too long.
std::string b64(std::size_t n, std::uint8_t from = 0) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(from + i);
  return util::to_base64url(v);
}

TEST(LinkCode, QrTextRoundTripsThroughTheReader) {
  const auto id = seq_bytes<16>();
  const auto pk = seq_bytes<32>(100), ik = seq_bytes<32>(200);
  const std::string text = qr_text(id, pk, ik);
  EXPECT_EQ(text, "orlind://link?id=AAECAwQFBgcICQoLDA0ODw&pk=" + b64(32, 100) + "&ik=" + b64(32, 200));
  // The 14 characters are the text up to the question mark, followed by each name and its value.
  // Without padding, 16 bytes take 22 characters and 32 bytes take 43, which gives 133 in all.
  EXPECT_EQ(text.size(), 14 + 3 + 22 + 4 + 43 + 4 + 43);
  // Spaces and line ends around the code are accepted, as pasted text often has them.
  auto code = parse_link_code("  " + text + "\n");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->id, id);
  EXPECT_EQ(code->pk, pk);
  EXPECT_EQ(code->ik, ik);
}

TEST(LinkCode, ReadingRules) {
  const std::string pk = "&pk=" + b64(32);
  // Later pairs replace earlier ones, padding is optional, other keys and bare words ignored.
  auto code = parse_link_code("orlind://link?id=" + b64(16, 9) + "&id=" + b64(16, 1) + "==" + pk +
                              "&x=1&junk");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->id, seq_bytes<16>(1));
  // The ik pair may be left out and is then reported as absent. When it is present it has to be
  // right: the list below refuses one of 31 bytes.
  EXPECT_FALSE(code->ik);

  // An id must be 16 bytes and a pk 32, and both are required. In the row with the plus sign one
  // character is replaced and the length stays at 43, so the alphabet is the only reason to refuse
  // it.
  const std::vector<std::string> refused = {
      "",
      "orlind://link?",
      "orlind://link?id=" + b64(15) + pk,
      "orlind://link?id=" + b64(17) + pk,
      "orlind://link?id=" + b64(16) + "&pk=" + b64(33),
      "orlind://link?id=" + b64(16) + "&pk=" + b64(32) + "&ik=" + b64(31),
      "orlind://link?id=" + b64(16),
      "orlind://link?pk=" + b64(32),
      "orlind://link?id=" + b64(16) + "&pk=" + b64(32).replace(0, 1, "+"),  // not the URL alphabet
      "https://link?id=" + b64(16) + pk,
      "orlind://link?id=" + b64(16) + "&pk=" + b64(32) + "&ik=",
  };
  for (const auto& text : refused) EXPECT_FALSE(parse_link_code(text)) << text;
}

// Only two fields are set, so the size of the message is steered by the length of the user id.
v1::LinkProvision provision_of(std::size_t text_bytes) {
  v1::LinkProvision p;
  p.set_version(1);
  p.set_user_id(std::string(text_bytes, 'u'));
  return p;
}

TEST(LinkProvisionPadding, EndsOnAMultipleOf1024WhereOneOfTheTriesCan) {
  // Unpadded length -> padded length.
  struct Case { std::size_t before, after; };
  // Padding is a field with its own tag and length, so not every total can be reached. From 6142
  // and 6143 only 2 and 1 bytes remain to 6144, too few for a field that is not empty, and the
  // result is 9 bytes longer. From 894, 130 bytes are missing, just where the length prefix grows
  // to two bytes, so it ends at 1030. A size already on a multiple, 1024, gets a whole further
  // block.
  for (const Case c : {Case{5000, 5120}, Case{6142, 6151}, Case{6143, 6152}, Case{894, 1030},
                       Case{1024, 2048}, Case{100, 1024}}) {
    // version (2 bytes) plus the user id field.
    std::size_t id = c.before - 2 - 3;
    v1::LinkProvision p = provision_of(id);
    // The first guess counts 3 bytes for the tag and a two-byte length. For 100 the id is 95 bytes
    // long and its length fits in one byte, so the message has 99 bytes and the id is made one
    // longer.
    if (p.ByteSizeLong() != c.before) p = provision_of(id + (c.before - p.ByteSizeLong()));
    ASSERT_EQ(p.ByteSizeLong(), c.before);
    pad_provision(p);
    EXPECT_EQ(p.ByteSizeLong(), c.after) << c.before;
    EXPECT_EQ(p.padding().find_first_not_of('\0'), std::string::npos);
  }
}

TEST(LinkProvisionFit, DropsPeersFromTheEndUntilItFits) {
  v1::LinkProvision p;
  p.set_version(1);
  p.set_user_id("@me");
  // Each peer takes about 35 bytes at most, so 2000 of them come to roughly 70000.
  for (int i = 0; i < 2000; ++i) {
    auto* peer = p.add_peers();
    peer->set_user_id("@peer" + std::to_string(i));
    peer->set_name(std::string(20, 'n'));
  }
  fit_provision(p);
  EXPECT_LE(p.ByteSizeLong(), kMaxProvisionBytes);
  // The margin is wider than one peer but narrower than two of the longer ones, so no more peers
  // were dropped than the limit asked for.
  EXPECT_GT(p.ByteSizeLong(), kMaxProvisionBytes - 60);
  EXPECT_EQ(p.peers(0).user_id(), "@peer0");
  // The number in the name equals the position, so the last one matching shows that nothing was
  // taken from the middle.
  EXPECT_EQ(p.peers(p.peers_size() - 1).user_id(), "@peer" + std::to_string(p.peers_size() - 1));
}

class ProvisionSeal : public ::testing::Test {
 protected:
  // Stands for the device waiting to be linked. It is declared before the code, which is built
  // from its public key.
  crypto::X25519KeyPair session = crypto::X25519KeyPair::generate();
  LinkCode code{seq_bytes<16>(), session.public_key(), std::nullopt};
  v1::LinkProvision provision = [] {
    v1::LinkProvision p;
    p.set_version(1);
    p.set_user_id("@me");
    p.set_phone_number("+15550001");
    return p;
  }();
};

TEST_F(ProvisionSeal, OpensWhatTheApprovingDeviceSealed) {
  auto sealed = seal_provision(provision, code);
  ASSERT_TRUE(sealed);
  EXPECT_EQ((*sealed)[0], 1);
  // One format byte, the sender's 32-byte public key, the ciphertext, which is as long as the
  // provision, and a 16-byte tag. Sealing adds no padding itself, so a caller who wants the size
  // hidden has to pad the provision first.
  EXPECT_EQ(sealed->size(), 1 + 32 + provision.ByteSizeLong() + 16);
  auto opened = open_provision(*sealed, session, code.id);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->SerializeAsString(), provision.SerializeAsString());
}

TEST_F(ProvisionSeal, OpensTheOlderSalt) {
  const auto phone = crypto::X25519KeyPair::generate();
  auto shared = phone.shared_secret(session.public_key());
  ASSERT_TRUE(shared);
  // The steps of sealing are done by hand here so that the older label can be used. The shared
  // secret, both public keys in this order and the link id must match what the opening side
  // derives.
  const auto cipher = provision_cipher_with(labels::link_provision_label_old, *shared,
                                            phone.public_key(), session.public_key(), code.id);
  const std::string plain = provision.SerializeAsString();
  auto ct = crypto::xchacha20poly1305_encrypt(cipher.key.view(), cipher.nonce.view(),
                                              crypto::bytes_of(plain), code.id);
  ASSERT_TRUE(ct);
  // The format byte is the same as for the current label. The sealed bytes do not say which label
  // was used, so opening has to accept either.
  crypto::Bytes sealed{1};
  sealed.insert(sealed.end(), phone.public_key().begin(), phone.public_key().end());
  sealed.insert(sealed.end(), ct->begin(), ct->end());
  auto opened = open_provision(sealed, session, code.id);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->user_id(), "@me");
}

TEST_F(ProvisionSeal, HostileSealedBytesAreABadProvision) {
  auto sealed = *seal_provision(provision, code);
  std::vector<crypto::Bytes> cases;
  // The least is 49 bytes: 1 for the format, 32 for the key and 16 for the tag around an empty
  // text.
  cases.push_back(crypto::Bytes(48, 1));                 // one byte short of the least
  auto v2 = sealed; v2[0] = 2; cases.push_back(v2);      // unknown format
  auto flipped = sealed; flipped.back() ^= 1; cases.push_back(flipped);
  auto zero_key = sealed; std::fill_n(zero_key.begin() + 1, 32, 0); cases.push_back(zero_key);
  auto cut = sealed; cut.resize(sealed.size() - 1); cases.push_back(cut);
  for (const auto& c : cases) {
    auto opened = open_provision(c, session, code.id);
    ASSERT_FALSE(opened);
    // One kind for all of them, so a caller learns that the provision is bad but not at which step
    // it failed.
    EXPECT_EQ(opened.error().kind, LinkError::Kind::InvalidProvision);
  }
  // Another link id, another session: neither opens.
  EXPECT_FALSE(open_provision(sealed, session, seq_bytes<16>(1)));
  // The link id and the session key both enter the key derivation, so sealed bytes taken from one
  // link request are of no use in another.
  EXPECT_FALSE(open_provision(sealed, crypto::X25519KeyPair::generate(), code.id));

  // Sealed bytes that open but hold no provision.
  const auto phone = crypto::X25519KeyPair::generate();
  const auto cipher = provision_cipher_with(labels::link_provision_label, *phone.shared_secret(session.public_key()),
                                            phone.public_key(), session.public_key(), code.id);
  // Each byte asks for another to follow, so protobuf runs out of input. The encryption itself is
  // correct, which makes decoding the only step left to refuse it.
  const crypto::Bytes junk{0xFF, 0xFF, 0xFF};
  auto ct = *crypto::xchacha20poly1305_encrypt(cipher.key.view(), cipher.nonce.view(), junk, code.id);
  crypto::Bytes not_proto{1};
  not_proto.insert(not_proto.end(), phone.public_key().begin(), phone.public_key().end());
  not_proto.insert(not_proto.end(), ct.begin(), ct.end());
  EXPECT_FALSE(open_provision(not_proto, session, code.id));
}

TEST_F(ProvisionSeal, ALowOrderCodeKeyIsNotAValidCode) {
  code.pk.fill(0);
  auto sealed = seal_provision(provision, code);
  ASSERT_FALSE(sealed);
  // The key came from the scanned code, so the code is blamed. InvalidProvision is kept for the
  // other direction, when received bytes do not open.
  EXPECT_EQ(sealed.error().kind, LinkError::Kind::InvalidQr);
}

}  // namespace
}  // namespace orlind::account::linking
