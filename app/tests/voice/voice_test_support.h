#pragma once

// Fixtures of the voice tests: WAV and Ogg files made in memory, a capture
// fed from a WAV file (this machine has no microphone) and a sink that
// records what the player asked of it (and no sound card).

#include <QByteArray>
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <deque>
#include <set>

#include "data/voice/voice.h"
#include "data/voice/voice_playback.h"

namespace orlind::app::testing {

inline QByteArray le32(quint32 v) {
  QByteArray b(4, 0);
  qToLittleEndian(v, b.data());
  return b;
}
inline QByteArray le16(quint16 v) {
  QByteArray b(2, 0);
  qToLittleEndian(v, b.data());
  return b;
}

// 16-bit mono PCM at 16 kHz: a tone of `amplitude` (0..1) for `ms`, or
// one that swells from silence to it when `swell`.
inline QByteArray wavBytes(int ms, double amplitude, bool swell = false) {
  const int rate = 16000;
  const int n = rate * ms / 1000;
  QByteArray pcm;
  for (int i = 0; i < n; ++i) {
    const double a = swell ? amplitude * i / n : amplitude;
    pcm += le16(static_cast<quint16>(static_cast<qint16>(a * 32767 * std::sin(i * 0.2))));
  }
  QByteArray out = "RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) +
                   le32(rate * 2) + le16(2) + le16(16) + "data" + le32(pcm.size());
  return out + pcm;
}

inline QByteArray oggPage(const QByteArray& packet, quint8 flags, quint32 seq) {
  QByteArray lacing;
  int left = packet.size();
  while (left >= 255) {
    lacing += char(255);
    left -= 255;
  }
  lacing += char(left);
  QByteArray h = "OggS";
  h += char(0);
  h += char(flags);
  h += QByteArray(8, 0) + le32(7) + le32(seq) + le32(0);
  h += char(lacing.size());
  return h + lacing + packet;
}

// Head, tags and one audio page.
inline QByteArray oggOpusBytes() {
  QByteArray head = "OpusHead";
  head += char(1);
  head += char(1);
  head += le16(312) + le32(48000) + le16(0);
  head += char(0);
  return oggPage(head, 2, 0) + oggPage("OpusTags" + le32(0) + le32(0), 0, 1) +
         oggPage(QByteArray(40, '\x08'), 4, 2);
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A mono 16-bit PCM WAV as the fed microphone hears it: 16 kHz (linear steps between samples).
inline QByteArray at16k(const QByteArray& wav) {
  if (wav.size() < 44) return {};
  const quint32 rate = qFromLittleEndian<quint32>(wav.constData() + 24);
  const QByteArray pcm = wav.mid(44);
  const int n = pcm.size() / 2;
  auto sample = [&](int i) {
    return qFromLittleEndian<qint16>(pcm.constData() + 2 * std::clamp(i, 0, n - 1));
  };
  const int out = rate ? static_cast<int>(qint64(n) * 16000 / rate) : 0;
  QByteArray body;
  for (int i = 0; i < out; ++i) {
    const double at = double(i) * rate / 16000;
    const int k = static_cast<int>(at);
    const double v = sample(k) + (sample(k + 1) - sample(k)) * (at - k);
    const qint16 s = static_cast<qint16>(std::lround(v));
    body += QByteArray(reinterpret_cast<const char*>(&s), 2);
  }
  QByteArray header = wavBytes(0, 0).left(40);
  header += QByteArray(4, 0);
  qToLittleEndian<quint32>(static_cast<quint32>(body.size()), header.data() + 40);
  qToLittleEndian<quint32>(static_cast<quint32>(36 + body.size()), header.data() + 4);
  return header + body;
}

// Plays the role of the microphone: "records" a fed WAV file by copying it
// to the take's path, and reports one amplitude per 50 ms of it on `pump`.
class FedCapture : public VoiceCapture {
 public:
  struct Shared {
    QString wav;                       // the fed recording
    std::set<int> refusedBitRates;     // profiles that fail to start
    bool wavSupported = false;
    bool permitted = true;             // the recorder's microphone permission
    bool meterless = false;            // no level reader: the file is written, no amplitude told
    bool answerLater = false;          // start answers on `release`
    std::function<void(QString)> pendingStart;
    bool stopLater = false;            // stop answers on `pendingStop` (the file being finished)
    std::function<void()> pendingStop;
    std::vector<VoiceProfile> tried;
    QString lastPath;
    bool cancelled = false;
    class FedCapture* current = nullptr;
  };
  explicit FedCapture(std::shared_ptr<Shared> s) : _s(std::move(s)) { _s->current = this; }
  ~FedCapture() override {
    if (_s->current == this) _s->current = nullptr;
  }
  bool supportsWav() const override { return _s->wavSupported; }
  bool hasPermission() const override { return _s->permitted; }
  bool reportsLevels() const override { return !_s->meterless; }
  void start(const VoiceProfile& p, const QString& path, std::function<void(QString)> done) override {
    _s->tried.push_back(p);
    if (_s->refusedBitRates.count(p.engineBitRate ? 256000 : p.bitRate)) return done("refused " + p.text());
    QFile in(_s->wav);
    if (!in.open(QIODevice::ReadOnly)) return done(QStringLiteral("no input"));
    _pcm = in.readAll();
    if (!_pcm.startsWith("RIFF") || _pcm.mid(8, 4) != "WAVE") return done(QStringLiteral("input is not audio"));
    _pcm = _pcm.mid(44);
    _path = path;
    _s->lastPath = path;
    if (_s->answerLater) {
      _s->pendingStart = std::move(done);
      return;
    }
    done({});
  }
  void stop(std::function<void(std::expected<std::optional<QString>, QString>)> done) override {
    if (_path.isEmpty()) return done(std::optional<QString>());
    // The samples heard so far, as a WAV file of their own.
    const QByteArray pcm = _pcm.left(_fedBytes);
    QByteArray header = wavBytes(0, 0).left(40) + le32(static_cast<quint32>(pcm.size()));
    header.replace(4, 4, le32(static_cast<quint32>(36 + pcm.size())));
    writeFile(_path, header + pcm);
    if (_s->stopLater) {
      _s->pendingStop = [done, path = _path] { done(std::optional<QString>(path)); };
      return;
    }
    done(std::optional<QString>(_path));
  }
  void cancel() override {
    _s->cancelled = true;
    if (!_path.isEmpty()) QFile::remove(_path);
  }
  // Reports the next `reports` amplitudes (50 ms each) of the fed file.
  void pump(int reports) {
    for (int r = 0; r < reports && _fedBytes < _pcm.size(); ++r) {
      const int chunk = 16000 / 20 * 2;
      int peak = 0;
      for (int i = _fedBytes; i + 1 < std::min<int>(_fedBytes + chunk, _pcm.size()); i += 2) {
        peak = std::max(peak, std::abs(int(qFromLittleEndian<qint16>(_pcm.constData() + i))));
      }
      _fedBytes += chunk;
      if (onAmplitude && !_s->meterless)
        onAmplitude(peak == 0 ? -160.0 : 20 * std::log10(peak / 32768.0));
    }
  }

 private:
  std::shared_ptr<Shared> _s;
  QByteArray _pcm;
  QString _path;
  int _fedBytes = 0;
};

// The platform player as the tests see it.
class RecordingSink : public VoiceSink {
 public:
  struct Log {
    QStringList calls;
    RecordingSink* current = nullptr;
  };
  explicit RecordingSink(std::shared_ptr<Log> log) : _log(std::move(log)) { _log->current = this; }
  ~RecordingSink() override {
    if (_log->current == this) _log->current = nullptr;
  }
  void setSource(const QString& path) override { _log->calls << "source " + path; }
  void setRate(double rate) override { _log->calls << "rate " + QString::number(rate); }
  void play() override { _log->calls << "play"; }
  void pause() override { _log->calls << "pause"; }
  void stop() override { _log->calls << "stop"; }
  void seek(qint64 ms) override { _log->calls << "seek " + QString::number(ms); }
  void reach(qint64 ms) { emit positionChanged(ms); }
  void end() { emit finished(); }
  void fail(const QString& e) { emit failed(e); }

 private:
  std::shared_ptr<Log> _log;
};

}  // namespace orlind::app::testing
