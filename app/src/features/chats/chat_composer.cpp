/*
 * Turns typed text and picked or pasted files into messages, and keeps the draft, the reply and
 * the edit that belong to them. New text and files take the same path: check that sending is open,
 * ask the trust gate, take the caption or text and the reply out of the composer, apply the
 * default timer, then send through the gate, which can ask again after a refusal. Edits skip the
 * gate and the timer. Several of these steps finish later, so their callbacks hold a QPointer and
 * check it before touching the composer. Voice and video note composers are made on demand once
 * the page is wired.
 */
#include "features/chats/chat_composer.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>

#include "data/media/attachment_source.h"
#include "data/voice/video_note_camera_gst.h"
#include "design/link_text.h"
#include "features/chats/attach_menu.h"
#include "features/chats/chat_header.h"
#include "features/chats/group_chat_port.h"
#include "features/chats/message_area.h"
#include "features/chats/peer_trust_gate.h"
#include "features/chats/video_note_compose.h"
#include "features/chats/voice_record.h"
#include "shell/settings.h"

namespace orlind::app {

ChatComposer::ChatComposer(ChatPageSite& page, Ports ports, QObject* parent)
    : QObject(parent), _page(page), _p(std::move(ports)) {}

// ---- the text, the reply and the edit -----------------------------------------

MessagePreview ChatComposer::replyTo() const {
  return _replyTo ? MessagePreview::of(*_replyTo) : MessagePreview{};
}
MessagePreview ChatComposer::editing() const {
  return _editing ? MessagePreview::of(*_editing) : MessagePreview{};
}

void ChatComposer::setText(const QString& text) {
  if (text == _text) return;
  // canSend() is compared before and after the change, so its signal goes out when the answer
  // flips and not with each keystroke.
  const bool could = canSend();
  _text = text;
  emit draftTextChanged();
  if (canSend() != could) emit canSendChanged();
}

void ChatComposer::setReply(std::optional<ChatMessage> m) {
  const MessagePreview before = replyTo();
  _replyTo = std::move(m);
  // The previews are compared, not the messages: the stored copy is replaced either way, but a
  // change the preview does not show stays silent.
  if (!(replyTo() == before)) emit replyToChanged();
}

void ChatComposer::setEditing(std::optional<ChatMessage> m) {
  const MessagePreview before = editing();
  _editing = std::move(m);
  if (!(editing() == before)) emit editingChanged();
}

void ChatComposer::attached() {
  // The saved draft comes back without counting as typing.
  setText(_p.drafts->draftOf(_page.chatId()));
}

void ChatComposer::setDraftText(const QString& text) {
  if (text == _text) return;
  setText(text);
  // Text typed during an edit is not saved as the draft, so the stored draft stays the one from
  // before the edit.
  if (_editing || !_page.wired()) return;
  _p.drafts->set(_page.chatId(), text);
  if (_page.header()->saved()) return;
  if (!text.trimmed().isEmpty()) {
    const QDateTime now = _p.clock->now();
    // Typing is announced again once more than 3 s have passed: keystrokes at 0, 1 and 3.5 s send
    // it at 0 and 3.5 s.
    if (!_typingSent || _typingAt.msecsTo(now) > 3000) {
      _typingSent = true;
      _typingAt = now;
      (*_p.chatList)->setTyping(_page.chatId(), true);
    }
  } else if (_typingSent) {
    stopTyping();
  }
}

void ChatComposer::stopTyping() {
  // Without an earlier announcement there is nothing to take back, so callers may run this at any
  // time.
  if (!_typingSent) return;
  _typingSent = false;
  (*_p.chatList)->setTyping(_page.chatId(), false);
}

void ChatComposer::dropDraft() {
  setText(QString());
  _p.drafts->set(_page.chatId(), QString());
}

void ChatComposer::messageUpdated(const ChatMessage& m) {
  if (_replyTo && _replyTo->id == m.id) setReply(m);
  // Refreshes the copy that is being edited; the text in the field stays as the user has it.
  if (_editing && _editing->id == m.id) setEditing(m);
}

void ChatComposer::messageRemoved(const QString& messageId) {
  if (_replyTo && _replyTo->id == messageId) setReply(std::nullopt);
  forget(messageId);
}

void ChatComposer::forget(const QString& messageId) {
  if ((_replyTo && _replyTo->id == messageId) || (_editing && _editing->id == messageId))
    cancelEditOrReply();
}

bool ChatComposer::cancelEditOrReply() {
  // An edit ends before a reply is looked at, and the text from before it comes back. setText() is
  // enough, because the draft store was not changed during the edit.
  if (_editing) {
    setEditing(std::nullopt);
    setText(_textBeforeEdit);
    return true;
  }
  if (_replyTo) {
    setReply(std::nullopt);
    return true;
  }
  return false;
}

std::optional<QString> ChatComposer::takeReply() {
  std::optional<QString> id;
  if (_replyTo) id = _replyTo->id;
  setReply(std::nullopt);
  return id;
}

void ChatComposer::startReply(const QString& messageId) {
  auto it = _page.messages().constFind(messageId);
  if (it == _page.messages().constEnd()) return;
  // Ending the edit first brings back the user's own text; otherwise the reply would start with
  // the text of the edited message.
  if (_editing) cancelEditOrReply();
  setReply(*it);
}

void ChatComposer::startEdit(const QString& messageId) {
  auto it = _page.messages().constFind(messageId);
  if (it == _page.messages().constEnd() || !it->outgoing || it->deleted) return;
  // Going straight from one edit to another keeps the first saved text: with "hello" typed,
  // editing A and then B still brings back "hello" at the end.
  if (!_editing) _textBeforeEdit = _text;
  setReply(std::nullopt);
  setEditing(*it);
  setText(it->text);
}

bool ChatComposer::editLastOwn() {
  // Works from an empty field outside an edit, so it cannot replace typed text. The result tells
  // the caller whether an edit began.
  if (!_text.isEmpty() || _editing) return false;
  const auto ids = _page.list().ids();
  // The ids run from oldest to newest, so the walk from the back finds the latest message that
  // qualifies.
  for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
    const ChatMessage& m = _page.messages()[*id];
    if (m.outgoing && !m.deleted && m.status != MessageStatus::Failed && !m.isSystem()) {
      startEdit(m.id);
      return true;
    }
  }
  return false;
}

