// Path probing: receiving a pre-opened connection, evaluating the samples of a pass and
// starting the next one (`Engine::path_probe_step`), and the health checks themselves.
#include "messenger/engine/path_probe.h"

#include <algorithm>
#include <array>

#include "messenger/engine/engine.h"
#include "net/dial/http_agent.h"
#include "net/netcheck/get.h"
#include "net/routes/registry.h"
#include "net/strategy/clean.h"
#include "net/strategy/hints.h"

namespace orlind::messenger {

namespace {

using std::chrono::milliseconds;
constexpr std::size_t kMaxTargets = 4;
constexpr std::size_t kMaxBody = 4096;
constexpr std::uint32_t kMinGainMs = 40;

std::uint32_t whole_ms(std::chrono::nanoseconds d) {
  const auto ms = std::chrono::duration_cast<milliseconds>(d).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, 4294967295));
}

ProbeSample probe_one(const ProbeTarget& t, net::DialState* state) {
  net::dial::HttpConfig config;
  config.state = state;
  config.overall_timeout = milliseconds(8000);
  auto agent = net::dial::http_agent(config, {t.path});
  net::dial::HttpRequest request;
  request.url = std::string(t.path.tls ? "https" : "http") + "://" + t.path.authority() +
                net::netcheck::under_base(t.url, "/healthz");
  request.headers.emplace_back("Cache-Control", "no-cache");
  ProbeSample sample{t.url, std::nullopt, std::nullopt, false};
  std::array<std::chrono::nanoseconds, 3> times{};
  for (auto& took : times) {
    const auto start = std::chrono::steady_clock::now();
    auto answer = agent.send(request);
    if (!answer || answer->status() != 200) return sample;
    if (auto value = answer->header("x-orlind-load"))
      if (auto load = parse_load(*value)) sample.load = load;
    (void)answer->read_all(kMaxBody);
    const auto end = std::chrono::steady_clock::now();
    took = end > start ? end - start : std::chrono::nanoseconds(0);
  }
  std::sort(times.begin(), times.end());
  sample.rtt = times[1];
  return sample;
}

}  // namespace

std::optional<std::uint8_t> parse_load(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (!(c == '\t' || (u >= 0x20 && u < 0x7f))) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  unsigned n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 100) return std::nullopt;
  }
  return static_cast<std::uint8_t>(n);
}

std::vector<ProbeSample> probe_targets(const std::vector<ProbeTarget>& targets,
                                       net::strategy::Limiter& limiter, net::DialState* state) {
  std::vector<ProbeSample> out;
  for (std::size_t i = 0; i < targets.size() && i < kMaxTargets; ++i) {
    const auto& t = targets[i];
    if (!limiter.admit(t.path)) {
      out.push_back(ProbeSample{t.url, std::nullopt, std::nullopt, true});
      continue;
    }
    // The agent and its connection go before the next target.
    out.push_back(probe_one(t, state));
  }
  return out;
}

std::expected<void, EngineError> Engine::path_probe_step() {
  const auto now = mono();
  const auto network = holders_->network.id();
  if (preopen) return receive_preopen(now, network);
  if (probe_rx) {
    evaluate_probe(now, network);
    return {};
  }
  start_probe_pass(now, network);
  return {};
}

std::expected<void, EngineError> Engine::receive_preopen(
    util::MonoTime now, const std::optional<std::string>& network) {
  auto got = preopen->second.try_recv();
  if (!got && got.error() == util::RecvError::empty) return {};
  const std::string url = std::move(preopen->first);
  preopen.reset();
  if (!got || !*got) {
    path_scores.note_failed(network, url, now);
    return {};
  }
  Dialed dialed = std::move(**got);
  if (current_url && *current_url == url) {
    dialed.link->close();
    return {};
  }
  const auto select = [this](const std::string& u) {
    const std::string cleaned = net::strategy::clean(u);
    auto endpoints = shared_->endpoints();
    const auto& urls = endpoints->urls();
    auto it = std::find(urls.begin(), urls.end(), cleaned);
    if (it == urls.end()) return false;
    endpoints->select(static_cast<std::size_t>(it - urls.begin()));
    return true;
  };
  if (!select(url)) {
    dialed.link->close();
    return {};
  }
  // The old connection stays open until the new one is greeted.
  auto old_link = std::move(link_);
  const auto old_request_id = next_request_id_;
  auto old_url = current_url;
  auto old_path = current_path;
  const auto old_timeout = read_timeout;
  const auto old_frame_at = last_frame_at;
  link_ = std::move(dialed.link);
  next_request_id_ = 1;
  install_waker();
  current_url = url;
  current_path = std::make_pair(url, network);
  read_timeout = shared_->timings().poll;
  last_frame_at = boot();

  auto greeted = hello();
  if (greeted) {
    if (old_link) old_link->close();
    last_switch_at = now;
    return adopt_connection(url, network, dialed.way, dialed.worked, dialed.base);
  }
  link_->close();
  link_ = std::move(old_link);
  next_request_id_ = old_request_id;
  install_waker();
  current_url = std::move(old_url);
  current_path = std::move(old_path);
  read_timeout = old_timeout;
  last_frame_at = old_frame_at;
  if (current_url) (void)select(*current_url);
  path_scores.note_failed(network, url, now);
  const auto& e = greeted.error();
  if (e.is(EngineErrorKind::storage) || e.is(EngineErrorKind::token_rejected) ||
      e.is(EngineErrorKind::closed))
    return std::unexpected(e);
  return {};
}

