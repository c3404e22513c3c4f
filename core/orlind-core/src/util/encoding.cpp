#include "util/encoding.h"

#include <sodium.h>

namespace orlind::util {

namespace {

DecodeError error(DecodeErrorKind kind, const char* what, std::size_t offset) {
  std::string message = what;
  message += kind == DecodeErrorKind::invalid_length ? ": invalid length "
                                                     : ": invalid character at offset ";
  message += std::to_string(offset);
  return {kind, std::move(message)};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string encode64(std::span<const std::uint8_t> bytes, int variant) {
  if (bytes.empty()) return {};
  std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
  out.resize(out.size() - 1);  // libsodium's length counts the terminating zero
  return out;
}

std::expected<Bytes, DecodeError> decode64(std::string_view text, int variant, bool padded,
                                           const char* what) {
  if (padded ? text.size() % 4 != 0 : text.size() % 4 == 1) {
    return std::unexpected(error(DecodeErrorKind::invalid_length, what, text.size()));
  }
  if (text.empty()) return Bytes{};
  // libsodium 1.0.18 reads bytes above 0x7F as alphabet characters; refuse them
  // first, without branching on each byte.
  unsigned high = 0;
  for (char c : text) high |= static_cast<unsigned char>(c);
  if (high & 0x80) {
    std::size_t at = 0;
    while (!(static_cast<unsigned char>(text[at]) & 0x80)) ++at;
    return std::unexpected(error(DecodeErrorKind::invalid_character, what, at));
  }
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  int rc = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                             variant);
  if (rc != 0 || end != text.data() + text.size()) {
    std::size_t at = end ? static_cast<std::size_t>(end - text.data()) : 0;
    sodium_memzero(out.data(), out.size());
    return std::unexpected(error(DecodeErrorKind::invalid_character, what, at));
  }
  out.resize(len);
  return out;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::expected<Bytes, DecodeError> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) {
    return std::unexpected(error(DecodeErrorKind::invalid_length, "hex", text.size()));
  }
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = hex_digit(text[i]);
    int lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) {
      return std::unexpected(error(DecodeErrorKind::invalid_character, "hex", hi < 0 ? i : i + 1));
    }
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::string to_base64(std::span<const std::uint8_t> bytes) {
  return encode64(bytes, sodium_base64_VARIANT_ORIGINAL);
}

std::expected<Bytes, DecodeError> from_base64(std::string_view text) {
  return decode64(text, sodium_base64_VARIANT_ORIGINAL, true, "base64");
}

std::string to_base64url(std::span<const std::uint8_t> bytes) {
  return encode64(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::expected<Bytes, DecodeError> from_base64url(std::string_view text) {
  return decode64(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING, false, "base64url");
}

}  // namespace orlind::util