void ChatComposer::addMention(const QString& name, const QString& userId) {
  if (name.isEmpty() || userId.isEmpty()) return;
  for (auto& m : _mentions) {
    // A name maps to one user, and the last choice wins: picking "Ann" as u1 and later as u2
    // leaves u2.
    if (m.first == name) {
      m.second = userId;
      return;
    }
  }
  _mentions.push_back({name, userId});
}

// Gives the ids of the mentions whose names still stand in the text, each id once. The list is
// emptied in any case, so a name deleted before sending does not turn up in the next message.
QStringList ChatComposer::takeMentions(const QString& text) {
  QStringList ids;
  for (const auto& [name, id] : _mentions)
    if (!ids.contains(id) && !mentionRanges(text, {name}).empty()) ids << id;
  _mentions.clear();
  return ids;
}

// ---- sending text --------------------------------------------------------------

void ChatComposer::applyDefaultTimer(std::function<void()> then) {
  if (_timerApplied) return then();
  // Set before the checks and the request, so the default is considered once per composer, and a
  // second message sent meanwhile does not wait for it.
  _timerApplied = true;
  const int seconds = _p.settings->value().defaultChatTimerS;
  const ChatSummary* s = _page.summary();
  bool ordinary = false;
  // A single message that is not a system one shows that the chat is already in use.
  for (const ChatMessage& m : _page.messages()) ordinary = ordinary || !m.isSystem();
  if (seconds <= 0 || isGroupChatId(_page.chatId()) || _page.header()->saved() || (s && s->bot) ||
      (s && s->timerS >= 1) || (s && s->lastAt) || ordinary) {
    return then();
  }
  // A brand-new one-to-one chat takes the default timer before its first message.
  (*_p.chatList)->setChatTimer(_page.chatId(), seconds, guardedDone(this, [then](Done) {
                                 // Runs whatever the result was: a timer that could not be set
                                 // does not hold back the message.
                                 then();
                               }));
}

