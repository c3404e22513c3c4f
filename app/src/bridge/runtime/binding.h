#pragma once

// The bridge's private view of the loaded core library: the entry points the
// call runtime uses, looked up once when the binding is made, and the posting
// function and shutdown hook the app hands the core. Nothing outside
// app/src/bridge includes this header.

#include <QByteArrayView>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <expected>
#include <mutex>

#include "bridge/runtime/handle.h"
#include "bridge/runtime/wire.h"

class QLibrary;

extern "C" {
// The message the core hands the posting function; the layout is the core's.
struct OrlindAppByteMessage {
  const std::uint8_t* data;
  std::int32_t length;
  void* peer;
  void (*release)(void* peer);
};
// What `core_dispatch_sync` returns; given back through `core_answer_free`.
struct OrlindAppSyncAnswer {
  std::uint8_t* data;
  std::int32_t length;
};
}

namespace orlind::app::bridge::runtime {

using DispatchFn = void (*)(std::int32_t, std::int64_t, std::uint8_t*, std::int32_t, std::int32_t);
using DispatchSyncFn = OrlindAppSyncAnswer (*)(std::int32_t, std::uint8_t*, std::int32_t,
                                               std::int32_t);
using AnswerFreeFn = void (*)(std::uint8_t*, std::int32_t);
using HandleFn = void (*)(std::uint64_t);

// One binding per process, never replaced and never freed: the library stays
// loaded for the life of the process.
class Binding {
 public:
  Binding(QLibrary* library, QString trail);

  const QString& trail() const { return _trail; }
  // The entries below answer the state error `missingEntry` with the lookup
  // error when the library lacks them.
  std::expected<DispatchFn, CoreStateError> dispatch() const;
  std::expected<DispatchSyncFn, CoreStateError> dispatchSync() const;
  std::expected<AnswerFreeFn, CoreStateError> answerFree() const;
  std::expected<const BufferAllocator*, CoreStateError> allocator() const;
  // The handle entries ("core_handle_retain_Messenger"...), looked up on first
  // use per type and kept. `retain` answers the state error when the entry is
  // missing; `release` then answers null.
  std::expected<HandleFn, CoreStateError> retain(HandleType type) const;
  HandleFn release(HandleType type) const;

 private:
  struct HandleEntries {
    std::once_flag once;
    HandleFn retain = nullptr;
    HandleFn release = nullptr;
    QString error;
  };
  const HandleEntries& handleEntries(HandleType type) const;

  QLibrary* _library;
  QString _trail;
  DispatchFn _dispatch = nullptr;
  DispatchSyncFn _dispatchSync = nullptr;
  AnswerFreeFn _answerFree = nullptr;
  BufferAllocator _allocator{};
  QString _dispatchError, _dispatchSyncError, _answerFreeError, _allocatorError;
  mutable HandleEntries _handles[3];
};

// The stored binding, or null before `CoreLib::init` has stored one.
const Binding* currentBinding();
// The stored binding, or the state error `notLoaded` ("the core library has not
// been initialised") when absent.
std::expected<const Binding*, CoreStateError> boundCore();
void storeBinding(Binding* binding);

// ---- ports and the posting function (ports.cpp) ----

// The posting function handed to the core; runs on any core thread.
bool postFromCore(std::int64_t port, OrlindAppByteMessage* message) noexcept;

// Opens a port without a Port object; the registry keeps it until its first
// message (one-shot) or until closed. Returns its number.
std::int64_t openAnswerPort(std::function<void(QByteArrayView)> receive);

// Remembers the core's shutdown callback and, once per process, arranges for
// `shutdownRuntime` to run when the application quits.
void installShutdown(void (*coreShutdown)());
// Ends the app's runtime: every port closes, later posts are released at once,
// and the core's shutdown callback runs (once).
void shutdownRuntime();

}  // namespace orlind::app::bridge::runtime
