/*
 * Supplies senders with sources for a local track and keeps the track's gates, stills and voice
 * tap in step with its state. makeSource() calls the factory for audio, while video goes through
 * openCapture(), which runs the camera once and shares its frames over a named channel. Every
 * change to the gates, the listeners or the stopped state ends in retapVoice(), which works out
 * afresh where the tap belongs. The mutex covers the gates and the frame sink, not the capture or
 * the tap.
 */
#include "calls/rtc/gst/gst_track.h"

#include "calls/rtc/gst/gst_elements.h"
#include "calls/rtc/gst/gst_media_worker.h"

#include <QString>

#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>

namespace orlind::app::calls::rtc::gst {

// An empty factory marks a track that has no device: it makes no sources and its voice is not
// tapped.
GstTrack::GstTrack(MediaKind kind, QObject* loop, std::shared_ptr<MediaWorker> worker,
                   std::function<GstElement*()> factory, std::optional<RtcAudioConstraints> processing)
    : _kind(kind), _loop(loop), _worker(std::move(worker)), _factory(std::move(factory)), _processing(processing) {}

GstTrack::~GstTrack() {
  closeCapture();
  // The tap sits on one of the gates, so it goes before their references are released.
  _voiceTap.reset();
  std::lock_guard lock(_mutex);
  for (auto* g : _gates) gst_object_unref(g);
  if (_frames) gst_object_unref(_frames);
}

void GstTrack::setEnabled(bool on) {
  _enabled = on;
  std::lock_guard lock(_mutex);
  for (auto* g : _gates) apply(g);
}

void GstTrack::stop() {
  if (_stopped) return;
  // Set before the callbacks run, so a nested stop() returns at once and openCapture() refuses to
  // start the camera again.
  _stopped = true;
  setEnabled(false);
  // The list is moved out first, so a callback that reaches this track cannot disturb the loop.
  // The users let go of their sources before the capture closes.
  auto users = std::move(_users);
  for (auto& u : users)
    if (u) u();
  closeCapture();
  retapVoice();
}

void GstTrack::captureFrame(RtcCallback<QByteArray> done) {
  // This error stands unless a still is made or the conversion reports its own, so `done` gets a
  // result on every path.
  RtcResult<QByteArray> out = std::unexpected(QStringLiteral("no video frame yet"));
  GstElement* frames = nullptr;
  {
    std::lock_guard lock(_mutex);
    // The extra reference lets setFrames() swap the sink while the conversion runs outside the
    // lock.
    if (_frames) frames = GST_ELEMENT(gst_object_ref(_frames));
  }
  if (_kind == MediaKind::video && frames) {
    GstSample* last = nullptr;
    g_object_get(frames, "last-sample", &last, nullptr);
    gst_object_unref(frames);
    if (last) {
      GstCaps* png = gst_caps_from_string("image/png");
      GError* err = nullptr;
      // Blocks the calling thread while it encodes, for at most one second.
      GstSample* still = gst_video_convert_sample(last, png, GST_SECOND, &err);
      gst_caps_unref(png);
      gst_sample_unref(last);
      if (!still) {
        out = std::unexpected(QStringLiteral("still not made: ") + gErrorText(err));
      } else {
        GstMapInfo map;
        GstBuffer* buf = gst_sample_get_buffer(still);
        if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
          // The bytes are copied here, as the mapping ends on the next line.
          out = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
          gst_buffer_unmap(buf, &map);
        }
        gst_sample_unref(still);
      }
    }
  } else if (frames) {
    gst_object_unref(frames);
  }
  post(_loop, [done, out] { done(out); });
}

// A camera opens once however many senders show it (a group call sends it to every peer):
// it runs in a capture pipeline of its own, and each sender takes its frames from there.
// A microphone is opened by each sender itself.
GstElement* GstTrack::makeSource() {
  if (!_factory) return nullptr;
  if (_kind == MediaKind::audio) return _factory();
  if (!openCapture()) return nullptr;
  GstElement* in = make("intervideosrc");
  if (in) g_object_set(in, "channel", _channel.c_str(), nullptr);
  return in;
}

