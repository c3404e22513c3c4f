/*
 * Turns an engine or store failure into a group error by setting the matching kind and keeping its
 * text.
 */
#include "messenger/base/group_error.h"

#include "messenger/base/engine_error.h"
#include "store/store_error.h"

namespace orlind::messenger {

GroupError GroupError::from(const EngineError& e) {
  return of(GroupErrorKind::engine, e.text());
}

GroupError GroupError::from(const store::StoreError& e) {
  return of(GroupErrorKind::storage, e.message());
}

}  // namespace orlind::messenger
