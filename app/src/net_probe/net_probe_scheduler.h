#pragma once

// When the network probe runs: three minutes after the connection went down,
// from the platform's background jobs, and from two timers of the app's own
// while no background job carries the daily runs. One scheduler lives for one
// signed-in account with the probe switched on; a change of either builds a new one.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "bridge/runtime/pending.h"
#include "data/messaging/media_types.h"
#include "net_probe/net_prober.h"

namespace orlind::app {

// The platform's background-job service for the probe.
class ProbeJobs {
 public:
  virtual ~ProbeJobs() = default;
  // The handler gets the job's name; nothing removes it.
  virtual void setJobHandler(std::function<void(const QString& job)> handler) = 0;
  // Answers whether background jobs now carry the daily runs.
  virtual bridge::Pending<bool, bridge::NoError> scheduleJobs() = 0;
  virtual void cancelJobs() = 0;
};

// This desktop has no background jobs: nothing is kept and the handler never runs.
class NoProbeJobs : public ProbeJobs {
 public:
  void setJobHandler(std::function<void(const QString&)>) override {}
  bridge::Pending<bool, bridge::NoError> scheduleJobs() override {
    return bridge::Pending<bool, bridge::NoError>::ready(false);
  }
  void cancelJobs() override {}
};

class NetProbeScheduler : public QObject {
  Q_OBJECT
 public:
  using Run = std::function<void(ProbeTrigger, std::optional<QString> job, std::optional<NetworkType>)>;
  struct Times {
    std::chrono::milliseconds failure{180'000}, first{300'000}, every{900'000};
  };
  struct Parts {
    bool signedIn = false;
    bool enabled = true;
    bool connected = false;  // the connection state at the start
    ProbeJobs* jobs = nullptr;
    // The present network type; nothing when the monitor cannot tell.
    std::function<std::optional<NetworkType>()> network;
    Run run;
    Times times;
  };

  explicit NetProbeScheduler(Parts parts, QObject* parent = nullptr);
  ~NetProbeScheduler() override;

  // Every connection state cancels the failure timer; a state that is down starts it.
  void connectionChanged(bool connected);
  bool active() const { return _active; }
  bool jobsCarryDaily() const { return _jobsCarry; }

 private:
  void daily();

  Parts _p;
  bool _active = false;
  bool _jobsCarry = false;
  QTimer _failure, _first, _every;
};

}  // namespace orlind::app