void ChatComposer::send() {
  const QString text = _text.trimmed();
  if (text.isEmpty() || !_page.wired() || _page.header()->sendingClosed()) return;
  if (_editing) {
    // Copied first, because the next call clears _editing. That call also puts the earlier text
    // back before the server has answered.
    const ChatMessage target = *_editing;
    cancelEditOrReply();
    // An unchanged text just closes the edit without a request.
    if (text != target.text) {
      (*_p.messages)->editMessage(target.id, text, guardedDone(this, [this](Done r) {
                                    if (!r) emit snack("errServer");
                                  }));
    }
    return;
  }
  // Asked first while the peer's code is changed; a "no" keeps the text in the composer.
  _page.trustGate().okToSend([self = QPointer<ChatComposer>(this), text](bool ok) {
    // If the text was changed while the question was open, nothing is sent: the consent was for
    // the text as it stood then.
    if (self && ok && self->_text.trimmed() == text) self->sendText(text);
  });
}

void ChatComposer::sendText(const QString& text) {
  // The bar may have taken the composer's place while the trust question was open.
  if (_page.header()->sendingClosed()) return;
  // The reply is copied before it is cleared below, both for its id and so that a failure can
  // bring it back.
  const std::optional<ChatMessage> replyTarget = _replyTo;
  setDraftText(QString());
  stopTyping();
  setReply(std::nullopt);
  _page.messageArea()->dropUnreadAnchor();
  const QStringList mentioned = takeMentions(text);
  applyDefaultTimer([this, text, replyTarget, mentioned] {
    // Nothing is lost: the text and the reply come back.
    auto restore = [this, text, replyTarget] {
      // Text typed in the meantime is kept: the failed text returns only to an empty field.
      if (_text.isEmpty()) setDraftText(text);
      setReply(replyTarget);
    };
    // Shared by both ways of sending below, so each ends in the same upsert or the same restore.
    auto sent = guarded<ChatMessage>(this, [this, restore](MessagingResult<ChatMessage> r) {
      if (!r) {
        restore();
        emit snack("errServer");
        return;
      }
      _page.upsert(*r);
      if (!_page.messageArea()->atBottom()) emit scrollToNewestRequested();
    });
    // Mentions travel only in a groups-v2 post, which carries no reply: a reply
    // goes out as it always does.
    GroupChatPort* groups =
        mentioned.isEmpty() || replyTarget || !_p.groupChat ? nullptr : _p.groupChat();
    // A group without v2 info takes the ordinary way below, where the names go as plain text
    // without their ids.
    if (groups && groups->v2Info(_page.chatId())) {
      groups->groupsV2().sendText(_page.chatId(), text, mentioned, std::move(sent));
      return;
    }
    std::optional<QString> replyId;
    if (replyTarget) replyId = replyTarget->id;
    QPointer<ChatComposer> self(this);
    _page.trustGate().refusable(
        [self, text, replyId](Reply<ChatMessage> done) {
          if (self)
            (*self->_p.messages)->sendText(self->_page.chatId(), text, replyId, std::move(done));
        },
        [self, sent, restore](std::optional<MessagingResult<ChatMessage>> r) {
          if (!self) return;
          if (!r) return restore();  // declined after a refusal: nothing went out
          sent(std::move(*r));
        });
  });
}

// ---- attachments ---------------------------------------------------------------

QStringList ChatComposer::attachChoices(bool simple) const {
  if (!simple) return desktopAttachChoices();
  // The platform's clipboard can always bring media; the saved chat offers
  // no contacts, polls or checklists.
  return attachSheetChoices({.canLocate = attachCanLocate(),
                             .clipboardMayHoldMedia = true,
                             .extrasAllowed = !_page.header()->saved(),
                             .hasCamera = attachHasCamera(),
                             .simple = true});
}

