#pragma once

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QQmlListProperty>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "data/media/media_sender.h"
#include "data/messaging/chat_state.h"
#include "data/messaging/message_models.h"
#include "features/chats/chat_page_site.h"
#include "features/chats/chat_page_values.h"
#include "features/chats/video_note_compose.h"
#include "features/chats/voice_record.h"

namespace orlind::app {

class GroupChatPort;
class SettingsNotifier;

// The composer of one open conversation: the draft (kept per chat), the
// reply or edit it carries, mentions, typing notices, text sending and the
// attachments picked, dropped or pasted; the voice notes are its VoiceComposer.
class ChatComposer : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by the chat page")
  Q_PROPERTY(QString draftText READ draftText WRITE setDraftText NOTIFY draftTextChanged)
  Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
  // The message replied to, or an empty id.
  Q_PROPERTY(orlind::app::MessagePreview replyTo READ replyTo NOTIFY replyToChanged)
  // The own message being edited, or an empty id.
  Q_PROPERTY(orlind::app::MessagePreview editing READ editing NOTIFY editingChanged)
  // The voice notes and the voice bubbles' playback; none before the page has its services.
  Q_PROPERTY(orlind::app::VoiceComposer* voice READ voice NOTIFY voiceChanged)
  // The video notes over the app's camera; none before the page has its services.
  Q_PROPERTY(orlind::app::VideoNoteComposer* videoNote READ videoNote NOTIFY videoNoteChanged)
  // Media being prepared for sending (PreparingSend: name, progress), oldest first.
  Q_PROPERTY(QQmlListProperty<QObject> preparing READ preparing NOTIFY preparingChanged)

 public:
  static constexpr qint64 kMaxFileBytes = 100LL * 1000 * 1000;

  // What the composer calls; empty on a page made without the app.
  struct Ports {
    SessionPort<MessagesPort>* messages = nullptr;
    SessionPort<ChatListPort>* chatList = nullptr;
    ChatListNotifier* chats = nullptr;
    DraftsNotifier* drafts = nullptr;
    SettingsNotifier* settings = nullptr;
    std::shared_ptr<SimulationClock> clock;
    // The media sender over the current repository, or none (files then go as they are).
    std::function<MediaSenderHolder*()> mediaSenders;
    VoiceComposer::Ports voice;
    // The video notes' parts, read when they are first made; none without the app's holders.
    std::function<VideoNoteComposer::Ports()> videoNote;
    // The groups-v2 side that carries a post's mentions; none outside the app.
    std::function<GroupChatPort*()> groupChat;
  };
  ChatComposer(ChatPageSite& page, Ports ports, QObject* parent);

  QString draftText() const { return _text; }
  void setDraftText(const QString& text);
  bool canSend() const { return !_text.trimmed().isEmpty(); }
  MessagePreview replyTo() const;
  MessagePreview editing() const;
  bool replying() const { return _replyTo.has_value(); }
  bool isEditing() const { return _editing.has_value(); }

  Q_INVOKABLE void send();
  // A member picked from the mention picker: sent with the text while "@name"
  // is still in it (groups v2 only).
  Q_INVOKABLE void addMention(const QString& name, const QString& userId);
  Q_INVOKABLE void startReply(const QString& messageId);
  Q_INVOKABLE void startEdit(const QString& messageId);
  // Up arrow in an empty composer: edit the newest own message.
  Q_INVOKABLE bool editLastOwn();
  // Ends an edit (the text before it comes back), else drops the reply. True when it did.
  bool cancelEditOrReply();
  // A message that left the conversation: the edit or reply of it ends.
  void forget(const QString& messageId);
  // The reply's target changed or went away.
  void messageUpdated(const ChatMessage& m);
  void messageRemoved(const QString& messageId);
  // The chat was deleted: its draft goes with it.
  void dropDraft();
  // Takes the reply for a message sent now, leaving the composer without one.
  std::optional<QString> takeReply();
  // The first message of a brand-new one-to-one chat takes the default timer first.
  void applyDefaultTimer(std::function<void()> then);
  // The page has its services: the saved draft comes back without counting as typing.
  void attached();

