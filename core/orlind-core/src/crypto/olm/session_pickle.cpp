// The stored form of a session: one JSON object with "session_keys", "sending_ratchet",
// "receiving_chains" and "config", keys as arrays of byte values.
#include <charconv>
#include <cstdlib>

#include "crypto/olm/session.h"

namespace orlind::crypto::olm {

namespace {

using namespace olm_detail;
using K = OlmError::Kind;

std::unexpected<OlmError> bad(std::string_view what) {
  return std::unexpected(OlmError::make(K::BadPickle, std::string("session pickle: ") + std::string(what)));
}

Json count_json(const RatchetCount& c) {
  Json j = Json::object();
  if (c.known) {
    j["Known"] = *c.known;
  } else {
    j["Unknown"] = nullptr;
  }
  return j;
}

std::optional<RatchetCount> read_count(const Json* j) {
  if (!j || !j->is_object() || j->size() != 1) return std::nullopt;
  if (const Json* k = member(*j, "Known")) {
    auto n = as_u64(k);
    if (!n) return std::nullopt;
    return RatchetCount{*n};
  }
  if (const Json* u = member(*j, "Unknown"); u && u->is_null()) return RatchetCount{};
  return std::nullopt;
}

Json chain_key_json(const ChainKey& c) {
  Json j = Json::object();
  j["key"] = byte_array(c.key.view());
  j["index"] = c.index;
  return j;
}

bool read_chain_key(const Json* j, ChainKey& out) {
  if (!j || !j->is_object()) return false;
  auto index = as_u64(member(*j, "index"));
  if (!index || !as_bytes(member(*j, "key"), out.key.span())) return false;
  out.index = *index;
  return true;
}

bool read_public(const Json* j, Curve25519PublicKey& out) { return as_bytes(j, out.bytes); }

}  // namespace

Json Session::to_pickle_json() const {
  Json j = Json::object();
  Json keys = Json::object();
  keys["identity_key"] = byte_array(keys_.identity_key.bytes);
  keys["base_key"] = byte_array(keys_.base_key.bytes);
  keys["one_time_key"] = byte_array(keys_.one_time_key.bytes);
  j["session_keys"] = std::move(keys);

  Json sending = Json::object();
  if (const auto* inactive = std::get_if<InactiveRatchet>(&sending_)) {
    sending["type"] = "inactive";
    Json root = Json::object();
    root["key"] = byte_array(inactive->root_key.view());
    sending["root_key"] = std::move(root);
    sending["ratchet_key"] = byte_array(inactive->remote_ratchet_key.bytes);
    sending["ratchet_count"] = count_json(inactive->ratchet_count);
  } else {
    const auto& active = std::get<ActiveRatchet>(sending_);
    sending["type"] = "active";
    sending["parent_ratchet_key"] =
        active.parent_ratchet_key ? byte_array(active.parent_ratchet_key->bytes) : Json(nullptr);
    sending["ratchet_count"] = count_json(active.ratchet_count);
    Json ratchet = Json::object();
    ratchet["root_key"] = byte_array(active.root_key.view());
    ratchet["ratchet_key"] = byte_array(active.ratchet_key.secret().view());
    sending["active_ratchet"] = std::move(ratchet);
    sending["symmetric_key_ratchet"] = chain_key_json(active.chain);
  }
  j["sending_ratchet"] = std::move(sending);

  Json chains = Json::array();
  for (const auto& c : receiving_) {
    Json chain = Json::object();
    chain["ratchet_key"] = byte_array(c.ratchet_key.bytes);
    chain["hkdf_ratchet"] = chain_key_json(c.chain);
    Json skipped = Json::array();
    for (const auto& k : c.skipped) {
      Json e = Json::object();
      e["key"] = byte_array(k.key.view());
      e["index"] = k.index;
      skipped.push_back(std::move(e));
    }
    Json inner = Json::object();
    inner["inner"] = std::move(skipped);
    chain["skipped_message_keys"] = std::move(inner);
    chain["ratchet_count"] = count_json(c.ratchet_count);
    chains.push_back(std::move(chain));
  }
  Json receiving = Json::object();
  receiving["inner"] = std::move(chains);
  j["receiving_chains"] = std::move(receiving);

  Json config = Json::object();
  config["version"] = "V1";
  j["config"] = std::move(config);
  return j;
}

namespace {

// The compact text dump_secret writes for to_pickle_json's document, written straight into
// wiping memory: a session is pickled every time it moves, and the tree costs more than the
// text it gives.
struct PickleText {
  SecretBytes out;

