#pragma once

// The values that media sending shares with the messaging repository: what a
// send hands over (`OutgoingMedia`), the quality asked for, the media policy
// and the network type. Enumerations keep the call interface's order.

#include <QByteArray>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "data/messaging/message_models.h"

namespace orlind::app {

enum class SendQuality { Auto, Sd, Hd, Original };
enum class AutoDownload { Nothing, Photos, PhotosAndVideos, Everything };
enum class NetworkType { None, Wifi, Mobile, Roaming, Ethernet };

// "auto", "sd", ... ; "nothing", "photos", ... ; "none", "wifi", ... ;
// "low", "standard", ...: the names preferences, logs and file names use.
QString sendQualityName(SendQuality q);
QString autoDownloadName(AutoDownload a);
QString networkTypeName(NetworkType t);
QString mediaQualityName(MediaQuality q);
QString attachmentKindName(AttachmentKind k);
std::optional<SendQuality> sendQualityFromName(const QString& name);
std::optional<AutoDownload> autoDownloadFromName(const QString& name);
std::optional<AttachmentKind> attachmentKindFromName(const QString& name);

// Microseconds since the epoch, strictly rising within the process, so two
// files named from it in one microsecond still get two names.
qint64 uniqueMicros();

struct MediaPolicy {
  SendQuality sendQuality = SendQuality::Auto;
  bool saveTraffic = false;
  bool hdLaterOnWifi = true;
  AutoDownload onWifi = AutoDownload::Everything;
  AutoDownload onMobile = AutoDownload::Photos;
  AutoDownload onRoaming = AutoDownload::Nothing;
  bool operator==(const MediaPolicy&) const = default;
};

struct SendOptions {
  bool viewOnce = false;
  int viewWindowS = 10;
  // A groups-v2 topic the media goes to; none for the chat itself.
  std::optional<QString> topicId;
  bool operator==(const SendOptions&) const = default;
};

// One media item to send, with the files of its quality variants.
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
