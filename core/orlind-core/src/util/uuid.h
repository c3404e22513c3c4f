#pragma once

// UUIDs as RFC 9562 defines them: random (v4), time-ordered (v7) and custom
// (v8, from caller-made bytes such as a digest). The text form is the
// lowercase hyphenated one, 8-4-4-4-12 hex digits.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace orlind::util {

struct UuidError {
  std::string message;
};

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // The nil UUID (all zero).
  constexpr Uuid() = default;
  constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

  static Uuid v4();
  // Version 7 for the given wall time in ms since the Unix epoch, random below it.
  static Uuid v7(std::int64_t unix_ms);
  // Version 7 for the current wall time. Values made in one process keep
  // rising, also within one millisecond and when the clock steps back.
  static Uuid now_v7();
  // Version 8: the given bytes with the version and variant bits set.
  static Uuid v8(const Bytes& custom);

  // The hyphenated form, 36 characters, hex digits of either case. Use
  // to_string() == text to require the canonical lowercase form.
  static std::expected<Uuid, UuidError> parse(std::string_view text);
  // Exactly 16 bytes.
  static std::expected<Uuid, UuidError> from_bytes(std::span<const std::uint8_t> bytes);

  const Bytes& bytes() const { return bytes_; }
  std::string to_string() const;
  // The version nibble (0 for nil, 4, 7, 8...).
  int version() const { return bytes_[6] >> 4; }
  // True for the RFC 9562 variant (the two top bits of byte 8 are 10).
  bool rfc_variant() const { return (bytes_[8] & 0xC0) == 0x80; }
  bool is_nil() const { return *this == Uuid(); }
  // Milliseconds since the Unix epoch held by a version 7 UUID.
  std::int64_t v7_unix_ms() const;

  auto operator<=>(const Uuid&) const = default;

 private:
  static Uuid with_version(Bytes bytes, int version);

  Bytes bytes_{};
};

// True when `text` is a UUID in canonical lowercase hyphenated form; the check
// for identifiers from outside before they become file names.
bool is_canonical_uuid(std::string_view text);

}  // namespace orlind::util
