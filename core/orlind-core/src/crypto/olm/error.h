// Errors of the Olm layer: a kind to branch on and a short text to show.
#pragma once

#include <string>
#include <string_view>

namespace orlind::crypto::olm {

struct OlmError {
  enum class Kind {
    BadMessageVersion,  // not a version-3 Olm message
    BadMessageFormat,   // truncated or malformed framing
    BadMac,             // the message authentication code does not match
    BadPadding,         // the plaintext padding is wrong after a good MAC
    MessageKeyMissing,  // the key for that chain index was used already or skipped too long ago
    MessageGapTooLarge, // the message is too far ahead in its chain
    UnknownRatchetKey,  // no receiving chain for the ratchet key and none can be started
    UnknownOneTimeKey,  // a pre-key message names a key this account does not hold
    SessionMismatch,    // a pre-key message that belongs to another session
    IdentityMismatch,   // the sender's identity key differs from the expected one
    BadKey,             // a public key that cannot be used (wrong length, low order)
    BadPickle,          // a pickle that does not decode
  };

  Kind kind;
  std::string message;

  static OlmError make(Kind k, std::string_view text) { return {k, std::string(text)}; }
};

std::string_view kind_name(OlmError::Kind kind);

}  // namespace orlind::crypto::olm
