#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "data/media/media_sender.h"
#include "features/chats/chat_services.h"
#include "features/chats/media_saver.h"
#include "features/chats/message_list_model.h"

namespace orlind::app {

// The state of one open conversation: the loaded messages (the page's single
// source of message data), the list model over them, paging 50 at a time,
// live events, read marks, jumps, the composer's reply and edit and text
// sending. QML draws; this decides.
class ViewOnceSession;
class VoiceComposer;
class PhotoViewerState;
class ForwardFlow;
class PeerTrustGate;
class IsBlockedWatch;
class SafetyRepositoryHolder;

class ChatPageController : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QString chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
  Q_PROPERTY(QVariantMap args READ args WRITE setArgs NOTIFY chatIdChanged)
  Q_PROPERTY(QObject* model READ model CONSTANT)
  Q_PROPERTY(QObject* viewOnce READ viewOnce NOTIFY stateChanged)
  // The composer's voice notes and the voice bubbles' playback.
  Q_PROPERTY(QObject* voice READ voice NOTIFY stateChanged)
  // The open photo viewer's state, or none.
  Q_PROPERTY(QObject* photoViewer READ photoViewer NOTIFY photoViewerChanged)
  // The chat forbids saving media (and screenshots): a timer or its own switch.
  Q_PROPERTY(bool blockSaving READ blockSaving NOTIFY titleChanged)
  Q_PROPERTY(bool loadingFirst READ loadingFirst NOTIFY stateChanged)
  Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)
  Q_PROPERTY(bool hasOlder READ hasOlder NOTIFY stateChanged)
  Q_PROPERTY(bool loadingOlder READ loadingOlder NOTIFY stateChanged)
  Q_PROPERTY(bool peerTyping READ peerTyping NOTIFY stateChanged)
  Q_PROPERTY(int typingProgress READ typingProgress NOTIFY stateChanged)
  Q_PROPERTY(bool atBottom READ atBottom NOTIFY stateChanged)
  Q_PROPERTY(int newBelow READ newBelow NOTIFY stateChanged)
  Q_PROPERTY(QString highlightId READ highlightId NOTIFY stateChanged)
  Q_PROPERTY(int unreadAtOpen READ unreadAtOpen NOTIFY stateChanged)
  Q_PROPERTY(QString titleName READ titleName NOTIFY titleChanged)
  Q_PROPERTY(QString titlePhone READ titlePhone NOTIFY titleChanged)
  Q_PROPERTY(bool saved READ saved NOTIFY chatIdChanged)
  Q_PROPERTY(QString composerText READ composerText WRITE setComposerText NOTIFY composerChanged)
  Q_PROPERTY(bool canSend READ canSend NOTIFY composerChanged)
  Q_PROPERTY(QVariantMap replyTo READ replyTo NOTIFY composerChanged)
  Q_PROPERTY(QVariantMap editing READ editing NOTIFY composerChanged)
  Q_PROPERTY(bool windowFocused READ windowFocused WRITE setWindowFocused NOTIFY windowFocusedChanged)
  // Message menu, reactions, pinned bar and selection.
  Q_PROPERTY(bool canPin READ canPin NOTIFY titleChanged)
  Q_PROPERTY(QVariantMap pinned READ pinned NOTIFY titleChanged)
  Q_PROPERTY(QString lastReactionId READ lastReactionId NOTIFY reactionChanged)
  Q_PROPERTY(QString lastReactionEmoji READ lastReactionEmoji NOTIFY reactionChanged)
  Q_PROPERTY(QStringList selectedIds READ selectedIds NOTIFY selectionChanged)
  Q_PROPERTY(bool selecting READ selecting NOTIFY selectionChanged)
  // What the selection's bars offer: {copy, more, forward, reply, singleFailed}.
  Q_PROPERTY(QVariantMap selectionActions READ selectionActions NOTIFY selectionChanged)
  // Header, chat menu and the in-chat search.
  Q_PROPERTY(bool isGroup READ isGroup NOTIFY chatIdChanged)
  Q_PROPERTY(bool groupLeft READ groupLeft NOTIFY titleChanged)
  Q_PROPERTY(bool groupForked READ groupForked NOTIFY titleChanged)
  Q_PROPERTY(int memberCount READ memberCount NOTIFY titleChanged)
  // A call can be placed from the header: a person's one-to-one chat, not a bot.
  Q_PROPERTY(bool canCall READ canCall NOTIFY titleChanged)
  // The contact can be renamed: a one-to-one chat other than Saved Messages.
  Q_PROPERTY(bool canRename READ canRename NOTIFY titleChanged)
  Q_PROPERTY(bool bot READ bot NOTIFY titleChanged)
  // A bot chat whose bot was seen lately: the header avatar's online mark.
  Q_PROPERTY(bool botOnline READ botOnline NOTIFY titleChanged)
  // The chat's picture as a data URL, or empty.
  Q_PROPERTY(QString photo READ photo NOTIFY titleChanged)
  // Removed disappearing and view-once messages that fade out before they leave the list.
  Q_PROPERTY(QStringList fading READ fading NOTIFY vanishChanged)
  // What the rename dialog starts with, and whether it offers a reset.
  Q_PROPERTY(QString renameCurrent READ renameCurrent NOTIFY titleChanged)
  Q_PROPERTY(bool hasCustomName READ hasCustomName NOTIFY titleChanged)
  // The chat's disappearing-message timer in seconds (0: off), and who may change it.
  Q_PROPERTY(int timer READ timer NOTIFY titleChanged)
  Q_PROPERTY(bool canChangeTimer READ canChangeTimer NOTIFY titleChanged)
  Q_PROPERTY(bool muted READ muted NOTIFY titleChanged)
  // The chat menu's entries in order: {key, text (a catalogue key), enabled}.
  Q_PROPERTY(QVariantList chatMenu READ chatMenu NOTIFY titleChanged)
  // The person blocked the peer of this one-to-one chat: a bar takes the composer's place.
  Q_PROPERTY(bool peerBlocked READ peerBlocked NOTIFY titleChanged)
  // A channel's reader (or one who has yet to answer its consent question): the page
  // learns it from the group's state and shows the mute bar instead of the composer.
  Q_PROPERTY(bool readerOnly READ readerOnly WRITE setReaderOnly NOTIFY titleChanged)
  // A bar stands in the composer's place (blocked peer, left group, reader only):
  // nothing is sent from this chat, whatever asks.
  Q_PROPERTY(bool sendingClosed READ sendingClosed NOTIFY titleChanged)
  // A group call can be started from the header: a group the person is still in.
  Q_PROPERTY(bool canStartGroupCall READ canStartGroupCall NOTIFY titleChanged)
  Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
  Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchChanged)
  Q_PROPERTY(int hitCount READ hitCount NOTIFY searchChanged)
  Q_PROPERTY(int hitIndex READ hitIndex NOTIFY searchChanged)
  // The chat's own page.
  Q_PROPERTY(bool opensProfile READ opensProfile NOTIFY chatIdChanged)
  // Media being prepared for sending (PreparingSend: name, progress), oldest first.
  Q_PROPERTY(QList<QObject*> preparing READ preparing NOTIFY preparingChanged)

 public:
  static constexpr int kPageSize = 50;
  static constexpr int kJumpTries = 20;

  explicit ChatPageController(QObject* parent = nullptr);
  ChatPageController(ChatServices& services, const QString& chatId, const QVariantMap& args = {},
                     QObject* parent = nullptr);
  ~ChatPageController() override;

  void classBegin() override {}
  void componentComplete() override;

  QString chatId() const { return _chatId; }
  void setChatId(const QString& id);
  QVariantMap args() const { return _args; }
  void setArgs(const QVariantMap& args);
  QObject* model() const { return _list.get(); }
  MessageListModel& list() const { return *_list; }
  bool loadingFirst() const { return _loadingFirst; }
  bool loadFailed() const { return _loadFailed; }
  bool hasOlder() const { return _hasOlder; }
  bool loadingOlder() const { return _loadingOlder; }
  bool peerTyping() const { return _peerTyping; }
  int typingProgress() const { return _typingProgress; }
  bool atBottom() const { return _atBottom; }
  int newBelow() const { return _newBelow; }
  QString highlightId() const { return _highlightId; }
  int unreadAtOpen() const { return _unreadAtOpen; }
  QString unreadAnchorId() const { return _unreadAnchorId; }
  QString titleName() const;
  QString titlePhone() const;
  bool saved() const;
  QString composerText() const { return _composer; }
  void setComposerText(const QString& text);
  bool canSend() const { return !_composer.trimmed().isEmpty(); }
  QVariantMap replyTo() const;
  QVariantMap editing() const;
  bool windowFocused() const { return _windowFocused; }
  void setWindowFocused(bool focused);

  // ---- message menu, reactions, pinned bar, selection ----
  // Pinning follows who may change the chat: in a group only with the
  // group's info loaded and allowing it.
  bool canPin() const;
  // The chat summary's pinned message: {id, text, kind} (kind -1 without attachment).
  QVariantMap pinned() const;
  // The pinned bar's second line, with `kindWord` naming the attachment's kind.
  Q_INVOKABLE QString pinnedLine(const QString& kindWord) const;
  QString lastReactionId() const { return _lastReactionId; }
  QString lastReactionEmoji() const { return _lastReactionEmoji; }
  QStringList selectedIds() const { return _selected; }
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
  // A channel's messages read as its posts: from the channel, named by its
  // title (and the author's name when it signs posts), reactions in the footer.
  Q_INVOKABLE void setChannelPosts(bool channel, const QString& title, bool signPosts);
  Q_INVOKABLE void reactionTapped(const QString& messageId, const QString& emoji);
  Q_INVOKABLE bool deleteForEveryoneOffered(const QString& messageId) const;
  Q_INVOKABLE void deleteMessage(const QString& messageId, bool forEveryone);
  // Pins a message, or unpins with an empty id.
  Q_INVOKABLE void pin(const QString& messageId);
  Q_INVOKABLE void toggleSelected(const QString& messageId);
  Q_INVOKABLE void clearSelection();
  bool selecting() const { return !_selected.isEmpty(); }
  QVariantMap selectionActions() const;
  // The loaded selected messages, oldest first.
  std::vector<ChatMessage> selectedMessages() const;
  Q_INVOKABLE void copySelected();
  Q_INVOKABLE bool deleteSelectedForEveryoneOffered() const;
  Q_INVOKABLE void deleteSelected(bool forEveryone);
  Q_INVOKABLE void replySelected();
  Q_INVOKABLE void retrySelected();
  Q_INVOKABLE void forwardSelected();
  // Copies the selected messages into Saved Messages.
  Q_INVOKABLE void saveSelected();
  // The one selected message, whose menu the selection's more button opens; empty otherwise.
  Q_INVOKABLE QString takeSingleSelected();

  // ---- header, chat menu, in-chat search ----
  bool isGroup() const;
  // The group's info says the person is no longer in it.
  bool groupLeft() const;
  bool groupForked() const;
  // From the group's info once loaded, else the chat summary.
  int memberCount() const;
  const std::optional<GroupInfo>& group() const { return _group; }
  bool canCall() const;
  bool canRename() const;
  bool bot() const;
  bool botOnline() const;
  QString photo() const;
  QStringList fading() const { return _fading; }
  // The page started the dust of the message that vanishAsked named: it leaves the list at once.
  Q_INVOKABLE void vanishStarted(const QString& messageId);
  QString renameCurrent() const;
  bool hasCustomName() const;
  // Stores the contact's own name; blank resets it to the one they gave.
  Q_INVOKABLE void rename(const QString& name);
  // The header's call buttons: calls have no screen in this version yet.
  Q_INVOKABLE void call(bool video);
  // Before placing a call: asks while the peer's code is changed, then callConfirmed.
  Q_INVOKABLE void confirmCall(bool video);
  // The group header's tap and info button: the group's information.
  Q_INVOKABLE void openGroupInfo();
  int timer() const;
  // A one-to-one chat: yes; a group: once its info is here and lets the person change it.
  bool canChangeTimer() const;
  // Sets the chat's timer when it changed; a refusal shows errServer.
  Q_INVOKABLE void changeTimer(int seconds);
  static constexpr int kSearchDebounceMs = 250;
  bool muted() const;
  bool searching() const { return _searching; }
  QString searchText() const { return _searchText; }
  // Each change searches again once typing pauses.
  void setSearchText(const QString& text);
  int hitCount() const { return static_cast<int>(_hits.size()); }
  int hitIndex() const { return _hitIndex; }
  Q_INVOKABLE void openSearch();
  // +1 the next older hit, -1 the next newer one.
  Q_INVOKABLE void stepSearch(int step);
  Q_INVOKABLE void closeSearch();
  Q_INVOKABLE void toggleMute();
  QVariantList chatMenu() const;
  // Carries out a pick in the chat menu: mutes or unmutes here, or answers
  // what the page opens ("timer", "delete"); an entry without a flow in this
  // build says so; an entry not on the menu now does nothing. Empty when
  // nothing is left for the page.
  Q_INVOKABLE QString chatMenuChosen(const QString& key);
  bool peerBlocked() const;
  bool readerOnly() const { return _readerOnly; }
  void setReaderOnly(bool on);
  bool sendingClosed() const { return peerBlocked() || groupLeft() || _readerOnly; }
  // Follows the peer's block state (QML pages find the holder themselves).
  void watchBlocked(SafetyRepositoryHolder& safety);
  bool canStartGroupCall() const;
  // The header's group-call buttons: group calls have no screen in this version yet.
  Q_INVOKABLE void startGroupCall(bool video);
  // The theme and wallpaper of this chat (the header's palette button in simple mode).
  Q_INVOKABLE void openQuickTheme();
  // Deletes the chat (the page asked first), clears its draft and leaves.
  Q_INVOKABLE void deleteChat();
  // A one-to-one chat other than the saved one leads to its own page.
  bool opensProfile() const;
  Q_INVOKABLE void openProfile();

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
  PeerTrustGate& trustGate();
  // The answer to sendTrustAsked: "send", "compare", "cancel" or "dismiss" (a tap outside).
  Q_INVOKABLE void answerSendTrust(const QString& choice);
  // The own messages of this chat still waiting to be sent, in message order.
  QStringList waitingIds() const;

  // ---- attachments ----
  static constexpr qint64 kMaxFileBytes = 100LL * 1000 * 1000;
  // Files picked or dropped: each local, existing, regular and small enough is
  // sent as it is, one after another; the composer's text goes with the first.
  // Anything else is refused with a snack and sends nothing of its own.
  Q_INVOKABLE void attachUrls(const QList<QUrl>& urls);
  QList<QObject*> preparing() const;
  // Stops the encode of one item being prepared; nothing of it is sent.
  Q_INVOKABLE void cancelPreparing(int index);
  // Media on the clipboard (its existing local files, else its picture saved
  // as a PNG in the temporary folder) offered for sending through
  // pasteConfirmAsked; false when it holds none.
  Q_INVOKABLE bool pasteMedia();
  // The attach menu's choices on this device: the sheet's in simple mode,
  // else the desktop's two.
  Q_INVOKABLE QStringList attachChoices(bool simple) const;
  // Carries out a choice of the attach menu: pastes, asks the page for a
  // picker (attachPickerAsked) or says the flow is not in this build.
  Q_INVOKABLE void attachChosen(const QString& choice);

  const QHash<QString, ChatMessage>& messages() const { return _messages; }
  // The loaded messages, oldest first.
  std::vector<ChatMessage> ordered() const;

  Q_INVOKABLE void loadFirst();
  Q_INVOKABLE void loadOlder();
  Q_INVOKABLE void jumpTo(const QString& messageId);
  // The list's scroll offset from its newest end.
  Q_INVOKABLE void onScrolled(qreal offsetFromNewest);
  Q_INVOKABLE void scrolledToBottom();
  Q_INVOKABLE void send();
  // A member picked from the mention picker: sent with the text while "@name"
  // is still in it (groups v2 only).
  Q_INVOKABLE void addMention(const QString& name, const QString& userId);
  Q_INVOKABLE void startReply(const QString& messageId);
  Q_INVOKABLE void startEdit(const QString& messageId);
  // Up arrow in an empty composer: edit the newest own message.
  Q_INVOKABLE bool editLastOwn();
  // Escape: ends an edit, else drops the reply. True when it cancelled something.
  Q_INVOKABLE bool cancelSomething();
  Q_INVOKABLE void retry(const QString& messageId);
  // Attachment transfers: the transfer button's tap does what its state shows
  // (retry, cancel or download); a failed request shows errServer.
  Q_INVOKABLE void download(const QString& messageId);
  Q_INVOKABLE void cancelTransfer(const QString& messageId);
  Q_INVOKABLE void transferTapped(const QString& messageId);
  // A tap on a picture or a file row: downloads a received attachment not yet
  // here, or opens the one on this device: a photo in the viewer with its
  // album, anything else in the system's application for it.
  Q_INVOKABLE void mediaTapped(const QString& messageId);
  // Opens a received, unopened view-once message in the viewer (viewOnce).
  Q_INVOKABLE void openViewOnce(const QString& messageId);
  QObject* viewOnce();
  QObject* voice();
  VoiceComposer& voiceComposer();
  // ---- viewers and saving ----
  QObject* photoViewer() const;
  PhotoViewerState* photoViewerState() const { return _photoViewer; }
  Q_INVOKABLE void closePhotoViewer();
  bool blockSaving() const;
  // Saves a copy of a message's attachment into the Downloads folder.
  Q_INVOKABLE void saveMedia(const QString& messageId);
  // Saves the video the player shows (the one last opened).
  Q_INVOKABLE void saveOpenedVideo();
  // Opens the copy last saved, in the system's application for it.
  Q_INVOKABLE void openLastSaved();
  QString lastSavedPath() const { return _lastSaved; }
  // "m:ss" below an hour, else "h:mm:ss".
  Q_INVOKABLE QString formatDuration(qint64 ms) const;
  Q_INVOKABLE void markRead();
  // Opens another chat by id (quotes, bot buttons), kept one path segment.
  Q_INVOKABLE void openChat(const QString& chatId);
  Q_INVOKABLE void back();

 signals:
  void preparingChanged();
  void chatIdChanged();
  void stateChanged();
  void titleChanged();
  void composerChanged();
  void windowFocusedChanged();
  // A catalogue key to show in a snack bar.
  void snack(const QString& key);
  // A message's menu asks to report it: the report request's parts.
  void reportAsked(const QVariantMap& request);
  // Items {url, name, image} waiting for the person's yes; attachUrls sends them.
  void pasteConfirmAsked(const QVariantList& items);
  // "gallery", "file" or "music": the file picker of that kind.
  void attachPickerAsked(const QString& kind);
  void photoViewerChanged();
  // The video player over a local file; `caption` empty for none.
  void videoPlayerAsked(const QUrl& source, const QString& caption, bool canSave);
  // A copy was saved; the snack's Open action opens `path`.
  void savedToDownloads(const QString& path);
  // Scroll the list to a row (newest first) at an alignment (0 leading, 1 trailing).
  void scrollRequested(int row, qreal alignment, int durationMs);
  void scrollToNewestRequested();
  void reactionChanged();
  void searchChanged();
  // The person asked to forward these messages: the page opens the picker.
  void forwardAsked(const QStringList& messageIds);
  // "forwardDone" or "forwardFailed" with its count, or "savedToSaved" with
  // 0 (its text takes no count), and the chat an Open action goes to (empty
  // for none).
  void forwardFinished(const QString& key, int count, const QString& openChatId);
  // Send to `chatId` (shown as `name`) although its peer's verification is broken?
  // Send to (or call, `kind` "call") this chat, its peer shown as `name`, although the peer's
  // security code changed? Or ("pending") what becomes of the messages waiting for the peer?
  void sendTrustAsked(const QString& kind, const QString& name);
  // The call may be placed (confirmCall).
  void callConfirmed(bool video);
  // The snack shown is no longer true (a download that ended).
  void snackCleared();
  void selectionChanged();
  // A reaction was set: the page plays its burst at the last pointer position.
  void reactionBurst(const QString& emoji);
  // A removed disappearing or view-once message may crumble into dust: the page tries it
  // at once and, when it plays, answers vanishStarted before this returns.
  void vanishAsked(const QString& messageId);
  void vanishChanged();

 private:
  // The chat menu's photo entries: picks the person's own picture for the peer, or removes it.
  void peerPhoto(bool set);
  friend class VoiceComposer;
  VoiceComposer* _voice = nullptr;
  void openMedia(const ChatMessage& m);
  // Copies into the saved chat, then reports through forwardFinished.
  void saveMessages(std::vector<ChatMessage> messages);
  ViewOnceSession* _viewOnce = nullptr;
  PhotoViewerState* _photoViewer = nullptr;
  ForwardFlow* _forward = nullptr;
  PeerTrustGate* _trust = nullptr;
  std::optional<GroupInfo> _group;
  void loadGroup();
  QString _forwardFirstChat;
  std::optional<SaveItem> _openedVideo;
  void reportSave(const SaveRun& run);
  QString _lastSaved;
  void attach(ChatServices& services);
  void start();
  void onEvent(const MessagingEvent& e);
  void upsert(const ChatMessage& m);
  // Redraws the items paired with `m` (voice notes and their voice-as-text twins).
  void refreshVoiceText(const ChatMessage& m);
  // The message the menu acts on: the loaded one, or for a voice note shown
  // through its voice-as-text twin the pair as the list shows it.
  std::optional<ChatMessage> primary(const QString& id) const;
  void remove(const QString& id);
  // Removes a message with the dust, or after a short fade when the dust does not play.
  void vanish(const QString& id);
  void reconcile();
  void finishOlder();
  void jumpStep(const QString& id, int triesLeft);
  void stopTyping();
  void applyDefaultTimer(std::function<void()> then);
  const ChatSummary* summary() const;
  MessagingRepository& repo() const { return _s->repos.repository(); }
  // The ids of the remembered mentions whose "@name" is in `text`; forgets them all.
  QStringList takeMentions(const QString& text);
  void changed() { emit stateChanged(); }

  ChatServices* _s = nullptr;
  QString _chatId;
  QVariantMap _args;
  bool _started = false;
  QMetaObject::Connection _events;
  QMetaObject::Connection _repoChange;

  QHash<QString, ChatMessage> _messages;
  QStringList _fading;
  QString _vanishing;  // the message vanishAsked names, while it is asked
  bool _dustStarted = false;
  std::unique_ptr<MessageListModel> _list;
  std::unique_ptr<IsBlockedWatch> _peerBlocked;
  bool _readerOnly = false;
  QPointer<SafetyRepositoryHolder> _safetyHolder;
  void followBlocked();
  struct PostForm {
    QString title;
    bool signPosts = false;
    bool operator==(const PostForm&) const = default;
  };
  std::optional<PostForm> _postForm;
  // A channel's post reacts through the groups-v2 client, with the channel's palette.
  bool isPost(const ChatMessage& m) const;
  QStringList postPalette() const;
  std::optional<QString> postReaction(const QString& postId) const;
  void reactToPost(const QString& postId, const QString& emoji);
  bool _loadingFirst = true;
  bool _loadingOlder = false;
  bool _hasOlder = true;
  bool _loadFailed = false;
  quint64 _firstLoad = 0;
  std::vector<std::function<void()>> _afterOlder;
  QString _unreadAnchorId;
  int _unreadAtOpen = 0;
  int _newBelow = 0;
  bool _atBottom = true;
  QString _highlightId;
  QTimer _highlightTimer;
  bool _peerTyping = false;
  int _typingProgress = 0;
  bool _readOwed = false;
  bool _windowFocused = true;

  QString _composer;
  std::optional<ChatMessage> _replyTo;
  std::optional<ChatMessage> _editing;
  QList<QPair<QString, QString>> _mentions;  // name, user id
  QString _textBeforeEdit;
  bool _typingSent = false;
  QDateTime _typingAt = QDateTime::fromMSecsSinceEpoch(0);
  bool _timerApplied = false;

  QString _lastReactionId;
  QString _lastReactionEmoji;
  QStringList _selected;

  bool _searching = false;
  QString _searchText;
  QTimer _searchDebounce;
  std::vector<ChatMessage> _hits;  // newest first
  int _hitIndex = -1;
  void runSearch();
  // Sends files[index..] one after another; each entry is {path, name, mime}.
  // The snack key of a media send that failed; empty for a cancelled one.
  static QString mediaErrorSnack(const MediaError& e);
  std::vector<PreparingSend*> _preparing;
  void sendFiles(std::vector<QStringList> files, size_t index, QString caption,
                 std::optional<QString> replyTo);
  // The steps after the trust question: a text, files picked ({path, name, mime}).
  void sendText(const QString& text);
  void sendPicked(std::vector<QStringList> files);
};

}  // namespace orlind::app
