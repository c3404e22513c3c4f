#pragma once

// What calls need of the system: the call platform (incoming alert, ongoing notice and the
// rest of the system's call integration), call tones, the audio router, the cellular call
// state, the debug switches and the small holders the call screens share.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "calls/call_types.h"

namespace orlind::app {
class DesktopNotifier;
class SharedPreferences;
}  // namespace orlind::app

namespace orlind::app::calls {

class CallPlatform : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  struct IncomingTexts {
    QString title, body, acceptLabel, declineLabel, channelName, channelDescription;
  };
  virtual void showIncoming(const IncomingTexts& texts) = 0;
  virtual void cancelIncoming() {}
  virtual void answered() {}
  virtual void incomingAnswered() {}
  virtual void connected() {}
  virtual void outgoingStarted(const QString& /*title*/) {}
  virtual void ringStarted() {}
  virtual void ringSkipped() {}
  virtual void showOngoing(const QString& /*title*/, const QString& /*text*/, const QString& /*endLabel*/,
                           const QString& /*channel*/) {}
  virtual void cancelOngoing(CallEndCause /*cause*/) {}
  virtual void setProximity(bool /*on*/) {}
  virtual void muteChanged(bool /*muted*/) {}
  virtual void minimized() {}

 signals:
  void action(orlind::app::calls::CallAction action);
  void systemMute(bool muted);
};

// The inert platform of tests: every operation does nothing, nothing is ever emitted.
class NoCallPlatform : public CallPlatform {
  Q_OBJECT
 public:
  using CallPlatform::CallPlatform;
  void showIncoming(const IncomingTexts&) override {}
};

// On the desktop only the incoming alert shows: a notification whose click raises the window.
class DesktopCallPlatform : public CallPlatform {
  Q_OBJECT
 public:
  DesktopCallPlatform(DesktopNotifier* notifier, std::function<void()> raiseWindow, QObject* parent = nullptr);
  void showIncoming(const IncomingTexts& texts) override;
  void cancelIncoming() override { _showing = false; }
  bool showing() const { return _showing; }

 private:
  DesktopNotifier* _notifier;
  std::function<void()> _raise;
  bool _showing = false;
};

// Call tones. Each play request completes once playing started (or failed).
class CallSounds {
 public:
  virtual ~CallSounds() = default;
  virtual void ringtone(std::function<void()> started = {}) = 0;
  virtual void ringback(std::function<void()> started = {}) = 0;
  virtual void busy(std::function<void()> started = {}) = 0;
  virtual void ended(std::function<void()> started = {}) = 0;
  virtual void stop() = 0;
};

class SilentCallSounds : public CallSounds {
 public:
  void ringtone(std::function<void()> s) override { play(QStringLiteral("ringtone"), s); }
  void ringback(std::function<void()> s) override { play(QStringLiteral("ringback"), s); }
  void busy(std::function<void()> s) override { play(QStringLiteral("busy"), s); }
  void ended(std::function<void()> s) override { play(QStringLiteral("ended"), s); }
  void stop() override { playing.reset(); }
  // What would play now, and everything asked for: for tests.
  std::optional<QString> playing;
  QStringList played;

 private:
  void play(const QString& name, const std::function<void()>& started) {
    playing = name;
    played << name;
    if (started) started();
  }
};

// The audio routing of a call. This one routes nothing and offers no routes.
class CallAudioRouter {
 public:
  virtual ~CallAudioRouter() = default;
  virtual void start(std::function<void()> done) { done(); }
  virtual void stop() {}
  // Holds or resumes the call's audio; answers how many audio pieces it moved.
  virtual int hold(bool /*held*/) { return 0; }
  virtual void select(CallAudioRoute) {}
  virtual void regained() {}
  // The routes the device offers now and the one the call's sound takes; none where the
  // device has no routes to choose from.
  virtual QList<CallAudioRoute> routes() const { return {}; }
  virtual std::optional<CallAudioRoute> route() const { return std::nullopt; }
  // `changed` runs whenever the routes on offer may have changed (an output plugged in or
  // removed); a later call replaces the earlier one. This one never changes.
  virtual void watch(std::function<void()> /*changed*/) {}
};

// Whether the computer has a device to take the call's sound in and one to play it out.
struct CallAudioDevices {
  bool input = true;
  bool output = true;
};

class CellularCalls : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual CellularState state() const { return CellularState::idle; }
 signals:
  void changed(orlind::app::calls::CellularState state);
};

// The cellular hold of a call: idle releases, offhook holds, ringing keeps.
struct CallHold {
  bool held = false;
  std::optional<bool> onCellular(CellularState s);
};

// One bool of the preferences: stored true, or no key for false.
class CallDebugFlag {
 public:
  static constexpr const char* kRelayOnly = "debug_call_relay_only";
  static constexpr const char* kRelayTcp = "debug_call_relay_tcp";
  static constexpr const char* kTools = "debug_call_tools";
  CallDebugFlag(std::shared_ptr<SharedPreferences> prefs, QString key);
  bool value() const;
  void set(bool on);

 private:
  std::shared_ptr<SharedPreferences> _prefs;
  QString _key;
};

// An outgoing call refused because the peer's verification broke, for the call screen to ask.
struct BrokenCallRefusal {
  QString peerUserId;
  bool video = false;
};

}  // namespace orlind::app::calls
