#include "store/store_error.h"

namespace orlind::store {

std::string StoreError::message() const {
  switch (kind) {
    case StoreErrorKind::wrong_key:
      return "the store was created with a different store key";
    case StoreErrorKind::key_length:
      return "store key must be 32 bytes";
    case StoreErrorKind::corrupt_value:
      return "stored value failed to decrypt or decode: " + detail;
    case StoreErrorKind::database:
      return "database: " + detail;
  }
  return "database: " + detail;
}

}  // namespace orlind::store
