// One step of a download: one ranged chunk appended to the partial sealed file, or, once
// the file is complete, its check against the variant's digest, its opening into a new
// plain file in the message's folder and that file's installation in the message.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "account/attachments.h"
#include "crypto/random.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/features/transfers/worker.h"
#include "messenger/records/media/files.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::transfers {
namespace {

namespace fs = std::filesystem;
namespace att = account::attachments;

const store::StoredVariant* variant_of(const store::StoredAttachment& a, store::MediaQuality q) {
  for (const auto& v : a.variants)
    if (v.quality == q) return &v;
  return nullptr;
}

// Writes all of `bytes` at `offset` of the partial file (made private when new).
bool write_at(const fs::path& path, std::uint64_t offset, const crypto::Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

}  // namespace

Outcome Worker::download_step(store::TransferRow row) {
  auto valid = message_of(row);
  if (!valid) return valid.error();
  if (!*valid) return outcome::Progress{};
  const store::StoredMessage& message = **valid;
  const store::StoredAttachment& attachment = *message.attachment;
  const store::StoredVariant& variant = *variant_of(attachment, row.quality);

  // Plain copies live only in the account's private media folder.
  const fs::path partial = row.job.path;
  const fs::path folder = partial.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return fail(row);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);

  // The file and the saved offset move together; a step lost between them is repaired
  // by cutting both to the smaller.
  const auto on_disk = fs::file_size(partial, ec);
  const std::uint64_t have = ec ? 0 : on_disk;
  if (have != row.job.offset) {
    row.job.offset = std::min(have, row.job.offset);
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      (void)::ftruncate(fd, static_cast<off_t>(row.job.offset));
      ::close(fd);
    }
  }

  if (row.job.offset < row.job.size) {
    const std::uint64_t len = std::min(chunk_len(), row.job.size - row.job.offset);
    const ChunkOptions opts = chunk_opts(len);
    const auto start = shared_.clock().monotonic();
    auto got =
        client().download_with(variant.download_token, variant.blob_id, row.job.offset, len, opts);
    if (!got) {
      if (got.error().kind == TransferError::Kind::Network && timed_out(opts.timeout, start)) {
        return on_stall(row, len);
      }
      return on_error(row, got.error());
    }
    if (got->empty()) return on_error(row, TransferError::network("empty range"));
    if (got->size() >= media::kMinSampleBytes) {
      media_.note_chunk(false, got->size(), shared_.clock().monotonic() - start);
    }
    chunk_went_through();
    if (!write_at(partial, row.job.offset, *got)) return fail(row);
    row.job.offset = std::min(row.job.offset + got->size(), row.job.size);
    auto saved = save(row);
    if (!saved) return saved.error();
    if (*saved) running(row);
    return outcome::Progress{};
  }

  // Complete: nothing is shown unless the whole sealed file matches its digest and opens.
  const fs::path target = media::local_file(folder, attachment, row.quality);
  fs::path fresh = target;
  fresh += ".new-" + util::to_hex(crypto::random_bytes(6));
  bool opened = false;
  if (auto digest = att::file_digest(partial);
      digest && variant.digest.size() == digest->size() &&
      std::equal(digest->begin(), digest->end(), variant.digest.begin())) {
    opened = att::decrypt_file_aad(partial, variant.key, {}, variant.size, fresh).has_value();
  }
  fs::remove(partial, ec);
  if (!opened) {
    fs::remove(fresh, ec);
    if (bump(row.n) < kMaxVerifyAttempts) {
      row.job.offset = 0;
      auto saved = save(row);
      if (!saved) return saved.error();
      return outcome::Progress{};
    }
    return fail(row);
  }

  bool installed = false;
  {
    auto db = shared_.db();
    if (shared_.stop.load()) {
      fs::remove(fresh, ec);
      return outcome::Progress{};
    }
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      ORLIND_TRY(store::transfers(st).remove(row.n));
      shared_.transfer_progress().clear(row.message_id, false);
      auto loaded = store::messages(st).find(row.message_id);
      ORLIND_TRY(loaded);
      if (!*loaded || !(*loaded)->attachment) return {};
      store::StoredMessage m = std::move(**loaded);
      auto& a = *m.attachment;
      // A better copy on the device is never replaced by a lower quality.
      std::error_code exists_ec;
      if (a.local_quality && *a.local_quality > row.quality && a.local_path &&
          fs::exists(*a.local_path, exists_ec)) {
        return {};
      }
      if (::rename(fresh.c_str(), target.c_str()) != 0) {
        return std::unexpected(
            store::StoreError::database("cannot move the downloaded file into place"));
      }
      installed = true;
      a.local_path = util::to_valid_utf8(target.string());
      a.local_quality = row.quality;
      return store::messages(st).rewrite(m);
    });
    if (!done) {
      fs::remove(fresh, ec);
      return done.error();
    }
  }
  if (!installed) fs::remove(fresh, ec);
  forget(row.n);
  emit(row.message_id, row.job.peer_user_id, store::TransferState::done, 1.0, true);
  emit_updated(row.message_id);
  return outcome::Progress{};
}

}  // namespace orlind::messenger::transfers
