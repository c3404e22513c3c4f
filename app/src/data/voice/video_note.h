#pragma once

// Video notes: the limits of a take and the send of a finished one.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "shell/state/provider.h"
#include "data/media/media_encoder.h"
#include "data/media/media_sender.h"
#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

class MediaPort;

struct VideoNoteTake {
  QString path;
  int durationMs = 0;
};

enum class VideoNoteStage { Opening, Recording, Finishing, Stopped };

inline constexpr int kVideoNoteMaxMs = 60000;
inline constexpr int kVideoNoteMinMs = 1000;
inline constexpr qint64 kVideoNoteShrinkAbove = 3'000'000;
inline constexpr qint64 kMediaMaxBytes = 100'000'000;

double videoNoteProgress(qint64 elapsedMs);
bool videoNoteTooShort(qint64 ms);

// Sends finished takes as video attachments marked as video notes. A clip
// above 3,000,000 bytes is first shrunk to the low variant in "media_out"; a
// failed shrink sends the take itself. Event loop only.
class VideoNoteSender : public QObject {
  Q_OBJECT
 public:
  // The media port of the session in use when a take is sent.
  using RepositoryOf = std::function<MediaPort&()>;
  VideoNoteSender(RepositoryOf repo, MediaEncoder& encoder, MediaFiles& files,
                  QObject* parent = nullptr);

  // `item` shows the shrink's progress and carries the cancel; it may go
  // before the answer. Refusals: `Cancelled`, `TooLarge`, and the
  // repository's own error (with `send` set).
  void send(const QString& chatId, const VideoNoteTake& take, PreparingSend* item,
            std::optional<QString> replyToId, MediaReply<ChatMessage> done);

 private:
  void sendChosen(const QString& chatId, const VideoNoteTake& take, const QString& chosen,
                  qint64 takeSize, std::shared_ptr<EncodeCancel> cancel,
                  std::optional<QString> replyToId, MediaReply<ChatMessage> done);
  RepositoryOf _repo;
  MediaEncoder& _encoder;
  MediaFiles& _files;
};

// The sender over the current repository, the app's encoder and its media files.
extern const Provider<VideoNoteSender> videoNoteSenderProvider;

}  // namespace orlind::app
