#include "account/envelope.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include "content.pb.h"
#include "crypto/random.h"
#include "crypto/secret_bytes.h"
#include "envelopes.pb.h"
#include "linking.pb.h"
#include "proto/codec.h"

namespace orlind::account::envelope {
namespace {

using Kind = EnvelopeError::Kind;
using WireFormatLite = google::protobuf::internal::WireFormatLite;

constexpr int kContentField = 7;

std::string as_text(crypto::ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Random padding that brings the encoded plaintext to the next multiple of the block.
void pad(v1::SealedPlaintext& plaintext) {
  const std::size_t bare = plaintext.ByteSizeLong();
  const std::size_t overhead = 2;  // tag and one-byte length of the padding field
  const std::size_t target = (bare + overhead + kPaddingBlock - 1) / kPaddingBlock * kPaddingBlock;
  const std::size_t n = target - bare - overhead;
  if (n > 0) plaintext.set_padding(as_text(crypto::random_bytes(n)));
}

// A wiping copy of an encoded message; the string it came from is wiped too.
crypto::SecretBytes encode_secret(const google::protobuf::MessageLite& message) {
  std::string bytes = proto::encode(message);
  crypto::SecretBytes out(crypto::bytes_of(bytes));
  crypto::wipe(bytes);
  return out;
}

}  // namespace

std::expected<v1::Envelope, EnvelopeError> seal(crypto::olm::Session& session,
                                                const DeviceIdentity& sender,
                                                const DeviceIdentity& recipient,
                                                const proto::EnvelopeId& envelope_id,
                                                const v1::Content& content) {
  if (!sender.ed25519) return std::unexpected(EnvelopeError::make(Kind::MalformedKey, "ed25519"));
  v1::SealedPlaintext plaintext;
  plaintext.set_sender_user_id(sender.user_id);
  plaintext.set_sender_device_id(sender.device_id);
  plaintext.set_sender_ed25519(as_text(sender.ed25519->bytes));
  plaintext.set_recipient_user_id(recipient.user_id);
  plaintext.set_recipient_device_id(recipient.device_id);
  if (recipient.ed25519) plaintext.set_recipient_ed25519(as_text(recipient.ed25519->bytes));
  *plaintext.mutable_content() = content;
  pad(plaintext);

  crypto::SecretBytes bytes = encode_secret(plaintext);
  plaintext.Clear();
  const crypto::olm::OlmMessage message = session.encrypt(bytes.view());

  v1::Envelope out;
  out.set_envelope_id(as_text(envelope_id));
  out.mutable_recipient()->set_user_id(recipient.user_id);
  out.mutable_recipient()->set_device_id(recipient.device_id);
  out.mutable_sender()->set_user_id(sender.user_id);
  out.mutable_sender()->set_device_id(sender.device_id);
  out.set_kind(message.type == crypto::olm::MessageType::PreKey ? v1::OlmPrekey : v1::Olm);
  out.set_ciphertext(as_text(message.bytes));
  out.set_sender_identity_key(as_text(sender.curve25519.bytes));
  return out;
}

std::expected<v1::Content, EnvelopeError> open(const v1::Envelope& envelope,
                                               crypto::ByteView plaintext, const Party& sender,
                                               const Party& self) {
  v1::SealedPlaintext sealed;
  const std::string_view bytes(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  if (auto ok = proto::decode_into(sealed, bytes); !ok) {
    return std::unexpected(EnvelopeError::make(Kind::DecodePlaintext, ok.error().message));
  }
  // The envelope must come from the device we expect before the plaintext is compared with it.
  if (!envelope.has_sender() || envelope.sender().user_id() != sender.user_id ||
      envelope.sender().device_id() != sender.device_id) {
    return std::unexpected(EnvelopeError::make(Kind::SenderMismatch));
  }
  const proto::OwnDevice own{self.user_id, self.device_id, self.ed25519};
  if (auto ok = proto::check_sealed_plaintext(envelope, sealed, sender.ed25519, own); !ok) {
    return std::unexpected(EnvelopeError::make(
        ok.error().kind == proto::ProtoErrorKind::NotAddressedToUs ? Kind::NotAddressedToUs
                                                                   : Kind::SenderMismatch));
  }
  if (!sealed.has_content()) {
    return std::unexpected(EnvelopeError::make(Kind::DecodePlaintext, "no content"));
  }
  return std::move(*sealed.mutable_content());
}

std::expected<v1::Content, EnvelopeError> open(crypto::olm::Session& session,
                                               const v1::Envelope& envelope,
                                               const DeviceIdentity& self,
                                               const DeviceIdentity& sender) {
  auto type = proto::envelope_message_type(envelope);
  if (!type) return std::unexpected(EnvelopeError::make(Kind::UnknownKind));
  if (envelope.sender_identity_key().size() != 32) {
    return std::unexpected(EnvelopeError::make(Kind::MalformedKey, "curve25519"));
  }
  if (envelope.sender_identity_key() != as_text(sender.curve25519.bytes)) {
    return std::unexpected(EnvelopeError::make(Kind::SenderMismatch));
  }
  if (!sender.ed25519) return std::unexpected(EnvelopeError::make(Kind::SenderMismatch));
  const auto olm_type = *type == proto::OlmMessageType::PreKey ? crypto::olm::MessageType::PreKey
                                                                : crypto::olm::MessageType::Normal;
  auto plaintext = session.decrypt(olm_type, crypto::bytes_of(envelope.ciphertext()));
  if (!plaintext) {
    return std::unexpected(EnvelopeError::make(Kind::Decryption, plaintext.error().message));
  }
  const std::string sender_key = as_text(sender.ed25519->bytes);
  const std::string own_key = self.ed25519 ? as_text(self.ed25519->bytes) : std::string();
  return open(envelope, plaintext->view(), Party{sender.user_id, sender.device_id, sender_key},
              Party{self.user_id, self.device_id, own_key});
}

std::optional<std::string> raw_content(crypto::ByteView plaintext) {
  const std::string_view bytes(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  if (!proto::check_wire(*v1::SealedPlaintext::descriptor(), bytes)) return std::nullopt;
  google::protobuf::io::CodedInputStream in(plaintext.data(), static_cast<int>(plaintext.size()));
  std::optional<std::string> out;
  while (const std::uint32_t tag = in.ReadTag()) {
    if (WireFormatLite::GetTagFieldNumber(tag) == kContentField &&
        WireFormatLite::GetTagWireType(tag) == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      // Repeated occurrences of a message field merge, as their concatenation parses.
      std::uint32_t length = 0;
      std::string piece;
      if (!in.ReadVarint32(&length) || !in.ReadString(&piece, static_cast<int>(length))) {
        return std::nullopt;
      }
      out = out.value_or(std::string()) + piece;
      continue;
    }
    if (!WireFormatLite::SkipField(&in, tag)) return std::nullopt;
  }
  return out;
}

}  // namespace orlind::account::envelope
