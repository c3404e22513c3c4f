#pragma once
// How a history transfer starts: the approving device hands its prepared sending job to
// `start_upload`; the new device hands the offer from its provision to `receive`. Both end
// in `begin`, which makes the job the profile's one current job, cleans up the one it
// replaces and wakes the history worker through `media` (the transfer workers' wake-ups).
#include <expected>

#include "account/attachments_client.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/history/job.h"

namespace orlind::v1 {
class HistoryOffer;
}  // namespace orlind::v1

namespace orlind::messenger {
class Shared;
}
namespace orlind::messenger::media {
class MediaState;
}

namespace orlind::messenger::history {

inline constexpr std::string_view kOfferWithoutArchive = "history offer without an archive";
inline constexpr std::string_view kInvalidOffer = "invalid history offer";

struct Prepared {
  Job job;
};

std::expected<void, store::StoreError> begin(Shared& shared, Listeners& listeners,
                                             media::MediaState& media, const Job& job);
// The receiving job of a checked offer, or why the offer is refused.
std::expected<Job, MessengerError> offered_job(const v1::HistoryOffer& offer, bool from_server,
                                               std::int64_t now_ms);
std::expected<void, MessengerError> receive(Shared& shared, Listeners& listeners,
                                            media::MediaState& media, const v1::HistoryOffer& offer,
                                            bool from_server);
std::expected<void, store::StoreError> start_upload(Shared& shared, Listeners& listeners,
                                                    media::MediaState& media,
                                                    const Prepared& prepared);
// Removes the files of a job that stops being current and, for an upload that did not
// finish, deletes its blob on the service (its outcome is not waited on by anyone).
void cleanup(Shared& shared, const Job& job);
MessengerError transfer_api(const account::attachments::TransferError& error);

}  // namespace orlind::messenger::history
