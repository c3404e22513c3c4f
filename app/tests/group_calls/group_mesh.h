#pragma once

// Members of one group chat, each with its own group call controller, wired through an
// in-process signal carrier: what one member sends is turned into the core's form and read
// back as the core would deliver it, to every other member (a signal to the whole group) or
// to the one device it names. Controller time moves only when a test advances the clock;
// the WebRTC platform is a parameter, the fake one or GStreamer's.

#include <QCoreApplication>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "calls/call_transport.h"
#include "calls/group/group_call_controller.h"
#include "shell/simulation_clock.h"

namespace orlind::app::calls::testing {

struct Member {
  GroupCallParticipant who;
  std::unique_ptr<rtc::RtcPlatform> rtc;
  FakeGroupCallTransport transport;
  FakeCallTransport calls;
  std::shared_ptr<SharedWebRtcMicrophone> mic;
  std::shared_ptr<SharedWebRtcCamera> camera;
  std::unique_ptr<GroupCallController> controller;
  // The sound devices the member's computer has.
  CallAudioDevices devices;
  QStringList logged;
  bool owner = false;
  int skipped = 0;

  Member(GroupCallParticipant p, std::unique_ptr<rtc::RtcPlatform> platform)
      : who(std::move(p)), rtc(std::move(platform)), transport(who) {}

  std::vector<GroupCallSignalOut> sentOf(GroupCallSignalKind kind) const {
    std::vector<GroupCallSignalOut> out;
    for (const auto& s : transport.sent)
      if (s.signal.kind == kind) out.push_back(s.signal);
    return out;
  }
  bool loggedWith(const QString& text) const {
    for (const auto& l : logged)
      if (l.contains(text)) return true;
    return false;
  }
};

class GroupMesh {
 public:
  using PlatformMaker = std::function<std::unique_ptr<rtc::RtcPlatform>(int index)>;
  // Steps that run every pump (the fake platforms' queues); how many ran.
  std::vector<std::function<int()>> drains;
  std::shared_ptr<ManualSimulationClock> clock = std::make_shared<ManualSimulationClock>();
  std::vector<std::unique_ptr<Member>> members;
  QString chat = QStringLiteral("g:club");
  // Members added from now on gather relay candidates only.
  bool relayOnly = false;
  // Lets a test lose signals on their way: false drops it.
  std::function<bool(const Member& from, const Member& to, const GroupCallSignalOut&)> carry;

  void add(GroupCallParticipant p, std::unique_ptr<rtc::RtcPlatform> platform, bool listenOnlyWhenMicFails = true) {
    members.push_back(std::make_unique<Member>(std::move(p), std::move(platform)));
    Member* m = members.back().get();
    m->mic = sharedWebRtcMicrophone(m->rtc.get());
    m->camera = sharedWebRtcCamera(m->rtc.get());
    m->transport.onSend = [this, m](const FakeGroupCallTransport::Sent& sent) { route(*m, sent); };
    m->calls.iceServers = {IceServer{{QStringLiteral("turn:relay.test:3478?transport=udp")},
                                     QStringLiteral("u-1"), QStringLiteral("s3cret-turn-pass")}};
    GroupCallControllerParts parts;
    parts.transport = &m->transport;
    parts.calls = &m->calls;
    // The connections read their statistics on the test's clock too.
    auto now = std::make_shared<std::function<QDateTime()>>([c = clock] { return c->now(); });
    parts.peerFactory = webRtcPeerOnSharedMicFactory(m->rtc.get(), m->camera, m->mic, now);
    if (listenOnlyWhenMicFails) parts.listenOnlyFactory = webRtcListenOnlyPeerFactory(m->rtc.get());
    parts.media = std::make_shared<WebRtcGroupCallMedia>(m->rtc.get(), m->mic, m->camera, nullptr,
                                                         [m](const QString& text) { m->logged << text; });
    parts.audioDevices = [m] { return m->devices; };
    parts.clock = clock;
    parts.relayOnly = relayOnly;
    parts.isOwner = [this](const QString&, const QString& user) {
      for (auto& o : members)
        if (o->who.userId == user && o->owner) return true;
      return false;
    };
    parts.ringSkipped = [m] { ++m->skipped; };
    parts.log = [m](const QString& text) { m->logged << text; };
    m->controller = std::make_unique<GroupCallController>(parts);
  }

  Member& operator[](size_t i) { return *members[i]; }

  // Runs every queued step and carries every signal until nothing moves.
  void pump() {
    for (int quiet = 0, rounds = 0; quiet < 3 && rounds < 20000; ++rounds) {
      QCoreApplication::processEvents();
      int n = 0;
      for (auto& d : drains) n += d();
      while (!wire.empty()) {
        auto [to, signal] = wire.front();
        wire.pop_front();
        to->transport.deliver(signal);
        ++n;
      }
      quiet = n == 0 ? quiet + 1 : 0;
    }
  }
  void advance(int ms, int step = 100) {
    for (int done = 0; done < ms; done += step) {
      clock->advance(std::min(step, ms - done));
      pump();
    }
  }

  // Every member in the call, with every other one connected.
  bool fullMesh() const {
    for (auto& m : members) {
      if (m->controller->phase() != GroupCallPhase::active) return false;
      for (auto& o : members)
        if (o != m && m->controller->pairState(o->who) != CallPeerState::connected) return false;
    }
    return true;
  }

 private:
  void route(Member& from, const FakeGroupCallTransport::Sent& sent) {
    const bridge::GroupCallSignalOut out = group_call_forms::toCore(sent.signal);
    for (auto& to : members) {
      if (to.get() == &from) continue;
      if (!sent.recipients.isEmpty() &&
          (!sent.recipients.contains(to->who.userId) || (out.toDeviceId && out.toDeviceId != to->who.deviceId)))
        continue;
      if (carry && !carry(from, *to, sent.signal)) continue;
      bridge::GroupCallSignalIn in;
      in.chatId = sent.chatId;
      in.userId = from.who.userId;
      in.deviceId = from.who.deviceId;
      in.fromOwnDevice = from.who.userId == to->who.userId;
      in.toUserId = sent.recipients.isEmpty() ? QString() : to->who.userId;
      in.toDeviceId = out.toDeviceId;
      in.callId = sent.callId;
      in.kind = out.kind;
      in.sdp = out.sdp;
      in.candidates = out.candidates;
      in.iceRestart = out.iceRestart;
      in.video = out.video;
      in.participants = out.participants;
      in.sentAtMs = clock->now().toMSecsSinceEpoch();
      auto app = group_call_forms::fromCore(in);
      if (app) wire.emplace_back(to.get(), *app);
    }
  }
  std::deque<std::pair<Member*, GroupCallSignalIn>> wire;
};

}  // namespace orlind::app::calls::testing
