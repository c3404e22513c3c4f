/*
 * Plays call tones by parsing a WAV asset into PCM and pushing it through a GStreamer pipeline
 * into the devices' audio sink. `play` stops the old tone, loads and parses the new one and hands
 * it to a `Player`, which feeds the clip from a streaming thread. Ends and errors are seen on
 * GStreamer's threads, so they are posted to the `_loop` object, and `_player` and `_playing` are
 * changed only from there or from direct calls. `started` is posted the same way, whether or not
 * the tone could be played.
 */
#include "calls/gst_call_sounds.h"

#include <QFile>
#include <QtEndian>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include "bridge/core_loader.h"
#include "shell/startup_log.h"
#include "data/media/gst_start.h"

namespace orlind::app::calls::rtc::gst {

// Walks the chunks in file order, skips the ones it doesn't know and stops at the first `data`
// chunk.
std::expected<WavPcm, QString> parseWav(const QByteArray& file) {
  // Neither reader checks bounds; each use below must first know that the bytes are there.
  const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(file.constData() + at); };
  const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(file.constData() + at); };
  if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
    return std::unexpected(QStringLiteral("not a WAVE file"));
  WavPcm out;
  bool format = false, data = false;
  qsizetype at = 12;
  while (at + 8 <= file.size()) {
    const QByteArray id = file.mid(at, 4);
    const quint64 size = u32(at + 4);
    const qsizetype body = at + 8;
    // Compared with what is left of the file, so the reads and `mid` calls below stay inside it
    // and `at` can't run past the end.
    if (size > quint64(file.size() - body)) return std::unexpected(QStringLiteral("a chunk runs past the end"));
    if (id == "fmt ") {
      // The fields read below end at byte 16 of the chunk; longer format chunks are accepted and
      // the rest is ignored.
      if (size < 16) return std::unexpected(QStringLiteral("the format chunk is short"));
      const int tag = u16(body), channels = u16(body + 2), bits = u16(body + 14);
      // A rate too large for int turns negative here and fails the range check below.
      const int rate = int(u32(body + 4));
      if (tag != 1 || bits != 16) return std::unexpected(QStringLiteral("not 16-bit PCM"));
      if (channels < 1 || channels > 2) return std::unexpected(QStringLiteral("not mono or stereo"));
      if (rate < 8000 || rate > 48000) return std::unexpected(QStringLiteral("a sample rate out of range"));
      out.rate = rate;
      out.channels = channels;
      format = true;
    } else if (id == "data") {
      // The trimming below divides by the channel count, which is zero until a format chunk has
      // been read.
      if (!format) return std::unexpected(QStringLiteral("the samples come before their format"));
      // Cuts a trailing partial frame: 10 bytes of stereo have 10 % 4 = 2 left over, so 8 are
      // kept.
      out.samples = file.mid(body, qsizetype(size) - qsizetype(size % (2 * out.channels)));
      data = true;
      break;
    }
    // A 5-byte chunk moves `at` on by 6.
    at = body + qsizetype(size) + qsizetype(size & 1);  // chunks are padded to even sizes
  }
  if (!data) return std::unexpected(QStringLiteral("no samples"));
  if (out.samples.isEmpty()) return std::unexpected(QStringLiteral("no samples"));
  return out;
}

// One tone: an app source that pushes the clip (again and again when looping) into the
// devices' audio sink.
class AssetCallSounds::Player {
 public:
  Player(WavPcm pcm, bool loop) : _pcm(std::move(pcm)), _loop(loop) {}
  ~Player() { stop(); }

