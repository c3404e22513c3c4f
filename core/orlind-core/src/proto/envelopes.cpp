#include "proto/envelopes.h"

#include <sodium.h>

#include "crypto/hash.h"
#include "envelopes.pb.h"
#include "labels/labels.h"
#include "linking.pb.h"
#include "proto/bytes_out.h"

namespace orlind::proto {
namespace {

bool same_bytes(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

}  // namespace

EnvelopeId derive_envelope_id(std::string_view item_salt, std::string_view recipient_user_id,
                              std::uint32_t recipient_device_id) {
  BytesOut in;
  in.raw(labels::envelope_id_label).raw(item_salt).len_prefixed(recipient_user_id).u32(
      recipient_device_id);
  const std::string bytes = in.take();
  const crypto::Sha256Digest d = crypto::sha256(crypto::bytes_of(bytes));
  EnvelopeId id;
  std::copy_n(d.begin(), id.size(), id.begin());
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x80);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

std::expected<OlmMessageType, ProtoError> envelope_message_type(const v1::Envelope& envelope) {
  switch (envelope.kind()) {
    case v1::OlmPrekey: return OlmMessageType::PreKey;
    case v1::Olm: return OlmMessageType::Normal;
    default: return std::unexpected(refused(std::string(kUnknownEnvelopeKind)));
  }
}

std::expected<void, ProtoError> check_sealed_plaintext(const v1::Envelope& envelope,
                                                       const v1::SealedPlaintext& plaintext,
                                                       std::string_view pinned_sender_ed25519,
                                                       const OwnDevice& self) {
  const bool sender_ok = envelope.has_sender() &&
                         plaintext.sender_user_id() == envelope.sender().user_id() &&
                         plaintext.sender_device_id() == envelope.sender().device_id() &&
                         !pinned_sender_ed25519.empty() &&
                         same_bytes(plaintext.sender_ed25519(), pinned_sender_ed25519);
  if (!sender_ok) return std::unexpected(refused(std::string(kSenderMismatch)));
  const bool to_us = plaintext.recipient_user_id() == self.user_id &&
                     plaintext.recipient_device_id() == self.device_id &&
                     (plaintext.recipient_ed25519().empty() ||
                      same_bytes(plaintext.recipient_ed25519(), self.ed25519));
  if (!to_us)
    return std::unexpected(
        ProtoError{ProtoErrorKind::NotAddressedToUs, std::string(kNotAddressedToUs)});
  return {};
}

}  // namespace orlind::proto
