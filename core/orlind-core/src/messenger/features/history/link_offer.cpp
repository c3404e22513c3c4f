/*
 * Exports the history to a plain file, seals it to disk under a fresh key, reserves an upload slot
 * of the sealed size, then fills the sending job and the offer from the same values. The local
 * work comes first, so a failure there costs no request to the service. The entry point picks the
 * job id that names the files and removes them when any step fails. The archive's bytes are not
 * uploaded here, and the job is not stored.
 */
#include "messenger/features/history/link_offer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "account/attachments.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/export.h"
#include "util/expected.h"

namespace orlind::messenger::history {

namespace {

namespace att = account::attachments;

constexpr std::uint64_t kSealRange = 1'048'576;
constexpr std::size_t kWriteBuffer = 8192;

MessengerError invalid(std::string_view text) {
  return MessengerError::invalid(std::string(text));
}

// Writes the sealed stream of the plain archive into `path`, range by range.
bool write_sealed(const att::Sealer& sealer, const std::filesystem::path& path) {
  // O_TRUNC drops anything an earlier file of that name held, and O_NOFOLLOW makes the open fail
  // if the name is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = true;
  const auto put = [&](const std::uint8_t* data, std::size_t n) {
    while (ok && n > 0) {
      // A write may take fewer bytes than asked, so the pointer and the count move by what was
      // written; an interrupted call is repeated with both unchanged.
      const ssize_t w = ::write(fd, data, std::min(n, kWriteBuffer));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else {
        data += w;
        n -= static_cast<std::size_t>(w);
      }
    }
  };
  const std::uint64_t total = sealer.sealed_size();
  for (std::uint64_t at = 0; ok && at < total;) {
    auto range = sealer.range(at, kSealRange);
    // An empty range would leave `at` where it is and the loop would never end, so it counts as a
    // failure.
    if (!range || range->empty()) {
      ok = false;
      break;
    }
    put(range->data(), range->size());
    at += range->size();
  }
  // The sync comes before success is reported because the caller then deletes the plain archive.
  // The descriptor is closed on failure too, and an error from close also fails the write.
  ok = ok && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

std::expected<LinkOffer, MessengerError> prepare(Shared& shared, const std::string& id) {
  const auto plain_path = file(shared, id, kOutPlain);
  auto summary = export_with(shared, plain_path, ExportPlan::for_link());
  ORLIND_TRY(summary);
  const crypto::SecretBytes key = att::new_key();
  std::error_code ec;
  const std::uint64_t plain = std::filesystem::file_size(plain_path, ec);
  if (ec) return std::unexpected(invalid(kCannotRead));
  // The sealed size follows from the plain size alone, so an archive over the limit is refused
  // before any sealing is done.
  const std::uint64_t sealed = att::sealed_size(plain);
  if (sealed > kMaxSealedBytes) return std::unexpected(invalid(kTooLarge));
  auto sealer = att::Sealer::open(plain_path, key.view(), plain);
  if (!sealer) return std::unexpected(invalid(kCannotRead));
  auto digest = sealer->digest();
  if (!digest) return std::unexpected(invalid(kCannotRead));
  if (!write_sealed(*sealer, file(shared, id, kOutSealed)))
    return std::unexpected(invalid(kCannotWrite));
  std::filesystem::remove(plain_path, ec);

  const att::AttachmentsClient client(shared.server_url(), shared.dial_state());
  // This is the last step that can fail: what follows only fills memory, so no error return has a
  // slot to give back.
  auto upload = client.create(shared.config().device_token, sealed);
  ORLIND_TRY_MAP(transfer_api, upload);
  const std::int64_t now = shared.clock().wall_ms();
  // A zero or negative expiry falls back to a day from now: with now at 1,000 the job expires at
  // 86,401,000.
  const std::int64_t expires = upload->upload_expires_at_ms() > 0 ? upload->upload_expires_at_ms()
                                                                  : now + kDefaultLifetimeMs;

  LinkOffer out;
  Job& job = out.prepared.job;
  job.id = id;
  job.direction = Direction::send;
  job.stage = Stage::uploading;
  job.blob_id = upload->attachment_id();
  job.token = upload->download_token();
  job.key.assign(key.view().begin(), key.view().end());
  job.digest.assign(digest->begin(), digest->end());
  job.size = sealed;
  job.plain = plain;
  job.chats = summary->chats;
  job.messages = summary->messages;
  job.expires_at_ms = expires;

  auto* a = out.offer.mutable_archive();
  a->set_quality(4);
  a->set_blob_id(job.blob_id);
  a->set_download_token(job.token);
  // The receiver recomputes the sealed size from this plain size and refuses the offer unless it
  // equals the encrypted size.
  a->set_size(plain);
  a->set_encrypted_size(sealed);
  a->set_key(std::string(job.key.begin(), job.key.end()));
  a->set_digest(std::string(job.digest.begin(), job.digest.end()));
  a->set_segment_size(static_cast<std::uint32_t>(crypto::segments::kPlainBytes));
  out.offer.set_format(1);
  out.offer.set_chats(job.chats);
  out.offer.set_messages(job.messages);
  out.offer.set_created_at_ms(now);
  out.offer.set_upload_expires_at_ms(expires);
  return out;
}

}  // namespace

std::expected<LinkOffer, MessengerError> prepare_for_link(Shared& shared) {
  const std::string id = random_hex();
  auto out = prepare(shared, id);
  if (!out) remove_files(shared, id);
  return out;
}

void abandon(Shared& shared, const LinkOffer& offer) {
  remove_files(shared, offer.prepared.job.id);
  const att::AttachmentsClient client(shared.server_url(), shared.dial_state());
  (void)client.delete_blob(shared.config().device_token, offer.prepared.job.blob_id);
}

}  // namespace orlind::messenger::history
