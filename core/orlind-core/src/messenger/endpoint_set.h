#pragma once
// The server endpoints a messenger dials, with what the engine keeps about
// them: the current entry, the rotation through the set after failures, the
// timed return to the preferred (first) entry and per-link statistics.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/failure_kind.h"
#include "util/clock.h"

namespace orlind::messenger {

// Statistics buckets of failures, by what they say about a link.
enum class LinkBucket { dns, tcp_reset, tcp_timeout, tls, tls_timeout, http, ws, freeze16k,
                        stall, hello, other };
inline constexpr std::size_t kLinkBuckets = 11;

// The bucket a failure kind counts in; none for bad_address and paused.
std::optional<LinkBucket> link_bucket(net::FailureKind kind);

struct LinkStats {
  std::uint64_t connected = 0;
  std::array<std::uint64_t, kLinkBuckets> failures{};
};

class EndpointSet {
 public:
  // `urls` as the endpoint list cleaned them; an empty list becomes one empty entry.
  EndpointSet(std::vector<std::string> urls, std::chrono::milliseconds preferred_retry_delay);

  const std::vector<std::string>& urls() const { return urls_; }
  std::size_t current_index() const { return current_; }
  const std::string& current() const { return urls_[current_]; }
  std::size_t size() const { return urls_.size(); }

  // Makes entry i current and resets the selection's failure bookkeeping.
  void select(std::size_t i);
  // Starts dialling at the entry with this URL, when listed.
  void start_at(const std::string& url);

  // After a noted failure: moves to the pending switch or the next entry.
  // True when another entry of this turn of the set remains to be tried.
  bool rotate(util::MonoTime now);
  // A loss of a link that was up: true when an earlier loss lies within
  // `window` (it is then forgotten), else the loss is remembered.
  bool repeated_loss(util::MonoTime now, std::chrono::milliseconds window);

  // The return to the first entry, when the timed retry has come.
  std::optional<std::string> preferred_due(util::MonoTime now) const;
  void postpone_preferred(util::MonoTime now) { preferred_retry_at_ = now + retry_delay_; }
  // Switches to the first entry, remembering the current one.
  void back_to_preferred();
  // A connection over the current entry was established.
  void established(const std::string& link, util::MonoTime now);

  void count_failure(const std::string& link, net::FailureKind kind);
  const std::map<std::string, LinkStats>& stats() const { return stats_; }
  std::uint64_t switches() const { return switches_; }
  std::uint64_t freezes() const { return freezes_; }
  std::size_t attempts() const { return attempts_; }
  std::optional<util::MonoTime> preferred_retry_at() const { return preferred_retry_at_; }
  std::optional<std::size_t> pending_switch() const { return pending_switch_; }

  // Pushed-node lists of the route layer (live ones are dialled first).
  std::vector<std::string> live_pushed;
  std::vector<std::string> stale_pushed;

 private:
  std::vector<std::string> urls_;
  std::size_t current_ = 0;
  std::chrono::milliseconds retry_delay_;
  std::optional<util::MonoTime> preferred_retry_at_;
  std::size_t attempts_ = 0;
  std::optional<std::size_t> pending_switch_;
  std::optional<util::MonoTime> last_drop_;
  std::map<std::string, LinkStats> stats_;
  std::uint64_t switches_ = 0;
  std::uint64_t freezes_ = 0;
};

}  // namespace orlind::messenger
