#pragma once

// What the attachment inside a bubble shows: the box of a photo or video,
// the duration and chip texts, the state of the transfer button, and the
// folding of transfer progress into a loaded message.

#include <QSize>
#include <QString>
#include <optional>

#include "data/messaging/message_models.h"
#include "data/messaging/messaging_event.h"

namespace orlind::app {

// The box of a photo or video in whole logical pixels: fits the maxima,
// never below 120 on a side where the maxima allow, and never wider than
// the picture's own width (but not below 120).
QSize photoBoxSize(double aspect, double maxWidth, double maxHeight,
                   std::optional<int> naturalWidth = std::nullopt);

// Width over height when both are known and at least 1, else 1.
double attachmentAspect(const Attachment& a);

// "m:ss" below an hour, "h:mm:ss" from one hour; rounded to whole seconds.
QString formatDuration(qint64 ms);

Attachment copyAttachment(const Attachment& a, double progress,
                          std::optional<TransferState> download = std::nullopt,
                          std::optional<TransferState> upload = std::nullopt);
ChatMessage messageWithAttachment(const ChatMessage& m, const Attachment& a);
// The message with the event's progress and state; unchanged without attachment.
ChatMessage applyTransfer(const ChatMessage& m, const MessagingEvent& e);

// The MIME type of a voice note whose audio is still being prepared.
inline constexpr const char* kSpokenPendingMime = "audio/x-orlind-spoken-pending";

enum class TransferButtonState { Preparing, Failed, Transferring, Done, Download };
TransferButtonState transferButtonState(const ChatMessage& m);
// False exactly when the button has nothing to show.
bool transferButtonNeeded(const ChatMessage& m);
// The ring shows a value only while the transfer runs and has progressed.
bool transferShowsProgress(const ChatMessage& m);
// "preparing", "failed", "transferring", "done", "download": the names QML uses.
QString transferButtonStateName(TransferButtonState s);

// The glyph of a file row without a transfer button, from its MIME type:
// "image", "movie", "music", "pdf", "archive" or "file".
QString fileGlyph(const QString& mime);

// The pieces of the chip over a picture, in order: the duration of a video,
// the size while the file is not here, "HD" when offered in HD.
struct ChipPart {
  enum class Kind { Duration, Size, Hd } kind;
  QString text;  // the duration; the size's number for Size (see formatBytes)
  QString key;   // the size's catalogue key for Size
  bool operator==(const ChipPart&) const = default;
};
std::vector<ChipPart> chipParts(const Attachment& a);

// What a tap on the picture or the file row does.
enum class MediaTap { Open, Download, Nothing };
MediaTap mediaTap(const ChatMessage& m);

}  // namespace orlind::app
