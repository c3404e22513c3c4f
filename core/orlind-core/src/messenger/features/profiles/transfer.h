// One profile photo at a time between a local JPEG file and the service's attachment
// storage: the upload under a fresh key (resumable, with a bound on chunks that do not move
// the server's offset), the download with its digest check and JPEG check, the mapping of
// attachment failures to the messenger's errors, and the background deletion of blobs no
// profile needs any more.
//
// Uploads and downloads block the calling thread; the callers serialise downloads with the
// photo state's fetch lock. No lock is taken here.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "account/attachments_client.h"
#include "messenger/base/messenger_error.h"
#include "messenger/features/profiles/photo_state.h"

namespace orlind::v1 {
class AttachmentVariant;
class ProfilePhoto;
}  // namespace orlind::v1

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::profiles {

inline constexpr std::uint64_t kUploadChunkBytes = 1'048'576;
inline constexpr std::uint64_t kDownloadChunkBytes = 524'288;
inline constexpr int kMaxStalls = 3;
inline constexpr std::int64_t kBlobLifetimeMs = 2'592'000'000;  // when the service names none
inline constexpr std::uint64_t kMaxPhotoBytes = 2'097'152;

struct Uploaded {
  v1::AttachmentVariant image;
  std::int64_t expires_at_ms = 0;
};

std::expected<Uploaded, MessengerError> upload(
    Shared& shared, const account::attachments::AttachmentsClient& client,
    const std::filesystem::path& file, std::int32_t width, std::int32_t height);

// Fetches the photo's blob into `target`, which appears only once it holds a whole JPEG.
std::expected<void, MessengerError> download(Shared& shared, const v1::ProfilePhoto& photo,
                                             const std::filesystem::path& target);

// A rejected device token also signs the messenger out (once).
MessengerError transfer_error(Shared& shared, const account::attachments::TransferError& e);
// Whether `e` is the rejected-token error of `transfer_error`.
bool token_rejected(const MessengerError& e);

// Deletes the blobs on a thread of the photo state's crew; returns at once. Every result is
// ignored; a close drops what is left.
void delete_blobs_later(Shared& shared, PhotoState& photos, std::vector<std::string> blob_ids);

// Writes `bytes` to a new file of this user alone (0600), replacing a file there and never
// following a link.
bool write_private(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// A JPEG of at least 4 bytes: FF D8 FF first.
bool looks_like_jpeg(std::string_view bytes);

}  // namespace orlind::messenger::profiles
