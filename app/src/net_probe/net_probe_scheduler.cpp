#include "net_probe/net_probe_scheduler.h"

namespace orlind::app {

NetProbeScheduler::NetProbeScheduler(Parts parts, QObject* parent)
    : QObject(parent), _p(std::move(parts)) {
  if (!_p.signedIn || !_p.enabled) {
    _p.jobs->cancelJobs();
    return;
  }
  _active = true;
  _failure.setSingleShot(true);
  _failure.setInterval(_p.times.failure);
  connect(&_failure, &QTimer::timeout, this,
          [this] { _p.run(ProbeTrigger::failures, std::nullopt, std::nullopt); });
  connectionChanged(_p.connected);

  _p.jobs->setJobHandler([this](const QString& job) {
    std::optional<NetworkType> type;
    try {
      type = _p.network ? _p.network() : std::nullopt;
    } catch (...) {
      type.reset();
    }
    _p.run(ProbeTrigger::daily, job, type);
  });
  _jobsCarry = false;
  _p.jobs->scheduleJobs().then(this, [this](const auto& r) {
    if (r) _jobsCarry = *r;
  });

  _first.setSingleShot(true);
  _first.setInterval(_p.times.first);
  _every.setInterval(_p.times.every);
  connect(&_first, &QTimer::timeout, this, &NetProbeScheduler::daily);
  connect(&_every, &QTimer::timeout, this, &NetProbeScheduler::daily);
  _first.start();
  _every.start();
}

NetProbeScheduler::~NetProbeScheduler() {
  if (!_active) return;
  _p.jobs->setJobHandler(nullptr);
  _first.stop();
  _every.stop();
  _failure.stop();
}

void NetProbeScheduler::connectionChanged(bool connected) {
  if (!_active) return;
  _failure.stop();
  if (!connected) _failure.start();
}

void NetProbeScheduler::daily() {
  if (!_jobsCarry) _p.run(ProbeTrigger::daily, std::nullopt, std::nullopt);
}

}  // namespace orlind::app