  // Call it once per player. After an error the pipeline may still exist; `stop` or the destructor
  // releases it.
  std::expected<void, QString> start(GstMediaDevices& devices, std::function<void()> onEnd) {
    _onEnd = std::move(onEnd);
    _pipeline = gst_pipeline_new(nullptr);
    _src = gst_element_factory_make("appsrc", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = devices.makeSink(MediaKind::audio);
    if (!_pipeline || !_src || !convert || !resample || !sink) {
      // No bin owns these elements yet, so each floating reference is sunk and then dropped, which
      // frees the element. `_src` is cleared because it would dangle.
      for (GstElement* e : {_src, convert, resample, sink})
        if (e) gst_object_unref(gst_object_ref_sink(e));
      _src = nullptr;
      return std::unexpected(QStringLiteral("no audio output"));
    }
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING,
                                        "interleaved", "rate", G_TYPE_INT, _pcm.rate, "channels", G_TYPE_INT,
                                        _pcm.channels, nullptr);
    // The time format is needed because `push` stamps its buffers in nanoseconds.
    g_object_set(_src, "caps", caps, "format", GST_FORMAT_TIME, nullptr);
    gst_caps_unref(caps);
    // From here the pipeline owns the elements; `_src` is only a borrowed pointer, valid as long
    // as `_pipeline`.
    gst_bin_add_many(GST_BIN(_pipeline), _src, convert, resample, sink, nullptr);
    if (!gst_element_link_many(_src, convert, resample, sink, nullptr))
      return std::unexpected(QStringLiteral("the audio output does not link"));
    GstAppSrcCallbacks cb{};
    cb.need_data = [](GstAppSrc*, guint, gpointer self) { static_cast<Player*>(self)->push(); };
    gst_app_src_set_callbacks(GST_APP_SRC(_src), &cb, this, nullptr);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(_pipeline));
    // The handler runs on whichever thread posts the message, so it needs no main loop to read the
    // bus. It drops every message, so none pile up in the queue.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* m, gpointer self) -> GstBusSyncReply {
          auto* p = static_cast<Player*>(self);
          if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS || GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
              GError* e = nullptr;
              gst_message_parse_error(m, &e, nullptr);
              startupLog(QStringLiteral("calls: call tone output (") +
                         QString::fromUtf8(e && e->message ? e->message : "?") + QLatin1Char(')'));
              if (e) g_error_free(e);
            }
            // Shared with `stop`, so `_onEnd` can't be cleared while it runs, nor run once
            // cleared. The callback must not call `stop` itself: that would lock this mutex a
            // second time on the same thread.
            std::lock_guard lock(p->_mutex);
            if (p->_onEnd) p->_onEnd();
          }
          gst_message_unref(m);  // dropped here, so ours to free
          return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
    if (gst_element_set_state(_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
      return std::unexpected(QStringLiteral("the audio output did not start"));
    return {};
  }

  void stop() {
    {
      // Held only for this block. The state change below waits for the streaming threads, and one
      // of them may be waiting for this mutex in the bus handler.
      std::lock_guard lock(_mutex);
      _onEnd = nullptr;
    }
    if (_pipeline) {
      // Once this returns the streaming threads have stopped, so no `push` can still be using this
      // object when it is destroyed.
      gst_element_set_state(_pipeline, GST_STATE_NULL);
      gst_object_unref(_pipeline);
      _pipeline = nullptr;
      _src = nullptr;
    }
  }

 private:
  // On a streaming thread: the whole clip, stamped to follow what went before.
  void push() {
    // appsrc can ask for data again after the single pass; nothing may follow the end of stream.
    if (_done) return;
    const int frame = 2 * _pcm.channels;
    const qint64 frames = _pcm.samples.size() / frame;
    GstBuffer* buf = gst_buffer_new_memdup(_pcm.samples.constData(), gsize(_pcm.samples.size()));
    // Computed from the total frame count, so rounding doesn't build up over loops. With a
    // 96000-frame clip at 48000 Hz, the second pass is stamped 2 s.
    GST_BUFFER_PTS(buf) = gst_util_uint64_scale(guint64(_pushed), GST_SECOND, guint64(_pcm.rate));
    GST_BUFFER_DURATION(buf) = gst_util_uint64_scale(guint64(frames), GST_SECOND, guint64(_pcm.rate));
    _pushed += frames;
    // Takes ownership of the buffer, so it isn't released here.
    gst_app_src_push_buffer(GST_APP_SRC(_src), buf);
    if (!_loop) {
      _done = true;
      gst_app_src_end_of_stream(GST_APP_SRC(_src));
    }
  }

  WavPcm _pcm;
  bool _loop;
  bool _done = false;
  qint64 _pushed = 0;
  GstElement* _pipeline = nullptr;
  GstElement* _src = nullptr;
  std::mutex _mutex;
  std::function<void()> _onEnd;
};