  void raw(std::string_view text) { out.append(crypto::bytes_of(text)); }
  void number(std::uint64_t value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    raw(std::string_view(buf, static_cast<std::size_t>(end - buf)));
    wipe(buf, sizeof buf);
  }
  // Written through a stack buffer in runs, not a byte at a time: a session's keys are
  // most of its pickle, and the pickle is written again with every message received.
  void bytes(std::span<const std::uint8_t> b) {
    char buf[256];
    std::size_t n = 0;
    buf[n++] = '[';
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (n > sizeof buf - 5) {
        raw(std::string_view(buf, n));
        n = 0;
      }
      if (i) buf[n++] = ',';
      const std::uint8_t v = b[i];
      if (v >= 100) buf[n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) buf[n++] = static_cast<char>('0' + v / 10 % 10);
      buf[n++] = static_cast<char>('0' + v % 10);
    }
    buf[n++] = ']';
    raw(std::string_view(buf, n));
    wipe(buf, sizeof buf);
  }
  void count(const RatchetCount& c) {
    if (c.known) {
      raw("{\"Known\":");
      number(*c.known);
      raw("}");
    } else {
      raw("{\"Unknown\":null}");
    }
  }
  void chain_key(const ChainKey& c) {
    raw("{\"key\":");
    bytes(c.key.view());
    raw(",\"index\":");
    number(c.index);
    raw("}");
  }
};

}  // namespace

SecretBytes Session::to_pickle() const {
  if (pickle_) return *pickle_;
  PickleText t;
  // A key is at most 128 characters of JSON: reserved up front, the text grows in place
  // instead of being copied and wiped at each doubling.
  // (Made at that size and emptied: emptying wipes and keeps the room.)
  std::size_t keys = 8;
  for (const auto& c : receiving_) keys += 2 + c.skipped.size();
  t.out = SecretBytes(keys * 160 + 256);
  t.out.resize(0);
  t.raw("{\"session_keys\":{\"identity_key\":");
  t.bytes(keys_.identity_key.bytes);
  t.raw(",\"base_key\":");
  t.bytes(keys_.base_key.bytes);
  t.raw(",\"one_time_key\":");
  t.bytes(keys_.one_time_key.bytes);
  t.raw("},\"sending_ratchet\":");
  if (const auto* inactive = std::get_if<InactiveRatchet>(&sending_)) {
    t.raw("{\"type\":\"inactive\",\"root_key\":{\"key\":");
    t.bytes(inactive->root_key.view());
    t.raw("},\"ratchet_key\":");
    t.bytes(inactive->remote_ratchet_key.bytes);
    t.raw(",\"ratchet_count\":");
    t.count(inactive->ratchet_count);
    t.raw("}");
  } else {
    const auto& active = std::get<ActiveRatchet>(sending_);
    t.raw("{\"type\":\"active\",\"parent_ratchet_key\":");
    if (active.parent_ratchet_key) {
      t.bytes(active.parent_ratchet_key->bytes);
    } else {
      t.raw("null");
    }
    t.raw(",\"ratchet_count\":");
    t.count(active.ratchet_count);
    t.raw(",\"active_ratchet\":{\"root_key\":");
    t.bytes(active.root_key.view());
    t.raw(",\"ratchet_key\":");
    t.bytes(active.ratchet_key.secret().view());
    t.raw("},\"symmetric_key_ratchet\":");
    t.chain_key(active.chain);
    t.raw("}");
  }
  t.raw(",\"receiving_chains\":{\"inner\":[");
  for (std::size_t i = 0; i < receiving_.size(); ++i) {
    const auto& c = receiving_[i];
    if (i) t.raw(",");
    t.raw("{\"ratchet_key\":");
    t.bytes(c.ratchet_key.bytes);
    t.raw(",\"hkdf_ratchet\":");
    t.chain_key(c.chain);
    t.raw(",\"skipped_message_keys\":{\"inner\":[");
    for (std::size_t k = 0; k < c.skipped.size(); ++k) {
      if (k) t.raw(",");
      t.raw("{\"key\":");
      t.bytes(c.skipped[k].key.view());
      t.raw(",\"index\":");
      t.number(c.skipped[k].index);
      t.raw("}");
    }
    t.raw("]},\"ratchet_count\":");
    t.count(c.ratchet_count);
    t.raw("}");
  }
  t.raw("]},\"config\":{\"version\":\"V1\"}}");
  pickle_ = std::make_shared<const SecretBytes>(std::move(t.out));
  return *pickle_;
}

