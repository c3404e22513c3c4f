#pragma once

#include <string>
#include <string_view>

namespace orlind::store {

enum class StoreErrorKind {
  wrong_key,
  key_length,
  corrupt_value,
  database,
};

// The error of every store operation. `detail` holds the label of a value that
// failed to open, or SQLite's own text; it never holds stored content.
struct StoreError {
  StoreErrorKind kind = StoreErrorKind::database;
  std::string detail;

  static StoreError wrong_key() { return {StoreErrorKind::wrong_key, {}}; }
  static StoreError key_length() { return {StoreErrorKind::key_length, {}}; }
  static StoreError corrupt(std::string_view label) {
    return {StoreErrorKind::corrupt_value, std::string(label)};
  }
  static StoreError database(std::string_view sqlite_text) {
    return {StoreErrorKind::database, std::string(sqlite_text)};
  }

  // The display text of the error.
  std::string message() const;

  bool operator==(const StoreError&) const = default;
};

}  // namespace orlind::store
