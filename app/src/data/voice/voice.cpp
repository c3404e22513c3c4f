/*
 * Picks a recording profile for the link, runs a voice take from start to finished file, and
 * checks a file before it goes to the media port. RecordVoiceRecorder asks about other calls,
 * makes a new capture and tries profiles until one starts; levels then gather until stop()
 * measures the file and, for an engine profile, encodes it. A generation count lets cancel() win
 * over a start still being answered, and callbacks hold a QPointer so that answers arriving after
 * the recorder has gone do nothing. A timer on the shared clock notices a capture that reports no
 * sound at all.
 */
#include "data/voice/voice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/startup_log.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

QString voiceLinkName(VoiceLink l) {
  switch (l) {
    case VoiceLink::Good: return QStringLiteral("good");
    case VoiceLink::Poor: return QStringLiteral("poor");
    case VoiceLink::VeryPoor: return QStringLiteral("veryPoor");
    case VoiceLink::VeryWeak: return QStringLiteral("veryWeak");
  }
  return {};
}

QString VoiceProfile::text() const {
  // An engine profile is named by what the codec will make, not by the WAV captured first: 24000
  // at 16000 Hz reads "engine Opus 24 kbit/s 16 kHz".
  if (engineBitRate) {
    return QStringLiteral("engine Opus %1 kbit/s %2 kHz").arg(*engineBitRate / 1000).arg(sampleRate / 1000);
  }
  const char* name = encoder == VoiceRecorderEncoder::Opus    ? "opus"
                     : encoder == VoiceRecorderEncoder::AacLc ? "aacLc"
                                                              : "wav";
  return QStringLiteral("%1 %2 kbit/s %3 kHz")
      .arg(QLatin1String(name))
      .arg(bitRate / 1000)
      .arg(sampleRate / 1000);
}

VoiceProfile voiceProfileFor(VoiceLink link, VoiceEncoders set) {
  // The enum's number is the index into every table below, so VoiceLink must stay numbered from 0
  // in the order of the rates, and a new value needs an entry in all four tables.
  const int i = static_cast<int>(link);
  switch (set) {
    case VoiceEncoders::Opus: {
      static constexpr int rates[] = {24000, 16000, 10000, 6000};
      return {VoiceRecorderEncoder::Opus, rates[i], i == 0 ? 48000 : 16000, "audio/ogg", "ogg", std::nullopt};
    }
    case VoiceEncoders::AacHigh: {
      static constexpr int rates[] = {96000, 24000, 16000, 16000};
      return {VoiceRecorderEncoder::AacLc, rates[i], i == 0 ? 44100 : 16000, "audio/mp4", "m4a", std::nullopt};
    }
    case VoiceEncoders::Aac: {
      static constexpr int rates[] = {32000, 24000, 16000, 16000};
      return {VoiceRecorderEncoder::AacLc, rates[i], 16000, "audio/mp4", "m4a", std::nullopt};
    }
    case VoiceEncoders::Engine: {
      static constexpr int rates[] = {24000, 16000, 6000, 6000};
      // The type and extension describe the file after encoding. What is captured first is a WAV,
      // and the last field is the rate given to the codec afterwards; tryStart() and stop() both
      // test that field to tell the two steps apart.
      return {VoiceRecorderEncoder::Wav, 256000, 16000, "audio/webm", "webm", rates[i]};
    }
  }
  return {};
}

VoiceLink voiceLinkFor(bool veryWeakLink, LinkSpeed upload, LinkSpeed chat) {
  // The worst sign decides, so the order of these tests matters: a Slow upload with a VerySlow
  // chat gives VeryPoor, and the very weak flag outranks both speeds.
  if (veryWeakLink) return VoiceLink::VeryWeak;
  if (upload == LinkSpeed::VerySlow || chat == LinkSpeed::VerySlow) return VoiceLink::VeryPoor;
  if (upload == LinkSpeed::Slow || chat == LinkSpeed::Slow) return VoiceLink::Poor;
  return VoiceLink::Good;
}

double levelOfDbfs(double dbfs) {
  // NaN is caught first because std::clamp would hand it back unchanged. Otherwise -60 dBFS and
  // below give 0, -15 gives 0.75, and 0 and above give 1.
  if (std::isnan(dbfs)) return 0;
  return std::clamp((dbfs + 60.0) / 60.0, 0.0, 1.0);
}

