/*
 * Seals a local photo under a fresh key and sends it to attachment storage in chunks, and turns a
 * stored blob back into a picture file. The upload path asks the service for an upload, lets the
 * server's offset drive the chunk loop, finalizes with the digest, and only then fills in the
 * record that `download` later relies on for key, digest and sizes. `download` runs the other way:
 * collect the sealed bytes in memory, compare their digest, decrypt into a temporary file, check
 * it, rename it. Client failures in both directions pass through `transfer_error`, which may also
 * log the messenger out.
 */
#include "messenger/features/profiles/transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <system_error>

#include "account/attachments.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "messenger/base/shared.h"
#include "messenger/records/profiles/records.h"
#include "proto/attachment_rules.h"
#include "util/expected.h"

namespace orlind::messenger::profiles {
namespace fs = std::filesystem;
using account::attachments::AttachmentsClient;
using account::attachments::TransferError;

namespace {

constexpr std::int32_t kFullSize = 4;
// `transfer_error` puts this code into the error and `token_rejected` looks for it, so both must
// keep using the same constant.
constexpr std::int32_t kUnauthorizedCode = 1;

// One answer for each local read failure of an upload: size, open, digest or a chunk.
MessengerError unreadable() {
  return MessengerError::invalid("the photo file cannot be read");
}
MessengerError unwritable() {
  return MessengerError::invalid("the media folder cannot be written");
}

// The service may ask for smaller chunks but not for larger ones. An asked 262144 is used as it
// is; 0, a negative number or anything from 1048576 up gives kUploadChunkBytes. The result is at
// least 1, so each pass of the send loop asks for a real range.
std::uint64_t chunk_of(const v1::UploadCreated& created) {
  const std::int64_t asked = created.max_chunk_bytes();
  if (asked >= 1 && asked < static_cast<std::int64_t>(kUploadChunkBytes))
    return static_cast<std::uint64_t>(asked);
  return kUploadChunkBytes;
}

// The chunks from `offset` on; the upload id is plain (the client checks it).
std::expected<void, MessengerError> send_chunks(Shared& shared, const AttachmentsClient& client,
                                                const account::attachments::Sealer& sealer,
                                                const std::string& upload_id, std::uint64_t chunk) {
  const std::string& token = shared.config().device_token;
  const std::uint64_t total = sealer.sealed_size();
  std::uint64_t offset = 0;
  int stalls = 0;
  // The next range starts where the server says it stands, not where the last one ended, so a
  // chunk that was only partly stored is continued from the right byte.
  while (offset < total) {
    auto bytes = sealer.range(offset, chunk);
    if (!bytes) return std::unexpected(unreadable());
    auto patched = client.patch_with(token, upload_id, offset, *bytes, {});
    if (!patched) return std::unexpected(transfer_error(shared, patched.error()));
    if (patched->gone)
      return std::unexpected(MessengerError::network("the upload was dropped by the server"));
    // The count is never reset: a service that keeps losing ground ends the upload too.
    if (patched->offset <= offset && ++stalls > kMaxStalls)
      return std::unexpected(MessengerError::network("the upload does not move on"));
    // Replies that do not pass the old offset are tolerated kMaxStalls times over the whole
    // upload: with 3, the fourth one ends it. Until then the loop follows the server even to a
    // lower offset and sends that part again.
    offset = patched->offset;
  }
  return {};
}

// Nothing comes back when the file does not open or the stream breaks while reading. An empty file
// gives an empty string, which the JPEG check then turns down.
std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return out;
}

// Eight random bytes give sixteen hex digits.
std::string random_hex16() {
  const auto r = crypto::random_bytes(8);
  return hex(std::span<const std::uint8_t>(r));
}

// Collects the sealed blob in memory, asking for each piece at the offset already reached. For
// 1200000 bytes the requests are 524288, 524288 and 151424. The digest is not checked here; that
// is left to `download`.
std::expected<crypto::Bytes, MessengerError> fetch_blob(Shared& shared,
                                                        const v1::AttachmentVariant& image) {
  const AttachmentsClient client(shared.server_url(), shared.dial_state());
  // A negative size counts as zero before the cast, which would otherwise make it a huge unsigned
  // number. With zero the loop does not run and the result is empty.
  const auto total = static_cast<std::uint64_t>(std::max<std::int64_t>(image.encrypted_size(), 0));
  // A sealed photo is never larger than its size limit allows; a profile that claims more
  // is not believed (sanitising admits no such photo).
  if (total > proto::encrypted_size_for(kMaxPhotoBytes))
    return std::unexpected(MessengerError::invalid("the photo is damaged"));
  crypto::Bytes all;
  // The limit above has to come first: `total` is taken from the profile and decides how much
  // memory is reserved here.
  all.reserve(total);
  while (all.size() < total) {
    auto got =
        client.download_with(image.download_token(), image.blob_id(), all.size(),
                             std::min<std::uint64_t>(kDownloadChunkBytes, total - all.size()), {});
    if (!got) return std::unexpected(transfer_error(shared, got.error()));
    // An empty piece would leave the offset where it is and the loop would ask for the same range
    // again without end.
    if (got->empty()) return std::unexpected(MessengerError::network("the download ended early"));
    all.insert(all.end(), got->begin(), got->end());
  }
  return all;
}

}  // namespace

