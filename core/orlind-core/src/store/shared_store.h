#pragma once

// The one way to reach an open store: the connection has no mutex of its own,
// so every access goes through a guard that holds the store's lock. A holder
// that fails (an exception) releases the lock as its guard unwinds, so the
// lock is never left taken.

#include <mutex>
#include <utility>

#include "store/store.h"

namespace orlind::store {

class SharedStore {
 public:
  class Guard {
   public:
    Store& operator*() const { return *store_; }
    Store* operator->() const { return store_; }

   private:
    friend class SharedStore;
    Guard(std::mutex& mutex, Store& store) : lock_(mutex), store_(&store) {}
    std::unique_lock<std::mutex> lock_;
    Store* store_;
  };

  explicit SharedStore(Store store) : store_(std::move(store)) {}
  SharedStore(const SharedStore&) = delete;
  SharedStore& operator=(const SharedStore&) = delete;

  // Blocks until the store is free.
  Guard lock() { return Guard(mutex_, store_); }

 private:
  std::mutex mutex_;
  Store store_;
};

}  // namespace orlind::store
