/*
 * Stands in for the calls behind the group call screens: a request only appends a phrase to one
 * shared list, in order, and changes no call state, so a test compares that list with what it
 * pressed.
 */
#pragma once

#include <QHash>
#include <QStringList>

#include "calls/ui/group_call_view.h"

namespace orlind::app::calls::testing {

// Records what the screens ask, in words; answers the camera permission and the calls heard
// as the test sets them.
class FakeGroupCallBackend : public GroupCallBackend {
 public:
  void join(bool video) override { calls << (video ? "join video" : "join voice"); }
  void decline() override { calls << "decline"; }
  void leave() override { calls << "leave"; }
  void setMic(bool on) override { calls << (on ? "mic on" : "mic off"); }
  void setCamera(bool on) override { calls << (on ? "camera on" : "camera off"); }
  bool cameraGranted() override { return granted; }
  void cameraNotAllowed() override { calls << "camera refused"; }
  void retryMic() override { calls << "retry mic"; }
  void openPermissionSettings() override { calls << "settings"; }
  // A chat without an entry gives nullopt; joinHeard leaves the entry in place, so the test
  // removes it itself.
  std::optional<HeardGroupCall> heardIn(const QString& chatId) const override {
    if (!heard.contains(chatId)) return std::nullopt;
    return heard.value(chatId);
  }
  void joinHeard(const HeardGroupCall& h, bool video) override {
    // A call id of bytes 3c 01 joined without video records "join heard 3c01 voice".
    calls << QStringLiteral("join heard %1 %2").arg(QString::fromLatin1(h.callId.toHex()), video ? "video" : "voice");
  }
  qint64 nowMs() const override { return now; }

  QStringList calls;
  bool granted = true;
  QHash<QString, HeardGroupCall> heard;
  qint64 now = 1'800'000'000'000;
};

}  // namespace orlind::app::calls::testing
