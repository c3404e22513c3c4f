/*
 * Writes each outgoing file into a private folder, hands its path to the media port and deletes it
 * when the answer callback runs. Incoming events pass through onEvent to take, which asks for a
 * download while a message has no local path and decodes the file on a later event that brings
 * one. The id sets hold the state between these asynchronous steps. After dispose, sends fail with
 * Closed and events are ignored, but the callback of a send already under way still works.
 */
#include "data/meetings/meeting_post.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

#include "shell/profile.h"
#include "shell/startup_log.h"
#include "data/messaging/session_ports.h"
#include "data/messaging/messenger_opening.h"

namespace orlind::app {

namespace {

qint64 nowMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

MessagingError writeFailure(const QString& what) {
  return {MessagingError::Kind::Failed, what, {}};
}

// The folder must be this user's own real folder; it is kept at 0700.
std::expected<void, MessagingError> makePrivate(const QString& path) {
  // Checked before mkpath, which is content with a link to an existing folder; setPermissions
  // further down would then change the link's target.
  if (QFileInfo(path).isSymLink())
    return std::unexpected(writeFailure(QStringLiteral("meeting folder is a link")));
  if (!QDir().mkpath(path))
    return std::unexpected(writeFailure(QStringLiteral("cannot create the meeting folder")));
  // A second look at the path, because mkpath also succeeds on a folder that was already there and
  // may belong to another user.
  const QFileInfo info(path);
  if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid())
    return std::unexpected(writeFailure(QStringLiteral("meeting folder is not this user's own")));
  if (!QFile::setPermissions(
          path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
    return std::unexpected(writeFailure(QStringLiteral("cannot make the meeting folder private")));
  return {};
}

// Writes a new file (never an existing one) readable by this user alone, on disk before it returns.
std::expected<void, MessagingError> writeNew(const QString& path, const QByteArray& content) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    return std::unexpected(writeFailure(QStringLiteral("cannot create the meeting file")));
  // Done while the file is still empty, ahead of the content.
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // The order matters: flush moves QFile's own buffer to the descriptor, and only then can fsync
  // push it to disk. A short write ends the chain at once.
  const bool ok = f.write(content) == content.size() && f.flush() && ::fsync(f.handle()) == 0;
  f.close();
  if (!ok) {
    // The caller adds the path to _unanswered only after success, so a partly written file has to
    // be removed here.
    QFile::remove(path);
    return std::unexpected(writeFailure(QStringLiteral("cannot write the meeting file")));
  }
  return {};
}

// A file name as the last part of a path: no folder separators, no leading dots.
QString plainName(const QString& name) {
  // For example "../a/b.json" becomes ".._a_b.json" and then, without its leading dots,
  // "_a_b.json".
  QString out = name;
  out.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  out.remove(QChar(0));
  while (out.startsWith(QLatin1Char('.'))) out.remove(0, 1);
  // A name of dots alone ends up as "file". The cut at 200 UTF-16 units may lose the extension,
  // which affects the local path only.
  return out.isEmpty() ? QStringLiteral("file") : out.left(200);
}

}  // namespace

bool isMeetingServiceMessage(const ChatMessage& m) {
  if (!m.attachment || m.attachment->kind != AttachmentKind::File) return false;
  if (m.attachment->mimeType == QLatin1String(kMeetingMediaType)) return true;
  return isMeetingFileName(m.attachment->fileName);
}

QString meetingFilesFolder() {
  return messengerDataFolder(applicationSupportFolder(), appProfile()) +
         QStringLiteral("/meeting_files");
}

MeetingPost::MeetingPost(Ports ports, QObject* parent) : MeetingPost(ports, Options{}, parent) {}

MeetingPost::MeetingPost(Ports ports, Options options, QObject* parent)
    : MeetingWire(parent),
      _session(ports.session),
      _messages(ports.messages),
      _media(ports.media),
      _options(std::move(options)) {
  // Without a session nothing is connected, and sendFile, postText and removeLocally test _session
  // before they use the ports.
  if (_session) _events = connect(_session, &MessagingEvents::event, this, &MeetingPost::onEvent);
}

MeetingPost::~MeetingPost() {
  dispose();
  // An answer that comes after this finds its QPointer empty, tries the removal again without
  // effect and still calls done.
  for (const QString& path : std::as_const(_unanswered)) QFile::remove(path);
}

void MeetingPost::dispose() {
  // Makes a second call harmless: the destructor calls dispose even when the owner already has.
  if (_disposed) return;
  _disposed = true;
  disconnect(_events);
}

void MeetingPost::send(const QString& chatId, const MeetingMessage& message,
                       const QString& fileName, DoneReply done) {
  sendFile(chatId, message.encodeUtf8(), fileName, QString::fromLatin1(kMeetingMediaType), true,
           std::move(done));
}

void MeetingPost::postFile(const QString& chatId, const QString& text, const QString& fileName,
                           DoneReply done) {
  // The false flag keeps the sent id out of _ownSent, so this message stays in the local history,
  // unlike a meeting file.
  sendFile(chatId, text.toUtf8(), fileName, QStringLiteral("text/plain"), false, std::move(done));
}

void MeetingPost::sendFile(const QString& chatId, const QByteArray& content,
                           const QString& fileName, const QString& mimeType, bool meetingFile,
                           DoneReply done) {
  // Captures a copy of done, since the send callback below needs its own.
  auto fail = [done](MessagingError e) {
    if (done) done(std::unexpected(std::move(e)));
  };
  if (_disposed || !_session)
    return fail({MessagingError::Kind::Closed, QStringLiteral("meeting post closed"), {}});
  const QString folder = _options.folder();
  if (auto ok = makePrivate(folder); !ok) return fail(ok.error());
  // The time and the counter keep files of interleaved sends apart; NewOnly refuses any clash.
  const QString path = folder + QStringLiteral("/m") + QString::number(nowMicros()) +
                       QLatin1Char('-') + QString::number(++_fileCounter) + QLatin1Char('-') +
                       plainName(fileName);
  if (auto ok = writeNew(path, content); !ok) return fail(ok.error());
  // Recorded before sendMedia, so that the callback finds the entry even if it runs at once.
  _unanswered.insert(path);

  OutgoingMedia media;
  media.kind = AttachmentKind::File;
  media.mimeType = mimeType;
  media.variants = {{MediaQuality::Original, path}};
  // The name as the caller gave it, without the local path's prefix: isMeetingServiceMessage also
  // recognises files by how their name begins.
  media.fileName = fileName;
  media.videoNote = false;
  _media->sendMedia(
      chatId, media, std::nullopt, SendQuality::Original, std::nullopt, std::nullopt, SendOptions{},
      [self = QPointer(this), path, meetingFile, done](MessagingResult<ChatMessage> r) {
        // The messenger has copied the file by the time it answers, whatever the answer.
        QFile::remove(path);
        if (self) {
          self->_unanswered.remove(path);
          // Remembers the id so that onEvent can remove the message once it is sent. A failed send
          // has no id to remember.
          if (r && meetingFile) self->_ownSent.insert(r->id);
        }
        // done comes last and nothing of the post is touched after it, so the caller may destroy
        // the post from inside it.
        if (!done) return;
        if (!r) return done(std::unexpected(std::move(r.error())));
        done(Done());
      });
}

void MeetingPost::postText(const QString& chatId, const QString& text, DoneReply done) {
  if (_disposed || !_session) {
    if (done)
      done(std::unexpected(
          MessagingError{MessagingError::Kind::Closed, QStringLiteral("meeting post closed"), {}}));
    return;
  }
  _messages->sendText(chatId, text, std::nullopt, [done](MessagingResult<ChatMessage> r) {
    if (!done) return;
    if (!r) return done(std::unexpected(std::move(r.error())));
    done(Done());
  });
}

void MeetingPost::onEvent(const MessagingEvent& e) {
  if (_disposed) return;
  if (e.kind == MessagingEvent::Kind::MessageStatusChanged) {
    if (!_ownSent.contains(e.messageId)) return;
    // Any of the three will do, so a message that is first reported as Delivered or Read is
    // removed too. Other statuses leave the id waiting.
    if (e.status == MessageStatus::Sent || e.status == MessageStatus::Delivered ||
        e.status == MessageStatus::Read) {
      // Forgetting the id first means that a later Delivered or Read for the same message does not
      // delete it again.
      _ownSent.remove(e.messageId);
      removeLocally(e.messageId);
    }
    return;
  }
  // Updates count as well as additions, because the local path may be filled in only after the
  // download that take asked for.
  if (e.kind != MessagingEvent::Kind::MessageAdded &&
      e.kind != MessagingEvent::Kind::MessageUpdated)
    return;
  // Outgoing messages are left to the _ownSent path above; taking them here would hand the user's
  // own messages back as received.
  if (!e.message || e.message->outgoing || !isMeetingServiceMessage(*e.message)) return;
  take(*e.message);
}

void MeetingPost::take(const ChatMessage& m) {
  if (_taken.contains(m.id)) return;
  const std::optional<QString> local = m.attachment ? m.attachment->localPath : std::nullopt;
  if (!local || local->isEmpty()) {
    // Further events may arrive before the file does; each message id gets one download request
    // from this post.
    if (_downloadAsked.contains(m.id)) return;
    _downloadAsked.insert(m.id);
    _media->downloadAttachment(m.id, std::nullopt, [](Done r) {
      if (!r) startupLog(QStringLiteral("meeting file download: ") + r.error().message);
    });
    return;
  }
  // Marked before reading and emitting, so a repeated event, even one raised from inside a
  // receiver, cannot deliver the message twice. A file that cannot be read or decoded is not tried
  // again either, and is still removed below.
  _taken.insert(m.id);
  QFile f(*local);
  if (!f.open(QIODevice::ReadOnly)) {
    startupLog(QStringLiteral("meeting file: cannot read ") + m.id);
  } else {
    // One byte over the limit is enough to refuse the file without reading all of it.
    const QByteArray bytes = f.read(kMeetingFileMaxBytes + 1);
    auto decoded = MeetingMessage::decodeUtf8(bytes);
    if (!decoded) {
      startupLog(QStringLiteral("meeting file: ") + meetingDecodeErrorName(decoded.error().kind) +
                 QStringLiteral(": ") + decoded.error().message);
    } else {
      const QString sender = m.senderId.value_or(QString());
      const ReceivedMeeting in{m.chatId, sender.isEmpty() ? m.chatId : sender, std::move(*decoded)};
      const QPointer<MeetingPost> self(this);
      emit received(in);
      // A receiver may have destroyed the post during the signal; no member may be touched then,
      // so the local removal is skipped.
      if (!self) return;
    }
  }
  removeLocally(m.id);
}

void MeetingPost::removeLocally(const QString& messageId) {
  if (_session) _messages->deleteMessage(messageId, false, [](Done) {});
}

}  // namespace orlind::app