std::vector<int> waveformOf(const std::vector<double>& levels) {
  constexpr int kBars = 64;
  std::vector<int> out(kBars, 0);
  const auto n = static_cast<qint64>(levels.size());
  if (n == 0) return out;
  for (int i = 0; i < kBars; ++i) {
    const qint64 from = i * n / kBars;
    // With fewer levels than bars a slice could be empty, so it is widened to one level: for 32
    // levels, bars 0 and 1 both show level 0. With 200 levels, bar 1 covers levels 3 to 5.
    const qint64 to = std::min(std::max((i + 1) * n / kBars, from + 1), n);
    // A bar shows the loudest level of its slice, not the mean, so a short sound in a long take
    // still stands out.
    double top = 0;
    for (qint64 k = from; k < to; ++k) top = std::max(top, levels[static_cast<size_t>(k)]);
    out[static_cast<size_t>(i)] = static_cast<int>(std::lround(std::clamp(top, 0.0, 1.0) * 255.0));
  }
  return out;
}

bool isOpusFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Only the container's first four bytes are judged, Ogg or WebM; a file that cannot be opened or
  // is shorter gives false.
  const QByteArray head = f.read(4);
  if (head.size() < 4) return false;
  return head == "OggS" || head == QByteArray("\x1A\x45\xDF\xA3", 4);
}

namespace {

// An Ogg page's total length from its header (27 bytes and the lacing table
// at `p`, `avail` bytes there), or -1 when the header is cut or not a page.
qint64 oggPageLength(const char* p, qint64 avail) {
  if (avail < 27 || std::memcmp(p, "OggS", 4) != 0 || p[4] != 0) return -1;
  // Byte 26 counts the lacing entries, whose sum is the body's length. Two entries of 255 and 10
  // make a page of 27 + 2 + 265 = 294 bytes. The casts matter where char is signed, since 255
  // would otherwise count as -1.
  const int segments = static_cast<unsigned char>(p[26]);
  if (avail < 27 + segments) return -1;
  qint64 body = 0;
  for (int i = 0; i < segments; ++i) body += static_cast<unsigned char>(p[27 + i]);
  return 27 + segments + body;
}

// The first pages must be whole, the first packet an Opus identification
// header, and the stream must end with a whole page. Only the head and the
// tail are read, so a large hostile file costs little.
std::expected<void, QString> checkOgg(QFile& f) {
  constexpr int kHeadPages = 64;
  // The largest page possible is 65307 bytes, so the last page of a whole stream must begin within
  // that distance of the end.
  constexpr qint64 kMaxPage = 27 + 255 + 255 * 255;
  const qint64 size = f.size();
  qint64 at = 0;
  int pages = 0;
  while (at < size && pages < kHeadPages) {
    if (!f.seek(at)) return std::unexpected(QStringLiteral("unreadable voice file"));
    // This is enough for the fixed header and the longest lacing table. Fewer bytes are normal for
    // a small page at the end of the file; oggPageLength() refuses only a table that is cut.
    const QByteArray header = f.read(27 + 255);
    if (header.size() < 27) return std::unexpected(QStringLiteral("truncated Ogg stream"));
    if (!header.startsWith("OggS") || header[4] != 0) return std::unexpected(QStringLiteral("broken Ogg page"));
    const qint64 length = oggPageLength(header.constData(), header.size());
    if (length < 0 || at + length > size) return std::unexpected(QStringLiteral("truncated Ogg stream"));
    if (pages == 0) {
      const int segments = static_cast<unsigned char>(header[26]);
      const QByteArray first = header.mid(27 + segments, 19);
      // The length test makes sure the 19 bytes belong to this page's own body. Without it, a
      // short first page could borrow bytes from the page after it.
      if (length - 27 - segments < 19 || first.size() < 19 || !first.startsWith("OpusHead")) {
        return std::unexpected(QStringLiteral("not an Opus stream"));
      }
    }
    ++pages;
    at += length;
  }
  // The walk can only land exactly on the end, since a page reaching past it was refused above. A
  // lone page holds the identification header and no sound, so it counts as cut.
  if (pages < 2 && at >= size) return std::unexpected(QStringLiteral("truncated Ogg stream"));
  if (at >= size) return {};
  // A long stream: some page in the tail must end exactly at the end of the file.
  const qint64 from = std::max(at, size - kMaxPage);
  if (!f.seek(from)) return std::unexpected(QStringLiteral("unreadable voice file"));
  const QByteArray tail = f.read(size - from);
  // The search goes backwards, and a match inside sound data fails the length test and gives way
  // to an earlier one. The test for i > 0 is needed because lastIndexOf() takes -1 as the last
  // byte, which would start the search again from the end.
  for (qsizetype i = tail.lastIndexOf("OggS"); i >= 0; i = i > 0 ? tail.lastIndexOf("OggS", i - 1) : -1) {
    const qint64 length = oggPageLength(tail.constData() + i, tail.size() - i);
    if (length > 0 && i + length == tail.size()) return {};
  }
  return std::unexpected(QStringLiteral("truncated Ogg stream"));
}

std::expected<void, QString> checkWav(QFile& f) {
  const qint64 size = f.size();
  qint64 at = 12;
  while (at + 8 <= size) {
    if (!f.seek(at)) break;
    const QByteArray chunk = f.read(8);
    if (chunk.size() < 8) break;
    const quint32 length = qFromLittleEndian<quint32>(chunk.constData() + 4);
    if (chunk.startsWith("data")) {
      // One byte after the chunk's header is enough. The declared length is not held against the
      // file's size, so a data chunk that claims more than the file has still passes.
      if (length == 0 || at + 8 >= size) return std::unexpected(QStringLiteral("WAV without samples"));
      return {};
    }
    at += 8 + length + (length & 1);
  }
  return std::unexpected(QStringLiteral("WAV without samples"));
}

}  // namespace

