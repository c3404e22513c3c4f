// Debian's libolm as an independent peer for the interop tests. Thin owners over its C
// handles; libolm speaks unpadded base64 where we speak bytes.
#pragma once

#include <olm/inbound_group_session.h>
#include <olm/olm.h>
#include <olm/outbound_group_session.h>
#include <sodium.h>

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orlind::test::libolm {

using Bytes = std::vector<std::uint8_t>;

inline std::string b64(const Bytes& b) {
  std::string out(sodium_base64_encoded_len(b.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), 0);
  sodium_bin2base64(out.data(), out.size(), b.data(), b.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.pop_back();
  return out;
}

inline Bytes unb64(const std::string& s) {
  Bytes out(s.size());
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), s.data(), s.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    throw std::runtime_error("bad base64 from libolm");
  }
  out.resize(len);
  return out;
}

inline Bytes random(size_t n) {
  Bytes r(n);
  if (n != 0) randombytes_buf(r.data(), n);
  return r;
}

inline void check(size_t r, const char* what) {
  if (r == olm_error()) throw std::runtime_error(what);
}

class Account {
 public:
  Account() : mem_(olm_account_size()), acc_(olm_account(mem_.data())) {
    auto r = random(olm_create_account_random_length(acc_));
    check(olm_create_account(acc_, r.data(), r.size()), "create account");
  }
  ~Account() { olm_clear_account(acc_); }
  OlmAccount* get() { return acc_; }

  Bytes curve25519() { return unb64(identity()["curve25519"]); }
  Bytes ed25519() { return unb64(identity()["ed25519"]); }

  // Generates n keys and returns them by key id, as libolm lists them.
  std::map<std::string, Bytes> one_time_keys(size_t n) {
    auto r = random(olm_account_generate_one_time_keys_random_length(acc_, n));
    check(olm_account_generate_one_time_keys(acc_, n, r.data(), r.size()), "generate otks");
    std::string buf(olm_account_one_time_keys_length(acc_), 0);
    check(olm_account_one_time_keys(acc_, buf.data(), buf.size()), "otks");
    std::map<std::string, Bytes> out;
    auto listed = nlohmann::json::parse(buf);
    for (auto& [id, key] : listed["curve25519"].items()) out[id] = unb64(key);
    olm_account_mark_keys_as_published(acc_);
    return out;
  }

  Bytes fallback_key() {
    auto r = random(olm_account_generate_fallback_key_random_length(acc_));
    check(olm_account_generate_fallback_key(acc_, r.data(), r.size()), "fallback");
    std::string buf(olm_account_unpublished_fallback_key_length(acc_), 0);
    check(olm_account_unpublished_fallback_key(acc_, buf.data(), buf.size()), "fallback key");
    auto listed = nlohmann::json::parse(buf);
    return unb64(listed["curve25519"].begin().value());
  }

 private:
  nlohmann::json identity() {
    std::string buf(olm_account_identity_keys_length(acc_), 0);
    check(olm_account_identity_keys(acc_, buf.data(), buf.size()), "identity keys");
    return nlohmann::json::parse(buf);
  }
  std::vector<std::uint8_t> mem_;
  OlmAccount* acc_;
};

// Our message types are 1 (pre-key) and 2 (normal); libolm's are 0 and 1.
class Session {
 public:
  Session() : mem_(olm_session_size()), s_(olm_session(mem_.data())) {}
  ~Session() { olm_clear_session(s_); }
  Session(const Session&) = delete;

  static std::unique_ptr<Session> outbound(Account& a, const Bytes& identity, const Bytes& otk) {
    auto s = std::make_unique<Session>();
    auto r = random(olm_create_outbound_session_random_length(s->s_));
    auto id = b64(identity), key = b64(otk);
    check(olm_create_outbound_session(s->s_, a.get(), id.data(), id.size(), key.data(), key.size(),
                                      r.data(), r.size()),
          "outbound session");
    return s;
  }

  // Returns nullptr when libolm refuses the message.
  static std::unique_ptr<Session> inbound(Account& a, const Bytes& identity, const Bytes& msg) {
    auto s = std::make_unique<Session>();
    auto id = b64(identity);
    auto m = b64(msg);
    if (olm_create_inbound_session_from(s->s_, a.get(), id.data(), id.size(), m.data(), m.size()) ==
        olm_error()) {
      return nullptr;
    }
    olm_remove_one_time_keys(a.get(), s->s_);
    return s;
  }

  std::string id() {
    std::string buf(olm_session_id_length(s_), 0);
    check(olm_session_id(s_, buf.data(), buf.size()), "session id");
    return buf;
  }

  bool matches(const Bytes& pre_key) {
    auto m = b64(pre_key);
    return olm_matches_inbound_session(s_, m.data(), m.size()) == 1;
  }

