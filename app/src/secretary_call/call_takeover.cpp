/*
 * Rings the owner through a desktop notice and carries the owner's side of a taken call over the
 * default microphone and speaker. startAudio opens both devices, readMic turns microphone bytes
 * into samples for micAudio, and play writes the caller's samples to the speaker. stopAudio is the
 * one teardown, shared by a restart, a failed start, endAudio and the destructor. Results go
 * through the queued helpers, so a callback runs after the method that was given it has returned.
 */
#include "secretary_call/call_takeover.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QMediaDevices>
#include <QMetaObject>

#include "shell/desktop_notifications.h"

namespace orlind::app::secretary {

namespace {

// Shared by show and remove, so that stopRing takes away the notice ring put up.
constexpr char kRingId[] = "secretary-ring";

// The queued call belongs to the receiver: if that is destroyed first, the callback never runs. An
// empty function is skipped.
void later(QObject* receiver, std::function<void()> f) {
  if (f) QMetaObject::invokeMethod(receiver, std::move(f), Qt::QueuedConnection);
}

void later(QObject* receiver, std::function<void(bool)> done, bool value) {
  if (done) later(receiver, [done = std::move(done), value] { done(value); });
}

QAudioFormat phoneFormat() {
  QAudioFormat f;
  f.setSampleRate(8000);
  f.setChannelCount(1);
  f.setSampleFormat(QAudioFormat::Int16);
  return f;
}

}  // namespace

void NoTakeoverPlatform::requestMicrophone(std::function<void(bool)> done) {
  later(this, std::move(done), false);
}

void NoTakeoverPlatform::startAudio(const QString&, const QString&, const QString&,
                                    std::function<void(bool)> done) {
  later(this, std::move(done), false);
}

void NoTakeoverPlatform::endAudio(std::function<void()> done) {
  later(this, std::move(done));
}

DesktopTakeoverPlatform::DesktopTakeoverPlatform(DesktopNotifier* notifier, QObject* parent)
    : SecretaryTakeoverPlatform(parent), _notifier(notifier) {}

DesktopTakeoverPlatform::~DesktopTakeoverPlatform() {
  stopAudio();
}

void DesktopTakeoverPlatform::ring(const QString& title, const QString& text, const QString&,
                                   const QString&, const QString&) {
  if (!_notifier) return;
  // The desktop's notice has one action, its click: it takes the call. Letting the
  // secretary handle it is doing nothing, or the live card's choice.
  _notifier->show(
      text, [this] { emit action(QString::fromLatin1(kAnswer)); }, title,
      QString::fromLatin1(kRingId));
}

void DesktopTakeoverPlatform::stopRing() {
  if (_notifier) _notifier->remove(QString::fromLatin1(kRingId));
}

void DesktopTakeoverPlatform::requestMicrophone(std::function<void(bool)> done) {
  later(this, std::move(done), !QMediaDevices::defaultAudioInput().isNull());
}

void DesktopTakeoverPlatform::startAudio(const QString&, const QString&, const QString&,
                                         std::function<void(bool)> done) {
  // A second start first releases the devices of the earlier one.
  stopAudio();
  const QAudioDevice in = QMediaDevices::defaultAudioInput();
  const QAudioDevice out = QMediaDevices::defaultAudioOutput();
  const QAudioFormat format = phoneFormat();
  // Samples pass through here without conversion, so a device that cannot do 8000 Hz mono 16-bit
  // is refused.
  if (in.isNull() || out.isNull() || !in.isFormatSupported(format) ||
      !out.isFormatSupported(format)) {
    return later(this, std::move(done), false);
  }
  _source = std::make_unique<QAudioSource>(in, format);
  _sink = std::make_unique<QAudioSink>(out, format);
  _mic = _source->start();
  _speaker = _sink->start();
  // If either half fails, both are torn down, so audioRunning() is already false when done(false)
  // arrives.
  if (!_mic || !_speaker || _source->error() != QAudio::NoError ||
      _sink->error() != QAudio::NoError) {
    stopAudio();
    return later(this, std::move(done), false);
  }
  connect(_mic, &QIODevice::readyRead, this, &DesktopTakeoverPlatform::readMic);
  later(this, std::move(done), true);
}

void DesktopTakeoverPlatform::readMic() {
  if (!_mic) return;
  // A read may end inside a sample: 5 bytes give 2 samples, and the fifth byte waits in front of
  // the next read.
  _micRest += _mic->readAll();
  const qsizetype n = _micRest.size() / 2;
  if (n == 0) return;
  Samples samples(static_cast<size_t>(n));
  memcpy(samples.data(), _micRest.constData(), static_cast<size_t>(n) * 2);
  _micRest.remove(0, n * 2);
  emit micAudio(samples);
}

void DesktopTakeoverPlatform::play(const Samples& samples) {
  if (!_speaker || samples.empty()) return;
  _speaker->write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<qint64>(samples.size() * sizeof(std::int16_t)));
}

// Disconnecting comes first so that stopping cannot call readMic. The two raw pointers refer to
// devices owned by the source and the sink and must be nulled with them. Clearing the spare byte
// keeps the next session's samples aligned. Calling this with nothing running is harmless.
void DesktopTakeoverPlatform::stopAudio() {
  if (_mic) disconnect(_mic, nullptr, this, nullptr);
  if (_source) _source->stop();
  if (_sink) _sink->stop();
  _mic = nullptr;
  _speaker = nullptr;
  _source.reset();
  _sink.reset();
  _micRest.clear();
}

void DesktopTakeoverPlatform::endAudio(std::function<void()> done) {
  stopAudio();
  later(this, std::move(done));
}

}  // namespace orlind::app::secretary
