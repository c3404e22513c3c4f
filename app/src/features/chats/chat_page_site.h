#pragma once

// What a part of the chat page reads of the page and asks of it. The page hands
// this, and each part the ports it calls, when it composes its parts; no part
// sees the page's own fields. What a part shows the person (a snack, a sheet, a
// scroll) it says through signals of its own, which the page passes on.

#include <QHash>
#include <QString>
#include <QVariantMap>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

class ChatComposer;
class ChatHeader;
class MessageArea;
class MessageListModel;
class PeerTrustGate;

class ChatPageSite {
 public:
  // The page has its services and runs; before that (and on a bare page) its parts act on
  // nothing.
  virtual bool wired() const = 0;
  virtual QString chatId() const = 0;
  virtual QVariantMap args() const = 0;
  // The chat's row in the chat list, or none.
  virtual const ChatSummary* summary() const = 0;
  // Whose votes and cards are the person's own.
  virtual QString viewerId() const = 0;
  virtual const QHash<QString, ChatMessage>& messages() const = 0;
  // The loaded messages, oldest first.
  virtual std::vector<ChatMessage> ordered() const = 0;
  virtual MessageListModel& list() const = 0;
  // Adds or replaces a loaded message; the composer's reply or edit of it follows.
  virtual void upsert(const ChatMessage& m) = 0;
  virtual void remove(const QString& id) = 0;
  // Copies into the saved chat.
  virtual void saveMessages(std::vector<ChatMessage> chosen) = 0;
  virtual void retry(const QString& messageId) = 0;
  virtual void download(const QString& messageId) = 0;
  virtual void openChat(const QString& chatId) = 0;
  // Every send of the page goes through it.
  virtual PeerTrustGate& trustGate() = 0;

  // The sibling parts a part consults.
  virtual ChatHeader* header() const = 0;
  virtual ChatComposer* composer() const = 0;
  virtual MessageArea* messageArea() const = 0;

 protected:
  ~ChatPageSite() = default;
};

}  // namespace orlind::app
