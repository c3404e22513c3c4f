#pragma once

// The store's schema: the base tables every database starts from, and the
// ordered migration steps that bring it to the current version.

#include <expected>
#include <span>
#include <string_view>

#include "store/sqlite.h"
#include "store/store_error.h"

namespace orlind::store::schema {

inline constexpr int current_version = 23;

// The base schema, one batch; every statement is "IF NOT EXISTS".
std::string_view base();

// The SQL of each step, in order; step i takes user_version from i to i + 1.
std::span<const std::string_view> steps();

// Brings the schema from its stored version up to `target` (normally the
// current version). Each step runs in its own transaction; a failed step is
// rolled back and earlier steps stay. A newer database is left untouched.
std::expected<void, StoreError> migrate_to(sql::Connection& db, int target);

inline std::expected<void, StoreError> migrate(sql::Connection& db) {
  return migrate_to(db, current_version);
}

std::expected<int, StoreError> user_version(sql::Connection& db);

}  // namespace orlind::store::schema
