#pragma once

#include <QtQml/qqmlregistration.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <vector>

#include "features/chats/bots/bot_command_offer.h"
#include "features/chats/bots/bot_views.h"
#include "features/chats/chat_composer.h"
#include "features/chats/chat_header.h"
#include "features/chats/chat_page_site.h"
#include "features/chats/chat_page_wiring.h"
#include "features/chats/chat_search.h"
#include "features/chats/location/location_flow.h"
#include "features/chats/message_area.h"
#include "features/chats/message_list_model.h"
#include "features/chats/message_selection.h"
#include "features/chats/message_viewers.h"
#include "features/chats/rich/rich_content.h"
#include "features/message_views/media_saver.h"

namespace orlind::app {

class GroupChatPort;
class VoiceComposer;
class ForwardFlow;
class PeerTrustGate;
class SafetyRepositoryHolder;

// One open conversation. Each concern of the page is a part of its own: the
// header and chat menu, the message list, the composer, the selection and the
// in-chat search, the media viewers. This wires them to the chat's services
// and events, and keeps what acts on one message (its menu, reactions,
// transfers, forwarding) and the peer-trust gate they all send through.
// QML draws; this decides.
class ChatPageController : public QObject, public QQmlParserStatus, private ChatPageSite {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY argsChanged)
  Q_PROPERTY(orlind::app::ChatHeader* header READ header CONSTANT)
  Q_PROPERTY(orlind::app::MessageArea* messageArea READ messageArea CONSTANT)
  Q_PROPERTY(orlind::app::ChatComposer* composer READ composer CONSTANT)
  Q_PROPERTY(orlind::app::MessageSelection* selection READ selection CONSTANT)
  Q_PROPERTY(orlind::app::ChatSearch* search READ search CONSTANT)
  Q_PROPERTY(orlind::app::MessageViewers* viewers READ viewers CONSTANT)
  Q_PROPERTY(orlind::app::RichContent* rich READ rich CONSTANT)
  Q_PROPERTY(orlind::app::LocationFlow* location READ location CONSTANT)
  Q_PROPERTY(orlind::app::BotCommandOffer* botCommands READ botCommands CONSTANT)
  Q_PROPERTY(orlind::app::BotViews* botViews READ botViews CONSTANT)
  Q_PROPERTY(
      bool windowFocused READ windowFocused WRITE setWindowFocused NOTIFY windowFocusedChanged)
  Q_PROPERTY(QString lastReactionId READ lastReactionId NOTIFY lastReactionIdChanged)
  Q_PROPERTY(QString lastReactionEmoji READ lastReactionEmoji NOTIFY lastReactionEmojiChanged)

 public:
  static constexpr int kPageSize = MessageArea::kPageSize;
  static constexpr qint64 kMaxFileBytes = ChatComposer::kMaxFileBytes;

  // Made by QML: the parts are composed again from the app's wiring once the page is in its
  // engine; outside QML the page stays bare.
  explicit ChatPageController(QObject* parent = nullptr);
  ChatPageController(ChatPageWiring wiring, const QString& chatId, const QVariantMap& args = {},
                     QObject* parent = nullptr);
  ~ChatPageController() override;

  void classBegin() override;
  void componentComplete() override;

  QString chatId() const override { return _chatId; }
  void setChatId(const QString& id);
  QVariantMap args() const override { return _args; }
  void setArgs(const QVariantMap& args);
  bool windowFocused() const { return _windowFocused; }
  void setWindowFocused(bool focused);

  // ---- the page's parts ----
  ChatHeader* header() const override { return _header; }
  MessageArea* messageArea() const override { return _area; }
  ChatComposer* composer() const override { return _composer; }
  MessageSelection* selection() const { return _selection; }
  ChatSearch* search() const { return _search; }
  MessageViewers* viewers() const { return _viewers; }
  RichContent* rich() const { return _rich; }
  LocationFlow* location() const { return _location; }
  BotCommandOffer* botCommands() const { return _botCommands; }
  BotViews* botViews() const { return _botViews; }
  // The message list's model and its loaded messages (the area's).
  MessageListModel& list() const override { return _area->list(); }
  const QHash<QString, ChatMessage>& messages() const override { return _area->messages(); }
  // The loaded messages, oldest first.
  std::vector<ChatMessage> ordered() const override { return _area->ordered(); }