std::expected<Session, OlmError> Session::from_pickle(std::string_view text) {
  auto j = parse_strict(text);
  if (!j) return bad("not one JSON document without repeated keys");
  auto s = from_pickle_json(*j);
  scrub(*j);
  if (s) s->pickle_ = std::make_shared<const SecretBytes>(SecretBytes::from_text(text));
  return s;
}

std::expected<Session, OlmError> Session::from_pickle_json(const Json& j) {
  if (!j.is_object()) return bad("not an object");
  Session s;

  const Json* keys = member(j, "session_keys");
  if (!keys || !keys->is_object() || !read_public(member(*keys, "identity_key"), s.keys_.identity_key) ||
      !read_public(member(*keys, "base_key"), s.keys_.base_key) ||
      !read_public(member(*keys, "one_time_key"), s.keys_.one_time_key)) {
    return bad("session_keys");
  }

  const Json* sending = member(j, "sending_ratchet");
  const Json* type = sending ? member(*sending, "type") : nullptr;
  if (!type || !type->is_string()) return bad("sending_ratchet");
  if (*type == "inactive") {
    InactiveRatchet r;
    const Json* root = member(*sending, "root_key");
    auto count = read_count(member(*sending, "ratchet_count"));
    if (!root || !as_bytes(member(*root, "key"), r.root_key.span()) ||
        !read_public(member(*sending, "ratchet_key"), r.remote_ratchet_key) || !count) {
      return bad("inactive sending_ratchet");
    }
    // The next message agrees with this key: refuse a low-order one now, not at sending.
    if (!x25519(r.root_key.view(), r.remote_ratchet_key.bytes)) return bad("ratchet_key of low order");
    r.ratchet_count = *count;
    s.sending_ = std::move(r);
  } else if (*type == "active") {
    std::optional<Curve25519PublicKey> parent;
    const Json* p = member(*sending, "parent_ratchet_key");
    if (!p) return bad("parent_ratchet_key");
    if (!p->is_null()) {
      parent.emplace();
      if (!read_public(p, *parent)) return bad("parent_ratchet_key");
    }
    auto count = read_count(member(*sending, "ratchet_count"));
    const Json* ratchet = member(*sending, "active_ratchet");
    SecretKey32 root, secret;
    ChainKey chain;
    if (!count || !ratchet || !as_bytes(member(*ratchet, "root_key"), root.span()) ||
        !as_bytes(member(*ratchet, "ratchet_key"), secret.span()) ||
        !read_chain_key(member(*sending, "symmetric_key_ratchet"), chain)) {
      return bad("active sending_ratchet");
    }
    s.sending_ = ActiveRatchet{parent, *count, root, Curve25519KeyPair::from_secret(secret.view()),
                               std::move(chain)};
  } else {
    return bad("unknown sending_ratchet type");
  }

  const Json* receiving = member(j, "receiving_chains");
  const Json* chains = receiving ? member(*receiving, "inner") : nullptr;
  if (!chains || !chains->is_array()) return bad("receiving_chains");
  for (const auto& c : *chains) {
    ReceivingChain chain;
    auto count = read_count(member(c, "ratchet_count"));
    const Json* skipped = member(c, "skipped_message_keys");
    const Json* inner = skipped ? member(*skipped, "inner") : nullptr;
    if (!read_public(member(c, "ratchet_key"), chain.ratchet_key) ||
        !read_chain_key(member(c, "hkdf_ratchet"), chain.chain) || !count || !inner ||
        !inner->is_array()) {
      return bad("receiving chain");
    }
    chain.ratchet_count = *count;
    for (const auto& k : *inner) {
      SkippedMessageKey key;
      auto index = as_u64(member(k, "index"));
      if (!index || !as_bytes(member(k, "key"), key.key.span())) return bad("skipped message key");
      key.index = *index;
      chain.skipped.push_back(std::move(key));
    }
    s.receiving_.push_back(std::move(chain));
  }

  const Json* config = member(j, "config");
  const Json* version = config ? member(*config, "version") : nullptr;
  if (!version || !version->is_string()) return bad("config");
  if (*version != "V1") return bad("unsupported config version");
  return s;
}

}  // namespace orlind::crypto::olm
