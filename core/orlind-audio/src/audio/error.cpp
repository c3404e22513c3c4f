/*
 * Renders an AudioError as text in two forms, a readable sentence and a constructor-like form for
 * debugging.
 */
#include "audio/error.h"

namespace orlind::audio {

std::string AudioError::display() const {
  switch (kind) {
    case Kind::Invalid:
      return "invalid audio: " + message;
    case Kind::Unsupported:
      return "unsupported audio: " + message;
    case Kind::Codec:
      return "codec error: " + message;
  }
  // Reached only when kind holds none of the three enumerators.
  return message;
}

std::string AudioError::debug() const {
  const char* name = kind == Kind::Invalid       ? "Invalid"
                     : kind == Kind::Unsupported ? "Unsupported"
                                                 : "Codec";
  // The message goes in unescaped, so quotes inside it stay as they are.
  return std::string(name) + "(\"" + message + "\")";
}

}  // namespace orlind::audio
