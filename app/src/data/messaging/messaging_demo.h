#pragma once

// What the demo session offers beyond the ports: the demo menu's operations and its groups of
// the newer kind. The demo is a library of its own that only the program's assembly (and the
// tests) link: the floors below reach it through this and through messagingDemoMakerProvider
// (messaging_providers.h), never by its classes.

#include <QString>
#include <memory>

#include "data/messaging/groups_v2.h"
#include "data/messaging/message_models.h"

namespace orlind::app {

class MessagingDemo {
 public:
  virtual ~MessagingDemo() = default;
  virtual void setConnected(bool connected) = 0;
  virtual ChatMessage receive(const QString& peer, const QString& text) = 0;
  // The peer types, and `delayMs` later sends `text`, unless the demo is disposed first.
  virtual void typeAndReply(const QString& peer, const QString& text, int delayMs) = 0;
  // Every peer's identity changes.
  virtual void changePeerIdentity() = 0;
  // Adds a device to the peer and answers its number.
  virtual int addPeerDevice(const QString& peer) = 0;
  // A client of the demo's groups of the newer kind, for the person `myUserId`; it must not
  // outlive the demo.
  virtual std::unique_ptr<GroupsV2> groupsV2(const QString& myUserId) = 0;
};

}  // namespace orlind::app