bool write_private(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered, so the loop goes on from `done`. On failure the
    // file stays behind partly written, and removing it is the caller's job, as `download` does.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some write errors are reported only on close, so its result counts as part of the write.
  return ::close(fd) == 0;
}

// The casts matter where char is signed: there the byte FF reads as -1 and would not equal 0xFF.
bool looks_like_jpeg(std::string_view b) {
  return b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF &&
         static_cast<unsigned char>(b[1]) == 0xD8 && static_cast<unsigned char>(b[2]) == 0xFF;
}

std::expected<Uploaded, MessengerError> upload(Shared& shared, const AttachmentsClient& client,
                                               const fs::path& file, std::int32_t width,
                                               std::int32_t height) {
  const crypto::SecretBytes key = account::attachments::new_key();
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected(unreadable());
  // Opening and digesting come before `create`, so a file that fails either leaves no upload on
  // the server to delete.
  auto sealer =
      account::attachments::Sealer::open(file, crypto::ByteView(key.data(), key.size()), size);
  if (!sealer) return std::unexpected(unreadable());
  auto digest = sealer->digest();
  if (!digest) return std::unexpected(unreadable());

  const std::string& token = shared.config().device_token;
  auto created = client.create(token, sealer->sealed_size());
  if (!created) return std::unexpected(transfer_error(shared, created.error()));
  const std::string& upload_id = created->attachment_id();
  auto sent = send_chunks(shared, client, *sealer, upload_id, chunk_of(*created));
  // Only a placeholder; each branch below replaces it with the confirmed answer or with the error
  // to return.
  std::expected<v1::AttachmentReady, MessengerError> ready = std::unexpected(MessengerError{});
  if (sent) {
    auto done = client.finalize(token, upload_id, *digest);
    // Only the service's own digest, equal to ours, confirms the photo; an answer without
    // one confirms nothing, and peers would be sent a photo that may never open.
    if (done && account::attachments::confirms(*done, *digest))
      ready = std::move(*done);
    else if (done)
      ready = std::unexpected(MessengerError::invalid("the server did not confirm the photo"));
    else
      ready = std::unexpected(transfer_error(shared, done.error()));
  } else {
    ready = std::unexpected(std::move(sent.error()));
  }
  // All failures after `create` meet here, so the blob is deleted in one place. The result of the
  // delete is ignored and the caller gets the error that ended the upload.
  if (!ready) {
    (void)client.delete_blob(token, upload_id);
    return std::unexpected(std::move(ready.error()));
  }

  Uploaded out;
  auto& v = out.image;
  v.set_quality(kFullSize);
  v.set_blob_id(upload_id);
  v.set_download_token(created->download_token());
  // `size` is the length of the plain file and `encrypted_size` that of the sealed one. `download`
  // fetches by the second and hands the first to the decryption.
  v.set_size(static_cast<std::int64_t>(size));
  v.set_encrypted_size(static_cast<std::int64_t>(sealer->sealed_size()));
  v.set_width(width);
  v.set_height(height);
  v.set_key(std::string(key.begin(), key.end()));
  v.set_digest(std::string(digest->begin(), digest->end()));
  v.set_segment_size(static_cast<std::int32_t>(proto::kSegmentPlainBytes));
  v.set_mime_type("image/jpeg");
  v.set_uploaded_at_ms(0);
  v.set_shared_blob(false);
  // Without an expiry from the service, the blob is taken to last 30 days (2592000000 ms) from
  // now.
  out.expires_at_ms =
      ready->expires_at_ms() > 0 ? ready->expires_at_ms() : shared.now_ms() + kBlobLifetimeMs;
  return out;
}

