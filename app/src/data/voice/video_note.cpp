/*
 * Sends a recorded video note, shrinking it first when the file is large. send() picks the take
 * itself or an encoded copy and hands it to sendChosen(), which checks for cancellation and size,
 * probes the video and passes it to the media port. A failed shrink or probe does not stop the
 * send; cancellation, an oversized file or a refusal by the port does. Once the port accepts a
 * shrunk copy, the original take is deleted.
 */
#include "data/voice/video_note.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <algorithm>

#include "shell/startup_log.h"
#include "data/messaging/media_types.h"
#include "data/messaging/session_ports.h"

namespace orlind::app {

namespace {

// A missing path, a directory and an empty file all give 0, so send() can refuse them with one
// test.
qint64 sizeOf(const QString& path) {
  const QFileInfo f(path);
  return f.isFile() ? f.size() : 0;
}

}  // namespace

double videoNoteProgress(qint64 elapsedMs) {
  // The cast keeps the division from being an integer one, and the clamp covers a negative time or
  // one past the limit.
  return std::clamp(static_cast<double>(elapsedMs) / kVideoNoteMaxMs, 0.0, 1.0);
}

bool videoNoteTooShort(qint64 ms) {
  return ms < kVideoNoteMinMs;
}

VideoNoteSender::VideoNoteSender(RepositoryOf repo, MediaEncoder& encoder, MediaFiles& files,
                                 QObject* parent)
    : QObject(parent), _repo(std::move(repo)), _encoder(encoder), _files(files) {}

void VideoNoteSender::send(const QString& chatId, const VideoNoteTake& take, PreparingSend* item,
                           std::optional<QString> replyToId, MediaReply<ChatMessage> done) {
  QPointer<VideoNoteSender> self(this);
  const qint64 size = sizeOf(take.path);
  if (size == 0) {
    // A take without a file cannot go; answered later, like every other outcome.
    QMetaObject::invokeMethod(
        this,
        [done] { done(std::unexpected(MediaError::failed(QStringLiteral("empty video note")))); },
        Qt::QueuedConnection);
    return;
  }
  // With an item, its own cancel object is shared, so cancelling there reaches the encoder and
  // sendChosen(). Without one, a fresh object spares the later steps a null check.
  std::shared_ptr<EncodeCancel> cancel = item ? item->cancel() : std::make_shared<EncodeCancel>();
  if (size <= kVideoNoteShrinkAbove) {
    // Queued rather than called directly, so that `done` cannot run before send() has returned.
    QMetaObject::invokeMethod(
        this,
        [self, chatId, take, size, cancel, replyToId, done] {
          if (self) self->sendChosen(chatId, take, take.path, size, cancel, replyToId, done);
        },
        Qt::QueuedConnection);
    return;
  }
  const QString out = _files.outDir() + QStringLiteral("/note%1.mp4").arg(uniqueMicros());
  // The item may be deleted while the encoder still reports progress.
  QPointer<PreparingSend> bubble(item);
  _encoder.encodeVideo(
      take.path, MediaQuality::Low, out, cancel,
      [bubble](double p) {
        if (bubble) bubble->setProgress(p);
      },
      [self, chatId, take, size, cancel, replyToId, done](MediaResult<QString> r) {
        if (!self) return;
        // Only a cancellation ends the send here. After any other encoder error the unshrunk take
        // goes instead, subject to the size limit in sendChosen().
        if (!r && r.error().kind == MediaError::Kind::Cancelled)
          return done(std::unexpected(r.error()));
        QString chosen = take.path;
        if (r) {
          chosen = *r;
        } else {
          startupLog(QStringLiteral("video note shrink failed: ") + r.error().message);
        }
        self->sendChosen(chatId, take, chosen, size, cancel, replyToId, done);
      });
}

void VideoNoteSender::sendChosen(const QString& chatId, const VideoNoteTake& take,
                                 const QString& chosen, qint64 takeSize,
                                 std::shared_ptr<EncodeCancel> cancel,
                                 std::optional<QString> replyToId, MediaReply<ChatMessage> done) {
  // True only for the encoder's copy. The failure paths below delete a file only under this flag,
  // so they never remove the person's own take.
  const bool shrunk = chosen != take.path;
  // A cancel may arrive after the encoder finished or while the call was queued. It is not looked
  // at again after this point.
  if (cancel->cancelled()) {
    if (shrunk) QFile::remove(chosen);
    return done(std::unexpected(MediaError::cancelled()));
  }
  const qint64 chosenSize = QFileInfo(chosen).isFile() ? sizeOf(chosen) : takeSize;
  // A file of exactly kMediaMaxBytes still goes.
  if (chosenSize > kMediaMaxBytes) {
    if (shrunk) QFile::remove(chosen);
    return done(std::unexpected(MediaError::tooLarge()));
  }
  QPointer<VideoNoteSender> self(this);
  _encoder.probeVideo(
      chosen, [self, chatId, take, chosen, shrunk, replyToId, done](MediaResult<VideoInfo> probe) {
        if (!self) return;
        if (!probe) startupLog(QStringLiteral("video note probe failed: ") + probe.error().message);
        OutgoingMedia media;
        media.kind = AttachmentKind::Video;
        media.mimeType = QStringLiteral("video/mp4");
        // Even a shrunk file is entered as Original, to match the SendQuality::Original requested
        // below.
        media.variants[MediaQuality::Original] = chosen;
        media.fileName = QStringLiteral("video-note.mp4");
        // Width and height are set only as a pair, so one bad value discards both.
        if (probe && probe->width >= 1 && probe->height >= 1) {
          media.width = probe->width;
          media.height = probe->height;
        }
        // A failed probe, or one that reports 0 ms, falls back to the duration recorded with the
        // take.
        media.durationMs = probe && probe->durationMs >= 1 ? probe->durationMs : take.durationMs;
        if (probe) media.thumbnail = probe->thumbnail;
        media.videoNote = true;
        const QString original = take.path;
        self->_repo().sendMedia(chatId, media, std::nullopt, SendQuality::Original, replyToId,
                                std::nullopt, SendOptions{},
                                [done, shrunk, chosen, original](MessagingResult<ChatMessage> r) {
                                  if (!r) {
                                    // Refused: nothing holds the shrunk copy; the take stays
                                    // for a second try.
                                    if (shrunk) QFile::remove(chosen);
                                    MediaError e = MediaError::failed(r.error().message);
                                    // Keeps the messaging error itself beside its text, so the
                                    // caller can still tell why the port refused.
                                    e.send = r.error();
                                    return done(std::unexpected(std::move(e)));
                                  }
                                  // The shrunk copy stays in "media_out" for the upload.
                                  if (shrunk) QFile::remove(original);
                                  done(std::move(*r));
                                });
      });
}

const Provider<VideoNoteSender> videoNoteSenderProvider{
    "videoNoteSenderProvider", [](ProviderScope& s) {
      auto& media = s.read(mediaPortProvider);
      // The port is looked up at each send through the captured reference, so a port replaced in
      // the meantime is the one used.
      return std::make_unique<VideoNoteSender>(
          [&media]() -> MediaPort& { return *media; },
          s.read(mediaEncoderProvider), s.read(mediaFilesProvider).files());
    }};

}  // namespace orlind::app