  // ---- message menu and reactions ----
  // What the menu of a message offers: {actions: [names], reactions: bool,
  // current: emoji, palette: [emoji] (a channel's post: only these, no full
  // picker)}; empty when no menu opens (a system line, an unknown id,
  // or selection mode, where the gesture toggles the message instead).
  Q_INVOKABLE QVariantMap menuFor(const QString& messageId, bool select = true);
  // Carries out a menu action by its name ("reply", "pin", ...).
  Q_INVOKABLE void choose(const QString& messageId, const QString& action);
  // A pick in the reaction row or the full picker: the current one again removes it.
  Q_INVOKABLE void pickReaction(const QString& messageId, const QString& emoji);
  // Sets the person's reaction; an empty emoji removes it.
  Q_INVOKABLE void react(const QString& messageId, const QString& emoji);
  Q_INVOKABLE void like(const QString& messageId);
  QString lastReactionId() const { return _lastReactionId; }
  QString lastReactionEmoji() const { return _lastReactionEmoji; }
  // A channel's messages read as its posts: from the channel, named by its
  // title (and the author's name when it signs posts), reactions in the footer.
  Q_INVOKABLE void setChannelPosts(bool channel, const QString& title, bool signPosts);
  Q_INVOKABLE void reactionTapped(const QString& messageId, const QString& emoji);
  Q_INVOKABLE bool deleteForEveryoneOffered(const QString& messageId) const;
  Q_INVOKABLE void deleteMessage(const QString& messageId, bool forEveryone);
  // Pins a message, or unpins with an empty id.
  Q_INVOKABLE void pin(const QString& messageId);
  Q_INVOKABLE void retry(const QString& messageId) override;
  // Escape: leaves the selection, else ends an edit, else drops the reply, else
  // closes the search. True when it cancelled something.
  Q_INVOKABLE bool cancelSomething();

  // ---- forwarding ----
  // The picker's rows for a query: {id, name, subtitle, bot, saved}, Saved
  // Messages first (named `savedName`), nameless chats called `unknownName`.
  Q_INVOKABLE QVariantList forwardRows(const QString& query, const QString& savedName,
                                       const QString& unknownName) const;
  // Sends copies of the messages to the chats, asking first about chats whose
  // peer's verification is broken, then reports through forwardFinished.
  Q_INVOKABLE void forward(const QStringList& messageIds, const QStringList& targets);
  ForwardFlow& forwardFlow();

  // ---- the peer-trust gate of sending ----
  PeerTrustGate& trustGate() override;
  // The answer to sendTrustAsked: "send", "compare", "cancel" or "dismiss" (a tap outside).
  Q_INVOKABLE void answerSendTrust(const QString& choice);
  // The own messages of this chat still waiting to be sent, in message order.
  QStringList waitingIds() const;

  // ---- attachment transfers ----
  // The transfer button's tap does what its state shows (retry, cancel or
  // download); a failed request shows errServer.
  Q_INVOKABLE void download(const QString& messageId) override;
  Q_INVOKABLE void cancelTransfer(const QString& messageId);
  Q_INVOKABLE void transferTapped(const QString& messageId);
  // "m:ss" below an hour, else "h:mm:ss".
  Q_INVOKABLE QString formatDuration(qint64 ms) const;

  Q_INVOKABLE void markRead();
  // Opens another chat by id (quotes, bot buttons), kept one path segment.
  Q_INVOKABLE void openChat(const QString& chatId) override;
  Q_INVOKABLE void back();

