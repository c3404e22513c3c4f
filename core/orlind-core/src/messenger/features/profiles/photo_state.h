// What one open messenger keeps for its profile photos, beside its shared state: the update
// lock, held by a change of the own photos and by a refresher pass from the first upload to
// the commit; the fetch lock, held around a photo download so that no two threads write one
// photo file; and the crew of short blob deletions, stopped and joined at close.
//
// Lock order: update, then fetch, then the store.
#pragma once

#include <mutex>

#include "util/crew.h"

namespace orlind::messenger::profiles {

struct PhotoState {
  std::mutex update;
  std::mutex fetch;
  util::Crew deletes;
};

}  // namespace orlind::messenger::profiles
