#pragma once

// Decides when the messenger's connection may be parked while the app is in
// the background, and holds it open for a drain window after a push so that
// waiting messages arrive. This desktop build never creates one (its switch
// is off and no push wakes it); the builds with a push service do.

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "shell/simulation_clock.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

struct BackgroundLinkConfig {
  int idleCloseMs = 60'000;
  int pushCapMs = 180'000;
  int pushCheckMs = 45'000;
  int drainedGraceMs = 2'000;
};

// Where the end of a drain window is reported to the host.
class DrainSink {
 public:
  virtual ~DrainSink() = default;
  // Answers true when the host scheduled a retry; a failed call answers false.
  virtual void drained(qint64 ms, bool ok, bool retry, std::function<void(bool)> done) = 0;
};

// The host channel of this platform has no handler: no retry is ever scheduled.
class NativeDrainSink : public DrainSink {
 public:
  void drained(qint64, bool, bool, std::function<void(bool)> done) override { done(false); }
};

class BackgroundLink {
 public:
  struct Repository {
    std::function<bool()> connected;
    std::function<void(bool parked, std::function<void()> done)> setParked;
  };
  // Whether the connection must be held open; a failure counts as hold.
  using Hold = std::function<void(std::function<void(std::optional<bool>)>)>;
  using ConnLog = std::function<void(const QString& event, const QVariantMap& fields)>;

  BackgroundLink(Repository repo, Hold hold, std::shared_ptr<DrainSink> sink,
                 std::shared_ptr<SimulationClock> clock, ConnLog log,
                 BackgroundLinkConfig config = {});
  ~BackgroundLink();

  void onPush();
  void onBackground();
  void onForeground();
  void onEvent(const MessagingEvent& event);
  void dispose();

  bool parked() const { return _parked; }
  bool inBackground() const { return _background; }
  bool drainOpen() const { return _drainStart.has_value(); }
  bool closeArmed() const { return _close != 0; }

 private:
  void drainEnd(bool ok, const QString& why);
  void maybePark(const QString& why);
  void armClose();
  void cancel(SimulationClock::TimerId& t);
  qint64 nowMs() const { return _clock->now().toMSecsSinceEpoch(); }

  Repository _repo;
  Hold _hold;
  std::shared_ptr<DrainSink> _sink;
  std::shared_ptr<SimulationClock> _clock;
  ConnLog _log;
  BackgroundLinkConfig _config;
  bool _background = false;
  bool _parked = false;
  bool _disposed = false;
  std::optional<qint64> _backgroundAt;
  std::optional<qint64> _drainStart;
  SimulationClock::TimerId _close = 0, _cap = 0, _check = 0, _grace = 0;
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace orlind::app
