#pragma once

// The one way to reach an open store: the connection has no mutex of its own,
// so every access goes through a guard that holds the store's lock. A holder
// that fails (an exception) releases the lock as its guard unwinds, so the
// lock is never left taken.
//
// Work that must not run under the lock (announcing changes to listeners that
// may take the lock themselves) is queued with `after_unlock` by the holder;
// the guard runs it, in order, right after it released the lock. What a
// transaction queued runs only when the transaction committed.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "store/store.h"

namespace orlind::store {

class SharedStore {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      auto work = owner_->store_.take_after_unlock();
      owner_->holder_.store(std::thread::id());
      lock_.unlock();
      for (auto& w : work) {
        // A failing piece of work must neither escape the release nor stop the rest.
        try {
          w();
        } catch (...) {
        }
      }
    }
    Store& operator*() const { return owner_->store_; }
    Store* operator->() const { return &owner_->store_; }

   private:
    friend class SharedStore;
    explicit Guard(SharedStore& owner) : owner_(&owner), lock_(owner.mutex_) {
      owner_->holder_.store(std::this_thread::get_id());
    }
    SharedStore* owner_;
    std::unique_lock<std::mutex> lock_;
  };

  explicit SharedStore(Store store) : store_(std::move(store)) {}
  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

  // Blocks until the store is free.
  Guard lock() { return Guard(*this); }

  // Whether the calling thread holds the lock.
  bool held_here() const { return holder_.load() == std::this_thread::get_id(); }
  // For the holder only: runs `work` once the lock is released (`Store::after_unlock`).
  void after_unlock(std::function<void()> work) { store_.after_unlock(std::move(work)); }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> holder_{};
  Store store_;
};

}  // namespace orlind::store
