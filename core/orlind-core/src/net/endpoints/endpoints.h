#pragma once
// The ordered set of server URLs that a client tries, with its current entry
// and the bookkeeping of the dial cycle.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/endpoints/link_stats.h"
#include "util/clock.h"

namespace orlind::net::routes {
class Registry;
}

namespace orlind::net {

class Endpoints {
 public:
  // The primary URL followed by the others in their order, each cleaned;
  // empty ones and repeats dropped (the first kept); one empty entry when
  // nothing remains. `retry_delay` postpones the next retry of the primary
  // after a connection over another entry.
  Endpoints(std::string_view primary, const std::vector<std::string>& others,
            std::chrono::seconds retry_delay = std::chrono::seconds(1800));

  const std::vector<std::string>& urls() const { return urls_; }
  std::size_t current_index() const { return current_; }
  const std::string& current() const { return urls_[current_]; }
  std::chrono::seconds retry_delay() const { return retry_delay_; }

  // Makes entry i current and resets the failure bookkeeping of the cycle.
  // An index out of range is ignored.
  void select(std::size_t i);
  // Makes entry i current and nothing else: the caller keeps the cycle's
  // bookkeeping. An index out of range is ignored.
  void set_current(std::size_t i) {
    if (i < urls_.size()) current_ = i;
  }
  // Starts dialling at the entry whose URL, or pushed-node identifier in
  // `nodes`, is `link` (a remembered path); away from the first entry the
  // preferred one is retried after the retry delay.
  void start_at(std::string_view link, util::MonoTime now, const routes::Registry& nodes);
  // Moves the next retry of the preferred entry one retry delay ahead.
  void postpone_preferred(util::MonoTime now);

  // Replaces the pushed-node URL lists and rebuilds the order.
  void set_pushed(std::vector<std::string> live, std::vector<std::string> stale);
  const std::vector<std::string>& live() const { return live_; }
  const std::vector<std::string>& stale() const { return stale_; }
  // Rebuilds the list: live pushed nodes, fallbacks, stale pushed nodes, the
  // primary (primary first when there are no pushed nodes). The current URL
  // stays current when still listed, else the first entry becomes current.
  void relayer();

  LinkStats stats;
  // Attempts in the current dial cycle, the entry to go back to, the last
  // drop of a connection that was up, when to retry the preferred entry.
  std::size_t attempts = 0;
  std::optional<std::size_t> pending_switch;
  std::optional<util::MonoTime> last_drop;
  std::optional<util::MonoTime> preferred_retry_at;
  std::uint32_t freezes = 0;
  std::uint32_t switches = 0;

 private:
  std::string primary_;
  std::vector<std::string> fallbacks_;
  std::vector<std::string> live_;
  std::vector<std::string> stale_;
  std::vector<std::string> urls_;
  std::size_t current_ = 0;
  std::chrono::seconds retry_delay_;
};

}  // namespace orlind::net
