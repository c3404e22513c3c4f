#pragma once

// Answer frames: one action byte, then what the action calls for.
//   0 success: the encoded value (nothing for an answer without a value)
//   1 error:   the error in the form of the function's error type
//   2 close:   nothing; ends an event stream
//   3 panic:   a text describing an unexpected failure

#include <cstdint>
#include <expected>
#include <string_view>
#include <type_traits>
#include <vector>

#include "call/function.h"
#include "wire/codec.h"

namespace orlind::ffi {

enum class Action : std::uint8_t { success = 0, error = 1, close = 2, panic = 3 };

// The text is made valid UTF-8 first: a failure's message is not ours to trust.
std::vector<std::uint8_t> encode_panic(std::string_view text);
std::vector<std::uint8_t> encode_close();

template <typename Answer, typename Error>
std::vector<std::uint8_t> encode_result(const std::expected<Answer, Error>& outcome) {
  wire::Encoder out;
  if (outcome) {
    out.u8(static_cast<std::uint8_t>(Action::success));
    wire::put(out, *outcome);
  } else {
    out.u8(static_cast<std::uint8_t>(Action::error));
    if constexpr (!std::is_same_v<Error, NoError>) wire::put(out, outcome.error());
  }
  return out.take();
}

}  // namespace orlind::ffi
