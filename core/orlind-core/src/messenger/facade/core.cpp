// The encryption self-test: a text sealed by one throwaway device for another and opened
// again, through the same device keys, Olm sessions and envelopes that real messages use.
// Nothing is stored and no account, store or network is touched; both devices and their
// sessions end with the call.
#include "messenger/facade/core.h"

#include <string_view>

#include "account/device_crypto.h"
#include "account/diagnostics.h"
#include "account/envelope.h"
#include "labels/labels.h"
#include "proto/envelopes.h"
#include "proto/library_log.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::facade {
namespace {

using account::EnvelopeError;
using Kind = EnvelopeError::Kind;

std::string failed(const EnvelopeError& e) {
  return e.message();
}

v1::Content self_test_content(const std::string& text) {
  v1::Content content;
  content.set_version(1);
  content.set_fallback_text(text);
  content.set_quiet_if_unknown(false);
  content.mutable_chat_message()->mutable_text()->set_text(text);
  return content;
}

}  // namespace

std::expected<std::string, std::string> crypto_self_test(const std::string& text) {
  auto sender = account::DeviceCrypto::create("selftest-alice", 1);
  auto receiver = account::DeviceCrypto::create("selftest-bob", 1);

  auto keys = receiver.one_time_keys_for_upload(1);
  if (keys.empty()) return std::unexpected(failed(EnvelopeError::make(Kind::NoOneTimeKey)));
  const auto one_time_key = keys.front();
  receiver.mark_keys_as_published();

  auto outbound = sender.create_outbound_session(receiver.device_keys(), one_time_key);
  ORLIND_TRY_MAP(failed, outbound);

  const auto sender_id = account::diagnostics::identity(sender);
  const auto receiver_id = account::diagnostics::identity(receiver);
  const auto envelope_id = util::Uuid::now_v7().bytes();
  auto sealed = account::envelope::seal(*outbound, sender_id, receiver_id, envelope_id,
                                        self_test_content(text));
  ORLIND_TRY_MAP(failed, sealed);

  // Read it as the receiving device would: only a pre-key message starts a session.
  auto type = proto::envelope_message_type(*sealed);
  if (!type) return std::unexpected(failed(EnvelopeError::make(Kind::UnknownKind)));
  if (*type != proto::OlmMessageType::PreKey) {
    return std::unexpected(
        failed(EnvelopeError::make(Kind::MalformedKey, "expected a pre-key message")));
  }
  const std::string& identity_key = sealed->sender_identity_key();
  if (identity_key.size() != 32) {
    return std::unexpected(failed(EnvelopeError::make(Kind::MalformedKey, "curve25519")));
  }
  crypto::olm::Curve25519PublicKey their;
  std::copy(identity_key.begin(), identity_key.end(), their.bytes.begin());
  const auto& ciphertext = sealed->ciphertext();
  auto inbound = receiver.olm_account().create_inbound_session(
      their,
      std::span(reinterpret_cast<const std::uint8_t*>(ciphertext.data()), ciphertext.size()));
  if (!inbound) {
    return std::unexpected(
        failed(EnvelopeError::make(Kind::SessionCreation, inbound.error().message)));
  }

  // Making the session decrypted the message; the plaintext must name both devices.
  const std::string sender_key(reinterpret_cast<const char*>(sender.ed25519_key().bytes.data()),
                               sender.ed25519_key().bytes.size());
  const std::string receiver_key(reinterpret_cast<const char*>(receiver.ed25519_key().bytes.data()),
                                 receiver.ed25519_key().bytes.size());
  auto content = account::envelope::open(
      *sealed, inbound->plaintext.view(),
      account::envelope::Party{sender.user_id(), sender.device_id(), sender_key},
      account::envelope::Party{receiver.user_id(), receiver.device_id(), receiver_key});
  ORLIND_TRY_MAP(failed, content);

  if (content->has_chat_message() && content->chat_message().has_text()) {
    return content->chat_message().text().text();
  }
  return content->fallback_text();
}

void route_library_log() {
  proto::route_library_log();
}

std::vector<std::uint8_t> backup_passkey_prf_input() {
  const auto& salt = labels::backup_passkey_salt;
  return std::vector<std::uint8_t>(salt.begin(), salt.end());
}

}  // namespace orlind::messenger::facade
