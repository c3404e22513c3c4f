#include "util/uuid.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>

#include "util/clock.h"
#include "util/encoding.h"

namespace orlind::util {

namespace {

void random_fill(void* buf, std::size_t len) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  randombytes_buf(buf, len);
}

constexpr std::int64_t kMaxUnixMs = (std::int64_t{1} << 48) - 1;

// Version 7 layout: 48-bit ms, version, 12-bit `counter`, variant, 62 random bits.
Uuid make_v7(std::int64_t unix_ms, std::uint16_t counter) {
  Uuid::Bytes b;
  random_fill(b.data(), b.size());
  if (unix_ms < 0) unix_ms = 0;
  if (unix_ms > kMaxUnixMs) unix_ms = kMaxUnixMs;
  for (int i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(unix_ms >> (40 - 8 * i));
  b[6] = static_cast<std::uint8_t>(0x70 | ((counter >> 8) & 0x0F));
  b[7] = static_cast<std::uint8_t>(counter & 0xFF);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

std::uint16_t random_counter() {
  std::uint16_t c;
  random_fill(&c, sizeof c);
  return c & 0x07FF;  // top bit clear: room to count up within one millisecond
}

}  // namespace

Uuid Uuid::with_version(Bytes b, int version) {
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | (version << 4));
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  return Uuid(b);
}

Uuid Uuid::v4() {
  Bytes b;
  random_fill(b.data(), b.size());
  return with_version(b, 4);
}

Uuid Uuid::v7(std::int64_t unix_ms) {
  return make_v7(unix_ms, random_counter());
}

Uuid Uuid::now_v7() {
  static std::mutex mutex;
  static std::int64_t last_ms = -1;
  static std::uint16_t last_counter = 0;
  std::int64_t ms = now_ms();
  std::uint16_t counter;
  {
    std::lock_guard lock(mutex);
    if (ms > last_ms) {
      counter = random_counter();
    } else {
      ms = last_ms;
      counter = static_cast<std::uint16_t>(last_counter + 1);
      if (counter > 0x0FFF) {
        ++ms;
        counter = random_counter();
      }
    }
    last_ms = ms;
    last_counter = counter;
  }
  return make_v7(ms, counter);
}

Uuid Uuid::v8(const Bytes& custom) {
  return with_version(custom, 8);
}

std::expected<Uuid, UuidError> Uuid::parse(std::string_view text) {
  if (text.size() != 36) return std::unexpected(UuidError{"uuid: not 36 characters"});
  std::string digits;
  digits.reserve(32);
  for (std::size_t i = 0; i < 36; ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place != (text[i] == '-')) {
      return std::unexpected(UuidError{"uuid: hyphen misplaced"});
    }
    if (!hyphen_place) digits.push_back(text[i]);
  }
  auto bytes = from_hex(digits);
  if (!bytes) return std::unexpected(UuidError{"uuid: invalid hex digit"});
  return from_bytes(*bytes);
}

std::expected<Uuid, UuidError> Uuid::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != 16) return std::unexpected(UuidError{"uuid: not 16 bytes"});
  Bytes b;
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return Uuid(b);
}

std::string Uuid::to_string() const {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[bytes_[i] >> 4]);
    out.push_back(kDigits[bytes_[i] & 0x0F]);
  }
  return out;
}

std::int64_t Uuid::v7_unix_ms() const {
  std::int64_t ms = 0;
  for (int i = 0; i < 6; ++i) ms = (ms << 8) | bytes_[i];
  return ms;
}

bool is_canonical_uuid(std::string_view text) {
  auto u = Uuid::parse(text);
  return u && u->to_string() == text;
}

}  // namespace orlind::util
