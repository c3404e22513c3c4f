// Strict reading and scrubbed writing of the JSON pickles of Olm and Megolm state.
// Reading refuses repeated keys, wrong types and out-of-range numbers; unknown keys are
// skipped. Values that held secrets are overwritten before they are released.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>

#include "crypto/olm/detail/primitives.h"

namespace orlind::crypto::olm_detail {

using Json = nlohmann::ordered_json;

// Parses one JSON document; nullopt on a syntax error, trailing text or a key given twice
// in one object.
std::optional<Json> parse_strict(std::string_view text);

// Overwrites every number and string inside the value with zeros, then empties it.
void scrub(Json& value);

// Writes the value compactly into a buffer that is wiped when released.
SecretBytes dump_secret(const Json& value);

// A JSON array of numbers 0 to 255.
Json byte_array(std::span<const std::uint8_t> bytes);

// Field access that fails (nullopt / false) on a missing key or a wrong type.
const Json* member(const Json& object, std::string_view key);
std::optional<std::uint64_t> as_u64(const Json* value);
std::optional<std::int64_t> as_i64(const Json* value);
bool as_bytes(const Json* value, std::span<std::uint8_t> out);  // exactly out.size() bytes
std::optional<Bytes> as_byte_vector(const Json* value);

template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> as_array(const Json* value) {
  std::array<std::uint8_t, N> out;
  if (!as_bytes(value, out)) return std::nullopt;
  return out;
}

}  // namespace orlind::crypto::olm_detail
