/*
 * Encodes pictures to JPEG with Qt and videos to H.264 in MP4 with GStreamer, and reads a video's
 * size, length, sound and first picture. The synchronous functions do the work and block;
 * PlatformMediaEncoder runs them in the background and hands the result to a reply callback. A
 * video is probed before it is encoded, because the output size and the choice of a sound track
 * depend on the probe. Cancelling only raises a shared flag, which the encoding loop polls.
 */
#include "data/media/media_encoder.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <cmath>

#include "shell/background_work.h"
#include "data/messaging/media_types.h"

namespace orlind::app {

namespace {

// Larger pictures are refused before decoding: a small file may claim a size
// whose pixels would not fit in memory.
constexpr qint64 kMaxImagePixels = 120'000'000;
// Both bounds are needed: 30,000 x 30,000 passes this one but has 900 million pixels, while 12,000
// x 10,000 is exactly the 120 million still accepted.
constexpr int kMaxImageSide = 30'000;
// Bounds on how long a pipeline may take to open (preroll) or to report anything.
constexpr GstClockTime kOpenTimeout = 20 * GST_SECOND;
// The longest single wait on the bus in renderSync, and so roughly the delay before a cancel is
// noticed.
constexpr GstClockTime kPollStep = 100 * GST_MSECOND;

// The picture without its metadata: a fresh image has no text keys that the
// JPEG writer would turn into comments, and transparency lands on white.
QImage plain(const QImage& img) {
  QImage out(img.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, img);
  p.end();
  return out;
}

// Only ever shrinks, keeping the proportions: 4000 x 3000 with a side of 2048 becomes 2048 x 1536,
// while 800 x 600 is returned as it is.
QImage fitLongest(const QImage& img, int side) {
  if (std::max(img.width(), img.height()) <= side) return img;
  return img.height() > img.width() ? img.scaledToHeight(side, Qt::SmoothTransformation)
                                    : img.scaledToWidth(side, Qt::SmoothTransformation);
}

std::optional<QByteArray> jpeg(const QImage& img, int quality) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  QImageWriter w(&buf, "jpeg");
  w.setQuality(quality);
  if (!w.write(img)) return std::nullopt;
  return bytes;
}

// A JPEG that stops before its end marker decodes as a partly grey picture
// without an error; such a file is refused instead of sent half-drawn.
bool jpegComplete(const QByteArray& data) {
  const qsizetype sos = data.indexOf(QByteArray("\xFF\xDA", 2));
  return sos >= 0 && data.indexOf(QByteArray("\xFF\xD9", 2), sos + 2) >= 0;
}

// Takes ownership of the error and frees it, so the caller must not touch `e` afterwards. The text
// is copied out first.
QString gErrorText(GError* e) {
  const QString t = e ? QString::fromUtf8(e->message) : QStringLiteral("unknown error");
  if (e) g_error_free(e);
  return t;
}

// Repeated calls are fine, as gst_init_check does nothing once GStreamer is initialised. `why`
// must not be null and is written only on failure.
bool gstReady(QString* why) {
  GError* err = nullptr;
  if (!gst_init_check(nullptr, nullptr, &err)) {
    *why = QStringLiteral("GStreamer did not start: ") + gErrorText(err);
    return false;
  }
  return true;
}

// Null when no installed plugin provides the factory, so callers test the result before using it.
GstElement* make(const char* factory) {
  return gst_element_factory_make(factory, nullptr);
}

// Owns a pipeline: stopped and released on every path out.
struct Pipeline {
  GstElement* p = gst_pipeline_new(nullptr);
  ~Pipeline() {
    // Going to NULL stops the streaming threads before the last reference is dropped. After that
    // no pad callback can run, which is why the PadTargets must be declared ahead of the pipeline.
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
  }
  // The caller receives its own reference and has to release it.
  GstBus* bus() const { return gst_element_get_bus(p); }
};

// Waits for the pipeline to finish a state change or to report an error.
std::optional<QString> waitPaused(Pipeline& pl) {
  // PAUSED makes the sinks wait for a first buffer without playing on, and ASYNC_DONE reports that
  // they have it. An end of stream is not treated as an error here; probeSync then finds no sample
  // and reports that there is no picture.
  if (gst_element_set_state(pl.p, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
    return QStringLiteral("the video cannot be opened");
  GstBus* bus = pl.bus();
  GstMessage* m = gst_bus_timed_pop_filtered(
      bus, kOpenTimeout,
      GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
  gst_object_unref(bus);
  if (!m) return QStringLiteral("the video did not open in time");
  std::optional<QString> why;
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
    GError* e = nullptr;
    gst_message_parse_error(m, &e, nullptr);
    why = QStringLiteral("unsupported video: ") + gErrorText(e);
  }
  gst_message_unref(m);
  return why;
}

// decodebin's new pads: video to `video`, audio to `audio` (when present), anything else dropped.
struct PadTargets {
  GstElement* video = nullptr;
  GstElement* audio = nullptr;
  // Kept apart from `audio`, which may be null: it records that the file has sound even when
  // nothing is there to take it.
  bool sawAudio = false;
};

// Runs on a GStreamer streaming thread once decodebin knows what a stream holds. A new pad may
// have no current caps yet, so the caps it could produce are asked for instead.
void onDecodedPad(GstElement*, GstPad* pad, gpointer data) {
  auto* t = static_cast<PadTargets*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) caps = gst_pad_query_caps(pad, nullptr);
  const gchar* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
  if (g_str_has_prefix(name, "audio/")) t->sawAudio = true;
  GstElement* target = g_str_has_prefix(name, "video/")   ? t->video
                       : g_str_has_prefix(name, "audio/") ? t->audio
                                                          : nullptr;
  gst_caps_unref(caps);
  if (!target) return;
  GstPad* sink = gst_element_get_static_pad(target, "sink");
  // The first stream of each kind wins. A second sound track, for example, finds the sink pad
  // taken and stays unlinked.
  if (!gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
  gst_object_unref(sink);
}

// Brings the file only as far as PAUSED, so one decoded frame is enough to learn the size and make
// the thumbnail. Sound goes to a fakesink, since only its presence matters.
MediaResult<VideoInfo> probeSync(const QString& path) {
  QString why;
  if (!gstReady(&why)) return std::unexpected(MediaError::failed(why));
  if (!QFileInfo(path).isFile())
    return std::unexpected(MediaError::failed(QStringLiteral("no such file")));
  // Declared before the pipeline, so it outlives every streaming thread that reads it.
  PadTargets targets;
  Pipeline pl;
  GstElement* src = make("filesrc");
  GstElement* dec = make("decodebin");
  GstElement* conv = make("videoconvert");
  GstElement* sink = make("appsink");
  GstElement* drop = make("fakesink");
  if (!src || !dec || !conv || !sink || !drop)
    return std::unexpected(MediaError::failed(QStringLiteral("the video elements are missing")));
  // The location is a property, never pipeline text: a path cannot add elements.
  g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
  // RGBx has four bytes per pixel in the order QImage::Format_RGBX8888 expects, so the frame can
  // be wrapped below without conversion.
  GstCaps* want = gst_caps_from_string("video/x-raw,format=RGBx");
  g_object_set(sink, "caps", want, "sync", FALSE, nullptr);
  gst_caps_unref(want);
  // A file without sound never feeds this sink: it must not hold up the preroll.
  g_object_set(drop, "sync", FALSE, "async", FALSE, nullptr);
  gst_bin_add_many(GST_BIN(pl.p), src, dec, conv, sink, drop, nullptr);
  gst_element_link(src, dec);
  gst_element_link(conv, sink);
  targets = {conv, drop};
  g_signal_connect(dec, "pad-added", G_CALLBACK(onDecodedPad), &targets);
  if (auto e = waitPaused(pl)) return std::unexpected(MediaError::unsupported(*e));

  VideoInfo info;
  info.fileSize = QFileInfo(path).size();
  info.hasSound = targets.sawAudio;
  gint64 ns = 0;
  // The query answers in nanoseconds: 12,345,678,901 becomes 12,345 ms. When the length is
  // unknown, durationMs keeps its initial value.
  if (gst_element_query_duration(pl.p, GST_FORMAT_TIME, &ns) && ns > 0)
    info.durationMs = int(ns / 1'000'000);
  // No waiting is needed, as waitPaused has already seen the preroll end; a sample is either there
  // now or not coming.
  GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 0);
  if (!sample)
    return std::unexpected(
        MediaError::unsupported(QStringLiteral("unsupported video: no picture")));
  GstStructure* s = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
  gst_structure_get_int(s, "width", &info.width);
  gst_structure_get_int(s, "height", &info.height);
  GstMapInfo map;
  GstBuffer* buf = gst_sample_get_buffer(sample);
  if (info.width > 0 && info.height > 0 && buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
    // The row length is derived from the buffer, which allows for padded rows. For 640 x 360,
    // 921,600 bytes give 2,560 per row, exactly 640 * 4. A buffer too small for the picture gives
    // less, and the thumbnail is skipped instead of reading past its end.
    const int stride = int(map.size / size_t(info.height));
    if (stride >= info.width * 4) {
      // This QImage borrows the mapped memory without copying it, so everything made from it has
      // to be finished before the unmap.
      const QImage frame(map.data, info.width, info.height, stride, QImage::Format_RGBX8888);
      const QImage small = frame.scaled(320, 320, Qt::KeepAspectRatio, Qt::SmoothTransformation);
      info.thumbnail = thumbnailOfSync(small);
      // Failure is passed on as an absent thumbnail, not as an empty one.
      if (info.thumbnail->isEmpty()) info.thumbnail.reset();
    }
    gst_buffer_unmap(buf, &map);
  }
  gst_sample_unref(sample);
  if (info.width <= 0 || info.height <= 0)
    return std::unexpected(
        MediaError::unsupported(QStringLiteral("unsupported video: no picture size")));
  return info;
}

struct RenderState {
  // Atomic because the cancelling thread sets it while the rendering thread reads it.
  std::atomic<bool> cancelled{false};
};

// Blocks until the whole file is encoded, fails or is cancelled, and calls `progress` on its own
// thread. Video runs through conversion, scaling, the encoder and the parser into the muxer; sound
// joins there by a second branch.
MediaResult<QString> renderSync(const QString& path, const VideoForm& form, const QString& outPath,
                                const std::shared_ptr<RenderState>& state,
                                const std::function<void(double)>& progress) {
  auto probe = probeSync(path);
  if (!probe) return std::unexpected(probe.error());
  const QSize size = videoOutputSize(probe->width, probe->height, form);
  // Declared before the pipeline, so it outlives every streaming thread that reads it.
  PadTargets targets;
  Pipeline pl;
  GstElement* src = make("filesrc");
  GstElement* dec = make("decodebin");
  GstElement* vconv = make("videoconvert");
  GstElement* scale = make("videoscale");
  GstElement* caps = make("capsfilter");
  GstElement* venc = make("openh264enc");
  GstElement* vparse = make("h264parse");
  GstElement* mux = make("mp4mux");
  GstElement* out = make("filesink");
  if (!src || !dec || !vconv || !scale || !caps || !venc || !vparse || !mux || !out)
    return std::unexpected(
        MediaError::failed(QStringLiteral("the video encoder elements are missing")));
  g_object_set(src, "location", QFile::encodeName(path).constData(), nullptr);
  g_object_set(out, "location", QFile::encodeName(outPath).constData(), nullptr);
  // These caps dictate what videoscale produces. I420 stores colour at half the resolution in both
  // directions, which is why videoOutputSize gives even sides; the 1/1 ratio asks for square
  // pixels.
  GstCaps* c = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                   G_TYPE_INT, size.width(), "height", G_TYPE_INT, size.height(),
                                   "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  g_object_set(caps, "caps", c, nullptr);
  gst_caps_unref(c);
  // The property is an enumeration, so it is set from its text name; g_object_set would need the
  // numeric value.
  gst_util_set_object_arg(G_OBJECT(venc), "rate-control", "bitrate");
  g_object_set(venc, "bitrate", guint(form.bitRate), nullptr);
  gst_bin_add_many(GST_BIN(pl.p), src, dec, vconv, scale, caps, venc, vparse, mux, out, nullptr);
  bool linked = gst_element_link(src, dec) &&
                gst_element_link_many(vconv, scale, caps, venc, vparse, nullptr) &&
                gst_element_link(mux, out);
  GstPad* vsrc = gst_element_get_static_pad(vparse, "src");
  // mp4mux has no input pads until they are requested, one for each track. Releasing our reference
  // after linking leaves the pad with the muxer.
  GstPad* vmux = gst_element_request_pad_simple(mux, "video_%u");
  linked = linked && vmux && gst_pad_link(vsrc, vmux) == GST_PAD_LINK_OK;
  gst_object_unref(vsrc);
  if (vmux) gst_object_unref(vmux);

  // The sound is kept as AAC when the file has any; a file without sound gets none.
  targets = {vconv, nullptr};
  GstElement* aconv = make("audioconvert");
  GstElement* ares = make("audioresample");
  GstElement* aenc = make("voaacenc");
  GstElement* aqueue = make("queue");
  // Only a file that has sound gets a sound track: the muxer would wait for one forever.
  if (probe->hasSound && aconv && ares && aenc && aqueue) {
    // The queue gives sound a thread of its own, so that the muxer holding back one track does not
    // block the other.
    gst_bin_add_many(GST_BIN(pl.p), aqueue, aconv, ares, aenc, nullptr);
    GstPad* asrc = nullptr;
    GstPad* amux = nullptr;
    if (gst_element_link_many(aqueue, aconv, ares, aenc, nullptr) &&
        (asrc = gst_element_get_static_pad(aenc, "src")) &&
        (amux = gst_element_request_pad_simple(mux, "audio_%u")) &&
        gst_pad_link(asrc, amux) == GST_PAD_LINK_OK) {
      targets.audio = aqueue;
    }
    if (asrc) gst_object_unref(asrc);
    if (amux) gst_object_unref(amux);
  } else {
    // Elements that never entered the bin have no owner, so those that were made are released by
    // hand.
    for (GstElement* e : {aconv, ares, aenc, aqueue})
      if (e) gst_object_unref(e);
  }
  if (!linked)
    return std::unexpected(
        MediaError::failed(QStringLiteral("the video encoder cannot be linked")));
  // Connected once `targets` is filled and before the pipeline starts, because decodebin adds its
  // pads only while running.
  g_signal_connect(dec, "pad-added", G_CALLBACK(onDecodedPad), &targets);

  const auto fail = [&](MediaError e) -> MediaResult<QString> {
    // Stopping comes first, so that filesink has closed the output before it is deleted.
    gst_element_set_state(pl.p, GST_STATE_NULL);
    QFile::remove(outPath);
    return std::unexpected(std::move(e));
  };
  if (gst_element_set_state(pl.p, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
    return fail(MediaError::unsupported(QStringLiteral("unsupported video")));
  GstBus* bus = pl.bus();
  GstClockTime quiet = 0;
  std::optional<MediaError> error;
  for (;;) {
    if (state->cancelled) {
      error = MediaError::cancelled();
      break;
    }
    GstMessage* m = gst_bus_timed_pop_filtered(bus, kPollStep,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (!m) {
      gint64 pos = 0;
      if (probe->durationMs > 0 && gst_element_query_position(pl.p, GST_FORMAT_TIME, &pos) &&
          pos >= 0) {
        // The factor 1e6 turns milliseconds into nanoseconds: position 3,000,000,000 in a 12,000
        // ms video is 0.25. The clamp covers a position that runs past the probed length.
        progress(std::clamp(double(pos) / (double(probe->durationMs) * 1e6), 0.0, 1.0));
        quiet = 0;
      } else if ((quiet += kPollStep) > kOpenTimeout) {
        error = MediaError::failed(QStringLiteral("the video encoder stalled"));
        break;
      }
      continue;
    }
    // End of stream reaches the bus only after filesink has received it, by which time the muxer
    // has written the tables that make the MP4 playable. Stopping earlier would leave an
    // unfinished file.
    const bool eos = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (!eos) {
      GError* e = nullptr;
      gst_message_parse_error(m, &e, nullptr);
      error = MediaError::failed(QStringLiteral("video encode failed: ") + gErrorText(e));
    }
    gst_message_unref(m);
    break;
  }
  gst_object_unref(bus);
  if (error) return fail(*error);
  gst_element_set_state(pl.p, GST_STATE_NULL);
  progress(1.0);
  return outPath;
}

}  // namespace

void EncodeCancel::cancel() {
  if (_cancelled) return;
  // Set before the callbacks run, so a callback that calls cancel() again returns at once.
  _cancelled = true;
  // Callbacks may register more; index, not iterators.
  for (size_t i = 0; i < _callbacks.size(); ++i) _callbacks[i]();
}

void EncodeCancel::onCancel(std::function<void()> f) {
  // A callback registered after cancel() has finished is not run, so callers must test cancelled()
  // first, as encodeVideo does.
  _callbacks.push_back(std::move(f));
}

std::optional<ImageForm> imageFormOf(MediaQuality q) {
  switch (q) {
    case MediaQuality::Low:
      return ImageForm{1280, 70};
    case MediaQuality::Standard:
      return ImageForm{2048, 82};
    case MediaQuality::Hd:
      return ImageForm{4096, 90};
    case MediaQuality::Original:
      break;
  }
  // Original has no form: no value here means the file is not to be re-encoded. videoFormOf
  // follows the same rule.
  return std::nullopt;
}

std::optional<VideoForm> videoFormOf(MediaQuality q) {
  switch (q) {
    case MediaQuality::Low:
      return VideoForm{480, 600'000};
    case MediaQuality::Standard:
      return VideoForm{720, 2'000'000};
    case MediaQuality::Hd:
      return VideoForm{1080, 5'000'000};
    case MediaQuality::Original:
      break;
  }
  return std::nullopt;
}

QSize videoOutputSize(int w, int h, const VideoForm& form) {
  // The shorter side decides, so portrait and landscape are treated alike. At 720, 1920 x 1080 is
  // scaled by 2/3 to 1280 x 720. Smaller videos are not enlarged.
  const int s = std::min(w, h);
  const double scale = s > form.shorterSide ? double(form.shorterSide) / double(s) : 1.0;
  const auto even = [scale](int v) {
    // Halving, rounding and doubling yields an even number: an unscaled 853 gives 854. The lower
    // bound of 2 keeps a very thin video from losing a side.
    return std::max(2, 2 * int(std::lround(double(v) * scale / 2.0)));
  };
  return {even(w), even(h)};
}

// The longer side always becomes 40, so 400 x 300 gives 40 x 30 and a smaller picture is enlarged.
// The result is empty for a null image or a failed encode.
QByteArray thumbnailOfSync(const QImage& image) {
  if (image.isNull()) return {};
  const QImage t = image.height() > image.width()
                       ? image.scaledToHeight(40, Qt::SmoothTransformation)
                       : image.scaledToWidth(40, Qt::SmoothTransformation);
  return jpeg(plain(t), 50).value_or(QByteArray());
}

// Decodes the picture once and writes one JPEG per requested form. The checks on format and
// claimed size come before read(), which is what allocates the pixels.
MediaResult<EncodedImage> encodeImageSync(const ImageJob& job) {
  QFile f(job.sourcePath);
  if (!f.open(QIODevice::ReadOnly))
    return std::unexpected(MediaError::failed(QStringLiteral("cannot read the file")));
  const QByteArray data = f.readAll();
  f.close();
  QBuffer buf;
  buf.setData(data);
  buf.open(QIODevice::ReadOnly);
  QImageReader reader(&buf);
  // Applies the orientation stored in the file while reading. plain() later drops the metadata, so
  // without this a rotated photo would come out sideways.
  reader.setAutoTransform(true);
  const QByteArray format = reader.format();
  const QSize claimed = reader.size();
  if (format.isEmpty())
    return std::unexpected(MediaError::unsupported(QStringLiteral("unsupported image")));
  if (claimed.width() > kMaxImageSide || claimed.height() > kMaxImageSide ||
      qint64(claimed.width()) * claimed.height() > kMaxImagePixels)
    return std::unexpected(
        MediaError::unsupported(QStringLiteral("unsupported image: too many pixels")));
  if (format == "jpeg" && !jpegComplete(data))
    return std::unexpected(
        MediaError::unsupported(QStringLiteral("unsupported image: the file is cut short")));
  QImage source = reader.read();
  if (source.isNull())
    return std::unexpected(MediaError::unsupported(QStringLiteral("unsupported image")));
  source = plain(source);

  EncodedImage out;
  // The reported size is that of the largest version, whatever order the forms come in. For 4000 x
  // 3000 at Low and Standard that is 2048 x 1536, while the thumbnail is made from the 1280 x 960
  // one.
  qint64 bestArea = -1;
  std::optional<QImage> smallest;
  for (const auto& [q, form] : job.forms) {
    const QImage v = fitLongest(source, form.longestSide);
    const auto bytes = jpeg(v, form.jpegQuality);
    const QString path = job.outDir + QLatin1Char('/') + job.baseName + QLatin1Char('-') +
                         mediaQualityName(q) + QStringLiteral(".jpg");
    QFile o(path);
    if (!bytes || !o.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        o.write(*bytes) != bytes->size()) {
      // One failed form fails the whole job, so files written for earlier forms are removed along
      // with this one.
      for (const auto& [_, p] : out.paths) QFile::remove(p);
      QFile::remove(path);
      return std::unexpected(
          MediaError::failed(QStringLiteral("cannot write ") + QFileInfo(path).fileName()));
    }
    out.paths[q] = path;
    if (qint64(v.width()) * v.height() > bestArea) {
      bestArea = qint64(v.width()) * v.height();
      out.width = v.width();
      out.height = v.height();
    }
    if (!smallest || v.width() < smallest->width()) smallest = v;
  }
  // Without forms no file is written, and the caller still gets the source's size and a thumbnail.
  if (job.forms.empty()) {
    out.width = source.width();
    out.height = source.height();
  }
  out.thumbnail = thumbnailOfSync(smallest ? *smallest : source);
  return out;
}

PlatformMediaEncoder::~PlatformMediaEncoder() = default;

void PlatformMediaEncoder::encodeImage(const QString& path,
                                       const std::vector<MediaQuality>& qualities,
                                       const QString& outDir, MediaReply<EncodedImage> done) {
  // All versions of one picture share this base name and differ only in the quality appended to
  // it.
  ImageJob job{path, {}, outDir, QStringLiteral("img%1").arg(uniqueMicros())};
  for (MediaQuality q : qualities)
    if (auto form = imageFormOf(q)) job.forms.emplace_back(q, *form);
  inBackground<MediaResult<EncodedImage>>(
      this, [job] { return encodeImageSync(job); }, std::move(done));
}

void PlatformMediaEncoder::probeVideo(const QString& path, MediaReply<VideoInfo> done) {
  inBackground<MediaResult<VideoInfo>>(
      this, [path] { return probeSync(path); }, std::move(done));
}

void PlatformMediaEncoder::encodeVideo(const QString& path, MediaQuality quality,
                                       const QString& outPath, std::shared_ptr<EncodeCancel> cancel,
                                       std::function<void(double)> onProgress,
                                       MediaReply<QString> done) {
  const auto form = videoFormOf(quality);
  // This refusal and the one below call `done` before encodeVideo returns, so callers must be
  // ready for an immediate reply.
  if (!form) {
    done(std::unexpected(MediaError::failed(QStringLiteral("the original is never encoded"))));
    return;
  }
  if (cancel && cancel->cancelled()) {
    done(std::unexpected(MediaError::cancelled()));
    return;
  }
  // Shared by the cancel callback, the worker and the reply, any of which may outlive the others.
  auto state = std::make_shared<RenderState>();
  if (cancel) cancel->onCancel([state] { state->cancelled = true; });
  // Progress crosses to the event loop; a value that arrives after the answer is dropped.
  auto live = std::make_shared<std::atomic<bool>>(true);
  QPointer<QObject> self(this);
  auto progress = [self, live, onProgress](double p) {
    // The application object is the context because this runs on the worker thread, where the
    // encoder may already be gone. `self` is checked only once the call arrives on the
    // application's thread.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, live, onProgress, p] {
          if (self && *live && onProgress) onProgress(p);
        },
        Qt::QueuedConnection);
  };
  inBackground<MediaResult<QString>>(
      this,
      [path, form = *form, outPath, state, progress] {
        return renderSync(path, form, outPath, state, progress);
      },
      [live, state, done = std::move(done)](MediaResult<QString> r) {
        *live = false;
        // A cancel that came while the last frames were written still wins.
        if (r && state->cancelled) {
          QFile::remove(*r);
          r = std::unexpected(MediaError::cancelled());
        }
        done(std::move(r));
      });
}

const Provider<MediaEncoder> mediaEncoderProvider{"mediaEncoderProvider", [](ProviderScope&) {
                                                    return std::make_unique<PlatformMediaEncoder>();
                                                  }};

}  // namespace orlind::app
