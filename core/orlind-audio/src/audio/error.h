#pragma once

// The one error type of the voice-note library, and the container kinds it
// writes and reads. Every operation answers std::expected<T, AudioError>.

#include <cstdint>
#include <string>
#include <utility>

namespace orlind::audio {

struct AudioError {
  enum class Kind : std::uint8_t {
    Invalid,      // malformed or out-of-range input, broken containers
    Unsupported,  // not a voice-note container at all
    Codec,        // libopus refused or failed
  };
  Kind kind;
  std::string message;

  static AudioError invalid(std::string m) { return {Kind::Invalid, std::move(m)}; }
  static AudioError unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
  static AudioError codec(std::string m) { return {Kind::Codec, std::move(m)}; }

  // "invalid audio: ...", "unsupported audio: ...", "codec error: ..."
  std::string display() const;
  // Invalid("...")
  std::string debug() const;

  bool operator==(const AudioError&) const = default;
};

enum class Container : std::uint8_t { Ogg = 0, WebM = 1 };

}  // namespace orlind::audio
