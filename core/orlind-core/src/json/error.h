#pragma once

#include <cstddef>
#include <string>

namespace orlind::json {

enum class ErrorKind {
  syntax,           // not well-formed JSON
  trailing,         // something other than white space after the document
  too_deep,         // nesting beyond Reader::kMaxDepth
  wrong_type,       // a value of another JSON type than the field takes (null included)
  out_of_range,     // a number outside the field's range
  repeated_key,     // a known key given twice in one object
  missing_key,      // a required key absent from an object
  invalid_length,   // a positional array too short for a required field, or too long
  unknown_variant,  // an enumeration name that is not one of the known ones
  not_finite,       // writing NaN or an infinity, which JSON cannot hold
};

// Describes where and how a document is wrong; never holds the document's
// values, only key names of the record and an offset.
struct Error {
  ErrorKind kind = ErrorKind::syntax;
  std::string message;
  std::size_t offset = 0;

  // "message at offset N".
  std::string text() const;
};

}  // namespace orlind::json
