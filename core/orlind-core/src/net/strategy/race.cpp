#include "net/strategy/race.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "net/dial/stream_impl.h"
#include "net/dial_state.h"
#include "util/thread.h"

namespace orlind::net::strategy {
namespace {
using SteadyClock = std::chrono::steady_clock;

struct RaceState {
  std::mutex m;
  std::condition_variable cv;
  std::optional<RaceWin> win;
  std::vector<std::optional<TransportError>> errors;
  // A duplicate of each attempt's socket while it is being set up, so the
  // race can cut it from outside without touching the attempt's objects.
  std::vector<int> cut;
  std::size_t finished = 0;
  bool over = false;

  explicit RaceState(std::size_t n) : errors(n), cut(n, -1) {}

  void fail(std::size_t i, TransportError e) {
    std::lock_guard lock(m);
    if (cut[i] >= 0) {
      ::close(cut[i]);
      cut[i] = -1;
    }
    errors[i] = std::move(e);
    ++finished;
    cv.notify_all();
  }
};

std::chrono::milliseconds left(SteadyClock::time_point deadline) {
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()),
                  std::chrono::milliseconds(0));
}

TransportError cancelled() { return TransportError::connect_failed("cancelled"); }

void attempt(const std::shared_ptr<RaceState>& st, std::size_t i, PathSpec path,
             AttemptSetting setting) {
  if (setting.limiter && !setting.limiter->admit(path)) {
    st->fail(i, TransportError::connect_failed(
                    DialError{DialCategory::paused, "paused: too many attempts on this path"}));
    return;
  }
  const auto deadline = SteadyClock::now() + setting.connect_timeout;
  auto addrs = path.resolve(left(deadline), setting.background,
                            setting.state ? &setting.state->pins() : nullptr);
  if (!addrs) return st->fail(i, TransportError::connect_failed(addrs.error()));
  auto stream = dial::connect_tcp(*addrs, left(deadline));
  if (!stream) return st->fail(i, TransportError::connect_failed(stream.error()));
  {
    std::unique_lock lock(st->m);
    if (st->over) {
      lock.unlock();
      stream->close();
      return st->fail(i, cancelled());
    }
    st->cut[i] = ::fcntl(stream->impl().socket().native_handle(), F_DUPFD_CLOEXEC, 0);
  }
  if (path.tls) {
    if (auto ok = dial::tls_handshake(*stream, path, left(deadline),
                                      setting.state ? &setting.state->tls() : nullptr);
        !ok) {
      return st->fail(i, TransportError::connect_failed(ok.error()));
    }
  }
  ConnectOptions options;
  options.connect_timeout = left(deadline);
  options.poll = setting.poll;
  auto conn = Connection::upgrade(std::move(*stream), path, options);
  if (!conn) return st->fail(i, conn.error());

  std::unique_lock lock(st->m);
  if (st->cut[i] >= 0) {
    ::close(st->cut[i]);
    st->cut[i] = -1;
  }
  ++st->finished;
  if (st->over) {
    st->errors[i] = cancelled();
    lock.unlock();
    conn->close();
    return;
  }
  st->win.emplace(RaceWin{std::move(*conn), i});
  st->over = true;
  st->cv.notify_all();
}

}  // namespace

std::expected<RaceWin, RaceFailures> race(const std::vector<PathSpec>& paths,
                                          const AttemptSetting& setting) {
  const std::size_t n = paths.size();
  auto st = std::make_shared<RaceState>(n);
  std::vector<util::Thread> attempts;
  // Attempts still running when the race ends belong to the crew, or are
  // waited for here; they end within their deadline, sooner once cut.
  struct Handover {
    std::vector<util::Thread>& threads;
    util::Crew* crew;
    ~Handover() {
      for (auto& t : threads)
        if (crew && !t.finished()) (void)crew->take(t);
    }
  } handover{attempts, setting.background};
  for (std::size_t i = 0; i < n; ++i) {
    PathSpec p = paths[i].clone();
    if (setting.pushed) p.pushed = true;
    auto t = util::spawn("orlind-dial", [st, i, p = std::move(p), setting]() mutable {
      attempt(st, i, std::move(p), setting);
    });
    if (t)
      attempts.push_back(std::move(*t));
    else
      st->fail(i, TransportError::connect_failed("cannot start attempt"));
  }
  std::unique_lock lock(st->m);
  st->cv.wait(lock, [&] { return st->win.has_value() || st->finished == n; });
  if (st->win) {
    // Cut the attempts still being set up; each closes what it holds.
    for (int& fd : st->cut) {
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    RaceWin win = std::move(*st->win);
    st->win.reset();
    lock.unlock();
    return win;
  }
  st->over = true;
  RaceFailures failures;
  for (std::size_t i = 0; i < n; ++i) {
    failures.emplace_back(i, st->errors[i].value_or(TransportError::connect_failed("no result")));
  }
  return std::unexpected(std::move(failures));
}

}  // namespace orlind::net::strategy
