/*
 * Works out what a bubble shows for its attachment: the picture's box, the texts, the transfer
 * button's state and what a tap does. The functions keep no state. A transfer event goes through
 * applyTransfer, which returns a changed copy of the message, and the button functions read their
 * answer from such a message. A non-empty local path is what makes a file count as here.
 */
#include "features/message_views/attachment_views.h"

#include <algorithm>
#include <cmath>

#include "features/message_views/attachment_text.h"

namespace orlind::app {

namespace {

constexpr double kMinSide = 120;

bool hasLocal(const Attachment& a) { return a.localPath && !a.localPath->isEmpty(); }

bool active(TransferState s) { return s == TransferState::Running || s == TransferState::Queued; }

}  // namespace

QSize photoBoxSize(double aspect, double maxWidth, double maxHeight,
                   std::optional<int> naturalWidth) {
  if (!std::isfinite(aspect) || aspect <= 0) aspect = 1;
  // A maximum that is not a number would poison every step below.
  if (!std::isfinite(maxWidth)) maxWidth = kMinSide;
  if (!std::isfinite(maxHeight)) maxHeight = kMinSide;
  // A maximum below 120 is raised to 120, so the box can be larger than the caller's limit.
  maxWidth = std::max(maxWidth, kMinSide);
  maxHeight = std::max(maxHeight, kMinSide);
  if (naturalWidth && *naturalWidth > 0) {
    maxWidth = std::max(std::min(maxWidth, double(*naturalWidth)), kMinSide);
  }
  double w = maxWidth;
  double h = maxWidth / aspect;
  if (h > maxHeight) {
    h = maxHeight;
    w = maxHeight * aspect;
  }
  // Too narrow: aspect 0.2 in 300 by 400 gives 80 by 400, widened to 120 by 400. The box then no
  // longer has the picture's aspect.
  if (w < kMinSide) {
    w = kMinSide;
    h = std::min(kMinSide / aspect, maxHeight);
  }
  // Too flat: aspect 4 in 300 by 400 gives 300 by 75, raised to 300 by 120.
  if (h < kMinSide) {
    h = kMinSide;
    w = std::min(kMinSide * aspect, maxWidth);
  }
  return QSize(int(std::lround(w)), int(std::lround(h)));
}

double attachmentAspect(const Attachment& a) {
  if (a.width && a.height && *a.width >= 1 && *a.height >= 1) return double(*a.width) / *a.height;
  return 1;
}

QString formatDuration(qint64 ms) {
  // Rounded before it is split, so 59,600 ms carries over to "1:00" instead of showing 60 seconds.
  qint64 s = std::llround(double(std::max<qint64>(ms, 0)) / 1000.0);
  const qint64 h = s / 3600;
  const qint64 m = (s / 60) % 60;
  s %= 60;
  const QString ss = QStringLiteral("%1").arg(s, 2, 10, QChar('0'));
  if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(ss);
  return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(ss);
}

// The progress is always replaced; a state left empty keeps its old value.
Attachment copyAttachment(const Attachment& a, double progress, std::optional<TransferState> download,
                          std::optional<TransferState> upload) {
  Attachment c = a;
  c.progress = progress;
  if (download) c.download = *download;
  if (upload) c.upload = *upload;
  return c;
}

ChatMessage messageWithAttachment(const ChatMessage& m, const Attachment& a) {
  ChatMessage c = m;
  c.attachment = a;
  return c;
}

ChatMessage applyTransfer(const ChatMessage& m, const MessagingEvent& e) {
  if (!m.attachment) return m;
  // A fraction outside 0..1 (or not a number) from a peer or a late event
  // would draw a broken ring.
  double f = std::isfinite(e.fraction) ? std::clamp(e.fraction, 0.0, 1.0) : 0.0;
  // Only the event's own direction changes state, but both directions share the one progress.
  const Attachment a = e.upload ? copyAttachment(*m.attachment, f, std::nullopt, e.transfer)
                                : copyAttachment(*m.attachment, f, e.transfer, std::nullopt);
  return messageWithAttachment(m, a);
}

// The order decides: a failed send wins over a running transfer. A failed download has no state of
// its own, so an incoming file that is not here offers Download again.
TransferButtonState transferButtonState(const ChatMessage& m) {
  const Attachment a = m.attachment.value_or(Attachment{});
  if (a.mimeType == QLatin1StringView(kSpokenPendingMime)) return TransferButtonState::Preparing;
  if (m.outgoing && (a.upload == TransferState::Failed || m.status == MessageStatus::Failed)) {
    return TransferButtonState::Failed;
  }
  if ((m.outgoing && active(a.upload)) || active(a.download)) return TransferButtonState::Transferring;
  // An own message counts as done even without a local file.
  if (hasLocal(a) || m.outgoing) return TransferButtonState::Done;
  return TransferButtonState::Download;
}

bool transferButtonNeeded(const ChatMessage& m) {
  return transferButtonState(m) != TransferButtonState::Done;
}

bool transferShowsProgress(const ChatMessage& m) {
  if (!m.attachment) return false;
  const Attachment& a = *m.attachment;
  const bool running = (m.outgoing && a.upload == TransferState::Running) ||
                       a.download == TransferState::Running;
  // At zero progress there is no value to show yet, though the transfer runs.
  return running && a.progress > 0;
}

QString transferButtonStateName(TransferButtonState s) {
  switch (s) {
    case TransferButtonState::Preparing: return QStringLiteral("preparing");
    case TransferButtonState::Failed: return QStringLiteral("failed");
    case TransferButtonState::Transferring: return QStringLiteral("transferring");
    case TransferButtonState::Done: return QStringLiteral("done");
    case TransferButtonState::Download: return QStringLiteral("download");
  }
  return QStringLiteral("done");
}

QString fileGlyph(const QString& mime) {
  if (mime.startsWith(QLatin1StringView("image/"))) return QStringLiteral("image");
  if (mime.startsWith(QLatin1StringView("video/"))) return QStringLiteral("movie");
  if (mime.startsWith(QLatin1StringView("audio/"))) return QStringLiteral("music");
  if (mime == QLatin1StringView("application/pdf")) return QStringLiteral("pdf");
  // Matches anywhere in the type, so "application/x-zip-compressed" is an archive too.
  if (mime.contains(QLatin1StringView("zip"))) return QStringLiteral("archive");
  return QStringLiteral("file");
}

std::vector<ChipPart> chipParts(const Attachment& a) {
  std::vector<ChipPart> parts;
  if (a.kind == AttachmentKind::Video) {
    // A video of unknown length shows "0:00".
    parts.push_back({ChipPart::Kind::Duration, formatDuration(a.durationMs.value_or(0)), {}});
  }
  if (!hasLocal(a) && a.size > 0) {
    const ByteText b = formatBytes(a.size);
    parts.push_back({ChipPart::Kind::Size, b.value, b.key});
  }
  if (std::ranges::find(a.available, MediaQuality::Hd) != a.available.end()) {
    parts.push_back({ChipPart::Kind::Hd, QStringLiteral("HD"), {}});
  }
  return parts;
}

MediaTap mediaTap(const ChatMessage& m) {
  // A local file opens even while a transfer is still running.
  if (m.attachment && hasLocal(*m.attachment)) return MediaTap::Open;
  return m.outgoing ? MediaTap::Nothing : MediaTap::Download;
}

}  // namespace orlind::app
