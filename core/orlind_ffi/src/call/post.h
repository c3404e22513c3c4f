#pragma once

// How answers reach the app: its runtime registers a posting function; every
// answer frame travels as one byte message that carries the frame's own buffer
// and a release callback, so nothing is copied. Once the last runtime instance
// has called its shutdown callback, frames are still built but discarded.
//
// Lock order: the posting lock alone, never held while the posting function runs.

#include <cstdint>
#include <string_view>
#include <vector>

extern "C" {
// The byte message handed to the posting function. When the posting function
// answers true it owns the message and calls `release(peer)` once it no longer
// needs the bytes; when it answers false the core releases it.
struct OrlindByteMessage {
  const std::uint8_t* data;
  std::int32_t length;
  void* peer;
  void (*release)(void* peer);
};
typedef bool (*OrlindPostFn)(std::int64_t port, OrlindByteMessage* message);
}

namespace orlind::ffi {

void register_post_function(OrlindPostFn fn);

// Posts one frame to a port; never throws. With no posting function, or when
// it refuses, the frame is dropped with a warning.
void post_frame(std::int64_t port, std::vector<std::uint8_t> frame);

// The port an event stream's sink names: a decimal number, with a "+" allowed before it.
// Anything else throws a `wire::DecodeFailure` that says "the <what> sink is not a decimal
// port number".
std::int64_t sink_port(std::string_view sink, std::string_view what);

// One more running runtime instance; the callback counts it down. The last
// instance's callback returns only once no post is running on another thread,
// so nothing reaches the app's runtime after it has ended.
void (*shutdown_callback())();

// Called by the last shutdown callback, under the posting lock, when it starts
// waiting for running posts; a seam for the tests.
void set_shutdown_wait_hook_for_test(void (*hook)());

}  // namespace orlind::ffi