std::expected<void, QString> checkVoiceFile(const QString& path) {
  QFile f(path);
  if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
    return std::unexpected(QStringLiteral("voice file missing"));
  }
  if (f.size() == 0) return std::unexpected(QStringLiteral("empty voice file"));
  // The first 12 bytes choose the check. Ogg and WAV are then walked by functions that seek for
  // themselves, so the read position left here does not matter; the other kinds are accepted on
  // their signature alone.
  const QByteArray head = f.read(12);
  if (head.startsWith("OggS")) return checkOgg(f);
  if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") return checkWav(f);
  if (head.startsWith(QByteArray("\x1A\x45\xDF\xA3", 4))) {
    if (head.size() < 12) return std::unexpected(QStringLiteral("truncated WebM file"));
    return {};
  }
  if (head.size() >= 12 && head.mid(4, 4) == "ftyp") return {};
  // MP3 (with or without its tag) and AAC in ADTS frames.
  if (head.startsWith("ID3")) return {};
  // The frame sync is eleven set bits: all of the first byte and the top three of the second. FF
  // F1 passes, as F1 & E0 is E0. The casts keep a signed char from comparing as a negative number.
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
      (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0) {
    return {};
  }
  return std::unexpected(QStringLiteral("not an audio file"));
}

namespace {

// A folder of ours only: made 0700, and refused when it is a link, someone
// else's, or open to others and cannot be closed.
bool ownFolder(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat() describes a link itself rather than its target, so a link to a folder fails the
  // S_ISDIR test below. A folder that was already there goes through the same tests as one just
  // made.
  if (::lstat(native.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // The mask picks the group's and others' bits: mode 0755 leaves 055 and is closed to 0700, while
  // 0700 leaves 0 and needs no chmod().
  if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
  return true;
}

}  // namespace

QString privateVoiceFolder(const QString& name) {
  // For user id 1000 and the name "takes" this gives orlind-1000/takes in the temporary folder.
  // The parent is checked before the child is made in it, and an empty string tells the caller
  // that either was refused.
  const QString base = QDir(QDir::tempPath()).filePath(QStringLiteral("orlind-%1").arg(::getuid()));
  if (!ownFolder(base)) return {};
  const QString folder = QDir(base).filePath(name);
  if (!ownFolder(folder)) return {};
  return folder;
}

// ---- the recorder -------------------------------------------------------------

RecordVoiceRecorder::RecordVoiceRecorder(VoiceCaptureFactory capture, std::shared_ptr<VoiceCodec> codec,
                                         OtherCallCheck otherCall, PrepareVoiceAudio prepare,
                                         std::shared_ptr<SimulationClock> clock, QString folder,
                                         QObject* parent)
    : VoiceRecorder(parent),
      _factory(std::move(capture)),
      _codec(codec ? std::move(codec) : std::make_shared<NoVoiceCodec>()),
      _otherCall(otherCall ? std::move(otherCall) : OtherCallCheck(noOtherCall)),
      _prepare(prepare ? std::move(prepare) : PrepareVoiceAudio(noVoiceAudioPrepare)),
      _clock(clock ? std::move(clock) : systemSimulationClock()),
      _folder(std::move(folder)) {}

RecordVoiceRecorder::~RecordVoiceRecorder() {
  // A QPointer clears only in QObject's own destructor, so the callbacks' guards still see this
  // object here. Turning listening off first makes onAmplitude() ignore a level reported while the
  // capture is being destroyed.
  _listening = false;
  if (_soundTimer) _clock->cancel(*_soundTimer);
  _capture.reset();
}

bool RecordVoiceRecorder::hasPermission() {
  // This capture serves the question only; innerStart() drops it and makes a new one for the take.
  if (!_capture) _capture = _factory();
  return _capture && _capture->hasPermission();
}

VoiceEncoders RecordVoiceRecorder::probe() {
  // The answer is kept for the recorder's life, so the first call must come once _capture is set,
  // as in innerStart(). A failed engine start replaces it with the platform's set.
  if (_set) return *_set;
  const bool wav = _codec->canEncode() && _capture && _capture->supportsWav();
  _set = wav ? VoiceEncoders::Engine : kPlatformVoiceEncoders;
  return *_set;
}

void RecordVoiceRecorder::start(VoiceLink link, std::function<void(std::expected<void, VoiceError>)> done) {
  QPointer<RecordVoiceRecorder> self(this);
  _otherCall([self, link, done = std::move(done)](bool busy) mutable {
    if (!self) return;
    if (busy) return done(std::unexpected(VoiceError::busy()));
    const int generation = self->_generation;
    // The watch begins before the capture is asked to start, so a start that never answers is
    // reported as giving nothing too.
    self->watchSound();
    self->innerStart(link, [self, generation, done = std::move(done)](QString error) mutable {
      if (!self) return;
      // A cancel during the start wins over whatever the cancelled start answered.
      if (self->_generation != generation) {
        // began() may have run after cancel() did, turning listening back on and setting a start
        // time. Both are undone here, and the capture that did start is cancelled again.
        self->_listening = false;
        self->_startedAt.reset();
        self->_profile.reset();
        if (self->_capture) self->_capture->cancel();
        return done(std::unexpected(VoiceError::cancelled()));
      }
      if (!error.isEmpty()) {
        self->endSoundWatch();
        return done(std::unexpected(VoiceError::failed(error)));
      }
      done({});
    });
  });
}

void RecordVoiceRecorder::tryStart(const VoiceProfile& p, std::function<void(QString)> done) {
  if (_folder.isEmpty()) return done(QStringLiteral("no private folder for voice takes"));
  // An engine profile says webm, but the capture writes WAV, so the file is named for what it
  // holds now; stop() changes the extension after encoding.
  const QString ext = p.engineBitRate ? QStringLiteral("wav") : p.extension;
  const QString path =
      QDir(_folder).filePath(QStringLiteral("voice%1.%2").arg(_clock->now().toMSecsSinceEpoch()).arg(ext));
  _capture->start(p, path, std::move(done));
}

void RecordVoiceRecorder::innerStart(VoiceLink link, std::function<void(QString)> done) {
  _listening = false;
  _capture.reset();
  _capture = _factory();
  if (!_capture) return done(QStringLiteral("no audio recorder"));
  _peak = -std::numeric_limits<double>::infinity();
  _reports = 0;
  // The false signal goes out only if the last take's quiet run had reached the limit, so each
  // true is answered by one false.
  if (std::exchange(_quietRun, 0) >= kSilentReports) emit hearsNothing(false);
  const VoiceEncoders set = probe();
  const VoiceProfile p = voiceProfileFor(link, set);
  _levels.clear();
  _prepare(true);
  QPointer<RecordVoiceRecorder> self(this);
  // At most three profiles are tried. An engine profile falls back to the platform's profile for
  // the same link, then to the one for a Good link. On the platform's Opus set, a VeryWeak link
  // goes from 6000 to 10000 to 24000 bit/s.
  tryStart(p, [self, link, set, p, done = std::move(done)](QString e) mutable {
    if (!self) return;
    if (e.isEmpty()) {
      self->began(link, p);
      return done({});
    }
    auto fallback = [self, link, done](const VoiceProfile& from, const QString& error,
                                             const VoiceProfile& to) mutable {
      startupLog("voice: " + from.text() + " failed (" + error + "), recording " + to.text());
      self->tryStart(to, [self, link, to, done](QString e3) mutable {
        if (!self) return;
        if (!e3.isEmpty()) return done(e3);
        self->began(link, to);
        done({});
      });
    };
    if (set == VoiceEncoders::Engine) {
      // Remembered for later takes as well: this recorder does not try the engine again after one
      // failed start.
      self->_set = kPlatformVoiceEncoders;
      const VoiceProfile p2 = voiceProfileFor(link, kPlatformVoiceEncoders);
      startupLog("voice: " + p.text() + " failed (" + e + "), recording " + p2.text());
      self->tryStart(p2, [self, link, p2, fallback, done](QString e2) mutable {
        if (!self) return;
        if (e2.isEmpty()) {
          self->began(link, p2);
          return done({});
        }
        const VoiceProfile p3 = voiceProfileFor(VoiceLink::Good, kPlatformVoiceEncoders);
        if (p3 == p2) return done(e2);
        // The last profile's failure reaches the caller.
        self->tryStart(p3, [self, link, p3, done](QString e3) mutable {
          if (!self) return;
          if (!e3.isEmpty()) return done(e3);
          self->began(link, p3);
          done({});
        });
      });
      return;
    }
    auto lastTry = [self, link, set, p, fallback, done](const QString& error) mutable {
      const VoiceProfile p3 = voiceProfileFor(VoiceLink::Good, set);
      if (p3 == p) return done(error);
      fallback(p, error, p3);
    };
    const VoiceProfile softer = voiceProfileFor(VoiceLink::VeryPoor, set);
    // In the AAC sets VeryPoor and VeryWeak share one profile, so this step is skipped and the
    // Good profile comes next.
    if (link == VoiceLink::VeryWeak && !(softer == p)) {
      startupLog("voice: " + p.text() + " failed (" + e + "), recording " + softer.text());
      self->tryStart(softer, [self, link, softer, lastTry, e, done](QString e2) mutable {
        if (!self) return;
        if (e2.isEmpty()) {
          self->began(link, softer);
          return done({});
        }
        // The first error is passed on, not e2, because lastTry() logs it beside the first
        // profile's name.
        lastTry(e);
      });
      return;
    }
    lastTry(e);
  });
}

void RecordVoiceRecorder::began(VoiceLink link, const VoiceProfile& p) {
  // This is the profile that really started, which may not be the one first asked for. stop()
  // reads from it whether the file must be encoded, at what rate and under which extension.
  _profile = p;
  _mime = p.mimeType;
  if (link != VoiceLink::Good) startupLog("voice: " + voiceLinkName(link) + " link, recording " + p.text());
  _startedAt = _clock->now();
  _listening = true;
  QPointer<RecordVoiceRecorder> self(this);
  _capture->onAmplitude = [self](double dbfs) {
    if (self) self->onAmplitude(dbfs);
  };
}

void RecordVoiceRecorder::onAmplitude(double dbfs) {
  if (!_listening) return;
  _lastSound = _clock->now();
  // soundWatchDue() leaves no timer running once it has reported nothing, so the first report
  // after that must arm the watch again.
  if (_givesNothing) {
    setGivesNothing(false);
    armSoundWatch(kNoSoundMs);
  }
  const double v = levelOfDbfs(dbfs);
  ++_reports;
  if (!std::isnan(dbfs)) _peak = std::max(_peak, dbfs);
  _levels.push_back(v);
  emit level(v);
  // Said while the person still records, so a covered or taken microphone is noticed before
  // a take of silence is made.
  const bool quiet = std::isnan(dbfs) || dbfs < kSilentPeakDbfs;
  const int before = _quietRun;
  _quietRun = quiet ? _quietRun + 1 : 0;
  // Equality makes this fire once per quiet run, when the limit is reached; later quiet reports
  // only raise the count. A NaN reading counts as quiet.
  if (_quietRun == kSilentReports) emit hearsNothing(true);
  if (_quietRun == 0 && before >= kSilentReports) emit hearsNothing(false);
}

// A capture that gives nothing makes no report at all, so no run of quiet ones tells of it:
// the time since the start, or since the last report, does.
void RecordVoiceRecorder::watchSound() {
  _watchingSound = true;
  _lastSound = _clock->now();
  setGivesNothing(false);
  armSoundWatch(kNoSoundMs);
}

void RecordVoiceRecorder::armSoundWatch(int ms) {
  if (_soundTimer) _clock->cancel(*_soundTimer);
  QPointer<RecordVoiceRecorder> self(this);
  _soundTimer = _clock->schedule(ms, [self] {
    if (self) self->soundWatchDue();
  });
}

void RecordVoiceRecorder::soundWatchDue() {
  _soundTimer.reset();
  if (!_watchingSound) return;
  const qint64 since = _lastSound.msecsTo(_clock->now());
  // Reports only note their time and do not restart the timer; the remainder is worked out here.
  // If kNoSoundMs were 3000 and the last report 1000 ms old, the watch would be armed for 2000
  // more.
  if (since < kNoSoundMs) return armSoundWatch(static_cast<int>(kNoSoundMs - since));
  // A take without a level reader has nothing to go by once it records.
  if (_startedAt && _capture && !_capture->reportsLevels()) return;
  setGivesNothing(true);
}

void RecordVoiceRecorder::endSoundWatch() {
  _watchingSound = false;
  if (_soundTimer) _clock->cancel(*std::exchange(_soundTimer, std::nullopt));
  setGivesNothing(false);
}

void RecordVoiceRecorder::setGivesNothing(bool nothing) {
  // Signals go out on a change only, so callers can set the state without checking it first.
  if (_givesNothing == nothing) return;
  _givesNothing = nothing;
  emit givesNothing(nothing);
}

void RecordVoiceRecorder::stop(std::function<void(std::expected<std::optional<VoiceTake>, QString>)> done) {
  _listening = false;
  endSoundWatch();
  if (std::exchange(_quietRun, 0) >= kSilentReports) emit hearsNothing(false);
  // An empty optional means there was nothing to keep and is not an error; the same answer is
  // given below when the capture made no file.
  if (!_capture) return done(std::optional<VoiceTake>{});
  // The take ends when the person stops it; the recorder may take seconds more
  // to finish the file, and that time was never heard.
  const QDateTime stoppedAt = _clock->now();
  QPointer<RecordVoiceRecorder> self(this);
  _capture->stop([self, stoppedAt, done = std::move(done)](std::expected<std::optional<QString>, QString> r) mutable {
    if (!self) return;
    // cancel() clears the start time, so a take cancelled while its file was being finished ends
    // here as no take.
    const auto startedAt = std::exchange(self->_startedAt, std::nullopt);
    const auto profile = std::exchange(self->_profile, std::nullopt);
    if (!r) return done(std::unexpected(r.error()));
    if (!*r || !startedAt) return done(std::optional<VoiceTake>{});
    VoiceTake take;
    take.path = **r;
    take.mimeType = self->_mime;
    take.durationMs = static_cast<int>(std::max<qint64>(0, startedAt->msecsTo(stoppedAt)));
    take.waveform = waveformOf(self->_levels);
    // A first judgement from the live reports, used when the file cannot be measured; the
    // measurement below replaces it. The minimum count keeps a very short take from being called
    // silent.
    take.silent = self->_reports >= kSilentReports && self->_peak < kSilentPeakDbfs;
    // The note says what its file holds: the recorder may have written less than the time it
    // ran (samples that never reached it), or silence where the level reader heard sound.
    if (const auto heard = measureVoiceFile(take.path)) {
      if (std::abs(heard->durationMs - take.durationMs) > 500) {
        startupLog(QStringLiteral("voice: the take's file holds %1 ms of the %2 ms recorded")
                       .arg(heard->durationMs)
                       .arg(take.durationMs));
      }
      // Never longer than the time recorded: a recorder's file may run on past the stop.
      take.durationMs = std::min(take.durationMs, heard->durationMs);
      std::vector<double> levels;
      levels.reserve(heard->levels.size());
      for (double db : heard->levels) levels.push_back(levelOfDbfs(db));
      take.waveform = waveformOf(levels);
      take.silent = static_cast<int>(heard->levels.size()) >= kSilentReports &&
                    heard->peakDbfs < kSilentPeakDbfs;
      if (take.silent) {
        startupLog(QStringLiteral("voice: the take's file is silence (peak %1 dBFS over %2 ms)")
                       .arg(heard->peakDbfs)
                       .arg(heard->durationMs));
      }
    } else if (take.silent) {
      startupLog(QStringLiteral("voice: recording was digital silence (peak %1 dBFS, %2 reports)")
                     .arg(self->_peak)
                     .arg(self->_reports));
    }
    if (profile && profile->engineBitRate) {
      QString out = take.path;
      // Taking off three letters leaves the dot in place, so voice5.wav becomes voice5.webm.
      if (out.endsWith(QLatin1String(".wav"))) out.chop(3);
      out += profile->extension;
      if (auto enc = self->_codec->encodeWav(take.path, out, *profile->engineBitRate)) {
        // The WAV is deleted only once the encoded file exists. If encoding fails, the WAV itself
        // is the take, and its type must be corrected because _mime still names the encoded kind.
        QFile::remove(take.path);
        take.path = enc->path;
        take.mimeType = enc->mimeType;
        take.durationMs = enc->durationMs;
      } else {
        take.mimeType = QStringLiteral("audio/wav");
      }
    }
    done(std::optional<VoiceTake>(std::move(take)));
  });
}

void RecordVoiceRecorder::cancel() {
  // Raising the count is what a start still waiting for its answer sees, and it then answers its
  // caller with cancelled. The capture object itself stays until the next start replaces it.
  ++_generation;
  _listening = false;
  endSoundWatch();
  if (std::exchange(_quietRun, 0) >= kSilentReports) emit hearsNothing(false);
  _startedAt.reset();
  if (_capture) _capture->cancel();
}

QString voiceCopyExtension(const QString& path) {
  // Only the last path part is searched, so a dot in a folder's name is not taken for an
  // extension: "a.b/voice" gives ".ogg". The dot is part of the result.
  const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const QString name = path.mid(cut + 1);
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? QStringLiteral(".ogg") : name.mid(dot);
}

void sendVoiceTake(MediaPort& media, QObject* context, const QString& chatId, const VoiceTake& take,
                   std::optional<QString> replyToId, SendOptions options, Reply<ChatMessage> done) {
  // A refused file never reaches the media port. The queued answer is tied to context, so done is
  // not called if that object goes before the event loop gets to it.
  if (auto ok = checkVoiceFile(take.path); !ok) {
    // Answered on the next turn, as the repository would.
    QMetaObject::invokeMethod(
        context, [done, e = ok.error()] { done(std::unexpected(MessagingError::badArgument(e))); },
        Qt::QueuedConnection);
    return;
  }
  OutgoingMedia out;
  out.kind = AttachmentKind::Voice;
  out.mimeType = take.mimeType;
  // The recorded file is the only variant offered, and the port gets its base name, with either
  // kind of slash cut off.
  out.variants[MediaQuality::Original] = take.path;
  const qsizetype cut = std::max(take.path.lastIndexOf('/'), take.path.lastIndexOf('\\'));
  out.fileName = take.path.mid(cut + 1);
  out.durationMs = take.durationMs;
  out.waveform = take.waveform;
  out.videoNote = false;
  media.sendMedia(chatId, out, std::nullopt, SendQuality::Auto, std::move(replyToId), std::nullopt,
                  options, std::move(done));
}

}  // namespace orlind::app