  // (our type, bytes)
  std::pair<std::uint32_t, Bytes> encrypt(const std::string& plain) {
    std::uint32_t type = olm_encrypt_message_type(s_) == OLM_MESSAGE_TYPE_PRE_KEY ? 1 : 2;
    auto r = random(olm_encrypt_random_length(s_));
    std::string out(olm_encrypt_message_length(s_, plain.size()), 0);
    check(olm_encrypt(s_, plain.data(), plain.size(), r.data(), r.size(), out.data(), out.size()),
          "encrypt");
    return {type, unb64(out)};
  }

  std::optional<std::string> decrypt(std::uint32_t our_type, const Bytes& msg) {
    size_t type = our_type == 1 ? OLM_MESSAGE_TYPE_PRE_KEY : OLM_MESSAGE_TYPE_MESSAGE;
    auto m = b64(msg);
    std::string copy = m;
    size_t max = olm_decrypt_max_plaintext_length(s_, type, copy.data(), copy.size());
    if (max == olm_error()) return std::nullopt;
    std::string out(max, 0);
    size_t n = olm_decrypt(s_, type, m.data(), m.size(), out.data(), out.size());
    if (n == olm_error()) return std::nullopt;
    out.resize(n);
    return out;
  }

 private:
  std::vector<std::uint8_t> mem_;
  OlmSession* s_;
};

class OutboundGroup {
 public:
  OutboundGroup() : mem_(olm_outbound_group_session_size()), s_(olm_outbound_group_session(mem_.data())) {
    auto r = random(olm_init_outbound_group_session_random_length(s_));
    check(olm_init_outbound_group_session(s_, r.data(), r.size()), "init outbound group");
  }
  ~OutboundGroup() { olm_clear_outbound_group_session(s_); }
  Bytes id() {
    Bytes buf(olm_outbound_group_session_id_length(s_));
    check(olm_outbound_group_session_id(s_, buf.data(), buf.size()), "group id");
    return unb64(std::string(buf.begin(), buf.end()));
  }
  std::uint32_t index() { return olm_outbound_group_session_message_index(s_); }
  Bytes session_key() {
    Bytes buf(olm_outbound_group_session_key_length(s_));
    check(olm_outbound_group_session_key(s_, buf.data(), buf.size()), "group key");
    return unb64(std::string(buf.begin(), buf.end()));
  }
  Bytes encrypt(const std::string& plain) {
    Bytes out(olm_group_encrypt_message_length(s_, plain.size()));
    check(olm_group_encrypt(s_, reinterpret_cast<const uint8_t*>(plain.data()), plain.size(),
                            out.data(), out.size()),
          "group encrypt");
    return unb64(std::string(out.begin(), out.end()));
  }

 private:
  std::vector<std::uint8_t> mem_;
  OlmOutboundGroupSession* s_;
};

class InboundGroup {
 public:
  InboundGroup() : mem_(olm_inbound_group_session_size()), s_(olm_inbound_group_session(mem_.data())) {}
  ~InboundGroup() { olm_clear_inbound_group_session(s_); }

  static std::unique_ptr<InboundGroup> from_key(const Bytes& key) {
    auto g = std::make_unique<InboundGroup>();
    auto k = b64(key);
    if (olm_init_inbound_group_session(g->s_, reinterpret_cast<const uint8_t*>(k.data()), k.size()) ==
        olm_error()) {
      return nullptr;
    }
    return g;
  }
  static std::unique_ptr<InboundGroup> import(const Bytes& exported) {
    auto g = std::make_unique<InboundGroup>();
    auto k = b64(exported);
    if (olm_import_inbound_group_session(g->s_, reinterpret_cast<const uint8_t*>(k.data()),
                                         k.size()) == olm_error()) {
      return nullptr;
    }
    return g;
  }
  std::optional<std::pair<std::string, std::uint32_t>> decrypt(const Bytes& msg) {
    auto m = b64(msg);
    std::string copy = m;
    size_t max = olm_group_decrypt_max_plaintext_length(s_, reinterpret_cast<uint8_t*>(copy.data()),
                                                        copy.size());
    if (max == olm_error()) return std::nullopt;
    std::string out(max, 0);
    std::uint32_t index = 0;
    size_t n = olm_group_decrypt(s_, reinterpret_cast<uint8_t*>(m.data()), m.size(),
                                 reinterpret_cast<uint8_t*>(out.data()), out.size(), &index);
    if (n == olm_error()) return std::nullopt;
    out.resize(n);
    return std::pair{out, index};
  }
  Bytes export_at(std::uint32_t index) {
    Bytes buf(olm_export_inbound_group_session_length(s_));
    check(olm_export_inbound_group_session(s_, buf.data(), buf.size(), index), "export");
    return unb64(std::string(buf.begin(), buf.end()));
  }
  std::uint32_t first_known_index() { return olm_inbound_group_session_first_known_index(s_); }

 private:
  std::vector<std::uint8_t> mem_;
  OlmInboundGroupSession* s_;
};

}  // namespace orlind::test::libolm