void Engine::evaluate_probe(util::MonoTime now, const std::optional<std::string>& network) {
  const auto& t = shared_->timings();
  auto got = probe_rx->try_recv();
  if (!got && got.error() == util::RecvError::empty) return;
  probe_rx.reset();
  if (!got) {
    next_probe_at = now + t.probe_interval;
    return;
  }
  if (!current_url) return;
  const auto samples = std::move(*got);
  {
    auto& table = path_scores.table(network, now);
    for (const auto& s : samples) {
      if (s.skipped) continue;
      auto& addr = table.addrs[s.url];
      addr.last_probed = now;
      if (!s.rtt) {
        ++addr.failures;
      } else {
        addr.rtt_ms = whole_ms(*s.rtt);
        addr.failures = 0;
        addr.load = s.load;
      }
    }
  }
  std::optional<std::uint32_t> current;
  if (const auto* a = path_scores.addr(network, *current_url))
    current = net::pathprobe::score_ms(*a, now);
  std::optional<std::pair<std::string, std::uint32_t>> best;
  for (const auto& s : samples) {
    if (s.url == *current_url || !s.rtt) continue;
    const auto* a = path_scores.addr(network, s.url);
    const auto score = a ? net::pathprobe::score_ms(*a, now) : std::nullopt;
    if (score && (!best || *score < best->second)) best.emplace(s.url, *score);
  }
  auto& table = path_scores.table(network, now);
  bool marked = false, do_switch = false;
  if (!best || !current) {
    table.preferred.reset();
  } else {
    const std::uint64_t c = *current, b = best->second;
    const std::uint64_t gain = b >= c ? 0 : c - b;
    if (gain < kMinGainMs) {
      table.preferred.reset();
    } else if (b * 100 <= c * 70) {
      if (table.preferred == best->first && table.marked) {
        table.preferred.reset();
        do_switch = true;
      } else {
        table.preferred = best->first;
        table.marked = true;
        marked = true;
      }
    } else {
      table.preferred.reset();
    }
  }
  next_probe_at = now + (marked ? t.probe_confirm : t.probe_interval);
  if (do_switch) {
    const bool spaced =
        !last_switch_at || (now >= *last_switch_at && now - *last_switch_at >= t.switch_spacing);
    if (spaced) start_preopen(best->first, network);
  }
}

void Engine::start_probe_pass(util::MonoTime now, const std::optional<std::string>& network) {
  const auto& t = shared_->timings();
  if (!next_probe_at || now < *next_probe_at || route_check) return;
  next_probe_at = now + t.probe_interval;
  if (!current_url || !current_spec || shared_->dial_state().registry().pushed_id(*current_url)) {
    probe_rotation += 3;
    return;
  }
  std::vector<ProbeTarget> targets{{*current_url, *current_spec}};
  std::vector<std::string> others;
  {
    auto endpoints = shared_->endpoints();
    for (const auto& u : endpoints->urls())
      if (u != *current_url && !shared_->dial_state().registry().pushed_id(u)) others.push_back(u);
  }
  std::optional<std::string> preferred;
  if (const auto* table = path_scores.get(network)) preferred = table->preferred;
  for (const auto& url : net::pathprobe::pick_others(others, preferred, probe_rotation)) {
    auto base = net::strategy::base_path(url, shared_->dial_state().hint_for(url));
    if (!base || base->pushed) continue;
    const auto memory = path_memory_with_verdict(network, url);
    if (memory.way) {
      if (memory.way->addr) base->path.addr = memory.way->addr;
      if (memory.way->port) base->path.port = *memory.way->port;
    }
    targets.push_back({url, base->path});
  }
  probe_rotation += 3;
  if (targets.size() < 2) return;
  auto [tx, rx] = util::channel<std::vector<ProbeSample>>();
  ProbeRunner run = parts_.probe;
  if (!run)
    run = [limiter = limiter_for(targets.front().url, shared_->dial_state()),
           state = &shared_->dial_state()](const std::vector<ProbeTarget>& list) {
      return probe_targets(list, *limiter, state);
    };
  // A pass whose thread cannot start is a failed pass: the next one is due as usual.
  const bool started = shared_->dial_state().background().spawn(
      "orlind-probe", [run = std::move(run), targets = std::move(targets),
                       tx = std::move(tx)](std::stop_token) mutable { tx.send(run(targets)); });
  if (started) probe_rx.emplace(std::move(rx));
}

}  // namespace orlind::messenger
