/*
 * Builds one fake platform per participant on a shared network and hands each to the base mesh,
 * keeping raw pointers so that tests can reach into a member's connections.
 */
#pragma once

// A group call's members on fake WebRTC platforms over one fake network.

#include "group_calls/group_mesh.h"
#include "harness/fake_rtc.h"

namespace orlind::app::calls::testing {

struct FakeMesh : GroupMesh {
  std::shared_ptr<rtc::FakeRtcNetwork> net = std::make_shared<rtc::FakeRtcNetwork>();
  std::vector<rtc::FakeRtcPlatform*> platforms;
  explicit FakeMesh(std::vector<GroupCallParticipant> who, bool listenOnlyWhenMicFails = true) {
    for (auto& p : who) {
      auto platform = std::make_unique<rtc::FakeRtcPlatform>(net);
      platforms.push_back(platform.get());
      // The raw pointer is taken before the move below, which passes on ownership but leaves the
      // platform at the same address.
      drains.push_back([raw = platform.get()] { return raw->drain(); });
      add(p, std::move(platform), listenOnlyWhenMicFails);
    }
    pump();
  }
  rtc::FakeRtcPlatform& rtcOf(size_t i) { return *platforms[i]; }
  // The open connection of member `from` to member `to`.
  rtc::FakePeerConnection* connectionOf(size_t from, size_t to) {
    // A pair matches when the ICE fragment `to` uses locally is the one `from` holds as remote;
    // closed connections are skipped, so one left from an earlier attempt is not returned.
    for (auto& c : rtcOf(from).connections)
      if (!c->isClosed())
        for (auto& o : rtcOf(to).connections)
          if (!o->isClosed() && o->localUfrag() == c->remoteUfrag()) return c.get();
    return nullptr;
  }
  // Everyone joins the call the first one starts.
  void callAll(bool video = false) {
    members[0]->controller->start(chat, "n", video);
    // Delivers the ring first, so the others have a call to join.
    pump();
    for (size_t i = 1; i < members.size(); ++i) members[i]->controller->join(video);
    advance(1'000);
  }
  GroupCallSignalIn signal(size_t from, GroupCallSignalKind kind, const QByteArray& callId,
                           bool video = false) {
    GroupCallSignalIn s;
    s.chatId = chat;
    s.from = members[from]->who;
    s.callId = callId;
    s.kind = kind;
    s.video = video;
    s.sentAt = clock->now();
    return s;
  }
};

}  // namespace orlind::app::calls::testing
