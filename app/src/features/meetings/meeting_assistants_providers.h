#pragma once

// The app-wide pieces around MeetingAssistants: the meeting wire over the present
// messaging repository, the bot chat (the newest chat with one of the account's own bots),
// the source of own speech, the experts' voice, and the controller itself, built afresh
// when the repository or the wire is replaced (a new account).

#include <QObject>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "data/messaging/message_models.h"
#include "data/messaging/session_ports.h"
#include "features/meetings/meeting_assistants.h"
#include "shell/state/provider.h"

namespace orlind::app {

class ChatListNotifier;
class GroupInfoNotifier;
class MeetingPost;
class MicrophoneTap;
class VoiceTranscriber;

// The meeting post of the present session; a new session gets a new post and the
// old one is disposed.
class MeetingWireHolder : public QObject {
  Q_OBJECT
 public:
  MeetingWireHolder(MessagingSession& session, SessionPort<MessagesPort>& messages,
                    SessionPort<MediaPort>& media, QObject* parent = nullptr);
  ~MeetingWireHolder() override;
  MeetingWire& wire() const;

 signals:
  void wireChanged();

 private:
  void rebuild();
  MessagingSession& _session;
  SessionPort<MessagesPort>& _messages;
  SessionPort<MediaPort>& _media;
  std::unique_ptr<MeetingPost> _post;
};

// The bot chat: among the chat list's chats with the account's own bots, the one whose bot
// was seen last; none when the account has no bot chat. A chat with anybody else's bot is
// never chosen: transcripts and commands would go to a stranger. The own bots' ids are
// asked again whenever a bot chat appears that the last answer did not cover.
class MeetingBotChat : public QObject {
  Q_OBJECT
 public:
  struct Parts {
    // The chat list as loaded; null while it loads.
    std::function<const std::vector<ChatSummary>*()> chats;
    // The ids of the account's own bots among those chats.
    std::function<void(const std::vector<ChatSummary>&, QObject* context, Reply<QSet<QString>>)>
        ownBots;
  };
  explicit MeetingBotChat(Parts parts, QObject* parent = nullptr);
  std::optional<QString> chatId() const;
  const QSet<QString>& ownBots() const { return _own; }
  // The chat list changed; with `reset` (another repository) nothing known is kept.
  void chatsChanged(bool reset = false);

 signals:
  void changed();

 private:
  Parts _p;
  QSet<QString> _own;
  QSet<QString> _asked;  // the bot chats the last answer covered
  quint64 _generation = 0;
};

// Own speech through the app's speech recognition: none when the transcriber cannot serve
// the language or no microphone feed is there.
class DeviceOwnSpeech final : public OwnSpeech {
 public:
  DeviceOwnSpeech(std::function<std::shared_ptr<VoiceTranscriber>()> transcriber,
                  std::function<std::shared_ptr<MicrophoneTap>()> microphone);
  std::shared_ptr<SpeechSegmentSource> start(const QString& language,
                                             std::function<qint64()> meetingMs) override;
  bool available(const QString& language) const override;

 private:
  std::function<std::shared_ptr<VoiceTranscriber>()> _transcriber;
  std::function<std::shared_ptr<MicrophoneTap>()> _microphone;
};

// The meeting language: the app's language setting, else the platform's, with deprecated
// codes replaced by their current ones.
QString meetingLanguage(const std::optional<QString>& setting, const QString& platformLocale);

// A user's display name in a chat: the group member's name, else the one-to-one chat's
// title, else the member's phone number, else the user id.
QString meetingNameOf(const std::optional<GroupInfo>& group, const std::vector<ChatSummary>* chats,
                      const QString& user);

// The holder of the shared pieces, so that the controller's provider can rebuild over them.
class MeetingAssistantServices : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  std::shared_ptr<OwnSpeech> speech;
  std::shared_ptr<ExpertVoice> voice;
};

extern const Provider<MeetingWireHolder> meetingWireProvider;
extern const Provider<MeetingBotChat> meetingBotChatProvider;
extern const Provider<MeetingAssistantServices> meetingAssistantServicesProvider;

}  // namespace orlind::app
