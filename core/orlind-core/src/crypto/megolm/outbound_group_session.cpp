#include "crypto/megolm/outbound_group_session.h"

#include <algorithm>

#include "crypto/megolm/cipher.h"

namespace orlind::crypto::megolm {

namespace {
using namespace olm_detail;

std::unexpected<MegolmError> bad(std::string_view what) {
  return std::unexpected(MegolmError::make(MegolmError::Kind::BadPickle,
                                           std::string("outbound session pickle: ") + std::string(what)));
}
}  // namespace

OutboundGroupSession OutboundGroupSession::create() {
  return OutboundGroupSession(Ratchet::random(), Ed25519KeyPair::generate());
}

SecretBytes OutboundGroupSession::session_key() const {
  SecretBytes out(kSessionKeyLength);
  std::uint8_t* p = out.data();
  *p++ = kSessionKeyVersion;
  const std::uint32_t i = ratchet_.counter();
  *p++ = static_cast<std::uint8_t>(i >> 24);
  *p++ = static_cast<std::uint8_t>(i >> 16);
  *p++ = static_cast<std::uint8_t>(i >> 8);
  *p++ = static_cast<std::uint8_t>(i);
  p = std::copy(ratchet_.data().begin(), ratchet_.data().end(), p);
  p = std::copy(session_id().begin(), session_id().end(), p);
  auto sig = signing_key_.sign(ByteView(out.data(), kSessionExportLength));
  std::copy(sig.begin(), sig.end(), p);
  return out;
}

std::vector<std::uint8_t> OutboundGroupSession::encrypt(std::span<const std::uint8_t> plaintext) {
  auto out = seal_message(ratchet_, signing_key_, plaintext);
  ratchet_.advance();
  return out;
}

Json OutboundGroupSession::to_pickle_json() const {
  Json ratchet = Json::object();
  ratchet["inner"] = byte_array(ratchet_.data());
  ratchet["counter"] = ratchet_.counter();
  Json key = Json::object();
  key["Normal"] = byte_array(signing_key_.seed().view());
  Json config = Json::object();
  config["version"] = "V1";
  Json j = Json::object();
  j["ratchet"] = std::move(ratchet);
  j["signing_key"] = std::move(key);
  j["config"] = std::move(config);
  return j;
}

std::expected<OutboundGroupSession, MegolmError> OutboundGroupSession::from_pickle_json(const Json& j) {
  if (!j.is_object()) return bad("not an object");
  const Json* ratchet = member(j, "ratchet");
  std::array<std::uint8_t, Ratchet::kSize> data;
  auto counter = ratchet ? as_u64(member(*ratchet, "counter")) : std::nullopt;
  if (!ratchet || !as_bytes(member(*ratchet, "inner"), data) || !counter ||
      *counter > UINT32_MAX) {
    wipe(data.data(), data.size());
    return bad("ratchet");
  }
  Ratchet r(data, static_cast<std::uint32_t>(*counter));
  wipe(data.data(), data.size());
  const Json* key = member(j, "signing_key");
  SecretKey32 seed;
  if (!key || !as_bytes(member(*key, "Normal"), seed.span())) return bad("signing_key");
  const Json* config = member(j, "config");
  const Json* version = config ? member(*config, "version") : nullptr;
  if (!version || !version->is_string() || *version != "V1") return bad("config");
  auto pair = Ed25519KeyPair::from_seed(seed.view());
  if (!pair) return bad("signing_key");
  return OutboundGroupSession(std::move(r), std::move(*pair));
}

}  // namespace orlind::crypto::megolm
