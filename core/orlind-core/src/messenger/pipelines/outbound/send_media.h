// Sending a photo, video, voice note or file: the plan of which provided qualities go now,
// later or on Wi-Fi only, their private copies in the message's folder, and the message
// with its upload rows in one transaction. The uploads queue the message for the peers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "messenger/base/media_policy.h"
#include "messenger/base/values/send_types.h"
#include "messenger/pipelines/outbound/send_text.h"
#include "store/records/attachment.h"

namespace orlind::messenger::outbound {

struct SendPlan {
  std::vector<store::MediaQuality> now, later, wifi_later;
  bool hd_later = false;
};

struct PlanInputs {
  store::AttachmentKind kind = store::AttachmentKind::Image;
  std::vector<store::MediaQuality> provided;
  media::SendQuality quality = media::SendQuality::Auto;  // the effective one
  bool save_traffic = false;
  bool hd_later_on_wifi = true;
  std::uint8_t upload_class = 0;
  std::uint8_t network = 0;
  std::uint8_t peer_class = 0;
};

SendPlan plan_media(const PlanInputs& in);

std::expected<MessageView, MessengerError> send_media_with(const SendPort& port,
                                                           const MediaMessage& message,
                                                           const SendServices& services = {});

}  // namespace orlind::messenger::outbound
