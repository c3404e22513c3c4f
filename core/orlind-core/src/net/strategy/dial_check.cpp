#include "net/strategy/dial_check.h"

#include <condition_variable>
#include <mutex>

#include "net/connection.h"

namespace orlind::net::strategy {

bool dial_check(const PathSpec& path, std::chrono::milliseconds timeout, Limiter& limiter) {
  if (!limiter.admit(path)) return false;
  ConnectOptions options;
  options.connect_timeout = timeout;
  auto c = Connection::open(path, options);
  if (!c) return false;
  c->close();
  return true;
}

void run_return_check(const ReturnCheck& rc, std::stop_token stop) {
  if (!rc.state) return;
  DialState& state = *rc.state;
  const auto wait = rc.wait ? rc.wait : [&stop](std::chrono::milliseconds d) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, d, [] { return false; });
  };
  const auto check = rc.check ? rc.check : [&state](const PathSpec& p, std::chrono::milliseconds t) {
    return dial_check(p, t, *state.limiter());
  };
  const util::Clock& clock = rc.clock ? *rc.clock : util::system_clock();
  wait(rc.first_delay);
  while (!stop.stop_requested() && state.generation() == rc.generation) {
    if (check(rc.base, rc.dial_timeout)) {
      state.name_ok().note(rc.network, rc.cleaned_url, clock.monotonic());
      state.chosen().clear(rc.base.tls, rc.base.host, rc.base.port);
      return;
    }
    wait(rc.retry_period);
  }
}

bool adopt(ReturnCheck check) {
  if (!check.state) return false;
  DialState* state = check.state;
  return state->background().spawn("orlind-return-check",
                                    [rc = std::move(check)](std::stop_token stop) {
                                      run_return_check(rc, std::move(stop));
                                    });
}

}  // namespace orlind::net::strategy