std::expected<void, MessengerError> download(Shared& shared, const v1::ProfilePhoto& photo,
                                             const fs::path& target) {
  if (!photo.has_image()) return std::unexpected(MessengerError::not_found());
  const auto& image = photo.image();
  auto blob = fetch_blob(shared, image);
  ORLIND_TRY(std::move(blob));
  // The digest covers the sealed bytes, so a damaged blob is turned down before anything is
  // written to disk. Lengths are compared first because `std::equal` would read past the end of a
  // shorter stored digest.
  const auto digest = crypto::sha256(*blob);
  if (image.digest().size() != digest.size() ||
      !std::equal(digest.begin(), digest.end(),
                  reinterpret_cast<const std::uint8_t*>(image.digest().data())))
    return std::unexpected(MessengerError::invalid("the photo is damaged"));

  // A path that ends in a slash has an empty file name. This is checked before any folder is
  // created.
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(MessengerError::invalid("bad cache path"));
  std::error_code ec;
  const fs::path folder = target.parent_path();
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return std::unexpected(unwritable());
  // Photo folders hold decrypted pictures: this user's alone.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  if (folder.has_parent_path())
    fs::permissions(folder.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);

  // The random part keeps two fetches of one target from sharing work files: a.jpg gives a.<16 hex
  // digits>.blob and a.<16 hex digits>.part. Both lie in the target's own folder, so the rename at
  // the end stays within one directory.
  const std::string stem = target.stem().string() + "." + random_hex16();
  const fs::path sealed = folder / (stem + ".blob");
  const fs::path staged = folder / (stem + ".part");
  if (!write_private(sealed, *blob)) {
    fs::remove(sealed, ec);
    return std::unexpected(unwritable());
  }
  // Decrypted beside the target and checked before it takes the target's name, so a
  // crash or a bad picture never leaves a file that a later fetch would serve.
  const auto opened = account::attachments::decrypt_file_aad(
      sealed,
      crypto::ByteView(reinterpret_cast<const std::uint8_t*>(image.key().data()),
                       image.key().size()),
      {}, static_cast<std::uint64_t>(std::max<std::int64_t>(image.size(), 0)), staged);
  // The sealed copy was needed only as input for the decryption, so it goes whether that worked or
  // not.
  fs::remove(sealed, ec);
  if (!opened) {
    fs::remove(staged, ec);
    return std::unexpected(MessengerError::invalid("the photo does not decrypt"));
  }
  const auto plain = read_whole(staged);
  if (!plain || !looks_like_jpeg(*plain)) {
    fs::remove(staged, ec);
    return std::unexpected(MessengerError::invalid("the photo is not a JPEG"));
  }
  // The rename replaces an older picture of that name in one step, so a reader sees either the old
  // file or the whole new one.
  fs::rename(staged, target, ec);
  if (ec) {
    fs::remove(staged, ec);
    return std::unexpected(unwritable());
  }
  return {};
}

// `Rejected`, and a kind not listed here, ends in the general refusal at the bottom.
// `Unauthorized` is the one case with a side effect, so call this once per failure and not just to
// get a text.
MessengerError transfer_error(Shared& shared, const TransferError& e) {
  switch (e.kind) {
    case TransferError::Kind::Network:
      return MessengerError::network(e.text);
    case TransferError::Kind::Retry:
      return MessengerError::network("the server is busy, try again in " +
                                     std::to_string(e.retry_after_s) + " s");
    case TransferError::Kind::NotFound:
      return MessengerError::not_found();
    case TransferError::Kind::Unauthorized:
      shared.log_out();
      return MessengerError::status_error(401, kUnauthorizedCode, 0, "device token rejected");
    case TransferError::Kind::Rejected:
      break;
  }
  return MessengerError::invalid("the server refused the photo");
}

bool token_rejected(const MessengerError& e) {
  return e.kind == MessengerErrorKind::server && e.status == 401 && e.code == kUnauthorizedCode;
}

// An empty list starts no thread. The address, the token and the ids are copied into the task, but
// the dial state is held by pointer and must outlive it. A stop request is looked at between two
// blobs, so a delete under way ends first.
void delete_blobs_later(Shared& shared, PhotoState& photos, std::vector<std::string> blob_ids) {
  if (blob_ids.empty()) return;
  (void)photos.deletes.spawn(
      "orlind-profile-delete",
      [url = shared.server_url(), token = shared.config().device_token, ids = std::move(blob_ids),
       state = &shared.dial_state()](std::stop_token stop) {
        const AttachmentsClient client(url, *state);
        for (const auto& id : ids) {
          if (stop.stop_requested()) return;
          (void)client.delete_blob(token, id);
        }
      });
}

}  // namespace orlind::messenger::profiles
