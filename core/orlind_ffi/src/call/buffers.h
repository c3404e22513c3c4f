#pragma once

// Argument buffers and synchronous answers, both in the core's allocator
// (malloc), so the app never frees what it did not get from the core's entry
// points and the core never frees what the app allocated elsewhere. Every
// buffer is wiped before it is freed: arguments and answers may carry keys,
// tokens and recovery secrets.

#include <cstdint>
#include <vector>

extern "C" {
// The answer of a synchronous call; freed with `core_answer_free`.
struct SyncResultBuffer {
  std::uint8_t* data;
  std::int32_t length;
};
}

namespace orlind::ffi {

using SyncAnswer = SyncResultBuffer;

// An argument buffer handed over with a call; the core frees it after decoding.
struct ArgBuffer {
  std::uint8_t* data = nullptr;
  std::int32_t capacity = 0;
  std::int32_t length = 0;

  // A buffer whose sizes contradict each other is malformed input.
  void check() const;
  void free();
};

std::uint8_t* buffer_new(std::int32_t length);
std::uint8_t* buffer_resize(std::uint8_t* data, std::int32_t old_length, std::int32_t new_length);
void buffer_free(std::uint8_t* data, std::int32_t length);

// The frame in a buffer of exactly its length; the frame's own bytes are wiped.
SyncAnswer to_sync_answer(std::vector<std::uint8_t> frame);
void answer_free(std::uint8_t* data, std::int32_t length);

}  // namespace orlind::ffi
