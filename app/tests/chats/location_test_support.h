/*
 * Lets a test decide what a location source answers: the fields are set first, replies arrive
 * later through the event loop, and the counters show what was asked.
 */
#pragma once

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "data/location/location_source.h"

namespace orlind::app::testing {

// A location source the test drives: its state, its answer and its streams.
class ScriptedSource : public LocationSource {
 public:
  LocationAvailability state = LocationAvailability::Ok;
  std::optional<Fix> answer = Fix{48.8566, 2.3522, 12.5};
  std::optional<QString> failure;
  int streams = 0;
  int asked = 0;
  QPointer<PositionStream> stream;
  std::vector<bool> settings;

  LocationAvailability access() override { return state; }
  LocationAvailability ensureAccess() override { return state; }
  void current(CurrentReply done) override {
    ++asked;
    // Copied at call time, so changing the fields before the queued reply runs does not alter it.
    // A set failure wins over the answer.
    auto a = answer;
    auto f = failure;
    QMetaObject::invokeMethod(this, [done, a, f] {
      if (f) done(std::unexpected(*f));
      else done(a);
    }, Qt::QueuedConnection);
  }
  std::unique_ptr<PositionStream> track(const QString&, const QString&) override {
    // The caller owns the stream. The QPointer turns null once it is destroyed, so a later move()
    // does nothing.
    auto s = std::make_unique<PositionStream>();
    stream = s.get();
    ++streams;
    return s;
  }
  void openSettings(bool appOwn, std::function<void()> done) override {
    settings.push_back(appOwn);
    QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
  }
  void move(double lat, double lon) {
    if (stream) emit stream->fix(Fix{lat, lon, 5});
  }
};

}  // namespace orlind::app::testing
