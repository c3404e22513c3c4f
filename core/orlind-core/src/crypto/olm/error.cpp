#include "crypto/olm/error.h"

namespace orlind::crypto::olm {

std::string_view kind_name(OlmError::Kind kind) {
  using K = OlmError::Kind;
  switch (kind) {
    case K::BadMessageVersion: return "BadMessageVersion";
    case K::BadMessageFormat: return "BadMessageFormat";
    case K::BadMac: return "BadMac";
    case K::BadPadding: return "BadPadding";
    case K::MessageKeyMissing: return "MessageKeyMissing";
    case K::MessageGapTooLarge: return "MessageGapTooLarge";
    case K::UnknownRatchetKey: return "UnknownRatchetKey";
    case K::UnknownOneTimeKey: return "UnknownOneTimeKey";
    case K::SessionMismatch: return "SessionMismatch";
    case K::IdentityMismatch: return "IdentityMismatch";
    case K::BadKey: return "BadKey";
    case K::BadPickle: return "BadPickle";
  }
  return "Unknown";
}

}  // namespace orlind::crypto::olm
