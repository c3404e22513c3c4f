#pragma once

// What the generated function structs are made of: the mode of a function, the
// value of an answer without a value, the error types, and the two forms of a
// handle: `Borrowed` (a handle argument, looked up while the arguments are
// decoded and given back at the end of the call on every path) and `NewHandle`
// (the answer of a creating function, inserted into its pool when the answer is
// encoded).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "handles/pool.h"
#include "wire/codec.h"

namespace orlind::ffi {

enum class Mode : std::uint8_t { none, pool, async, sync };

// The value of an answer that carries none.
struct Unit {
  bool operator==(const Unit&) const = default;
};
inline void encode(wire::Encoder&, const Unit&) {}

// The error type of a function that never answers an error.
struct NoError {};

// A general error: its whole diagnostic text crosses alone.
struct PlainError {
  std::string text;
  bool operator==(const PlainError&) const = default;
};
inline void encode(wire::Encoder& out, const PlainError& e) {
  wire::put(out, e.text);
}

// The core objects behind the four handle types. Each is defined by the part of
// the core that builds it; until then nothing can create one.
namespace objects {
struct BackupHandoff;
struct LinkSession;
struct Messenger;
struct VoiceNoteRecorder;
}  // namespace objects

// A handle argument: the id, the call's shared reference to the wrapper, and
// the shared object lock while the body runs. Dropping it gives the lock back,
// then the reference of the id that the app took for this call, then the
// wrapper (which destroys the object when the id was released meanwhile).
template <typename T>
class Borrowed {
 public:
  Borrowed() = default;
  Borrowed(Borrowed&& other) noexcept
      : id_(std::exchange(other.id_, 0)),
        wrapper_(std::move(other.wrapper_)),
        lock_(std::move(other.lock_)) {}
  Borrowed& operator=(Borrowed&& other) noexcept {
    if (this != &other) {
      reset();
      id_ = std::exchange(other.id_, 0);
      wrapper_ = std::move(other.wrapper_);
      lock_ = std::move(other.lock_);
    }
    return *this;
  }
  ~Borrowed() { reset(); }

  void attach(std::uint64_t id, std::shared_ptr<HandleWrapper<T>> wrapper) {
    reset();
    id_ = id;
    wrapper_ = std::move(wrapper);
  }
  void lock() {
    if (wrapper_) lock_ = std::shared_lock(wrapper_->lock);
  }
  void reset() {
    if (lock_.owns_lock()) lock_.unlock();
    lock_ = {};
    if (wrapper_) {
      pool_of<T>().release(id_);
      wrapper_.reset();
    }
    id_ = 0;
  }

  std::uint64_t id() const { return id_; }
  T& operator*() const { return *wrapper_->object; }
  T* operator->() const { return wrapper_->object.get(); }

 private:
  std::uint64_t id_ = 0;
  std::shared_ptr<HandleWrapper<T>> wrapper_;
  std::shared_lock<std::shared_mutex> lock_;
};

// The app's side of a handle argument: its id.
template <typename T>
void encode(wire::Encoder& out, const Borrowed<T>& handle) {
  out.raw(handle.id());
}

template <typename T>
void decode(wire::Decoder& in, Borrowed<T>& handle) {
  auto id = in.raw<std::uint64_t>();
  auto wrapper = pool_of<T>().lookup(id);
  if (!wrapper) throw wire::DecodeFailure("no live handle with id " + std::to_string(id));
  handle.attach(id, std::move(wrapper));
}

// The answer of a creating function: the new object and a positive estimate of
// its size, which the app reports to its memory manager.
template <typename T>
struct NewHandle {
  std::shared_ptr<T> object;
  std::int32_t size_hint = 1;
};

template <typename T>
void encode(wire::Encoder& out, const NewHandle<T>& handle) {
  auto id = pool_of<T>().insert(handle.object);
  out.raw(id);
  out.raw(handle.size_hint > 0 ? handle.size_hint : 1);
}

}  // namespace orlind::ffi
