#pragma once
// Where the plain files of a message's media live and how they are named, and how a file
// the user sends becomes a variant ready for upload: copied into the message's folder,
// measured, given a fresh key and the digest of its sealed form.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/base/messenger_error.h"
#include "store/records/attachment.h"

namespace orlind::messenger::media {

// 1,600 segments of 64 KiB: the sealed form is then at most 100 MiB.
inline constexpr std::uint64_t kMaxMediaFileBytes = 104832000;

std::string_view quality_word(store::MediaQuality quality);
// The file extension a media type gives ("image/jpeg; q=1" reads as "image/jpeg").
std::optional<std::string_view> extension_for_type(std::string_view mime_type);
// A user's file name made safe as the last component of a path: only letters, digits and
// " ._-()[]+," kept, no dots or spaces at its ends, cut to a sane length, never empty,
// never a device name.
std::string sanitized_file_name(std::string_view name);

// The plain file of `quality` of the attachment in the message folder `dir`. Looks at no
// file; a named file keeps its name, other media are named by quality and type.
std::filesystem::path local_file(const std::filesystem::path& dir,
                                 const store::StoredAttachment& attachment,
                                 store::MediaQuality quality);

// Copies `source` into `dir` (created private when missing) as the variant's local file and
// describes it: fresh key, sealed size and digest, no blob yet. Fails with kind invalid.
std::expected<store::StoredVariant, MessengerError> prepare_variant(
    const std::filesystem::path& dir, const store::StoredAttachment& attachment,
    store::MediaQuality quality, const std::filesystem::path& source, std::string_view mime_type);

// What the plan of an outgoing media message says of its qualities.
struct MediaPlan {
  std::vector<store::MediaQuality> qualities;  // prepared and uploaded
  std::vector<store::MediaQuality> wifi_only;  // of those, uploaded on Wi-Fi only
  bool hd_later = false;                       // ask for an HD variant once on Wi-Fi
};

// The HD step of the plan: an offered HD waits for Wi-Fi when `defer`; without an offered
// HD the attachment is marked to ask for one later when `defer`.
void plan_hd(const std::vector<store::MediaQuality>& offered, bool defer, MediaPlan& plan);

}  // namespace orlind::messenger::media
