#pragma once

// The device's side of a secretary call that the owner may take: ringing the owner with a
// notice, and the owner's own call audio (the microphone towards the caller, the caller
// towards the speaker), both at 8000 Hz like the phone link. Answers arrive later on the
// event loop, never inside the call.
//
// `NoTakeoverPlatform` is a device without any of it: nothing rings, no microphone, no
// audio. `DesktopTakeoverPlatform` is this desktop's: the ring is a desktop notification
// whose click takes the call, and the owner talks through the default microphone and
// speaker of the system.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "data/secretary/audio_codec.h"

class QAudioSink;
class QAudioSource;
class QIODevice;

namespace orlind::app {
class DesktopNotifier;
}

namespace orlind::app::secretary {

class SecretaryTakeoverPlatform : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~SecretaryTakeoverPlatform() override = default;

  virtual void ring(const QString& title, const QString& text, const QString& takeOverLabel,
                    const QString& letHandleLabel, const QString& channel) = 0;
  virtual void stopRing() = 0;
  virtual void requestMicrophone(std::function<void(bool)> done) = 0;
  virtual void startAudio(const QString& title, const QString& endLabel, const QString& channel,
                          std::function<void(bool)> done) = 0;
  // The caller's voice for the owner, 8000 Hz.
  virtual void play(const Samples& samples) = 0;
  virtual void endAudio(std::function<void()> done) = 0;

  static constexpr const char* kAnswer = "answer";
  static constexpr const char* kLetHandle = "let_handle";

 signals:
  // The owner's choice on the ring: "answer" takes the call, anything else leaves it with
  // the secretary.
  void action(const QString& choice);
  // The owner's voice, 8000 Hz.
  void micAudio(const orlind::app::secretary::Samples& samples);
};

class NoTakeoverPlatform final : public SecretaryTakeoverPlatform {
  Q_OBJECT
 public:
  using SecretaryTakeoverPlatform::SecretaryTakeoverPlatform;
  void ring(const QString&, const QString&, const QString&, const QString&,
            const QString&) override {}
  void stopRing() override {}
  void requestMicrophone(std::function<void(bool)> done) override;
  void startAudio(const QString&, const QString&, const QString&,
                  std::function<void(bool)> done) override;
  void play(const Samples&) override {}
  void endAudio(std::function<void()> done) override;
};

class DesktopTakeoverPlatform final : public SecretaryTakeoverPlatform {
  Q_OBJECT
 public:
  // `notifier` may be null (no ring notice); it must outlive the platform.
  explicit DesktopTakeoverPlatform(DesktopNotifier* notifier, QObject* parent = nullptr);
  ~DesktopTakeoverPlatform() override;

  void ring(const QString& title, const QString& text, const QString& takeOverLabel,
            const QString& letHandleLabel, const QString& channel) override;
  void stopRing() override;
  // This desktop asks no permission: a microphone is there or it is not.
  void requestMicrophone(std::function<void(bool)> done) override;
  void startAudio(const QString& title, const QString& endLabel, const QString& channel,
                  std::function<void(bool)> done) override;
  void play(const Samples& samples) override;
  void endAudio(std::function<void()> done) override;

  bool audioRunning() const { return _source != nullptr; }

 private:
  void readMic();
  void stopAudio();

  DesktopNotifier* _notifier = nullptr;
  std::unique_ptr<QAudioSource> _source;
  std::unique_ptr<QAudioSink> _sink;
  QIODevice* _mic = nullptr;
  QIODevice* _speaker = nullptr;
  QByteArray _micRest;  // half a sample left from the last read
};

}  // namespace orlind::app::secretary
