/*
 * Turns a recorded note into text in two stages: GStreamer decodes the file into memory as 16 kHz
 * mono samples, then PocketSphinx hears them piece by piece and the words of its utterances are
 * joined with spaces. The model is looked up on disk for every call, so nothing is cached between
 * runs. Both stages poll the cancel flag, and a cancelled or failed run gives no partial text.
 */
#include "data/voice/voice_transcriber_sphinx.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <pocketsphinx.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <memory>

namespace orlind::app {

// ---- the note's audio ---------------------------------------------------------

namespace {

struct GstUnref {
  void operator()(gpointer p) const {
    if (p) gst_object_unref(p);
  }
};
using GstPtr = std::unique_ptr<GstElement, GstUnref>;

// A null flag means the caller cannot cancel.
bool stopped(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

}  // namespace

SpeechAudio decodeSpeechAudio(const QString& path, size_t maxSamples, const std::atomic<bool>* cancel) {
  SpeechAudio out;
  const QFileInfo info(path);
  if (path.isEmpty() || !info.isFile() || !info.isReadable()) {
    out.error = SpeechAudioError::Unreadable;
    return out;
  }
  if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
    out.error = SpeechAudioError::Unreadable;
    return out;
  }
  // The file's path goes in as a property, never into the pipeline's text.
  GError* err = nullptr;
  // The caps must match the recogniser's kRate and the 16-bit samples read below. With sync=false
  // the audio comes as fast as it decodes, not at playing speed, and max-buffers holds the decoder
  // back when this loop falls behind.
  GstPtr pipeline(gst_parse_launch(
      "filesrc name=src ! decodebin ! audioconvert ! audioresample ! "
      "audio/x-raw,format=S16LE,channels=1,rate=16000 ! appsink name=sink sync=false max-buffers=64",
      &err));
  // The parser can report an error and still return a pipeline, so the error is only freed here
  // and the pointer decides.
  if (err) g_error_free(err);
  if (!pipeline) {
    out.error = SpeechAudioError::Unreadable;
    return out;
  }
  // Looking an element up by name returns a reference of its own, which has to be released apart
  // from the pipeline's.
  GstPtr src(gst_bin_get_by_name(GST_BIN(pipeline.get()), "src"));
  GstPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  const QByteArray local = QFile::encodeName(info.absoluteFilePath());
  g_object_set(src.get(), "location", local.constData(), nullptr);
  if (gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // A pipeline must be back in the NULL state before its last reference goes, on this early
    // return as well as after the loop.
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    out.error = SpeechAudioError::Unreadable;
    return out;
  }
  std::unique_ptr<GstBus, GstUnref> bus(gst_element_get_bus(pipeline.get()));
  auto* appsink = GST_APP_SINK(sink.get());
  for (;;) {
    if (stopped(cancel)) {
      out.error = SpeechAudioError::Cancelled;
      break;
    }
    if (GstMessage* msg = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
      gst_message_unref(msg);
      out.error = SpeechAudioError::Unreadable;
      break;
    }
    // Waits at most 100 ms, so the cancel flag and the bus are looked at again even when no audio
    // comes. No sample means either a timeout, which goes on, or the end of the stream.
    GstSample* sample = gst_app_sink_try_pull_sample(appsink, 100 * GST_MSECOND);
    if (!sample) {
      if (gst_app_sink_is_eos(appsink)) break;
      continue;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      const size_t count = map.size / 2;
      // The inner min keeps the unsigned subtraction from wrapping. With 9,599,000 of 9,600,000
      // samples held and 1,600 arriving, room is 1,000, so 1,000 are taken and the note is marked
      // cut.
      const size_t room = maxSamples - std::min(maxSamples, out.samples.size());
      const size_t take = std::min(room, count);
      const auto* data = reinterpret_cast<const short*>(map.data);
      out.samples.insert(out.samples.end(), data, data + take);
      gst_buffer_unmap(buffer, &map);
      if (take < count) out.cut = true;
    }
    gst_sample_unref(sample);
    if (out.cut) break;
  }
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  // A file that decodes without an error but holds no sound counts as unreadable too, so a result
  // without an error has at least one sample.
  if (out.error == SpeechAudioError::None && out.samples.empty()) out.error = SpeechAudioError::Unreadable;
  if (out.error != SpeechAudioError::None) out.samples.clear();
  return out;
}

// ---- the recogniser -------------------------------------------------------------

QString SphinxVoiceTranscriber::defaultModelRoot() { return QStringLiteral("/usr/share/pocketsphinx/model"); }

SphinxVoiceTranscriber::SphinxVoiceTranscriber(QString modelRoot) : _root(std::move(modelRoot)) {}

// Compares in lower case with hyphens: "en_US" becomes "en-us" with the base "en". A request for
// "en-gb" can therefore end up with the "en-us" model when no complete "en-gb" folder is there.
SphinxVoiceTranscriber::Model SphinxVoiceTranscriber::modelOf(const QString& language) const {
  const QString code = language.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  if (code.isEmpty() || code.contains(QLatin1Char('/')) || code.contains(QLatin1String(".."))) return {};
  const QString base = code.section(QLatin1Char('-'), 0, 0);
  const QDir root(_root);
  QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  // The exact locale first, then any of the language.
  std::stable_partition(folders.begin(), folders.end(), [&](const QString& f) { return f.toLower() == code; });
  for (const QString& name : folders) {
    const QString lower = name.toLower();
    // The hyphen in the prefix keeps a base of "en" from matching a folder such as "eng".
    if (lower != code && lower != base && !lower.startsWith(base + QLatin1Char('-'))) continue;
    const QDir dir(root.filePath(name));
    Model m;
    // Paths use the folder's name as it is on disk, not the lowered one, since file names may be
    // case-sensitive.
    m.acoustic = dir.filePath(name);
    m.languageModel = dir.filePath(name + QStringLiteral(".lm.bin"));
    const QStringList dicts = dir.entryList({QStringLiteral("*.dict")}, QDir::Files, QDir::Name);
    if (!dicts.isEmpty()) m.dictionary = dir.filePath(dicts.first());
    // A folder missing any of its parts is passed over, so a later one of the same language can
    // still serve.
    if (QFileInfo(m.acoustic).isDir() && QFileInfo::exists(QDir(m.acoustic).filePath(QStringLiteral("mdef"))) &&
        QFileInfo(m.languageModel).isFile() && !m.dictionary.isEmpty()) {
      return m;
    }
  }
  return {};
}

bool SphinxVoiceTranscriber::supports(const QString& language) const { return !modelOf(language).acoustic.isEmpty(); }

// Readiness is measured by the English model; other languages are asked for through `supports`.
bool SphinxVoiceTranscriber::canTranscribe() const {
  return !QDir(_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty() && supports(QStringLiteral("en"));
}

SpeechModelState SphinxVoiceTranscriber::modelState() const {
  return canTranscribe() ? SpeechModelState::Installed : SpeechModelState::Missing;
}

namespace {

struct DecoderFree {
  void operator()(ps_decoder_t* ps) const { ps_free(ps); }
};
struct ConfigFree {
  void operator()(cmd_ln_t* c) const { cmd_ln_free_r(c); }
};

}  // namespace

Transcript SphinxVoiceTranscriber::transcribe(const QString& audioPath, const QString& language,
                                              const std::atomic<bool>* cancel) {
  // Looked up before decoding, so a language without a model costs no audio work.
  const Model model = modelOf(language);
  if (model.acoustic.isEmpty()) return {Transcript::Kind::Unsupported, {}, false};
  // At most 16,000 × 600 = 9,600,000 samples, about 19 MB, are held at once.
  SpeechAudio audio = decodeSpeechAudio(audioPath, static_cast<size_t>(kRate) * kMaxSeconds, cancel);
  if (audio.error == SpeechAudioError::Cancelled) return {Transcript::Kind::Cancelled, {}, false};
  if (audio.error != SpeechAudioError::None) return {Transcript::Kind::Failed, {}, false};

  // The encoded paths are named locals because the configuration call below takes bare pointers
  // into them.
  const QByteArray hmm = QFile::encodeName(model.acoustic);
  const QByteArray lm = QFile::encodeName(model.languageModel);
  const QByteArray dict = QFile::encodeName(model.dictionary);
  std::unique_ptr<cmd_ln_t, ConfigFree> config(cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm",
                                                           lm.constData(), "-dict", dict.constData(), "-logfn",
                                                           "/dev/null", nullptr));
  if (!config) return {Transcript::Kind::Failed, {}, false};
  // Declared after the configuration, so the decoder is destroyed before it.
  std::unique_ptr<ps_decoder_t, DecoderFree> ps(ps_init(config.get()));
  if (!ps) return {Transcript::Kind::Failed, {}, false};

  QStringList words;
  // The utterance has to be ended before its hypothesis is read, as only then is the search
  // finished. Silence gives no words and adds nothing to the list.
  auto closeUtterance = [&] {
    ps_end_utt(ps.get());
    int32 score = 0;
    if (const char* hyp = ps_get_hyp(ps.get(), &score)) {
      const QString said = QString::fromUtf8(hyp).simplified();
      if (!said.isEmpty()) words << said;
    }
  };
  // Pieces of 0.1 s; an utterance ends at a pause after speech or when it grows too long.
  constexpr size_t kPiece = kRate / 10;
  // 30 s is 480,000 samples, or 300 full pieces.
  const size_t maxUtterance = static_cast<size_t>(kRate) * kMaxUtteranceSeconds;
  size_t inUtterance = 0;
  bool heard = false;
  if (ps_start_utt(ps.get()) < 0) return {Transcript::Kind::Failed, {}, false};
  for (size_t at = 0; at < audio.samples.size(); at += kPiece) {
    if (stopped(cancel)) {
      ps_end_utt(ps.get());
      return {Transcript::Kind::Cancelled, {}, false};
    }
    // The last piece may be short: 4,000 samples are fed as 1,600, 1,600 and 800.
    const size_t n = std::min(kPiece, audio.samples.size() - at);
    if (ps_process_raw(ps.get(), audio.samples.data() + at, n, FALSE, FALSE) < 0) {
      ps_end_utt(ps.get());
      return {Transcript::Kind::Failed, {}, false};
    }
    inUtterance += n;
    const bool speech = ps_get_in_speech(ps.get()) != 0;
    if (speech) heard = true;
    // Without `heard`, the silence before the first word would look like a pause and close an
    // empty utterance at every piece. Silence still counts towards the length limit.
    if ((heard && !speech) || inUtterance >= maxUtterance) {
      closeUtterance();
      if (ps_start_utt(ps.get()) < 0) return {Transcript::Kind::Failed, {}, false};
      inUtterance = 0;
      heard = false;
    }
  }
  // Audio that stops in the middle of speech has no closing pause, so its last words are collected
  // here.
  closeUtterance();
  return {Transcript::Kind::Done, words.join(QLatin1Char(' ')), audio.cut};
}

}  // namespace orlind::app
