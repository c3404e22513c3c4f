#pragma once

// The network probe as the app holds it: the prober over the core's network checks,
// the platform's background jobs (none on this
// desktop) and the scheduler, which is built anew whenever the account, the probe's
// switch or the messaging session changes and follows the connection's state.

#include <QMetaObject>
#include <QObject>
#include <memory>

#include "shell/state/provider.h"
#include "net_probe/net_probe_scheduler.h"
#include "net_probe/net_prober.h"
#include "data/probe_rules.h"

namespace orlind::app {

class AccountNotifier;
class MessagingSession;
class ServiceLinkPort;
template <class Port>
class SessionPort;
class NetworkTypeNotifier;
class PendingFlagNotifier;
struct MessagingEvent;

class ProbeJobsHolder : public QObject {
  Q_OBJECT
 public:
  explicit ProbeJobsHolder(std::unique_ptr<ProbeJobs> jobs, QObject* parent = nullptr)
      : QObject(parent), _jobs(std::move(jobs)) {}
  ProbeJobs& jobs() { return *_jobs; }

 private:
  std::unique_ptr<ProbeJobs> _jobs;
};

class NetProbeSchedulerHolder : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    AccountNotifier& account;
    PendingFlagNotifier& enabled;
    MessagingSession& session;
    SessionPort<ServiceLinkPort>& link;
    NetworkTypeNotifier& network;
    ProbeJobs& jobs;
    NetProber& prober;
    NetProbeScheduler::Times times = {};
  };
  explicit NetProbeSchedulerHolder(Parts parts, QObject* parent = nullptr);
  ~NetProbeSchedulerHolder() override;
  const NetProbeScheduler* scheduler() const { return _scheduler.get(); }

 private:
  void rebuild();
  void onEvent(const MessagingEvent& e);

  Parts _p;
  std::unique_ptr<NetProbeScheduler> _scheduler;
  QMetaObject::Connection _events;
};

extern const Provider<ProbeJobsHolder> probeJobsProvider;
extern const Provider<NetProber> netProberProvider;
extern const Provider<NetProbeSchedulerHolder> netProbeSchedulerProvider;

}  // namespace orlind::app