QUrl ChatComposer::pickerFolder(const QString& kind) const {
  return attachPickerFolder(kind);
}

void ChatComposer::attachChosen(const QString& choice) {
  if (_page.header()->sendingClosed()) return;
  const QString action = attachChoiceAction(choice);
  if (action == u"paste")
    pasteMedia();
  else if (action == u"pick")
    emit attachPickerAsked(choice);
  else if (action == u"sheet")
    emit richSheetAsked(choice);
  else if (action == u"location")
    emit locationSheetAsked();
  else if (action == u"unavailable")
    emit snack(QStringLiteral("screenUnavailable"));
}

bool ChatComposer::clipboardHasMedia() const {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  if (data->hasUrls()) {
    for (const QUrl& url : data->urls()) {
      if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) return true;
    }
  }
  // Reached also when the URLs hold no local file, so a copied web picture counts if its bitmap
  // came along.
  return data->hasImage();
}

namespace {

// The files of `urls` that are regular files of this computer, as the confirmation shows
// them: {url, name, image}.
QVariantList confirmItems(const QList<QUrl>& urls) {
  static const QMimeDatabase mimes;
  QVariantList items;
  for (const QUrl& url : urls) {
    // What is not a local regular file is left out silently here; attachUrls() is the one that
    // reports it.
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    if (!info.isFile()) continue;
    const bool image = mimes.mimeTypeForFile(info).name().startsWith("image/");
    items << QVariantMap{{"url", QUrl::fromLocalFile(info.absoluteFilePath()).toString()},
                         {"name", info.fileName()},
                         {"image", image}};
  }
  return items;
}

}  // namespace

void ChatComposer::attachPicked(const QList<QUrl>& urls) {
  if (!_page.wired() || urls.isEmpty() || _page.header()->sendingClosed()) return;
  const QVariantList items = confirmItems(urls);
  const bool photo = std::any_of(items.begin(), items.end(), [](const QVariant& i) {
    return i.toMap().value("image").toBool();
  });
  // One picture is enough to ask about the whole selection. Without one, the full list goes on and
  // not the filtered one, so that attachUrls() can report what it cannot read.
  if (!photo) return attachUrls(urls);
  emit pasteConfirmAsked(items);
}

bool ChatComposer::pasteMedia() {
  if (!_page.wired() || _page.header()->sendingClosed()) return false;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return false;
  QVariantList items;
  if (data->hasUrls()) items = confirmItems(data->urls());
  // Files win over a bitmap: a copied picture file is sent as itself, not as a new PNG of its
  // pixels.
  if (items.isEmpty() && data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return false;
    // The app's own temporary folder: a shared one would let other users read the picture.
    const QString path =
        QDir(privateTempFolder())
            .filePath(QStringLiteral("pasted-%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    if (!image.save(path, "PNG")) {
      emit snack("attachFailed");
      return false;
    }
    items << QVariantMap{{"url", QUrl::fromLocalFile(path).toString()},
                         {"name", QFileInfo(path).fileName()},
                         {"image", true}};
  }
  if (items.isEmpty()) return false;
  emit pasteConfirmAsked(items);
  return true;
}

void ChatComposer::attachUrls(const QList<QUrl>& urls) {
  if (!_page.wired() || urls.isEmpty() || _page.header()->sendingClosed()) return;
  std::vector<QStringList> files;  // {path, name, mime}
  bool unreadable = false;
  bool tooLarge = false;
  static const QMimeDatabase mimes;
  for (const QUrl& url : urls) {
    // Only files of this computer: no remote or other schemes.
    if (!url.isLocalFile()) {
      unreadable = true;
      continue;
    }
    const QFileInfo info(url.toLocalFile());
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
      unreadable = true;
      continue;
    }
    if (info.size() > kMaxFileBytes) {
      tooLarge = true;
      continue;
    }
    files.push_back({info.absoluteFilePath(), info.fileName(), mimes.mimeTypeForFile(info).name()});
  }
  // One message at most for the whole selection, with size first. Of three files, one too large
  // and one missing, the user sees "mediaTooLarge" and the third is still sent.
  if (tooLarge)
    emit snack("mediaTooLarge");
  else if (unreadable)
    emit snack("attachFailed");
  if (files.empty()) return;
  _page.trustGate().okToSend([self = QPointer<ChatComposer>(this), files](bool ok) {
    if (self && ok) self->sendPicked(files);
  });
}

