#include "net/routes/route_blob.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "crypto/aead.h"
#include "crypto/ed25519.h"
#include "crypto/hkdf.h"
#include "crypto/secret_bytes.h"
#include "crypto/x25519.h"
#include "labels/labels.h"

namespace orlind::net::routes {
namespace {

constexpr std::size_t kPlainSize = 464;
constexpr std::size_t kMinRecord = 131;
constexpr std::size_t kMaxRecord = 398;
constexpr std::uint32_t kMaxCertSpanS = 34'560'000;
constexpr std::int64_t kCertEarlyS = 300;
constexpr std::int64_t kFutureIssueS = 600;
constexpr std::string_view kSealInfo = "orlind-route-seal-v1";
constexpr std::string_view kSealAd = "orlind-route-v1";
constexpr std::string_view kCertLabel = "orlind-route-cert-v1";
constexpr std::string_view kBlobLabel = "orlind-route-blob-v1";
constexpr std::string_view kKeyLabel = labels::route_key_label;

ByteView view_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
std::uint64_t be64(const std::uint8_t* p) {
  return (std::uint64_t{be32(p)} << 32) | be32(p + 4);
}

std::vector<std::uint8_t> labelled(std::string_view label, std::initializer_list<ByteView> parts) {
  std::vector<std::uint8_t> out(label.begin(), label.end());
  out.push_back(0);
  for (ByteView p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Cipher key and nonce of one sealing.
std::optional<crypto::SecretBytes> seal_keys(ByteView shared, ByteView ephemeral,
                                             ByteView recipient) {
  std::vector<std::uint8_t> salt(ephemeral.begin(), ephemeral.end());
  salt.insert(salt.end(), recipient.begin(), recipient.end());
  auto okm = crypto::hkdf_sha256(shared, salt, view_of(kSealInfo), 56);
  if (!okm) return std::nullopt;
  return std::move(*okm);
}

std::optional<crypto::SecretBytes> open_with(ByteView blob, const RouteKeyPair& key) {
  const ByteView ephemeral = blob.first(32);
  auto shared = crypto::x25519(key.secret, ephemeral);
  if (!shared) return std::nullopt;
  if (std::all_of(shared->begin(), shared->end(), [](std::uint8_t b) { return b == 0; }))
    return std::nullopt;
  auto okm = seal_keys(ByteView(shared->data(), shared->size()), ephemeral, key.public_key);
  if (!okm) return std::nullopt;
  const ByteView k(okm->data(), 32), nonce(okm->data() + 32, 24);
  auto plain = crypto::xchacha20poly1305_decrypt(k, nonce, blob.subspan(32), view_of(kSealAd));
  if (!plain) return std::nullopt;
  return std::move(*plain);
}

RouteOutcome check(const crypto::SecretBytes& plain, ByteView opened_with,
                   const RouteContext& ctx) {
  using F = RouteFailure;
  if (plain.size() != kPlainSize) return F::malformed;
  const std::uint8_t* p = plain.data();
  const std::size_t len = (std::size_t{p[0]} << 8) | p[1];
  if (len < kMinRecord || len > kMaxRecord) return F::malformed;
  if (!std::all_of(p + 66 + len, p + kPlainSize, [](std::uint8_t b) { return b == 0; }))
    return F::malformed;
  const ByteView record(p + 2, len);
  const ByteView signature(p + 2 + len, 64);

  auto cert = verify_cert(record.subspan(18, kCertSize), ctx.trust_key);
  if (!cert) return F::cert;
  if (ctx.revoked && ctx.revoked->contains(cert->id)) return F::revoked;
  if (ctx.now_s < std::int64_t{cert->valid_from} - kCertEarlyS) return F::cert;
  if (ctx.now_s > std::int64_t{cert->valid_until}) return F::expired;
  if (!crypto::ed25519_verify(cert->node_key, record_signing_text(opened_with, record), signature))
    return F::signature;

  RouteRecord out;
  out.cert = *cert;
  if (record[0] != 1) return F::malformed;
  out.kind = record[1];
  if (out.kind != 1 && out.kind != 2) return F::malformed;
  out.seq = be64(record.data() + 2);
  out.issued = be32(record.data() + 10);
  out.expires = be32(record.data() + 14);
  const std::size_t count = record[130];
  if (count > cert->max_nodes) return F::too_many_nodes;
  if (out.kind == 2 && count != 0) return F::malformed;

  std::size_t at = kMinRecord;
  for (std::size_t i = 0; i < count; ++i) {
    if (at >= len) return F::malformed;
    const std::size_t n = record[at++];
    if (n > len - at) return F::malformed;
    const auto verdict = ctx.read_node ? ctx.read_node(record.subspan(at, n)) : NodeVerdict{};
    at += n;
    if (std::holds_alternative<MalformedNode>(verdict)) return F::malformed;
    if (const auto* node = std::get_if<NodeEntry>(&verdict)) out.nodes.push_back(*node);
  }
  if (at != len) return F::malformed;

  if (std::int64_t{out.expires} <= ctx.now_s) return F::expired;
  const std::int64_t max_life = std::int64_t{cert->max_life_hours} * 3600;
  if (std::int64_t{out.expires} - out.issued > max_life) return F::too_long;
  for (const auto& node : out.nodes)
    if (std::int64_t{node.expires} - out.issued > max_life) return F::too_long;
  if (ctx.clock_trusted && std::int64_t{out.issued} > ctx.now_s + kFutureIssueS)
    return F::malformed;
  if (out.seq < ctx.held_seq) return F::older_seq;
  if (out.seq == ctx.held_seq) return F::same_seq;
  return out;
}

}  // namespace

std::vector<std::uint8_t> record_signing_text(ByteView route_public_key, ByteView record) {
  return labelled(kBlobLabel, {route_public_key, record});
}

std::vector<std::uint8_t> route_key_signing_text(std::string_view user_id,
                                                 std::uint32_t device_id,
                                                 ByteView route_public_key) {
  std::vector<std::uint8_t> text(kKeyLabel.begin(), kKeyLabel.end());
  text.push_back(0);
  const auto put32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) text.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
  };
  put32(static_cast<std::uint32_t>(user_id.size()));
  text.insert(text.end(), user_id.begin(), user_id.end());
  put32(device_id);
  text.insert(text.end(), route_public_key.begin(), route_public_key.end());
  return text;
}

std::vector<std::uint8_t> cert_signing_text(ByteView cert48) {
  return labelled(kCertLabel, {cert48});
}

std::optional<RouteCert> verify_cert(ByteView c, ByteView trust_key) {
  if (c.size() != kCertSize || c[0] != 1) return std::nullopt;
  RouteCert cert;
  cert.id = be32(c.data() + 1);
  cert.valid_from = be32(c.data() + 5);
  cert.valid_until = be32(c.data() + 9);
  cert.max_nodes = c[13];
  cert.max_life_hours = static_cast<std::uint16_t>((c[14] << 8) | c[15]);
  std::memcpy(cert.node_key.data(), c.data() + 16, 32);
  if (cert.id == 0 || cert.valid_until < cert.valid_from ||
      cert.valid_until - cert.valid_from > kMaxCertSpanS || cert.max_nodes < 1 ||
      cert.max_nodes > 3)
    return std::nullopt;
  if (!crypto::ed25519_verify(trust_key, cert_signing_text(c.first(48)), c.subspan(48, 64)))
    return std::nullopt;
  return cert;
}

RouteOutcome open_route(ByteView blob, const RouteContext& ctx) {
  if (blob.size() != kBlobSize) return NotOpened{};
  for (const auto& key : ctx.keys) {
    auto plain = open_with(blob, key);
    if (!plain) continue;
    // SecretBytes wipes the whole buffer when it goes.
    return check(*plain, key.public_key, ctx);
  }
  return NotOpened{};
}

std::vector<std::uint8_t> seal_route(ByteView record, ByteView signature,
                                     ByteView device_route_public_key) {
  if (record.size() > kPlainSize - 66 || signature.size() != 64) return {};
  crypto::SecretBytes plain(kPlainSize);
  plain.data()[0] = static_cast<std::uint8_t>(record.size() >> 8);
  plain.data()[1] = static_cast<std::uint8_t>(record.size());
  std::memcpy(plain.data() + 2, record.data(), record.size());
  std::memcpy(plain.data() + 2 + record.size(), signature.data(), 64);
  return seal_plaintext(ByteView(plain.data(), plain.size()), device_route_public_key);
}

std::vector<std::uint8_t> seal_plaintext(ByteView plaintext, ByteView device_route_public_key) {
  const auto ephemeral = crypto::X25519KeyPair::generate();
  auto shared = ephemeral.shared_secret(device_route_public_key);
  if (!shared) return {};
  auto okm = seal_keys(ByteView(shared->data(), shared->size()), ephemeral.public_key(),
                       device_route_public_key);
  if (!okm) return {};
  auto sealed = crypto::xchacha20poly1305_encrypt(
      ByteView(okm->data(), 32), ByteView(okm->data() + 32, 24), plaintext, view_of(kSealAd));
  if (!sealed) return {};
  std::vector<std::uint8_t> out(ephemeral.public_key().begin(), ephemeral.public_key().end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return out;
}

}  // namespace orlind::net::routes
