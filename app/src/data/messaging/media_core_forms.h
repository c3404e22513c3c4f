#pragma once

// Media sending's values in the core's forms (the generated bridge records).
// The enumerations keep the same order on both sides, so they map by index.

#include "data/messaging/media_types.h"
#include "orlind_bridge_gen/records/media_policy.h"
#include "orlind_bridge_gen/records/network_type.h"
#include "orlind_bridge_gen/records/outgoing_media.h"
#include "orlind_bridge_gen/records/send_options.h"
#include "orlind_bridge_gen/records/send_quality.h"

namespace orlind::app::media_forms {

namespace gen = orlind::app::bridge;

gen::OutgoingMedia outgoing(const OutgoingMedia& m);
gen::SendQuality quality(SendQuality q);
gen::SendOptions options(const SendOptions& o);
gen::MediaPolicy policy(const MediaPolicy& p);
gen::NetworkType networkType(NetworkType t);

}  // namespace orlind::app::media_forms