 signals:
  void chatIdChanged();
  void argsChanged();
  void windowFocusedChanged();
  void lastReactionIdChanged();
  void lastReactionEmojiChanged();
  // A catalogue key to show in a snack bar.
  void snack(const QString& key);
  // The snack shown is no longer true (a download that ended).
  void snackCleared();
  // A message's menu asks to report it: the report request's parts.
  void reportAsked(const QVariantMap& request);
  // Items {url, name, image} pasted or picked, waiting for the person's yes; the composer's
  // attachUrls sends them.
  void pasteConfirmAsked(const QVariantList& items);
  // "gallery", "file" or "music": the file picker of that kind.
  void attachPickerAsked(const QString& kind);
  // "poll", "checklist" or "contact": the sheet that writes one for this chat.
  void richSheetAsked(const QString& kind);
  // The sheet that sends a location into this chat.
  void locationSheetAsked();
  // The video player over a local file; `caption` empty for none.
  void videoPlayerAsked(const QUrl& source, const QString& caption, bool canSave);
  // A copy was saved; the snack's Open action opens `path`.
  void savedToDownloads(const QString& path);
  // Scroll the list to a row (newest first) at an alignment (0 leading, 1 trailing).
  void scrollRequested(int row, qreal alignment, int durationMs);
  void scrollToNewestRequested();
  // The person asked to forward these messages: the page opens the picker.
  void forwardAsked(const QStringList& messageIds);
  // "forwardDone" or "forwardFailed" with its count, or "savedToSaved" with
  // 0 (its text takes no count), and the chat an Open action goes to (empty
  // for none).
  void forwardFinished(const QString& key, int count, const QString& openChatId);
  // Send to (or call, `kind` "call") this chat, its peer shown as `name`, although the peer's
  // security code changed? Or ("pending") what becomes of the messages waiting for the peer?
  void sendTrustAsked(const QString& kind, const QString& name);
  // The call may be placed (the header's confirmCall).
  void callConfirmed(bool video);
  // A reaction was set: the page plays its burst at the last pointer position.
  void reactionBurst(const QString& emoji);
  // A removed disappearing or view-once message may crumble into dust: the page tries it
  // at once and, when it plays, answers the area's vanishStarted before this returns.
  void vanishAsked(const QString& messageId);

 private:
  // Makes the parts, each given the ports it calls (none without `wiring`), and passes on
  // what they ask the page to show. Parts made before go.
  void compose(const ChatPageWiring* wiring);
  void attach();
  void start();
  void onEvent(const MessagingEvent& e);
  bool wired() const override { return _s != nullptr; }
  void upsert(const ChatMessage& m) override;
  void remove(const QString& id) override { _area->remove(id); }
  // The message the menu acts on: the loaded one, or for a voice note shown
  // through its voice-as-text twin the pair as the list shows it.
  std::optional<ChatMessage> primary(const QString& id) const;
  const ChatSummary* summary() const override;
  // Whose votes and cards the page tells as the person's: the signed-in user, or in
  // the demo its own id there.
  QString viewerId() const override;
  // Copies into the saved chat, then reports through forwardFinished.
  void saveMessages(std::vector<ChatMessage> chosen) override;
  // A channel's post reacts through the groups-v2 client, with the channel's palette.
  bool isPost(const ChatMessage& m) const;
  // Reactions go out only where the chat's bar lets something be sent; a channel's reader
  // still reacts to its posts, which count on the channel's own tally.
  bool mayReact(const ChatMessage& m) const;
  // The groups-v2 side of the chat, where the app has one.
  GroupChatPort* groupChat() const;
  QStringList postPalette() const;
  std::optional<QString> postReaction(const QString& postId) const;
  void reactToPost(const QString& postId, const QString& emoji);

  // What the parts were composed from, and the same once the page is attached (none before).
  std::optional<ChatPageWiring> _wiring;
  const ChatPageWiring* _s = nullptr;
  QString _chatId;
  QVariantMap _args;
  bool _started = false;
  QMetaObject::Connection _events;
  QMetaObject::Connection _sessionChange;
  // The platform's back action while messages are selected ends the selection.
  std::optional<int> _backHandler;
  QPointer<AppRouter> _backRouter;  // the services may go before the page

  ChatHeader* _header = nullptr;
  MessageArea* _area = nullptr;
  ChatComposer* _composer = nullptr;
  MessageSelection* _selection = nullptr;
  ChatSearch* _search = nullptr;
  MessageViewers* _viewers = nullptr;
  RichContent* _rich = nullptr;
  LocationFlow* _location = nullptr;
  BotCommandOffer* _botCommands = nullptr;
  BotViews* _botViews = nullptr;

  ForwardFlow* _forward = nullptr;
  PeerTrustGate* _trust = nullptr;
  QString _forwardFirstChat;
  struct PostForm {
    QString title;
    bool signPosts = false;
    bool operator==(const PostForm&) const = default;
  };
  std::optional<PostForm> _postForm;
  bool _readOwed = false;
  // A read mark went out while this page was shown.
  bool _readHere = false;
  bool _windowFocused = true;
  QString _lastReactionId;
  QString _lastReactionEmoji;
};

}  // namespace orlind::app
