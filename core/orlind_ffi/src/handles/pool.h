#pragma once

// Opaque handles: the app holds long-lived core objects as numbers. One pool per
// handle type maps a number to a wrapper (the object, its object lock and its
// creation number) and counts the references the app and running calls hold.
//
// Ids run 1, 2, ... 2,147,483,600 and then wrap to 1; a released id is not given
// out again before the wrap, and an id still in use after a wrap fails the
// creating call. The pool lock is held only for the map operation itself; the
// object is destroyed outside it, when the last reference (the pool entry's or a
// running call's) goes. Lock order: pool lock alone; never an object lock under it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>

namespace orlind::ffi {

inline constexpr std::uint64_t last_handle_id = 2'147'483'600;

// Orders lock acquisition of several borrowed objects; shared by all types.
std::uint64_t next_creation_number();

template <typename T>
struct HandleWrapper {
  explicit HandleWrapper(std::shared_ptr<T> o)
      : object(std::move(o)), creation(next_creation_number()) {}
  std::shared_ptr<T> object;
  // Every borrow of this interface is shared; exclusion inside the object is
  // the object's own business.
  std::shared_mutex lock;
  const std::uint64_t creation;
};

class HandleClash : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

template <typename T>
class HandlePool {
 public:
  using Wrapper = HandleWrapper<T>;

  // Stores the object with one reference and answers its id.
  std::uint64_t insert(std::shared_ptr<T> object) {
    auto wrapper = std::make_shared<Wrapper>(std::move(object));
    std::unique_lock lock(mutex_);
    auto id = next_id_;
    next_id_ = id < last_handle_id ? id + 1 : 1;
    auto [it, inserted] = entries_.try_emplace(id, Entry{1, wrapper});
    if (!inserted) {
      lock.unlock();
      throw HandleClash("handle id " + std::to_string(id) +
                        " is still in use after the ids wrapped");
    }
    return id;
  }

  // One more reference; false for an id that is not live.
  bool retain(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    ++it->second.count;
    return true;
  }

  // One reference fewer; at zero the entry goes and, unless a running call
  // still holds it, the object with it (outside the pool lock). False for an id
  // that is not live.
  bool release(std::uint64_t id) {
    std::shared_ptr<Wrapper> dropped;
    {
      std::unique_lock lock(mutex_);
      auto it = entries_.find(id);
      if (it == entries_.end()) return false;
      if (--it->second.count == 0) {
        dropped = std::move(it->second.wrapper);
        entries_.erase(it);
      }
    }
    return true;
  }

  // A shared reference to the wrapper for a running call; the count is not changed.
  std::shared_ptr<Wrapper> lookup(std::uint64_t id) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return nullptr;
    return it->second.wrapper;
  }

  // The reference count of a live id, none for an id that is not live.
  std::optional<std::int32_t> count(std::uint64_t id) const {
    std::shared_lock lock(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return std::nullopt;
    return it->second.count;
  }

  // Where the next id starts; a seam for the wrap-around tests.
  void set_next_id_for_test(std::uint64_t id) {
    std::unique_lock lock(mutex_);
    next_id_ = id;
  }

 private:
  struct Entry {
    std::int32_t count;
    std::shared_ptr<Wrapper> wrapper;
  };
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::uint64_t, Entry> entries_;
  std::uint64_t next_id_ = 1;
};

// The process-wide pool of a handle type, created at its first use and never
// destroyed (calls may still run on worker threads while the process exits).
template <typename T>
HandlePool<T>& pool_of() {
  static auto* pool = new HandlePool<T>();
  return *pool;
}

}  // namespace orlind::ffi
