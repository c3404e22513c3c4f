#include "crypto/megolm/sender_session.h"

#include "crypto/megolm/message.h"
#include "util/expected.h"

namespace orlind::crypto::megolm {

std::expected<SenderDecrypted, MegolmError> InboundSenderSession::decrypt(
    std::span<const std::uint8_t> message) {
  auto m = MegolmMessage::decode(message);
  if (!m) return std::unexpected(MegolmError::make(MegolmError::Kind::Malformed, "megolm message"));
  if (window.is_replay(m->message_index)) {
    return std::unexpected(MegolmError::make(MegolmError::Kind::Replay, "message index already seen"));
  }
  auto plain = session.decrypt(message);
  ORLIND_TRY(plain);
  const bool beyond = window.accept(plain->message_index, session.first_known_index());
  return SenderDecrypted{std::move(plain->plaintext), plain->message_index, beyond};
}

}  // namespace orlind::crypto::megolm
