#include "calls/rtc/gst/gst_frames.h"

#include "calls/rtc/gst/gst_elements.h"
#include "calls/rtc/gst/gst_track.h"

#include <QCoreApplication>
#include <QImage>

#include <gst/gst.h>
#include <gst/video/video.h>

namespace orlind::app::calls::rtc::gst {

// The latest frame of a track for one renderer, handed from a streaming thread to the app's
// loop. A frame that comes before the loop took the one before replaces it: the older buffer
// is let go uncopied, and the frame the loop takes is wrapped, not copied.
class FrameSlot : public std::enable_shared_from_this<FrameSlot> {
 public:
  ~FrameSlot() { clear(); }
  // On the app's loop.
  void setHandler(std::function<void(const QImage&)> handler) { _handler = std::move(handler); }
  void clear() {
    GstBuffer* old = nullptr;
    {
      std::lock_guard lock(_mutex);
      old = std::exchange(_latest, nullptr);
    }
    if (old) gst_buffer_unref(old);
  }
  // On a streaming thread.
  void offer(GstBuffer* buffer, const GstVideoInfo& info) {
    GstBuffer* old = nullptr;
    bool wake = false;
    {
      std::lock_guard lock(_mutex);
      old = std::exchange(_latest, gst_buffer_ref(buffer));
      _info = info;
      wake = !std::exchange(_posted, true);
    }
    if (old) gst_buffer_unref(old);
    if (!wake) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // the app is going: nobody draws any more
    std::weak_ptr<FrameSlot> weak = weak_from_this();
    post(app, [weak] {
      if (auto self = weak.lock()) self->take();
    });
  }

 private:
  void take() {
    GstBuffer* buffer = nullptr;
    GstVideoInfo info;
    {
      std::lock_guard lock(_mutex);
      buffer = std::exchange(_latest, nullptr);
      info = _info;
      _posted = false;
    }
    if (!buffer) return;
    QImage frame = _handler ? wrap(buffer, info) : QImage();
    gst_buffer_unref(buffer);
    if (!frame.isNull() && _handler) _handler(frame);
  }
  // The frame's pixels in place: the image keeps the buffer mapped until its last copy goes.
  static QImage wrap(GstBuffer* buffer, const GstVideoInfo& info) {
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_RGBA || GST_VIDEO_INFO_WIDTH(&info) <= 0 ||
        GST_VIDEO_INFO_HEIGHT(&info) <= 0)
      return {};
    auto* mapped = new GstVideoFrame{};
    if (!gst_video_frame_map(mapped, &info, buffer, GST_MAP_READ)) {  // takes a reference of its own
      delete mapped;
      return {};
    }
    return QImage(
        static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(mapped, 0)), GST_VIDEO_INFO_WIDTH(&info),
        GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(mapped, 0), QImage::Format_RGBA8888,
        [](void* p) {
          auto* m = static_cast<GstVideoFrame*>(p);
          gst_video_frame_unmap(m);
          delete m;
        },
        mapped);
  }

  std::function<void(const QImage&)> _handler;
  std::mutex _mutex;
  GstBuffer* _latest = nullptr;
  GstVideoInfo _info{};
  bool _posted = false;
};

void FrameTaps::add(const std::shared_ptr<FrameSlot>& slot) {
  std::lock_guard lock(_mutex);
  _slots.push_back(slot);
}

void FrameTaps::remove(const std::shared_ptr<FrameSlot>& slot) {
  std::lock_guard lock(_mutex);
  std::erase_if(_slots, [&](const std::weak_ptr<FrameSlot>& w) { return w.expired() || w.lock() == slot; });
}

void FrameTaps::deliver(GstBuffer* buffer, const GstVideoInfo& info) {
  std::vector<std::shared_ptr<FrameSlot>> live;
  {
    std::lock_guard lock(_mutex);
    for (auto& w : _slots)
      if (auto s = w.lock()) live.push_back(std::move(s));
  }
  for (auto& s : live) s->offer(buffer, info);
}

void tapFrames(GstPad* pad, std::shared_ptr<FrameTaps> taps) {
  struct Probe {
    std::shared_ptr<FrameTaps> taps;
    GstVideoInfo info{};
    bool known = false;  // the pad's caps were read; a pad's probes run one at a time
  };
  gst_pad_add_probe(
      pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
        auto* p = static_cast<Probe*>(data);
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) {
          if (p->known)
            if (GstBuffer* b = GST_PAD_PROBE_INFO_BUFFER(info)) p->taps->deliver(b, p->info);
        } else if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); e && GST_EVENT_TYPE(e) == GST_EVENT_CAPS) {
          GstCaps* caps = nullptr;
          gst_event_parse_caps(e, &caps);
          p->known = caps && gst_video_info_from_caps(&p->info, caps);
        }
        return GST_PAD_PROBE_OK;
      },
      new Probe{std::move(taps)}, [](gpointer data) { delete static_cast<Probe*>(data); });
}

namespace {

// Draws the first video track of its source: the frames reach the handler on the app's
// loop, the latest one only. A camera's preview starts the camera if no sender has yet.
class GstRenderer : public RtcRenderer {
 public:
  ~GstRenderer() override { dispose(); }
  void setSource(std::shared_ptr<RtcStream> stream) override {
    detach();
    _source = std::move(stream);
    if (!_source) return;
    for (auto& t : _source->tracksOf(MediaKind::video))
      if ((_track = std::dynamic_pointer_cast<GstTrack>(t))) break;
    if (!_track) return;
    _track->taps()->add(_slot);
    _track->openCapture();
  }
  void setOnFrame(std::function<void(const QImage&)> handler) override { _slot->setHandler(std::move(handler)); }
  void dispose() override {
    detach();
    _source.reset();
    _slot->setHandler(nullptr);
  }

 private:
  void detach() {
    if (_track) _track->taps()->remove(_slot);
    _track.reset();
    _slot->clear();
  }

  std::shared_ptr<FrameSlot> _slot = std::make_shared<FrameSlot>();
  std::shared_ptr<RtcStream> _source;
  std::shared_ptr<GstTrack> _track;
};

}  // namespace

std::shared_ptr<RtcRenderer> makeRenderer() { return std::make_shared<GstRenderer>(); }

}  // namespace orlind::app::calls::rtc::gst
