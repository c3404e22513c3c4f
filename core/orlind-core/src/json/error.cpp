#include "json/error.h"

namespace orlind::json {

std::string Error::text() const {
  return message + " at offset " + std::to_string(offset);
}

}  // namespace orlind::json
