#include "crypto/olm/session.h"

#include <algorithm>
#include <cstdlib>

#include "util/expected.h"

namespace orlind::crypto::olm {

namespace {

using namespace olm_detail;
using K = OlmError::Kind;

constexpr std::string_view kRootInfo = "OLM_ROOT";
constexpr std::string_view kRatchetInfo = "OLM_RATCHET";
constexpr std::string_view kKeysInfo = "OLM_KEYS";
constexpr std::uint8_t kMessageKeySeed = 0x01;
constexpr std::uint8_t kChainKeySeed = 0x02;

SecretKey32 message_key(const SecretKey32& chain_key) {
  return hmac_seed(chain_key.view(), kMessageKeySeed);
}

SecretKey32 advance_chain(const SecretKey32& chain_key) {
  return hmac_seed(chain_key.view(), kChainKeySeed);
}

// AES key, MAC key and IV of one message.
struct MessageCipherKeys {
  SecretBytes material;
  ByteView aes_key() const { return material.view().subspan(0, 32); }
  ByteView mac_key() const { return material.view().subspan(32, 32); }
  ByteView iv() const { return material.view().subspan(64, 16); }
};

MessageCipherKeys cipher_keys(const SecretKey32& message_key) {
  return {hkdf({}, message_key.view(), kKeysInfo, 80)};
}

// Splits 64 derived bytes into a root key and a chain key.
void split_root(const SecretBytes& derived, SecretKey32& root, SecretKey32& chain) {
  std::copy_n(derived.data(), 32, root.begin());
  std::copy_n(derived.data() + 32, 32, chain.begin());
}

std::expected<SecretBytes, OlmError> open_with(const SecretKey32& mk, const NormalMessage& m) {
  MessageCipherKeys keys = cipher_keys(mk);
  auto mac = hmac_sha256(keys.mac_key(), m.authenticated);
  bool ok = constant_time_equal(ByteView(mac.data(), kMacLength), m.mac);
  wipe(mac.data(), mac.size());
  if (!ok) return std::unexpected(OlmError::make(K::BadMac, "message authentication failed"));
  auto plain = aes256_cbc_decrypt(keys.aes_key(), keys.iv(), m.ciphertext);
  if (!plain) return std::unexpected(OlmError::make(K::BadPadding, "message padding is invalid"));
  return std::move(*plain);
}

// Walks a chain up to the message's index, collecting the skipped keys, and opens the
// message with the key at that index. Nothing outside is changed.
struct ChainStep {
  SecretBytes plaintext;
  ChainKey next;
  std::vector<SkippedMessageKey> skipped;
};

std::expected<ChainStep, OlmError> step_chain(const ChainKey& chain, const NormalMessage& m) {
  if (m.chain_index - chain.index > kMaxMessageGap) {
    return std::unexpected(OlmError::make(K::MessageGapTooLarge, "message is too far ahead"));
  }
  ChainStep step;
  SecretKey32 ck = chain.key;
  for (std::uint64_t i = chain.index; i < m.chain_index; ++i) {
    // Only the newest keys would survive the cap, so older ones are not kept at all.
    if (m.chain_index - i <= kMaxSkippedMessageKeys) step.skipped.push_back({message_key(ck), i});
    ck = advance_chain(ck);
  }
  auto plain = open_with(message_key(ck), m);
  ORLIND_TRY(plain);
  step.plaintext = std::move(*plain);
  step.next = {advance_chain(ck), m.chain_index + 1};
  return step;
}

void keep_skipped(std::vector<SkippedMessageKey>& into, std::vector<SkippedMessageKey>&& add) {
  for (auto& k : add) into.push_back(std::move(k));
  if (into.size() > kMaxSkippedMessageKeys) {
    into.erase(into.begin(), into.begin() + (into.size() - kMaxSkippedMessageKeys));
  }
}

// The three agreements of a session's start, one after the other.
std::expected<SecretBytes, OlmError> triple_dh_secret(ByteView a, ByteView pa, ByteView b,
                                                      ByteView pb, ByteView c, ByteView pc) {
  SecretBytes s(96);
  const ByteView secrets[3] = {a, b, c};
  const ByteView publics[3] = {pa, pb, pc};
  for (int i = 0; i < 3; ++i) {
    auto shared = x25519(secrets[i], publics[i]);
    if (!shared) return std::unexpected(OlmError::make(K::BadKey, "key agreement with a low-order key"));
    std::copy(shared->begin(), shared->end(), s.data() + 32 * i);
  }
  return s;
}

}  // namespace

std::expected<Session, OlmError> Session::outbound(const Curve25519KeyPair& our_identity,
                                                   const Curve25519PublicKey& their_identity,
                                                   const Curve25519PublicKey& their_one_time_key) {
  Curve25519KeyPair base = Curve25519KeyPair::generate();
  Curve25519KeyPair ratchet = Curve25519KeyPair::generate();
  // S = DH(I_A, E_B) || DH(E_A, I_B) || DH(E_A, E_B)
  auto secret = triple_dh_secret(our_identity.secret().view(), their_one_time_key.bytes,
                                 base.secret().view(), their_identity.bytes, base.secret().view(),
                                 their_one_time_key.bytes);
  ORLIND_TRY(secret);
  SecretBytes derived = hkdf({}, secret->view(), kRootInfo, 64);

  Session s;
  s.keys_ = {our_identity.public_key(), base.public_key(), their_one_time_key};
  ActiveRatchet active{std::nullopt, RatchetCount{0}, {}, ratchet, {}};
  split_root(derived, active.root_key, active.chain.key);
  s.sending_ = std::move(active);
  return s;
}

std::expected<Session, OlmError> Session::inbound(const Curve25519KeyPair& our_identity,
                                                  const Curve25519KeyPair& our_one_time_key,
                                                  const PreKeyMessage& message) {
  if (message.keys.one_time_key != our_one_time_key.public_key()) {
    return std::unexpected(OlmError::make(K::UnknownOneTimeKey, "message names another one-time key"));
  }
  auto inner = NormalMessage::decode(message.message);
  ORLIND_TRY(inner);
  // Our first reply agrees with this key; a low-order one must be refused here, before a
  // session exists that could never send.
  if (!x25519(our_one_time_key.secret().view(), inner->ratchet_key.bytes)) {
    return std::unexpected(OlmError::make(K::BadKey, "ratchet key of low order"));
  }
  // S = DH(E_B, I_A) || DH(I_B, E_A) || DH(E_B, E_A)
  auto secret = triple_dh_secret(our_one_time_key.secret().view(), message.keys.identity_key.bytes,
                                 our_identity.secret().view(), message.keys.base_key.bytes,
                                 our_one_time_key.secret().view(), message.keys.base_key.bytes);
  ORLIND_TRY(secret);
  SecretBytes derived = hkdf({}, secret->view(), kRootInfo, 64);

  Session s;
  s.keys_ = message.keys;
  InactiveRatchet inactive{{}, inner->ratchet_key, RatchetCount{0}};
  ReceivingChain chain{inner->ratchet_key, {}, {}, RatchetCount{0}};
  split_root(derived, inactive.root_key, chain.chain.key);
  s.sending_ = std::move(inactive);
  s.receiving_.push_back(std::move(chain));
  return s;
}

OlmMessage Session::encrypt(std::span<const std::uint8_t> plaintext) {
  pickle_.reset();
  if (auto* inactive = std::get_if<InactiveRatchet>(&sending_)) {
    Curve25519KeyPair ratchet = Curve25519KeyPair::generate();
    // The remote key was checked when it arrived (or when the pickle was read), so this
    // agreement cannot fail.
    auto shared = x25519(ratchet.secret().view(), inactive->remote_ratchet_key.bytes);
    if (!shared) std::abort();
    SecretBytes derived = hkdf(inactive->root_key.view(), shared->view(), kRatchetInfo, 64);
    ActiveRatchet active{inactive->remote_ratchet_key, inactive->ratchet_count.next(), {},
                         ratchet, {}};
    split_root(derived, active.root_key, active.chain.key);
    sending_ = std::move(active);
  }
  auto& active = std::get<ActiveRatchet>(sending_);
  MessageCipherKeys keys = cipher_keys(message_key(active.chain.key));
  Bytes ciphertext = aes_encrypt(keys.aes_key(), keys.iv(), plaintext);
  Bytes out = NormalMessage::encode_unauthenticated(active.ratchet_key.public_key(),
                                                    active.chain.index, ciphertext);
  auto mac = hmac_sha256(keys.mac_key(), out);
  out.insert(out.end(), mac.begin(), mac.begin() + kMacLength);
  active.chain.key = advance_chain(active.chain.key);
  active.chain.index += 1;

  if (has_received_message()) return {MessageType::Normal, std::move(out)};
  PreKeyMessage pre{keys_, std::move(out)};
  return {MessageType::PreKey, pre.encode()};
}

std::expected<SecretBytes, OlmError> Session::decrypt(const OlmMessage& message) {
  return decrypt(message.type, message.bytes);
}

std::expected<SecretBytes, OlmError> Session::decrypt(MessageType type,
                                                      std::span<const std::uint8_t> bytes) {
  pickle_.reset();
  if (type == MessageType::Normal) return decrypt_normal(bytes);
  if (type != MessageType::PreKey) {
    return std::unexpected(OlmError::make(K::BadMessageFormat, "unknown message type"));
  }
  auto pre = PreKeyMessage::decode(bytes);
  ORLIND_TRY(pre);
  return decrypt(*pre);
}

std::expected<SecretBytes, OlmError> Session::decrypt(const PreKeyMessage& message) {
  pickle_.reset();
  if (!matches(message)) {
    return std::unexpected(OlmError::make(K::SessionMismatch, "pre-key message is for another session"));
  }
  return decrypt_normal(message.message);
}

std::expected<SecretBytes, OlmError> Session::decrypt_normal(std::span<const std::uint8_t> bytes) {
  auto m = NormalMessage::decode(bytes);
  ORLIND_TRY(m);

  // Newest chain first: that is where the next message most likely belongs.
  for (auto it = receiving_.rbegin(); it != receiving_.rend(); ++it) {
    if (it->ratchet_key != m->ratchet_key) continue;
    ReceivingChain& chain = *it;
    if (m->chain_index < chain.chain.index) {
      auto key = std::find_if(chain.skipped.begin(), chain.skipped.end(),
                              [&](const SkippedMessageKey& k) { return k.index == m->chain_index; });
      if (key == chain.skipped.end()) {
        return std::unexpected(OlmError::make(K::MessageKeyMissing,
                                              "message key already used or no longer kept"));
      }
      auto plain = open_with(key->key, *m);
      ORLIND_TRY(plain);
      chain.skipped.erase(key);
      return plain;
    }
    auto step = step_chain(chain.chain, *m);
    ORLIND_TRY(step);
    chain.chain = std::move(step->next);
    keep_skipped(chain.skipped, std::move(step->skipped));
    return std::move(step->plaintext);
  }

  // A ratchet key we have not seen: the other side turned the ratchet on our latest key.
  auto* active = std::get_if<ActiveRatchet>(&sending_);
  if (!active) {
    return std::unexpected(OlmError::make(K::UnknownRatchetKey, "message uses an unknown ratchet key"));
  }
  auto shared = x25519(active->ratchet_key.secret().view(), m->ratchet_key.bytes);
  if (!shared) return std::unexpected(OlmError::make(K::BadKey, "ratchet key of low order"));
  SecretBytes derived = hkdf(active->root_key.view(), shared->view(), kRatchetInfo, 64);
  SecretKey32 root;
  ChainKey start;
  split_root(derived, root, start.key);
  auto step = step_chain(start, *m);
  ORLIND_TRY(step);

  ReceivingChain chain{m->ratchet_key, std::move(step->next), {}, active->ratchet_count.next()};
  keep_skipped(chain.skipped, std::move(step->skipped));
  RatchetCount count = chain.ratchet_count;
  receiving_.push_back(std::move(chain));
  if (receiving_.size() > kMaxReceivingChains) receiving_.erase(receiving_.begin());
  sending_ = InactiveRatchet{root, m->ratchet_key, count};
  return std::move(step->plaintext);
}

}  // namespace orlind::crypto::olm
