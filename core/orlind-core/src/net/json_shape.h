#pragma once
// Reading a document that must be of one JSON shape (an object, an array),
// where the record codec alone would also take the positional form.
#include <expected>
#include <string_view>

#include "json/record.h"
#include "util/expected.h"

namespace orlind::net {

template <class T>
std::expected<T, json::Error> from_json_shaped(std::string_view text, json::Kind shape,
                                               const char* expected) {
  json::Reader r(text);
  auto kind = r.peek();
  ORLIND_TRY(kind);
  if (*kind != shape) return r.fail(json::ErrorKind::wrong_type, expected);
  return json::from_json<T>(text);
}

}  // namespace orlind::net
