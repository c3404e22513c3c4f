// The stored form of an account: one JSON object, secrets as arrays of byte values.
//   {"version":1,"ed25519":[..32],"curve25519":[..32],
//    "one_time_keys":[{"key_id":n,"secret":[..32],"published":b},...],
//    "next_key_id":n,"fallback_key":{...}|null,"previous_fallback_key":{...}|null}
#include <limits>

#include "crypto/olm/account.h"

namespace orlind::crypto::olm {

namespace {

using namespace olm_detail;
using K = OlmError::Kind;

std::unexpected<OlmError> bad(std::string_view what) {
  return std::unexpected(OlmError::make(K::BadPickle, std::string("account pickle: ") + std::string(what)));
}

}  // namespace

Json Account::to_pickle_json() const {
  auto held = [](const HeldKey& k) {
    Json j = Json::object();
    j["key_id"] = k.key_id;
    j["secret"] = byte_array(k.pair.secret().view());
    j["published"] = k.published;
    return j;
  };
  Json j = Json::object();
  j["version"] = 1;
  j["ed25519"] = byte_array(ed25519_.seed().view());
  j["curve25519"] = byte_array(identity_.secret().view());
  Json keys = Json::array();
  for (const auto& k : one_time_keys_) keys.push_back(held(k));
  j["one_time_keys"] = std::move(keys);
  j["next_key_id"] = next_key_id_;
  j["fallback_key"] = fallback_ ? held(*fallback_) : Json(nullptr);
  j["previous_fallback_key"] = previous_fallback_ ? held(*previous_fallback_) : Json(nullptr);
  return j;
}

SecretBytes Account::to_pickle() const {
  Json j = to_pickle_json();
  SecretBytes out = dump_secret(j);
  scrub(j);
  return out;
}

std::expected<Account, OlmError> Account::from_pickle(std::string_view text) {
  auto j = parse_strict(text);
  if (!j) return bad("not one JSON document without repeated keys");
  auto a = from_pickle_json(*j);
  scrub(*j);
  return a;
}

std::expected<Account, OlmError> Account::from_pickle_json(const Json& j) {
  if (!j.is_object()) return bad("not an object");
  auto version = as_u64(member(j, "version"));
  if (!version) return bad("version");
  if (*version != 1) return bad("unsupported version");

  SecretKey32 seed, identity;
  if (!as_bytes(member(j, "ed25519"), seed.span())) return bad("ed25519");
  if (!as_bytes(member(j, "curve25519"), identity.span())) return bad("curve25519");
  auto ed25519 = Ed25519KeyPair::from_seed(seed.view());
  if (!ed25519) return bad("ed25519");
  Account a(std::move(*ed25519), Curve25519KeyPair::from_secret(identity.view()));

  auto read_held = [](const Json& k) -> std::optional<HeldKey> {
    auto id = as_u64(member(k, "key_id"));
    SecretKey32 secret;
    const Json* published = member(k, "published");
    if (!id || *id > std::numeric_limits<std::uint32_t>::max() ||
        !as_bytes(member(k, "secret"), secret.span()) || !published || !published->is_boolean()) {
      return std::nullopt;
    }
    return HeldKey{static_cast<std::uint32_t>(*id), Curve25519KeyPair::from_secret(secret.view()),
                   published->get<bool>()};
  };

  const Json* keys = member(j, "one_time_keys");
  if (!keys || !keys->is_array()) return bad("one_time_keys");
  for (const auto& k : *keys) {
    auto held = read_held(k);
    if (!held) return bad("one-time key");
    a.one_time_keys_.push_back(std::move(*held));
  }
  auto next = as_u64(member(j, "next_key_id"));
  if (!next || *next > std::numeric_limits<std::uint32_t>::max()) return bad("next_key_id");
  a.next_key_id_ = static_cast<std::uint32_t>(*next);

  for (auto [name, slot] : {std::pair{"fallback_key", &a.fallback_},
                            std::pair{"previous_fallback_key", &a.previous_fallback_}}) {
    const Json* f = member(j, name);
    if (!f) return bad(name);
    if (f->is_null()) continue;
    auto held = read_held(*f);
    if (!held) return bad(name);
    *slot = std::move(*held);
  }
  return a;
}

}  // namespace orlind::crypto::olm
