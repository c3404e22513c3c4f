#include "account/link_provision.h"

#include <algorithm>
#include <vector>

#include "crypto/aead.h"
#include "labels/labels.h"
#include "linking.pb.h"
#include "util/encoding.h"

namespace orlind::account::linking {

namespace {

constexpr std::uint8_t kSealFormat = 1;

std::string trim(std::string_view s) {
  const auto not_space = [](unsigned char c) { return !(c == ' ' || (c >= '\t' && c <= '\r')); };
  auto b = std::find_if(s.begin(), s.end(), not_space);
  auto e = std::find_if(s.rbegin(), s.rend(), not_space).base();
  return b < e ? std::string(b, e) : std::string();
}

// URL-safe base64 with its padding optional.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> decode_exact(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  auto bytes = util::from_base64url(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> out;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

std::size_t encoded_size(const v1::LinkProvision& p) { return p.ByteSizeLong(); }

}  // namespace

std::optional<LinkCode> parse_link_code(std::string_view text) {
  const std::string code = trim(text);
  if (code.size() <= kLinkPrefix.size() || !code.starts_with(kLinkPrefix)) return std::nullopt;
  std::string_view query(code);
  query.remove_prefix(kLinkPrefix.size());
  std::optional<std::string_view> id, pk, ik;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
    if (key == "id") id = value;
    else if (key == "pk") pk = value;
    else if (key == "ik") ik = value;
  }
  if (!id || !pk) return std::nullopt;
  LinkCode out;
  auto id_bytes = decode_exact<16>(*id);
  auto pk_bytes = decode_exact<32>(*pk);
  if (!id_bytes || !pk_bytes) return std::nullopt;
  out.id = *id_bytes;
  out.pk = *pk_bytes;
  if (ik) {
    auto ik_bytes = decode_exact<32>(*ik);
    if (!ik_bytes) return std::nullopt;
    out.ik = *ik_bytes;
  }
  return out;
}

std::string qr_text(const std::array<std::uint8_t, 16>& id, const std::array<std::uint8_t, 32>& pk,
                    const std::array<std::uint8_t, 32>& ik) {
  return std::string(kLinkPrefix) + "id=" + util::to_base64url(id) + "&pk=" +
         util::to_base64url(pk) + "&ik=" + util::to_base64url(ik);
}

void fit_provision(v1::LinkProvision& provision) {
  while (provision.peers_size() > 0 && encoded_size(provision) > kMaxProvisionBytes) {
    provision.mutable_peers()->RemoveLast();
  }
}

void pad_provision(v1::LinkProvision& provision) {
  provision.clear_padding();
  const std::size_t r = encoded_size(provision) % 1024;
  const std::size_t first = r > 1020 ? 0 : 1020 - r;
  const std::size_t last = r > 1020 ? 7 : 1027 - r;
  for (std::size_t n = first; n <= last; ++n) {
    provision.set_padding(std::string(n, '\0'));
    if (encoded_size(provision) % 1024 == 0) return;
  }
}

std::expected<crypto::Bytes, LinkError> seal_provision(const v1::LinkProvision& provision,
                                                       const LinkCode& code) {
  const crypto::X25519KeyPair ephemeral = crypto::X25519KeyPair::generate();
  auto shared = ephemeral.shared_secret(code.pk);
  if (!shared) return std::unexpected(LinkError::of(LinkError::Kind::InvalidQr));
  const ProvisionCipher cipher =
      provision_cipher_with(labels::link_provision_label, *shared, ephemeral.public_key(), code.pk, code.id);
  crypto::SecretBytes plain(provision.ByteSizeLong());
  provision.SerializeToArray(plain.data(), static_cast<int>(plain.size()));
  auto sealed = crypto::xchacha20poly1305_encrypt(cipher.key.view(), cipher.nonce.view(),
                                                  plain.view(), code.id);
  // Encryption in memory fails only on impossible sizes.
  if (!sealed) return std::unexpected(LinkError::of(LinkError::Kind::InvalidQr));
  crypto::Bytes out;
  out.reserve(1 + 32 + sealed->size());
  out.push_back(kSealFormat);
  out.insert(out.end(), ephemeral.public_key().begin(), ephemeral.public_key().end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return out;
}

std::expected<v1::LinkProvision, LinkError> open_provision(crypto::ByteView sealed,
                                                           const crypto::X25519KeyPair& session,
                                                           const std::array<std::uint8_t, 16>& link_id) {
  const auto bad = std::unexpected(LinkError::of(LinkError::Kind::InvalidProvision));
  if (sealed.size() < 1 + 32 + 16 || sealed[0] != kSealFormat) return bad;
  std::array<std::uint8_t, 32> phone_public;
  std::copy_n(sealed.begin() + 1, 32, phone_public.begin());
  // A low-order key gives an all-zero secret, which x25519 refuses.
  auto shared = session.shared_secret(phone_public);
  if (!shared) return bad;
  const crypto::ByteView body = sealed.subspan(33);
  for (std::string_view label : {labels::link_provision_label, labels::link_provision_label_old}) {
    const ProvisionCipher cipher =
        provision_cipher_with(label, *shared, phone_public, session.public_key(), link_id);
    auto plain = crypto::xchacha20poly1305_decrypt(cipher.key.view(), cipher.nonce.view(), body, link_id);
    if (!plain) continue;
    v1::LinkProvision provision;
    if (!provision.ParseFromArray(plain->data(), static_cast<int>(plain->size()))) return bad;
    return provision;
  }
  return bad;
}

}  // namespace orlind::account::linking