// Its frames are made RGBA once there, for the preview; the senders convert them for their
// encoders.
bool GstTrack::openCapture() {
  if (_capture) return true;
  if (!_factory || _kind != MediaKind::video || _stopped) return false;
  // Channel names are shared by the whole process, so each capture takes a new number:
  // "orlind-camera-1", then "orlind-camera-2".
  static std::atomic<int> channels{0};
  GstElement* camera = _factory();
  if (!camera) return false;
  _channel = QStringLiteral("orlind-camera-%1").arg(++channels).toStdString();
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* convert = make("videoconvert");
  GstElement* rgba = capsFilter(kFrameCaps);
  GstElement* out = make("intervideosink");
  if (!convert || !rgba || !out) {
    // No bin owns these elements yet. Sinking the floating reference turns it into one that the
    // unref can release.
    for (GstElement* e : {camera, convert, rgba, out})
      if (e) gst_object_unref(gst_object_ref_sink(e));
    gst_object_unref(pipeline);
    return false;
  }
  g_object_set(out, "channel", _channel.c_str(), nullptr);
  // From here the pipeline owns the four elements, so later failures release only the pipeline.
  gst_bin_add_many(GST_BIN(pipeline), camera, convert, rgba, out, nullptr);
  if (GstPad* in = gst_element_get_static_pad(out, "sink")) {
    tapFrames(in, _taps);
    gst_object_unref(in);
  }
  if (!gst_element_link_many(camera, convert, rgba, out, nullptr) ||
      gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return false;
  }
  _capture = pipeline;
  return true;
}

void GstTrack::closeCapture() {
  // The pointer is cleared as the pipeline is handed over, so a second call does nothing.
  if (_capture) _worker->stop(std::exchange(_capture, nullptr));
}

void GstTrack::addGate(GstElement* gate) {
  {
    std::lock_guard lock(_mutex);
    _gates.push_back(GST_ELEMENT(gst_object_ref(gate)));
    // Applied before the lock is released, so a gate added while the track is disabled starts
    // closed. The block ends before retapVoice(), which takes the same non-recursive mutex.
    apply(gate);
  }
  retapVoice();
}

void GstTrack::removeGate(GstElement* gate) {
  {
    std::lock_guard lock(_mutex);
    for (auto it = _gates.begin(); it != _gates.end(); ++it)
      if (*it == gate) {
        gst_object_unref(*it);
        _gates.erase(it);
        break;
      }
  }
  retapVoice();
}

void GstTrack::dropGates() {
  {
    std::lock_guard lock(_mutex);
    for (auto* g : _gates) gst_object_unref(g);
    _gates.clear();
  }
  retapVoice();
}

std::function<void()> GstTrack::listenVoice(VoiceListener listener) {
  if (!microphone() || !listener) return [] {};
  const int id = _voice->add(std::move(listener));
  retapVoice();
  // The returned function holds weak references only: it does not keep the track alive and may be
  // called after the track is gone.
  std::weak_ptr<VoiceListeners> voice = _voice;
  std::weak_ptr<GstTrack> self = weak_from_this();
  return [voice, self, id] {
    if (auto v = voice.lock()) v->remove(id);
    if (auto t = self.lock()) t->retapVoice();
  };
}

void GstTrack::setFrames(GstElement* sink) {
  std::lock_guard lock(_mutex);
  if (_frames) gst_object_unref(_frames);
  _frames = sink ? GST_ELEMENT(gst_object_ref(sink)) : nullptr;
}

// Puts the voice tap on the first gate while somebody listens, and takes it away otherwise.
void GstTrack::retapVoice() {
  if (!microphone()) return;
  GstElement* want = nullptr;
  {
    std::lock_guard lock(_mutex);
    if (_voice->listened() && !_stopped && !_gates.empty()) want = GST_ELEMENT(gst_object_ref(_gates.front()));
  }
  // A tap already on the right gate is left running. Otherwise the old one closes before the next
  // opens, and with no gate wanted none is opened.
  if (!_voiceTap || _voiceTap->gate() != want) {
    _voiceTap.reset();
    if (want) _voiceTap = VoiceTap::open(want, _voice);
  }
  if (want) gst_object_unref(want);
}

// Both properties mean the opposite of enabled, hence the negation. Callers hold the mutex.
void GstTrack::apply(GstElement* gate) {
  if (_kind == MediaKind::audio)
    g_object_set(gate, "mute", gboolean(!_enabled), nullptr);
  else
    g_object_set(gate, "drop", gboolean(!_enabled), nullptr);
}

}  // namespace orlind::app::calls::rtc::gst
