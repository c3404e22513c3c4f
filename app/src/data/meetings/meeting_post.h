#pragma once

// The meeting post carries meeting messages over ordinary chats: it writes a
// message to a file in a private folder, sends it as a file attachment, and
// watches the repository for incoming meeting files, which it downloads, decodes
// and hands on once each. Every meeting file, sent or received, is removed from
// the local history once it has done its work. The files it writes go to a
// private folder under names of their own, and each is deleted as soon as the
// repository has answered its send (the messenger keeps its own copy).
//
// All on the UI event loop. Send errors (folder, writing, repository) reach the
// caller; errors of incoming files go to the start-up log only.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>

#include "data/meetings/meeting_messages.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

class MediaPort;
class MessagesPort;
class MessagingEvents;

// One incoming meeting message. `sender` is the message's sender, or for a
// message without one (a one-to-one chat) the chat, which is the peer.
struct ReceivedMeeting {
  QString chat;
  QString sender;
  std::shared_ptr<const MeetingMessage> message;
};

// A file attachment whose media type is the meeting type or whose name is a
// meeting file name. Such messages are never shown nor announced.
bool isMeetingServiceMessage(const ChatMessage& m);

class MeetingWire : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MeetingWire() override = default;

  // Sends `message` as a meeting file named `fileName` (MeetingMessage::fileName)
  // into the chat; `done` runs once the repository has accepted it.
  virtual void send(const QString& chatId, const MeetingMessage& message, const QString& fileName,
                    DoneReply done) = 0;
  // Sends `text` as a plain-text file named `fileName`.
  virtual void postFile(const QString& chatId, const QString& text, const QString& fileName,
                        DoneReply done) = 0;
  // Sends `text` as an ordinary text message.
  virtual void postText(const QString& chatId, const QString& text, DoneReply done) = 0;
  // Stops watching the repository; nothing is received afterwards.
  virtual void dispose() = 0;

 signals:
  // Each incoming meeting message once, to the receivers connected at that time.
  void received(const orlind::app::ReceivedMeeting& meeting);
};

// The folder meeting files are written to: "meeting_files" in the profile's own
// data folder (never the shared temporary folder).
QString meetingFilesFolder();

class MeetingPost final : public MeetingWire {
  Q_OBJECT
 public:
  struct Options {
    // Gives the folder to write into; it is made private (0700) before each write.
    std::function<QString()> folder = meetingFilesFolder;
  };

  // What the post sends and listens through: one messaging session's events and two of its
  // ports, good while the session lives. None given: the post sends nothing.
  struct Ports {
    MessagingEvents* session = nullptr;
    MessagesPort* messages = nullptr;
    MediaPort* media = nullptr;
  };

  explicit MeetingPost(Ports ports, QObject* parent = nullptr);
  MeetingPost(Ports ports, Options options, QObject* parent = nullptr);
  ~MeetingPost() override;

  void send(const QString& chatId, const MeetingMessage& message, const QString& fileName,
            DoneReply done) override;
  void postFile(const QString& chatId, const QString& text, const QString& fileName,
                DoneReply done) override;
  void postText(const QString& chatId, const QString& text, DoneReply done) override;
  void dispose() override;

 private:
  void sendFile(const QString& chatId, const QByteArray& content, const QString& fileName,
                const QString& mimeType, bool meetingFile, DoneReply done);
  void onEvent(const MessagingEvent& e);
  void take(const ChatMessage& m);
  void removeLocally(const QString& messageId);

  QPointer<MessagingEvents> _session;
  MessagesPort* _messages = nullptr;
  MediaPort* _media = nullptr;
  Options _options;
  QMetaObject::Connection _events;
  bool _disposed = false;
  QSet<QString> _taken;
  QSet<QString> _downloadAsked;
  QSet<QString> _ownSent;
  // Files written whose send has not been answered yet; deleted at the latest with the post.
  QSet<QString> _unanswered;
  qint64 _fileCounter = 0;
};

}  // namespace orlind::app

Q_DECLARE_METATYPE(orlind::app::ReceivedMeeting)
