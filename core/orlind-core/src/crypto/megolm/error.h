// Errors of the Megolm layer. `Malformed` is a message or key whose framing is wrong;
// the other kinds are cryptographic refusals, each with a short description.
#pragma once

#include <string>
#include <string_view>

namespace orlind::crypto::megolm {

struct MegolmError {
  enum class Kind {
    Malformed,            // framing, version or length of a message or key is wrong
    BadSignature,         // the Ed25519 signature does not verify
    BadMac,               // the message authentication code does not match
    MacLength,            // a MAC length this session's version does not use
    BadPadding,           // the plaintext padding is wrong after a good MAC
    UnknownMessageIndex,  // the message is older than the first index the session knows
    BadPickle,            // a pickle that does not decode
    Replay,               // a message index already accepted, or below the replay floor
  };

  Kind kind;
  std::string message;

  static MegolmError make(Kind k, std::string_view text) { return {k, std::string(text)}; }
};

}  // namespace orlind::crypto::megolm
