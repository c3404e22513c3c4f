#pragma once

#include "data/messaging/message_models.h"

namespace orlind::app {

// Meeting data travels as files that are never shown nor notified.
inline bool isMeetingServiceMessage(const ChatMessage& m) {
  if (!m.attachment || m.attachment->kind != AttachmentKind::File) return false;
  if (m.attachment->mimeType == QLatin1String("application/vnd.orlind.meeting+json")) return true;
  const QString name = m.attachment->fileName.value_or(QString());
  return name.startsWith(QLatin1String("orlind-meeting-")) && name.endsWith(QLatin1String(".json"));
}

}  // namespace orlind::app