  // Files picked or dropped: each local, existing, regular and small enough is
  // sent as it is, one after another; the composer's text goes with the first.
  // Anything else is refused with a snack and sends nothing of its own.
  Q_INVOKABLE void attachUrls(const QList<QUrl>& urls);
  // Files from the file pickers: with a picture among them they are shown first, through the
  // page's pasteConfirmAsked, where the caption can be written and the send called off;
  // other files go at once as attachUrls sends them.
  Q_INVOKABLE void attachPicked(const QList<QUrl>& urls);
  QQmlListProperty<QObject> preparing();
  qsizetype preparingCount() const { return qsizetype(_preparing.size()); }
  // Stops the encode of one item being prepared; nothing of it is sent.
  Q_INVOKABLE void cancelPreparing(int index);
  // Media on the clipboard (its existing local files, else its picture saved
  // as a PNG in the temporary folder) offered for sending through
  // the page's pasteConfirmAsked; false when it holds none.
  Q_INVOKABLE bool pasteMedia();
  // The clipboard holds something pasteMedia would offer: an existing local file or a picture.
  Q_INVOKABLE bool clipboardHasMedia() const;
  // The attach menu's choices on this device: the sheet's in simple mode,
  // else the desktop's two.
  Q_INVOKABLE QStringList attachChoices(bool simple) const;
  // Where the picker of a choice opens.
  Q_INVOKABLE QUrl pickerFolder(const QString& kind) const;
  // Carries out a choice of the attach menu: pastes, asks the page for a
  // picker (the page's attachPickerAsked) or says the flow is not in this build.
  Q_INVOKABLE void attachChosen(const QString& choice);

  VoiceComposer* voice();
  // The voice side when it was made (null before its first use).
  VoiceComposer* voiceIfMade() const { return _voice; }
  VideoNoteComposer* videoNote();
  // The page's services came: the voice and video-note sides, which need them, are made now.
  // The page's QML reads them while the page is being made, before the services come, and
  // gets none then.
  void servicesAttached();
  // A row of media being prepared that another part of the page sends.
  void addPreparing(PreparingSend* item);
  void removePreparing(PreparingSend* item);
  // A typing notice still on is withdrawn; failures do not matter.
  void stopTyping();

 signals:
  void draftTextChanged();
  void canSendChanged();
  void replyToChanged();
  void editingChanged();
  void voiceChanged();
  void videoNoteChanged();
  void preparingChanged();
  // For the page to show (its signals of the same names say what each is).
  void snack(const QString& key);
  void scrollToNewestRequested();
  void attachPickerAsked(const QString& kind);
  void richSheetAsked(const QString& kind);
  void locationSheetAsked();
  void pasteConfirmAsked(const QVariantList& items);

 private:
  // Sets the text without touching the draft store or typing.
  void setText(const QString& text);
  void setReply(std::optional<ChatMessage> m);
  void setEditing(std::optional<ChatMessage> m);
  // The steps after the trust question: a text, files picked ({path, name, mime}).
  void sendText(const QString& text);
  void sendPicked(std::vector<QStringList> files);
  // Sends files[index..] one after another; each entry is {path, name, mime}.
  void sendFiles(std::vector<QStringList> files, size_t index, QString caption,
                 std::optional<QString> replyTo);
  // The snack key of a media send that failed; empty for a cancelled one.
  static QString mediaErrorSnack(const MediaError& e);
  // The ids of the remembered mentions whose "@name" is in `text`; forgets them all.
  QStringList takeMentions(const QString& text);

  ChatPageSite& _page;
  const Ports _p;
  VoiceComposer* _voice = nullptr;
  VideoNoteComposer* _videoNote = nullptr;
  QString _text;
  std::optional<ChatMessage> _replyTo;
  std::optional<ChatMessage> _editing;
  QList<QPair<QString, QString>> _mentions;  // name, user id
  QString _textBeforeEdit;
  bool _typingSent = false;
  QDateTime _typingAt = QDateTime::fromMSecsSinceEpoch(0);
  bool _timerApplied = false;
  std::vector<PreparingSend*> _preparing;
};

}  // namespace orlind::app
