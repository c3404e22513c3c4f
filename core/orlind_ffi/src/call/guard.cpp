/*
 * Turns the exception in flight into text and builds the panic and close frames; `guarded` chains
 * the first two, so a throwing call still yields a frame.
 */
#include "call/guard.h"

#include <execinfo.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "util/utf8.h"

namespace orlind::ffi {
namespace {

std::atomic<bool> g_backtraces{false};

std::string backtrace_text() {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  // The names come in one malloc block, so a single free releases them all; if it is null, each
  // frame prints as "?".
  std::unique_ptr<char*, void (*)(void*)> names(::backtrace_symbols(frames, n), &std::free);
  std::string out = "\nbacktrace:";
  for (int i = 0; i < n; ++i) {
    out += "\n  ";
    out += names ? names.get()[i] : "?";
  }
  return out;
}

}  // namespace

void enable_backtraces(bool on) {
  g_backtraces.store(on);
}
bool backtraces_enabled() {
  return g_backtraces.load();
}

std::string current_failure_text() {
  std::string text;
  try {
    // Rethrows the exception being handled to reach its message; with none in flight this ends the
    // process.
    throw;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  // Covers an empty `what()` as well as thrown values outside std::exception.
  if (text.empty()) text = failure_placeholder;
  if (backtraces_enabled()) text += backtrace_text();
  return text;
}

std::vector<std::uint8_t> encode_panic(std::string_view text) {
  wire::Encoder out;
  out.u8(static_cast<std::uint8_t>(Action::panic));
  wire::put(out, util::to_valid_utf8(text));
  return out.take();
}

std::vector<std::uint8_t> encode_close() {
  return {static_cast<std::uint8_t>(Action::close)};
}

}  // namespace orlind::ffi
