#include "call/buffers.h"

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

void ArgBuffer::free() {
  std::free(data);
  data = nullptr;
  capacity = 0;
  length = 0;
}

std::uint8_t* buffer_new(std::int32_t length) {
  if (length <= 0) return nullptr;
  return static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(length), 1));
}

std::uint8_t* buffer_resize(std::uint8_t* data, std::int32_t old_length, std::int32_t new_length) {
  if (new_length <= 0) {
    std::free(data);
    return nullptr;
  }
  auto grown = static_cast<std::uint8_t*>(std::realloc(data, static_cast<std::size_t>(new_length)));
  if (grown == nullptr) return nullptr;  // the old buffer stays the caller's
  if (new_length > old_length) {
    auto from = old_length > 0 ? old_length : 0;
    std::memset(grown + from, 0, static_cast<std::size_t>(new_length - from));
  }
  return grown;
}

void buffer_free(std::uint8_t* data, std::int32_t length) {
  if (length > 0) std::free(data);
}

SyncAnswer to_sync_answer(const std::vector<std::uint8_t>& frame) {
  auto data = static_cast<std::uint8_t*>(std::malloc(frame.size()));
  if (data == nullptr) return {nullptr, 0};
  std::memcpy(data, frame.data(), frame.size());
  return {data, static_cast<std::int32_t>(frame.size())};
}

void answer_free(std::uint8_t* data, std::int32_t length) {
  if (length > 0) std::free(data);
}

}  // namespace orlind::ffi
