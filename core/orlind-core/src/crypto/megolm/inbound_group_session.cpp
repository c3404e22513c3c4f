#include "crypto/megolm/inbound_group_session.h"

#include <algorithm>
#include <iterator>

#include "crypto/megolm/cipher.h"
#include "crypto/megolm/message.h"
#include "util/expected.h"

namespace orlind::crypto::megolm {

namespace {
using namespace olm_detail;
using K = MegolmError::Kind;

std::unexpected<MegolmError> bad(std::string_view what) {
  return std::unexpected(MegolmError::make(K::BadPickle, std::string("inbound session pickle: ") + std::string(what)));
}

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

SessionId key_at(std::span<const std::uint8_t> bytes) {
  SessionId key;
  std::copy_n(bytes.begin() + 5 + Ratchet::kSize, key.size(), key.begin());
  return key;
}
}  // namespace

std::expected<InboundGroupSession, MegolmError> InboundGroupSession::from_session_key(
    std::span<const std::uint8_t> session_key) {
  if (session_key.size() != kSessionKeyLength || session_key[0] != kSessionKeyVersion) {
    return std::unexpected(MegolmError::make(K::Malformed, "not a session key"));
  }
  SessionId key = key_at(session_key);
  if (!ed25519_verify(key, session_key.subspan(0, kSessionExportLength),
                      session_key.subspan(kSessionExportLength))) {
    return std::unexpected(MegolmError::make(K::BadSignature, "invalid session key signature"));
  }
  Ratchet r(session_key.subspan<5, Ratchet::kSize>(), read_be32(session_key.data() + 1));
  return InboundGroupSession(std::move(r), key, true);
}

std::expected<InboundGroupSession, MegolmError> InboundGroupSession::import(
    std::span<const std::uint8_t> exported) {
  if (exported.size() != kSessionExportLength || exported[0] != kSessionExportVersion) {
    return std::unexpected(MegolmError::make(K::Malformed, "not a session export"));
  }
  Ratchet r(exported.subspan<5, Ratchet::kSize>(), read_be32(exported.data() + 1));
  return InboundGroupSession(std::move(r), key_at(exported), false);
}

const Ratchet& InboundGroupSession::nearest(std::uint32_t index) const {
  if (index >= latest_.counter()) return latest_;
  auto above = waypoints_.upper_bound(index);
  if (above == waypoints_.begin()) return initial_;
  return std::prev(above)->second;
}

void InboundGroupSession::walk(Ratchet& r, std::uint32_t index, std::vector<Ratchet>& passed) {
  // Past the span the waypoints cover, stepping through them would cost more than jumping
  // (a jump takes at most 4 x 256 hashes, however far).
  constexpr std::uint64_t kReach = std::uint64_t{kWaypointStep} * kWaypoints;
  if (index - r.counter() <= kReach) {
    for (;;) {
      const std::uint64_t next = (std::uint64_t{r.counter()} / kWaypointStep + 1) * kWaypointStep;
      if (next > index) break;
      r.advance_to(static_cast<std::uint32_t>(next));
      passed.push_back(r);
    }
  }
  r.advance_to(index);
}

std::expected<GroupDecrypted, MegolmError> InboundGroupSession::decrypt(
    std::span<const std::uint8_t> bytes) {
  auto m = MegolmMessage::decode(bytes);
  ORLIND_TRY(m);
  if (m->mac.size() != kTruncatedMacLength) {
    return std::unexpected(MegolmError::make(K::MacLength, "MAC of the wrong length"));
  }
  if (!verify_key_) {
    // A key that fails its check is checked again next time: this message fails either way.
    auto key = Ed25519VerifyKey::of(signing_key_);
    if (!key) return std::unexpected(MegolmError::make(K::BadSignature, "invalid signature"));
    verify_key_ = *key;
  }
  if (!verify_key_->verify(m->signature_covered, m->signature)) {
    return std::unexpected(MegolmError::make(K::BadSignature, "invalid signature"));
  }
  if (m->message_index < initial_.counter()) {
    return std::unexpected(MegolmError::make(K::UnknownMessageIndex, "unknown message index"));
  }
  const bool from_latest = m->message_index >= latest_.counter();
  Ratchet r = nearest(m->message_index);
  std::vector<Ratchet> passed;
  walk(r, m->message_index, passed);
  auto plain = open_message(r, *m);
  ORLIND_TRY(plain);
  if (from_latest) latest_ = r;
  for (auto& w : passed) waypoints_.insert_or_assign(w.counter(), std::move(w));
  while (waypoints_.size() > kWaypoints) waypoints_.erase(waypoints_.begin());
  return GroupDecrypted{std::move(*plain), m->message_index};
}

std::expected<SecretBytes, MegolmError> InboundGroupSession::export_at(std::uint32_t index) const {
  if (index < initial_.counter()) {
    return std::unexpected(MegolmError::make(K::UnknownMessageIndex, "unknown message index"));
  }
  Ratchet r = nearest(index);
  r.advance_to(index);
  SecretBytes out(kSessionExportLength);
  std::uint8_t* p = out.data();
  *p++ = kSessionExportVersion;
  *p++ = static_cast<std::uint8_t>(index >> 24);
  *p++ = static_cast<std::uint8_t>(index >> 16);
  *p++ = static_cast<std::uint8_t>(index >> 8);
  *p++ = static_cast<std::uint8_t>(index);
  p = std::copy(r.data().begin(), r.data().end(), p);
  std::copy(signing_key_.begin(), signing_key_.end(), p);
  return out;
}

Json InboundGroupSession::to_pickle_json() const {
  Json ratchet = Json::object();
  ratchet["inner"] = byte_array(initial_.data());
  ratchet["counter"] = initial_.counter();
  Json config = Json::object();
  config["version"] = "V1";
  Json j = Json::object();
  j["initial_ratchet"] = std::move(ratchet);
  j["signing_key"] = byte_array(signing_key_);
  j["signing_key_verified"] = verified_;
  j["config"] = std::move(config);
  return j;
}

std::expected<InboundGroupSession, MegolmError> InboundGroupSession::from_pickle_json(const Json& j) {
  if (!j.is_object()) return bad("not an object");
  const Json* ratchet = member(j, "initial_ratchet");
  std::array<std::uint8_t, Ratchet::kSize> data;
  auto counter = ratchet ? as_u64(member(*ratchet, "counter")) : std::nullopt;
  if (!ratchet || !as_bytes(member(*ratchet, "inner"), data) || !counter || *counter > UINT32_MAX) {
    wipe(data.data(), data.size());
    return bad("initial_ratchet");
  }
  Ratchet r(data, static_cast<std::uint32_t>(*counter));
  wipe(data.data(), data.size());
  SessionId key;
  if (!as_bytes(member(j, "signing_key"), key)) return bad("signing_key");
  const Json* verified = member(j, "signing_key_verified");
  if (!verified || !verified->is_boolean()) return bad("signing_key_verified");
  if (const Json* config = member(j, "config")) {
    const Json* version = member(*config, "version");
    if (!version || !version->is_string() || *version != "V1") return bad("config");
  }
  return InboundGroupSession(std::move(r), key, verified->get<bool>());
}

}  // namespace orlind::crypto::megolm
