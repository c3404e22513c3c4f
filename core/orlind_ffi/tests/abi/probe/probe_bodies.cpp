/*
 * Supplies bodies that run, fail, block or create handles on demand, and the exported C functions
 * through which a harness watches them. The bodies leave their traces in two atomic counters and
 * one process-wide gate; the exported functions read the counters, ask the executor whether it is
 * idle, and open or close the gate. A harness that wants bodies held first waits until enough of
 * them are at the gate, does its checks, then opens it. The gate stays open until it is closed
 * again.
 */
#include "probe_bodies.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "call/executor.h"
#include "handles/pool.h"

namespace orlind::ffi {
namespace {

std::atomic<int> g_runs{0};
std::atomic<int> g_recorders{0};

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  int waiting = 0;
};
Gate& gate() {
  // Allocated once and never deleted, so a worker still blocked here at process exit does not lose
  // its mutex and condition variable.
  static auto* g = new Gate();
  return *g;
}

}  // namespace

objects::VoiceNoteRecorder::VoiceNoteRecorder() {
  ++g_recorders;
}
objects::VoiceNoteRecorder::~VoiceNoteRecorder() {
  --g_recorders;
}

namespace fn {

std::expected<std::int64_t, PlainError> body(audio_decode_voice_note_to_wav& call) {
  if (call.a0 == "tid") return static_cast<std::int64_t>(::syscall(SYS_gettid));
  if (call.a0 == "count") return ++g_runs;
  if (call.a0 == "fail") throw std::runtime_error("probe failure in a body");
  return std::unexpected(PlainError{"unknown probe op"});
}

std::expected<NewHandle<objects::VoiceNoteRecorder>, PlainError> body(VoiceNoteRecorder_new&) {
  return NewHandle<objects::VoiceNoteRecorder>{std::make_shared<objects::VoiceNoteRecorder>(), 64};
}

std::expected<std::int64_t, PlainError> body(VoiceNoteRecorder_duration_ms& call) {
  return pool_of<objects::VoiceNoteRecorder>().count(call.self.id()).value_or(0);
}

std::expected<EncodedVoiceNote, PlainError> body(VoiceNoteRecorder_finish& call) {
  if (call.a1 == "wait") {
    auto& g = gate();
    std::unique_lock lock(g.mutex);
    ++g.waiting;
    // One condition variable serves both sides: an arrival wakes the harness, an opening wakes the
    // bodies. Both must notify all, since a single wake-up could go to a waiter whose condition is
    // still false.
    g.changed.notify_all();
    g.changed.wait(lock, [&] { return g.open; });
    // Runs only after the body has woken and retaken the mutex, so just after an opening the count
    // can still include released bodies.
    --g.waiting;
  }
  return EncodedVoiceNote{.path = "done", .mime_type = "audio/ogg"};
}

}  // namespace fn
}  // namespace orlind::ffi

// What the harness reads besides the ABI.
extern "C" __attribute__((visibility("default"))) int orlind_probe_runs() {
  return orlind::ffi::g_runs.load();
}
extern "C" __attribute__((visibility("default"))) int orlind_probe_recorders_alive() {
  return orlind::ffi::g_recorders.load();
}
extern "C" __attribute__((visibility("default"))) int orlind_probe_wait_idle(int timeout_ms) {
  auto& e = orlind::ffi::executor();
  auto t = std::chrono::milliseconds(timeout_ms);
  return e.pool.wait_idle(t) && e.async.wait_idle(t) ? 1 : 0;
}
// Waits until `n` bodies wait at the gate; 1 when they do within the bound.
extern "C" __attribute__((visibility("default"))) int orlind_probe_wait_at_gate(int n,
                                                                                int timeout_ms) {
  auto& g = orlind::ffi::gate();
  std::unique_lock lock(g.mutex);
  return g.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return g.waiting >= n; })
             ? 1
             : 0;
}
extern "C" __attribute__((visibility("default"))) void orlind_probe_open_gate() {
  auto& g = orlind::ffi::gate();
  std::lock_guard lock(g.mutex);
  g.open = true;
  g.changed.notify_all();
}
extern "C" __attribute__((visibility("default"))) void orlind_probe_close_gate() {
  auto& g = orlind::ffi::gate();
  std::lock_guard lock(g.mutex);
  g.open = false;
}
