#pragma once

// Video notes: the limits of a take and the send of a finished one.

#include <QString>
#include <functional>
#include <optional>

#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

class MessagingRepository;

struct VideoNoteTake {
  QString path;
  int durationMs = 0;
};

enum class VideoNoteStage { Opening, Recording, Finishing, Stopped };

inline constexpr int kVideoNoteMaxMs = 60000;
inline constexpr int kVideoNoteMinMs = 1000;
inline constexpr qint64 kVideoNoteShrinkAbove = 3'000'000;
inline constexpr qint64 kMediaMaxBytes = 100'000'000;

// This desktop registers no camera service for video recording.
inline constexpr bool kVideoNoteRecordingSupported = false;

double videoNoteProgress(qint64 elapsedMs);
bool videoNoteTooShort(qint64 ms);

// What the sender learns of the clip it sends.
struct VideoNoteProbe {
  int width = 0;
  int height = 0;
  int durationMs = 0;
  std::optional<QByteArray> thumbnail;
};

struct VideoNoteSenderParts {
  // Shrinks a large clip to the low variant; the new file's path or an error text.
  std::function<std::expected<QString, QString>(const QString& path)> shrink;
  std::function<std::optional<VideoNoteProbe>(const QString& path)> probe;
};

// Sends a take as a video attachment marked as video note.
void sendVideoNote(MessagingRepository& repo, const VideoNoteSenderParts& parts, const QString& chatId,
                   const VideoNoteTake& take, std::optional<QString> replyToId, Reply<ChatMessage> done);

}  // namespace orlind::app
