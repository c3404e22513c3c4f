#pragma once

// What a connection hears from the far end, and the silence watch over it. Every packet that
// comes out of an ICE source of the connection's pipeline is counted on the source's thread,
// media apart as well (also when they come in lists); webrtcbin makes the sources as its
// transports come up, and again after a restart, so each new pipeline is listened to. On the
// loop the watch looks every `SilenceWatch::kLookMs` and hears of the transport's own state,
// and what it makes of both goes to the report.

#include "calls/rtc/silence_watch.h"

#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

class QObject;
typedef struct _GstElement GstElement;

namespace orlind::app::calls::rtc::gst {

class HearingWatch : public std::enable_shared_from_this<HearingWatch> {
 public:
  using Report = std::function<void(RtcConnectionState)>;
  explicit HearingWatch(Report report);

  // Counts what arrives on the ICE sources of `pipeline`, and of the sources made in it later.
  void listen(GstElement* pipeline);
  // Starts the looks on `loop`'s thread; once.
  void start(QObject* loop);
  // The transport's state, on the loop: reported as the silence watch reads it.
  void transport(RtcConnectionState state);
  // No more looks: the connection is closed.
  void stopLooking() { _looking = false; }
  // The looks' timer goes; the connection is disposed.
  void dispose();

 private:
  struct Counts;
  void look();

  Report _report;
  std::shared_ptr<Counts> _counts;  // shared with the sources' probes
  SilenceWatch _silence;
  QPointer<QTimer> _timer;  // lives on the loop
  bool _looking = true;
};

}  // namespace orlind::app::calls::rtc::gst
