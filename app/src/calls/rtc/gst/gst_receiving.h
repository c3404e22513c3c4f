#pragma once

// What a connection does with the media it receives: a section's receiving chain, made when
// webrtcbin gives its src pad, decodes the media, passes it through the receiver's track's
// gate and plays it on a sink of the media devices. Received voice also passes the
// connection's echo probe, which the voice processing of its microphones cancels; received
// video is tapped for the track's renderers, and its sink keeps the last frame for stills.

#include <QByteArray>

#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace orlind::app::calls::rtc::gst {

class GstMediaDevices;
class GstTransceiverImpl;
class Meters;

// The echo probe of one connection, kept for the connection's life, a restart's new webrtcbin
// included: microphones find it by its name, and it moves into each new chain of received
// voice.
class EchoProbe {
 public:
  // None where webrtcechoprobe is missing.
  static std::unique_ptr<EchoProbe> make();
  ~EchoProbe();
  EchoProbe(const EchoProbe&) = delete;
  EchoProbe& operator=(const EchoProbe&) = delete;

  QByteArray name() const;
  // The probe, for a new chain of received voice in `pipeline`: free, or left in a chain of a
  // pipeline that a restart replaced. None while a chain of `pipeline` holds it.
  GstElement* take(GstElement* pipeline);

 private:
  explicit EchoProbe(GstElement* element) : _element(element) {}
  GstElement* _element;  // a reference of ours
};

// Makes and starts the receiving chain of section `t` on `pad` (a src pad of the webrtcbin in
// `pipeline`). False, with the reason in the log, when the chain cannot be made or linked.
// On a streaming thread.
bool playReceived(GstElement* pipeline, GstPad* pad, GstTransceiverImpl& t, EchoProbe* echo,
                  GstMediaDevices& devices, const std::shared_ptr<Meters>& meters);

}  // namespace orlind::app::calls::rtc::gst