void ChatComposer::sendPicked(std::vector<QStringList> files) {
  // Looked at again, since sending may have closed while the trust question was open.
  if (_page.header()->sendingClosed()) return;
  // The caption is whatever stands in the field now, after the question, not when the files were
  // picked.
  const QString caption = _text.trimmed();
  if (!caption.isEmpty()) setDraftText(QString());
  const std::optional<QString> replyTo = takeReply();
  _page.messageArea()->dropUnreadAnchor();
  applyDefaultTimer([this, files, caption, replyTo] { sendFiles(files, 0, caption, replyTo); });
}

// Sends files[index] and calls itself with the next index from the completion, so one file is
// under way at a time and the order holds. The chain ends when the index reaches the size.
void ChatComposer::sendFiles(std::vector<QStringList> files, size_t index, QString caption,
                             std::optional<QString> replyTo) {
  if (index >= files.size()) return;
  // A copy, because `files` is moved into the completion callback while this entry is still needed
  // for the send.
  const QStringList f = files[index];
  // The caption and the reply belong to the first file: with three files and the caption "Trip",
  // file 0 carries it and files 1 and 2 go without.
  const bool first = index == 0;
  const std::optional<QString> text =
      first && !caption.isEmpty() ? std::optional<QString>(caption) : std::nullopt;
  const std::optional<QString> reply = first ? replyTo : std::nullopt;
  MediaSenderHolder* senders = _p.mediaSenders ? _p.mediaSenders() : nullptr;
  QPointer<ChatComposer> self(this);
  // A refusal for a changed safety number asks; "Send anyway" sends the item once more, and a
  // decline stops the rest of the batch (it would be refused the same way).
  if (!senders) {
    const QString chatId = _page.chatId();
    _page.trustGate().refusable(
        [self, chatId, f, text, reply](Reply<ChatMessage> done) {
          if (self)
            (*self->_p.messages)->sendFile(chatId, f[0], f[1], f[2], text, reply, std::move(done));
        },
        [self, files = std::move(files), index, caption,
         replyTo](std::optional<MessagingResult<ChatMessage>> r) mutable {
          if (!self || !r) return;
          // A failed file shows a snack and the next one is still tried; an empty result, a
          // decline, has already ended the batch above.
          if (*r)
            self->_page.upsert(**r);
          else
            emit self->snack("errServer");
          self->sendFiles(std::move(files), index + 1, caption, replyTo);
        });
    return;
  }
  // Pictures and videos are prepared by the media sender (its bubble shows the
  // progress); other files go as they are. One item after the other, in order.
  // A bitmap dropped from the Windows clipboard goes as the PNG made from it.
  auto* item = new PreparingSend(droppedMedia(f[0], f[1]), this);
  std::vector<PickedMedia> batch;
  // The quality is judged over the whole batch, including files already sent, and not over the
  // rest, so the choice does not shift as the index moves on.
  for (const QStringList& b : files) batch.push_back(PickedMedia::fromPath(b[0], b[1]));
  const ChatSummary* chat = _p.chats->find(_page.chatId());
  const BatchQuality how = batchQuality(batch, chat ? chat->peerLinkSpeed : LinkSpeed::Unknown);
  const bool lowOnly = how.lowOnlyVideos && item->media().kind == AttachmentKind::Video;
  _preparing.push_back(item);
  emit preparingChanged();
  QPointer<MediaSender> sender(&senders->sender());
  _page.trustGate().refusableMedia(
      [self, sender, chatId = _page.chatId(), item, text, quality = how.quality, lowOnly,
       reply](MediaReply<ChatMessage> done) {
        // The result is reported even when the composer or the sender is gone, so the gate's
        // attempt does not stay open.
        if (!self || !sender) return done(std::unexpected(MediaError::cancelled()));
        sender->send(chatId, item->media(), text, quality, lowOnly, item, reply, std::move(done));
      },
      [self, item, files = std::move(files), index, caption,
       replyTo](std::optional<MediaResult<ChatMessage>> r) mutable {
        if (!self) return;
        // Taken off the list before it is deleted and the signal goes out, so the view no longer
        // reads it. This cleanup comes before the check for a decline, which would otherwise leave
        // the item on screen.
        std::erase(self->_preparing, item);
        item->deleteLater();
        emit self->preparingChanged();
        if (!r) return;
        if (*r)
          self->_page.upsert(**r);
        else if (const QString key = mediaErrorSnack(r->error()); !key.isEmpty())
          emit self->snack(key);
        self->sendFiles(std::move(files), index + 1, caption, replyTo);
      });
}

