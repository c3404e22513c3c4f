#pragma once
// The history that goes with a link approval: the archive exported for the new device,
// sealed into "out.blob" under a fresh key, and an upload slot of its sealed size at the
// attachment service; the offer for the provision and the sending job that uploads it
// once the service accepted the approval. Nothing of it stays when preparing fails.
#include <expected>

#include "backup_content.pb.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/history/start.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::history {

inline constexpr std::string_view kTooLarge = "history archive too large";
inline constexpr std::string_view kCannotRead = "cannot read the history archive";

struct LinkOffer {
  Prepared prepared;
  v1::HistoryOffer offer;
};

std::expected<LinkOffer, MessengerError> prepare_for_link(Shared& shared);

// Undoes a prepared offer whose approval failed: its files and its upload slot.
void abandon(Shared& shared, const LinkOffer& offer);

}  // namespace orlind::messenger::history
