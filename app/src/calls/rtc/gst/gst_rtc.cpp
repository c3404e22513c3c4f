#include "calls/rtc/gst/gst_rtc.h"

#include "calls/rtc/gst/gst_connection.h"
#include "calls/rtc/gst/gst_elements.h"
#include "calls/rtc/gst/gst_frames.h"
#include "calls/rtc/gst/gst_media_worker.h"
#include "calls/rtc/gst/gst_track.h"
#include "data/media/gst_start.h"

#include <gst/gst.h>

namespace orlind::app::calls::rtc::gst {

GstRtcPlatform::GstRtcPlatform(std::shared_ptr<GstMediaDevices> devices, GstRtcOptions options)
    : _devices(std::move(devices)),
      _worker(std::make_shared<MediaWorker>()),
      _options(std::move(options)),
      _loop(std::make_unique<QObject>()) {
  if (QString why; !startGstreamer(&why)) {
    _initError = why;
    return;
  }
  scrubGstDebugLog();
  for (const char* f : {"webrtcbin", "nicesrc", "dtlssrtpenc", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay",
                        "vp8enc", "vp8dec", "rtpvp8pay", "rtpvp8depay", "audioconvert", "audioresample", "volume",
                        "valve", "videoconvert", "videoscale", "videorate", "level", "intervideosrc", "intervideosink"}) {
    if (GstElementFactory* e = gst_element_factory_find(f))
      gst_object_unref(e);
    else
      _initError = QStringLiteral("the media element %1 is missing").arg(QString::fromLatin1(f));
  }
}

GstRtcPlatform::~GstRtcPlatform() = default;

bool GstRtcPlatform::settled(int ms) const { return _worker->settled(ms); }

RtcResult<std::shared_ptr<RtcPeerConnection>> GstRtcPlatform::createPeerConnection(const RtcConfiguration& configuration) {
  if (!ready()) return std::unexpected(_initError);
  if (configuration.bundlePolicy != QLatin1String("max-bundle") || configuration.rtcpMuxPolicy != QLatin1String("require") ||
      configuration.sdpSemantics != QLatin1String("unified-plan"))
    return std::unexpected(QStringLiteral("only bundled unified-plan connections with multiplexed RTCP are made"));
  auto c = std::make_shared<GstConnection>(_loop.get(), _devices, _worker);
  if (auto s = c->open(configuration, _options); !s) return std::unexpected(s.error());
  return std::static_pointer_cast<RtcPeerConnection>(c);
}

void GstRtcPlatform::getUserMedia(RtcMediaConstraints constraints,
                                  std::function<void(std::expected<std::shared_ptr<RtcStream>, RtcMediaError>)> done) {
  using Out = std::expected<std::shared_ptr<RtcStream>, RtcMediaError>;
  Out out = std::unexpected(RtcMediaError{RtcMediaError::Kind::other, QStringLiteral("no media asked for")});
  if (!ready()) {
    out = std::unexpected(RtcMediaError{RtcMediaError::Kind::unavailable, _initError});
  } else if (constraints.audio || constraints.video) {
    auto stream = std::make_shared<GstStream>(QStringLiteral("local-%1").arg(++_streams));
    out = stream;
    for (MediaKind kind : {MediaKind::audio, MediaKind::video}) {
      if (kind == MediaKind::audio ? !constraints.audio : !constraints.video) continue;
      if (auto c = _devices->check(kind); !c) {
        out = std::unexpected(c.error());
        break;
      }
      std::weak_ptr<GstMediaDevices> devices = _devices;
      stream->addTrack(std::make_shared<GstTrack>(
          kind, _loop.get(), _worker,
          [devices, kind, constraints]() -> GstElement* {
            auto d = devices.lock();
            return d ? d->makeSource(kind, constraints) : nullptr;
          },
          kind == MediaKind::audio ? constraints.audio : std::nullopt));
    }
  }
  post(_loop.get(), [done, out] { done(out); });
}

std::shared_ptr<RtcStream> GstRtcPlatform::createLocalStream(const QString& label) {
  return std::make_shared<GstStream>(label);
}

void GstRtcPlatform::createRenderer(RtcCallback<std::shared_ptr<RtcRenderer>> done) {
  post(_loop.get(), [done] { done(makeRenderer()); });
}

RtcPlatform* desktopRtcPlatform() {
  static std::unique_ptr<GstRtcPlatform> platform = [] {
    auto p = std::make_unique<GstRtcPlatform>(std::make_shared<DesktopMediaDevices>());
    if (!p->ready()) {
      qWarning("calls: no call media (%s)", qPrintable(p->initError()));
      p.reset();
    }
    return p;
  }();
  return platform.get();
}

}  // namespace orlind::app::calls::rtc::gst
