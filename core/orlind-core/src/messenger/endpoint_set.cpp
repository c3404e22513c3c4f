#include "messenger/endpoint_set.h"

namespace orlind::messenger {

using net::FailureKind;

std::optional<LinkBucket> link_bucket(FailureKind kind) {
  switch (kind) {
    case FailureKind::dns:
    case FailureKind::dns_timeout: return LinkBucket::dns;
    case FailureKind::refused:
    case FailureKind::tcp_reset: return LinkBucket::tcp_reset;
    case FailureKind::tcp_timeout: return LinkBucket::tcp_timeout;
    case FailureKind::tls_reset:
    case FailureKind::tls: return LinkBucket::tls;
    case FailureKind::tls_timeout: return LinkBucket::tls_timeout;
    case FailureKind::http: return LinkBucket::http;
    case FailureKind::ws: return LinkBucket::ws;
    case FailureKind::freeze16k: return LinkBucket::freeze16k;
    case FailureKind::stall: return LinkBucket::stall;
    case FailureKind::hello: return LinkBucket::hello;
    case FailureKind::other: return LinkBucket::other;
    case FailureKind::bad_address:
    case FailureKind::paused: return std::nullopt;
  }
  return std::nullopt;
}

EndpointSet::EndpointSet(std::vector<std::string> urls, std::chrono::milliseconds retry_delay)
    : urls_(std::move(urls)), retry_delay_(retry_delay) {
  if (urls_.empty()) urls_.emplace_back();
}

void EndpointSet::select(std::size_t i) {
  if (i >= urls_.size()) return;
  if (i != current_) last_drop_.reset();
  current_ = i;
  attempts_ = 0;
  pending_switch_.reset();
  preferred_retry_at_.reset();
}

void EndpointSet::start_at(const std::string& url) {
  for (std::size_t i = 0; i < urls_.size(); ++i)
    if (urls_[i] == url) return select(i);
}

bool EndpointSet::rotate(util::MonoTime now) {
  const std::size_t before = current_;
  bool switched = false;
  if (pending_switch_ && *pending_switch_ < urls_.size()) {
    current_ = *pending_switch_;
    pending_switch_.reset();
    preferred_retry_at_ = now + retry_delay_;
    switched = true;
  } else {
    pending_switch_.reset();
    current_ = (current_ + 1) % urls_.size();
    last_drop_.reset();
    ++attempts_;
    if (attempts_ >= urls_.size()) {
      attempts_ = 0;
      switched = false;
    } else {
      switched = true;
    }
  }
  if (current_ != before) ++switches_;
  return switched;
}

bool EndpointSet::repeated_loss(util::MonoTime now, std::chrono::milliseconds window) {
  if (last_drop_ && now >= *last_drop_ && now - *last_drop_ < window) {
    last_drop_.reset();
    return true;
  }
  last_drop_ = now;
  return false;
}

std::optional<std::string> EndpointSet::preferred_due(util::MonoTime now) const {
  if (current_ == 0 || !preferred_retry_at_ || now < *preferred_retry_at_) return std::nullopt;
  return urls_.front();
}

void EndpointSet::back_to_preferred() {
  if (current_ == 0) return;
  pending_switch_ = current_;
  current_ = 0;
  preferred_retry_at_.reset();
}

void EndpointSet::established(const std::string& link, util::MonoTime now) {
  ++stats_[link].connected;
  attempts_ = 0;
  pending_switch_.reset();
  if (current_ == 0)
    preferred_retry_at_.reset();
  else
    preferred_retry_at_ = now + retry_delay_;
}

void EndpointSet::count_failure(const std::string& link, FailureKind kind) {
  auto bucket = link_bucket(kind);
  if (!bucket) return;
  ++stats_[link].failures[static_cast<std::size_t>(*bucket)];
  if (*bucket == LinkBucket::freeze16k) ++freezes_;
}

}  // namespace orlind::messenger
