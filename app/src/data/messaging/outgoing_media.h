#pragma once

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

// The quality the person asked for when a media item goes out.
enum class SendQuality { Auto, Sd, Hd, Original };

// How a message goes out: view once, and how long a viewing lasts.
struct SendOptions {
  bool viewOnce = false;
  int viewWindowS = 10;
  bool operator==(const SendOptions&) const = default;
};

// One media item to send: its variants by quality, each a local file.
struct OutgoingMedia {
  AttachmentKind kind = AttachmentKind::File;
  QString mimeType;
  std::map<MediaQuality, QString> variants;
  std::optional<QString> fileName;
  std::optional<int> width;
  std::optional<int> height;
  std::optional<int> durationMs;
  std::optional<QByteArray> thumbnail;
  std::optional<std::vector<int>> waveform;
  bool videoNote = false;
  bool operator==(const OutgoingMedia&) const = default;
};

}  // namespace orlind::app
