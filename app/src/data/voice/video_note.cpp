#include "data/voice/video_note.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "core/startup_log.h"
#include "data/messaging/messaging_repository.h"

namespace orlind::app {

double videoNoteProgress(qint64 elapsedMs) {
  return std::clamp(static_cast<double>(elapsedMs) / kVideoNoteMaxMs, 0.0, 1.0);
}

bool videoNoteTooShort(qint64 ms) { return ms < kVideoNoteMinMs; }

void sendVideoNote(MessagingRepository& repo, const VideoNoteSenderParts& parts, const QString& chatId,
                   const VideoNoteTake& take, std::optional<QString> replyToId, Reply<ChatMessage> done) {
  const auto refuse = [&repo, done](QString why) {
    QMetaObject::invokeMethod(
        &repo, [done, why] { done(std::unexpected(MessagingError::badArgument(why))); }, Qt::QueuedConnection);
  };
  const qint64 size = QFileInfo(take.path).isFile() ? QFileInfo(take.path).size() : 0;
  if (size == 0) return refuse(QStringLiteral("empty video note"));
  QString chosen = take.path;
  if (size > kVideoNoteShrinkAbove) {
    auto shrunk = parts.shrink ? parts.shrink(take.path)
                               : std::expected<QString, QString>(std::unexpected(QStringLiteral("no encoder")));
    if (shrunk) {
      chosen = *shrunk;
    } else {
      startupLog("video note shrink failed: " + shrunk.error());
    }
  }
  const qint64 chosenSize = QFileInfo(chosen).isFile() ? QFileInfo(chosen).size() : size;
  if (chosenSize > kMediaMaxBytes) return refuse(QStringLiteral("MediaTooLarge"));
  std::optional<VideoNoteProbe> probe = parts.probe ? parts.probe(chosen) : std::nullopt;
  if (parts.probe && !probe) startupLog(QStringLiteral("video note probe failed: unreadable video"));
  OutgoingMedia media;
  media.kind = AttachmentKind::Video;
  media.mimeType = QStringLiteral("video/mp4");
  media.variants[MediaQuality::Original] = chosen;
  media.fileName = QStringLiteral("video-note.mp4");
  if (probe && probe->width >= 1 && probe->height >= 1) {
    media.width = probe->width;
    media.height = probe->height;
  }
  media.durationMs = probe && probe->durationMs >= 1 ? probe->durationMs : take.durationMs;
  if (probe) media.thumbnail = probe->thumbnail;
  media.videoNote = true;
  const bool shrunk = chosen != take.path;
  const QString original = take.path;
  repo.sendMedia(chatId, media, std::nullopt, SendQuality::Original, std::move(replyToId), std::nullopt,
                 SendOptions{}, [done, shrunk, original](MessagingResult<ChatMessage> r) {
                   if (r && shrunk) QFile::remove(original);
                   done(std::move(r));
                 });
}

}  // namespace orlind::app