// Maps an error to the key of its snack. An empty key means silence, used when the send was
// cancelled; a general failure counts as a server error if it carries a send error, else as a
// failed attachment.
QString ChatComposer::mediaErrorSnack(const MediaError& e) {
  switch (e.kind) {
    case MediaError::Kind::Cancelled:
      return {};
    case MediaError::Kind::TooLarge:
      return QStringLiteral("mediaTooLarge");
    case MediaError::Kind::Unsupported:
    case MediaError::Kind::BadName:
      return QStringLiteral("attachFailed");
    case MediaError::Kind::Failed:
      break;
  }
  return e.send ? QStringLiteral("errServer") : QStringLiteral("attachFailed");
}

QQmlListProperty<QObject> ChatComposer::preparing() {
  // A read-only list over the live vector, with a count and an access function. Nothing is copied,
  // so every change of _preparing has to be followed by preparingChanged().
  return {this, &_preparing,
          [](QQmlListProperty<QObject>* list) {
            return qsizetype(static_cast<std::vector<PreparingSend*>*>(list->data)->size());
          },
          [](QQmlListProperty<QObject>* list, qsizetype i) -> QObject* {
            return (*static_cast<std::vector<PreparingSend*>*>(list->data))[size_t(i)];
          }};
}

void ChatComposer::cancelPreparing(int index) {
  // The index comes from the view and may be out of date by the time it arrives.
  if (index < 0 || size_t(index) >= _preparing.size()) return;
  // Asks the item to stop but leaves it listed; it goes once its send has ended.
  _preparing[size_t(index)]->cancelSend();
}

// ---- voice notes ----------------------------------------------------------------

VideoNoteComposer* ChatComposer::videoNote() {
  // Stays null until the page is wired and a provider is set, so callers have to expect null.
  // Later calls return the same object, which the composer owns as its parent.
  if (!_videoNote && _page.wired() && _p.videoNote) {
    _videoNote = new VideoNoteComposer(_page, _p.videoNote(), this);
    connect(_videoNote, &VideoNoteComposer::snack, this, &ChatComposer::snack);
    emit videoNoteChanged();
  }
  return _videoNote;
}

void ChatComposer::servicesAttached() {
  // Made here, outside the bindings that asked too early; they read them again.
  voice();
  videoNote();
}

void ChatComposer::addPreparing(PreparingSend* item) {
  _preparing.push_back(item);
  emit preparingChanged();
}

void ChatComposer::removePreparing(PreparingSend* item) {
  std::erase(_preparing, item);
  // The item is deleted here once control is back in the event loop, so the caller must not keep
  // the pointer.
  item->deleteLater();
  emit preparingChanged();
}

VoiceComposer* ChatComposer::voice() {
  // A call that comes before the page is wired creates nothing, and a later one can still succeed.
  if (!_voice && _page.wired()) {
    _voice = new VoiceComposer(_page, _p.voice, this);
    connect(_voice, &VoiceComposer::snack, this, &ChatComposer::snack);
    emit voiceChanged();
  }
  return _voice;
}

}  // namespace orlind::app
