#include "net/strategy/dial_check.h"

#include <thread>

#include "net/connection.h"
#include "net/dial/chosen.h"
#include "net/strategy/limiter.h"
#include "net/strategy/state.h"

namespace orlind::net::strategy {

bool dial_check(const PathSpec& path, std::chrono::milliseconds timeout) {
  if (!Limiter::global()->admit(path)) return false;
  ConnectOptions options;
  options.connect_timeout = timeout;
  auto c = Connection::open(path, options);
  if (!c) return false;
  c->close();
  return true;
}

void run_return_check(const ReturnCheck& rc) {
  const auto wait = rc.wait ? rc.wait : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  const auto check = rc.check ? rc.check : dial_check;
  const util::Clock& clock = rc.clock ? *rc.clock : util::system_clock();
  wait(rc.first_delay);
  while (GENERATION.load() == rc.generation) {
    if (check(rc.base, rc.dial_timeout)) {
      name_ok::note(rc.network, rc.cleaned_url, clock.monotonic());
      dial::clear_chosen(rc.base.tls, rc.base.host, rc.base.port);
      return;
    }
    wait(rc.retry_period);
  }
}

bool adopt(ReturnCheck check) {
  try {
    std::thread([rc = std::move(check)] { run_return_check(rc); }).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace orlind::net::strategy
