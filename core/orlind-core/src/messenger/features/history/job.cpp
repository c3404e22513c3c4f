#include "messenger/features/history/job.h"

#include <algorithm>
#include <system_error>

#include "crypto/random.h"
#include "messenger/base/folders.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/archive.h"
#include "messenger/features/history/vouch.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::history {

namespace {

std::string prefix_of(const Shared& shared) {
  return "orlind-" + profile_hash(shared.config().user_id, shared.config().device_id) + "-history-";
}

bool work_file_name(std::string_view kind) {
  if (kind == kOutPlain || kind == kOutSealed || kind == kInSealed || kind == kInPlain) return true;
  const std::string part = std::string(kInPlain) + ".part-";
  return kind.size() == part.size() + 16 && kind.starts_with(part) &&
         plain_job_id(kind.substr(part.size()));
}

}  // namespace

Status Job::status() const {
  const auto part = [](std::uint64_t n, std::uint64_t of) {
    return of == 0 ? 0.0 : std::min(1.0, static_cast<double>(n) / static_cast<double>(of));
  };
  double progress = 0.0;
  if (stage == Stage::done) {
    progress = 1.0;
  } else if (direction == Direction::send) {
    progress = part(offset, size);
  } else if (stage == Stage::waiting) {
    progress = 0.0;
  } else if (stage == Stage::importing) {
    progress = plain == 0 ? 0.7 : 0.7 + 0.3 * part(imported, plain);
  } else {
    progress = 0.7 * part(offset, size);
  }
  return Status{direction, stage, progress, chats, messages, error};
}

std::string to_text(const Job& job) {
  auto text = json::to_json(job);
  return text ? std::move(*text) : std::string();
}

std::optional<Job> from_text(std::string_view text) {
  // A key given twice, even one this version does not know, leaves the record unreadable.
  if (!unique_keys(text)) return std::nullopt;
  auto job = json::from_json<Job>(text);
  if (!job) return std::nullopt;
  return std::move(*job);
}

std::expected<std::optional<Job>, store::StoreError> load(store::Store& db) {
  auto row = db.meta(kJobKey);
  ORLIND_TRY(row);
  if (!*row) return std::optional<Job>();
  const std::string_view text(reinterpret_cast<const char*>((*row)->data()), (*row)->size());
  auto job = from_text(text);
  crypto::wipe(**row);
  return job;
}

std::expected<void, store::StoreError> store_job(store::Store& db, const Job& job) {
  std::string text = to_text(job);
  auto written = db.set_meta(kJobKey, util::as_bytes(text));
  crypto::wipe(text);
  return written;
}

std::expected<bool, store::StoreError> save(Shared& shared, Listeners& listeners, const Job& job) {
  bool current = false;
  {
    auto db = shared.db();
    // One write: a job stored as ended with its vouch still kept would let the service
    // offer that archive again after a crash between the two.
    auto written = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto stored = load(st);
      ORLIND_TRY(stored);
      current = *stored && (*stored)->id == job.id;
      if (current) {
        ORLIND_TRY(store_job(st, job));
      }
      // A receiving job that ended is over with its archive, imported or not, current or
      // replaced: an offer the service holds may no longer name that archive, or it would
      // bring back what was deleted here since.
      if (job.direction == Direction::receive && job.ended())
        ORLIND_TRY(forget_vouch(st, job.blob_id));
      return {};
    });
    ORLIND_TRY(written);
  }
  if (!current) {
    remove_files(shared, job.id);
    return false;
  }
  listeners.tell(job.status());
  return true;
}

std::expected<bool, store::StoreError> fail(Shared& shared, Listeners& listeners, Job job,
                                            FailReason reason) {
  job.stage = Stage::failed;
  job.error = std::string(word_of(reason));
  remove_files(shared, job.id);
  return save(shared, listeners, job);
}

std::expected<std::optional<std::chrono::milliseconds>, store::StoreError> on_error(
    Shared& shared, Listeners& listeners, const Job& job,
    const account::attachments::TransferError& error) {
  using Kind = account::attachments::TransferError::Kind;
  using std::chrono::milliseconds;
  const milliseconds base = shared.timings().history_base;
  FailReason reason = FailReason::refused;
  switch (error.kind) {
    case Kind::Network:
      return std::optional(std::min(8 * base, milliseconds(30'000)));
    case Kind::Retry:
      return std::optional(
          std::min(milliseconds(std::int64_t{error.retry_after_s} * 1000), milliseconds(60'000)));
    case Kind::NotFound:
      reason = FailReason::expired;
      break;
    case Kind::Unauthorized:
      reason = FailReason::signed_out;
      break;
    case Kind::Rejected:
      reason = FailReason::refused;
      break;
  }
  auto failed = fail(shared, listeners, job, reason);
  ORLIND_TRY(failed);
  return std::optional<milliseconds>();
}

std::string random_hex() {
  return util::to_hex(crypto::random_bytes(8));
}

bool plain_job_id(std::string_view id) {
  return id.size() == 16 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::filesystem::path file(const Shared& shared, std::string_view id, std::string_view name) {
  // Ids come from this module or from the sealed store; anything else names no file.
  const std::string safe = plain_job_id(id) ? std::string(id) : std::string("0000000000000000");
  return shared.config().data_dir / (prefix_of(shared) + safe + "." + std::string(name));
}

void remove_files(const Shared& shared, std::string_view id) {
  if (!plain_job_id(id)) return;
  for (const auto name : {kOutPlain, kOutSealed, kInSealed, kInPlain}) {
    std::error_code ec;
    std::filesystem::remove(file(shared, id, name), ec);
  }
}

void sweep_files(const Shared& shared, std::optional<std::string_view> keep,
                 std::chrono::seconds min_age) {
  const std::string prefix = prefix_of(shared);
  std::error_code ec;
  std::filesystem::directory_iterator it(shared.config().data_dir, ec);
  if (ec) return;
  const auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    // Exactly a job id, ".", and one of the four work file names (or the temporary name
    // that opening an archive writes "in.jsonl" under, left by a crash): nothing else is ours.
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    if (rest.size() < 17 || !plain_job_id(rest.substr(0, 16)) || rest[16] != '.') continue;
    if (!work_file_name(rest.substr(17))) continue;
    if (keep && rest.substr(0, 16) == *keep) continue;
    // Only plain files, never through a link.
    std::error_code e;
    if (!entry.is_regular_file(e) || entry.is_symlink(e)) continue;
    const auto at = entry.last_write_time(e);
    if (e || now - at < min_age) continue;
    std::filesystem::remove(entry.path(), e);
  }
}

}  // namespace orlind::messenger::history