// `_loop` belongs to the constructing thread, so the queued calls run there. Destroying it
// discards those still waiting, which hold a raw `this`.
AssetCallSounds::AssetCallSounds(std::shared_ptr<GstMediaDevices> devices,
                                 std::function<std::expected<QByteArray, QString>(const QString&)> load)
    : _devices(std::move(devices)), _load(std::move(load)), _loop(std::make_unique<QObject>()) {
  startGstreamer();
  if (!_load)
    _load = [](const QString& name) -> std::expected<QByteArray, QString> {
      QFile f(QStringLiteral(":/") + name);
      if (!f.open(QIODevice::ReadOnly)) return std::unexpected(QStringLiteral("no such asset"));
      return f.readAll();
    };
}

AssetCallSounds::~AssetCallSounds() { stop(); }

void AssetCallSounds::ringtone(std::function<void()> started) { play(QStringLiteral("sounds/ringtone.wav"), true, started); }
void AssetCallSounds::ringback(std::function<void()> started) { play(QStringLiteral("sounds/ringback.wav"), true, started); }
void AssetCallSounds::busy(std::function<void()> started) { play(QStringLiteral("sounds/busy.wav"), false, started); }
void AssetCallSounds::ended(std::function<void()> started) { play(QStringLiteral("sounds/ended.wav"), false, started); }

void AssetCallSounds::stop() {
  // `_player` is emptied before the player is stopped, so an end already queued for the old tone
  // no longer matches it.
  auto p = std::exchange(_player, nullptr);
  if (p) p->stop();
  _playing.reset();
}

std::optional<QString> AssetCallSounds::playing() const { return _playing; }

void AssetCallSounds::play(const QString& asset, bool loop, std::function<void()> started) {
  stop();
  // Queued even on failure, so `started` never runs inside `play` and a caller waiting for it
  // isn't left hanging when a tone can't be played.
  auto finish = [this, started] {
    QMetaObject::invokeMethod(_loop.get(), [started] {
      if (started) started();
    }, Qt::QueuedConnection);
  };
  auto fail = [&](const QString& why) {
    startupLog(QStringLiteral("call tone ") + asset + QStringLiteral(" failed (") + why + QLatin1Char(')'));
    finish();
  };
  auto bytes = _load(asset);
  if (!bytes) return fail(bytes.error());
  auto pcm = parseWav(*bytes);
  if (!pcm) return fail(pcm.error());
  auto player = std::make_shared<Player>(std::move(*pcm), loop);
  // A strong pointer in the callback would make the player own itself through `_onEnd`.
  std::weak_ptr<Player> weak = player;
  QObject* ctx = _loop.get();
  // The end of a tone played once, seen on a streaming thread, clears it on the loop.
  auto started_ = player->start(*_devices, [this, weak, ctx] {
    QMetaObject::invokeMethod(ctx, [this, weak] {
      // By now another tone may be playing; the comparison keeps the end of an old one from
      // stopping it.
      if (auto p = weak.lock(); p && p == _player) stop();
    }, Qt::QueuedConnection);
  });
  if (!started_) {
    player->stop();
    return fail(started_.error());
  }
  _player = player;
  _playing = asset;
  finish();
}

// The first call decides between silence and sound; setting the variable later changes nothing.
std::shared_ptr<CallSounds> desktopCallSounds() {
  static std::shared_ptr<CallSounds> sounds = []() -> std::shared_ptr<CallSounds> {
    if (qEnvironmentVariableIsSet(bridge::kTestModeVariable)) return std::make_shared<SilentCallSounds>();
    return std::make_shared<AssetCallSounds>(std::make_shared<DesktopMediaDevices>());
  }();
  return sounds;
}

}  // namespace orlind::app::calls::rtc::gst
