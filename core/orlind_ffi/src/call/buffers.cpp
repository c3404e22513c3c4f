#include "call/buffers.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "wire/codec.h"

namespace orlind::ffi {

void ArgBuffer::check() const {
  if (capacity < 0 || length < 0 || length > capacity || (data == nullptr && capacity > 0)) {
    throw wire::DecodeFailure("malformed argument buffer (capacity " + std::to_string(capacity) +
                              ", length " + std::to_string(length) + ")");
  }
}

// Arguments and answers may carry a store key, a token or a recovery secret:
// their bytes are wiped before the memory goes back.
void ArgBuffer::free() {
  if (data != nullptr && capacity > 0) sodium_memzero(data, static_cast<std::size_t>(capacity));
  std::free(data);
  data = nullptr;
  capacity = 0;
  length = 0;
}

std::uint8_t* buffer_new(std::int32_t length) {
  if (length <= 0) return nullptr;
  return static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(length), 1));
}

// A new buffer and a copy rather than realloc, so the old bytes can be wiped.
std::uint8_t* buffer_resize(std::uint8_t* data, std::int32_t old_length, std::int32_t new_length) {
  std::uint8_t* grown = nullptr;
  if (new_length > 0) {
    grown = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(new_length), 1));
    if (grown == nullptr) return nullptr;  // the old buffer stays the caller's
    if (data != nullptr && old_length > 0) {
      std::memcpy(grown, data, static_cast<std::size_t>(std::min(old_length, new_length)));
    }
  }
  buffer_free(data, old_length);
  return grown;
}

void buffer_free(std::uint8_t* data, std::int32_t length) {
  if (data == nullptr || length <= 0) return;
  sodium_memzero(data, static_cast<std::size_t>(length));
  std::free(data);
}

SyncAnswer to_sync_answer(std::vector<std::uint8_t> frame) {
  auto data = static_cast<std::uint8_t*>(std::malloc(frame.size()));
  if (data != nullptr) std::memcpy(data, frame.data(), frame.size());
  SyncAnswer answer{data, data != nullptr ? static_cast<std::int32_t>(frame.size()) : 0};
  sodium_memzero(frame.data(), frame.size());
  return answer;
}

void answer_free(std::uint8_t* data, std::int32_t length) {
  buffer_free(data, length);
}

}  // namespace orlind::ffi
