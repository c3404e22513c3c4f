#include "net/netcheck/probe.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "frames.pb.h"
#include "net/connection.h"
#include "net/dial/stream.h"
#include "net/netcheck/get.h"
#include "net/strategy/clean.h"
#include "util/thread.h"
#include "util/utf8.h"

namespace orlind::net::netcheck {
namespace {
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool wants(const Target& t, std::string_view step) {
  return std::find(t.steps.begin(), t.steps.end(), step) != t.steps.end();
}

std::string cut(std::string_view text, std::size_t n) {
  return util::to_valid_utf8(text.substr(0, n));
}

void https_step(TargetResult& r, const Target& t, const PathSpec& path_spec, dial::Stream& stream,
                const ProbeTimeouts& to) {
  const auto start = SteadyClock::now();
  auto got = get(stream, under_base(t.url, t.https_path), path_spec.host, to.step, start + to.step);
  if (got.status && *got.status == 200) {
    Recorder::add(r, Step::https, start, Outcome::ok);
  } else if (got.status) {
    Recorder::add(r, Step::https, start, Outcome::failed, "HTTP " + std::to_string(*got.status));
  } else if (got.stalled || got.timed_out) {
    Recorder::add(r, Step::https, start, Outcome::timeout);
  } else if (!got.error.empty()) {
    Recorder::add(r, Step::https, start, Outcome::failed, cut(got.error, 120));
  } else {
    Recorder::add(r, Step::https, start, Outcome::failed, "closed");
  }
}

std::string ws_url(std::string_view url) {
  std::string u = strategy::clean(url);
  if (u.starts_with("https://")) {
    u = "wss://" + u.substr(8);
  } else if (u.starts_with("http://")) {
    u = "ws://" + u.substr(7);
  }
  return u + "/v1/ws";
}

void ws_step(TargetResult& r, const Target& t, const PathSpec& base, const ProbeTimeouts& to) {
  const auto start = SteadyClock::now();
  const auto end = start + to.step;
  auto parsed = PathSpec::from_url(ws_url(t.url));
  if (!parsed) {
    Recorder::add(r, Step::ws, start, Outcome::failed, "bad url");
    return;
  }
  // The address the connection steps used, so a pinned path stays pinned.
  parsed->addr = base.addr;
  parsed->server_name = base.server_name;
  ConnectOptions options;
  options.connect_timeout = to.step;
  options.poll = std::min(to.step, milliseconds(200));
  auto near_end = [&] { return end - SteadyClock::now() <= milliseconds(200); };
  auto conn = Connection::open(*parsed, options);
  if (!conn) {
    Recorder::add(r, Step::ws, start, near_end() ? Outcome::timeout : Outcome::failed,
                  near_end() ? std::string() : cut(conn.error().text(), 120));
    return;
  }
  v1::ClientFrame ping;
  ping.mutable_ping();
  if (auto sent = conn->send(ping); !sent) {
    Recorder::add(r, Step::ws, start, Outcome::failed, cut(sent.error().text(), 120));
    conn->close();
    return;
  }
  while (SteadyClock::now() < end) {
    auto frame = conn->recv();
    if (!frame) {
      const bool late = near_end();
      Recorder::add(r, Step::ws, start, late ? Outcome::timeout : Outcome::failed,
                    late ? std::string() : cut(frame.error().text(), 120));
      conn->close();
      return;
    }
    if (*frame) {
      Recorder::add(r, Step::ws, start, Outcome::ok);
      conn->close();
      return;
    }
  }
  Recorder::add(r, Step::ws, start, Outcome::timeout);
  conn->close();
}

void blob_step(TargetResult& r, const Target& t, const PathSpec& path_spec,
               const std::vector<TcpEndpoint>& addrs, const ProbeTimeouts& to) {
  const auto start = SteadyClock::now();
  auto stream = dial::connect_tcp(addrs, to.step);
  if (stream && path_spec.tls) {
    if (auto hs = dial::tls_handshake(*stream, path_spec, to.step); !hs) {
      auto [outcome, detail] = dial_fail(hs.error());
      Recorder::add(r, Step::blob, start, outcome, std::move(detail));
      return;
    }
  }
  if (!stream) {
    auto [outcome, detail] = dial_fail(stream.error());
    Recorder::add(r, Step::blob, start, outcome, std::move(detail));
    return;
  }
  const auto requested = SteadyClock::now();
  auto got =
      get(*stream, under_base(t.url, t.blob_path), path_spec.host, to.stall, requested + to.blob);
  stream->close();
  r.blob_bytes = got.bytes;
  if (got.status && *got.status != 200) {
    Recorder::add(r, Step::blob, start, Outcome::failed, "HTTP " + std::to_string(*got.status));
  } else if (got.complete && got.status) {
    Recorder::add(r, Step::blob, start, Outcome::ok);
  } else if (got.stalled) {
    Recorder::add(r, Step::blob, start, Outcome::stalled);
  } else if (got.timed_out) {
    Recorder::add(r, Step::blob, start, Outcome::timeout);
  } else if (!got.error.empty()) {
    Recorder::add(r, Step::blob, start, Outcome::failed, cut(got.error, 120));
  } else {
    Recorder::add(r, Step::blob, start, Outcome::failed, "closed early");
  }
}

}  // namespace

void Recorder::add(TargetResult& result, Step step, MonoInstant start, Outcome outcome,
                   std::string detail) {
  std::uint32_t ms = 0;
  if (outcome != Outcome::skipped) {
    const auto took = std::chrono::duration_cast<milliseconds>(SteadyClock::now() - start).count();
    ms = static_cast<std::uint32_t>(
        std::clamp<long long>(took, 0, std::numeric_limits<std::uint32_t>::max()));
  }
  result.steps.push_back({step, outcome, ms, std::move(detail)});
}

std::pair<Outcome, std::string> dial_fail(const DialError& error) {
  switch (error.category) {
    case DialCategory::resolve_timeout:
    case DialCategory::timeout:
    case DialCategory::tls_timeout:
      return {Outcome::timeout, {}};
    default:
      return {Outcome::failed, cut(error.message, 120)};
  }
}

TargetResult probe_on(const Target& target, const PathSpec& path_spec, const ProbeTimeouts& to,
                      TargetResult r) {
  bool failed = false;
  std::vector<TcpEndpoint> addrs;
  {
    const auto start = SteadyClock::now();
    auto resolved = path_spec.resolve(to.step);
    if (resolved) {
      addrs = std::move(*resolved);
      Recorder::add(r, Step::dns, start, Outcome::ok);
    } else {
      auto [outcome, detail] = dial_fail(resolved.error());
      Recorder::add(r, Step::dns, start, outcome, std::move(detail));
      failed = true;
    }
  }
  std::optional<dial::Stream> stream;
  if (failed) {
    Recorder::add(r, Step::tcp, {}, Outcome::skipped);
  } else {
    const auto start = SteadyClock::now();
    auto connected = dial::connect_tcp(addrs, to.step);
    if (connected) {
      stream.emplace(std::move(*connected));
      Recorder::add(r, Step::tcp, start, Outcome::ok);
    } else {
      auto [outcome, detail] = dial_fail(connected.error());
      Recorder::add(r, Step::tcp, start, outcome, std::move(detail));
      failed = true;
    }
  }
  if (path_spec.tls) {
    if (failed) {
      Recorder::add(r, Step::tls, {}, Outcome::skipped);
    } else {
      const auto start = SteadyClock::now();
      if (auto hs = dial::tls_handshake(*stream, path_spec, to.step); hs) {
        Recorder::add(r, Step::tls, start, Outcome::ok);
      } else {
        auto [outcome, detail] = dial_fail(hs.error());
        Recorder::add(r, Step::tls, start, outcome, std::move(detail));
        failed = true;
      }
    }
  }
  r.failed_early = failed;

  if (wants(target, "https")) {
    if (failed) {
      Recorder::add(r, Step::https, {}, Outcome::skipped);
    } else {
      https_step(r, target, path_spec, *stream, to);
    }
  }
  if (stream) stream->close();
  if (wants(target, "ws")) {
    if (failed) {
      Recorder::add(r, Step::ws, {}, Outcome::skipped);
    } else {
      ws_step(r, target, path_spec, to);
    }
  }
  if (wants(target, "blob")) {
    if (failed) {
      Recorder::add(r, Step::blob, {}, Outcome::skipped);
    } else {
      blob_step(r, target, path_spec, addrs, to);
    }
  }
  return r;
}

TargetResult probe_one(const Target& target, const ProbeTimeouts& timeouts) {
  TargetResult r{target.id, target.url, {}, 0, false};
  auto path_spec = PathSpec::from_url(target.url);
  if (!path_spec) {
    Recorder::add(r, Step::dns, SteadyClock::now(), Outcome::failed, "bad url");
    r.failed_early = true;
    return r;
  }
  return probe_on(target, *path_spec, timeouts, std::move(r));
}

std::expected<std::vector<TargetResult>, std::string> probe_all(const std::vector<Target>& targets,
                                                                const ProbeTimeouts& timeouts) {
  const std::size_t k = std::min(targets.size(), kMaxProbeTargets);
  std::vector<std::optional<TargetResult>> slots(k);
  std::vector<util::Thread> threads;
  threads.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    auto t = util::spawn("orlind-netcheck", [&targets, &slots, &timeouts, i] {
      slots[i] = probe_one(targets[i], timeouts);
    });
    if (!t) return std::unexpected("cannot start a probe thread: " + t.error().message);
    threads.push_back(std::move(*t));
  }
  std::vector<TargetResult> out;
  out.reserve(k);
  for (std::size_t i = 0; i < k; ++i) {
    (void)threads[i].join();
    if (slots[i]) {
      out.push_back(std::move(*slots[i]));
    } else {
      out.push_back({targets[i].id, targets[i].url, {}, 0, false});
    }
  }
  return out;
}

}  // namespace orlind::net::netcheck
