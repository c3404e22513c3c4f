#pragma once
// How the engine moves through the endpoint set: rotation after failures
// that count against a path, the timed return to the preferred (first)
// entry, and the per-link statistics of connections and failures.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "net/endpoints/endpoints.h"
#include "net/failure_kind.h"
#include "util/clock.h"

namespace orlind::messenger::endpoint_rules {

// After a noted failure: moves to the pending switch (retrying the preferred
// entry a retry delay later) or to the next entry. True when another entry
// of this turn of the set remains to be tried.
bool rotate(net::Endpoints& set, util::MonoTime now);

// A loss of a link that was up: true when an earlier loss lies within
// `window` (it is then forgotten), else the loss is remembered.
bool repeated_loss(net::Endpoints& set, util::MonoTime now, std::chrono::milliseconds window);

// The first entry's URL once its timed retry has come, while another is current.
std::optional<std::string> preferred_due(const net::Endpoints& set, util::MonoTime now);

// Makes the first entry current, remembering the current one to go back to.
void back_to_preferred(net::Endpoints& set);

// A connection over the current entry (link: its pushed-node id or URL) was made.
void established(net::Endpoints& set, std::string_view link, util::MonoTime now);

// One failure of `link` in its kind's bucket; freezes are also counted for the set.
void count_failure(net::Endpoints& set, std::string_view link, net::FailureKind kind);

}  // namespace orlind::messenger::endpoint_rules
