#pragma once
// How many rows the outbox of a store holds, walked the way the engine walks it.
#include <cstddef>
#include <cstdint>

#include "store/store.h"
#include "store/tables.h"

namespace orlind::testsvc::testing {

inline std::size_t outbox_rows(store::Store& db) {
  std::size_t n = 0;
  std::int64_t cursor = 0;
  while (auto r = store::outbox(db).query(store::OutboxWalk::next_any, cursor)) {
    if (!*r) break;
    cursor = (*r)->n;
    ++n;
  }
  return n;
}

}  // namespace orlind::testsvc::testing
