#include "messenger/features/history/worker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "account/attachments.h"
#include "crypto/compare.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/features/history/import.h"
#include "messenger/features/history/job.h"
#include "messenger/features/server_import/server_import.h"
#include "util/expected.h"

namespace orlind::messenger::history {

namespace {

namespace att = account::attachments;
using std::chrono::milliseconds;
using Result = std::expected<Next, store::StoreError>;

Result after(std::expected<bool, store::StoreError> saved) {
  ORLIND_TRY(saved);
  return Next(Again{});
}

Result failed(Shared& shared, Listeners& listeners, const Job& job, FailReason reason) {
  return after(fail(shared, listeners, job, reason));
}

Result retry_or_fail(Shared& shared, Listeners& listeners, const Job& job,
                     const att::TransferError& error) {
  auto delay = on_error(shared, listeners, job, error);
  ORLIND_TRY(delay);
  if (*delay) return Next(**delay);
  return Next(Again{});
}

// Bytes [offset, offset + length) of a plain file; none when it cannot be read whole.
std::optional<crypto::Bytes> read_range(const std::filesystem::path& path, std::uint64_t offset,
                                        std::uint64_t length, std::uint64_t expected_size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  crypto::Bytes out;
  bool ok = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == expected_size;
  if (ok) {
    out.resize(length);
    std::size_t got = 0;
    while (got < length) {
      const ssize_t n =
          ::pread(fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ok = got == length;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return out;
}

// The next chunk of the sealed archive: from "out.blob", else sealed from "out.jsonl".
std::optional<crypto::Bytes> sealed_chunk(Shared& shared, const Job& job) {
  const std::uint64_t length = std::min(kChunkBytes, job.size - job.offset);
  const auto blob = file(shared, job.id, kOutSealed);
  std::error_code ec;
  if (std::filesystem::exists(blob, ec)) return read_range(blob, job.offset, length, job.size);
  if (job.key.size() != 32 || crypto::segments::sealed_size(job.plain) != job.size)
    return std::nullopt;
  auto sealer = att::Sealer::open(file(shared, job.id, kOutPlain), job.key, job.plain);
  if (!sealer) return std::nullopt;
  auto bytes = sealer->range(job.offset, length);
  if (!bytes || bytes->size() != length) return std::nullopt;
  return std::move(*bytes);
}

Result upload_step(Shared& shared, Listeners& listeners, Job job) {
  const att::AttachmentsClient client(shared.server_url(), shared.dial_state());
  const std::string& token = shared.config().device_token;
  // Once sealed, the plain archive has no use left: it goes at the first chance.
  {
    std::error_code ec;
    if (std::filesystem::exists(file(shared, job.id, kOutSealed), ec))
      std::filesystem::remove(file(shared, job.id, kOutPlain), ec);
  }
  if (job.offset >= job.size) {
    auto ready = client.finalize(token, job.blob_id, job.digest);
    if (!ready) return retry_or_fail(shared, listeners, job, ready.error());
    // Only the service's own digest, equal to ours, says it holds what was sent; an answer
    // without one confirms nothing, and the new device would wait for a blob that may never
    // open.
    if (!att::confirms(*ready, job.digest))
      return failed(shared, listeners, job, FailReason::damaged);
    remove_files(shared, job.id);
    job.stage = Stage::done;
    return after(save(shared, listeners, job));
  }
  if (job.chunk_answers >= att::max_chunk_answers(job.size, kChunkBytes))
    return failed(shared, listeners, job, FailReason::other);
  auto chunk = sealed_chunk(shared, job);
  if (!chunk) return failed(shared, listeners, job, FailReason::storage);
  att::ChunkOptions options;
  options.timeout = att::kMaxChunkTimeout;
  auto sent = client.patch_with(token, job.blob_id, job.offset, *chunk, options);
  if (!sent) return retry_or_fail(shared, listeners, job, sent.error());
  if (sent->gone) return failed(shared, listeners, job, FailReason::expired);
  ++job.chunk_answers;
  job.offset = std::min(sent->offset, job.size);
  return after(save(shared, listeners, job));
}

// Writes `bytes` at `offset` of "in.blob", cutting off whatever lies past the offset.
bool write_at(const std::filesystem::path& path, std::uint64_t offset, crypto::ByteView bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(offset)) == 0;
  std::size_t put = 0;
  while (ok && put < bytes.size()) {
    const ssize_t n =
        ::pwrite(fd, bytes.data() + put, bytes.size() - put, static_cast<off_t>(offset + put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      put += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

Result open_step(Shared& shared, Listeners& listeners, Job job) {
  const auto blob = file(shared, job.id, kInSealed);
  auto digest = att::file_digest(blob);
  if (!digest || job.digest.size() != 32 ||
      !crypto::constant_time_equal(crypto::ByteView(digest->data(), digest->size()), job.digest))
    return failed(shared, listeners, job, FailReason::damaged);
  if (auto opened =
          att::decrypt_file_aad(blob, job.key, {}, job.plain, file(shared, job.id, kInPlain));
      !opened)
    return failed(shared, listeners, job, FailReason::damaged);
  std::error_code ec;
  std::filesystem::remove(blob, ec);
  job.stage = Stage::importing;
  job.imported = 0;
  return after(save(shared, listeners, job));
}

Result download_step(Shared& shared, Listeners& listeners, Job job) {
  if (job.offset >= job.size) return open_step(shared, listeners, std::move(job));
  const milliseconds base = shared.timings().history_base;
  const att::AttachmentsClient client(shared.server_url(), shared.dial_state());
  att::ChunkOptions options;
  options.timeout = att::kMaxChunkTimeout;
  auto got = client.download_with(job.token, job.blob_id, job.offset, kChunkBytes, options);
  if (!got) {
    if (got.error().kind == att::TransferError::Kind::NotFound && job.offset == 0) {
      if (shared.clock().wall_ms() > job.expires_at_ms)
        return failed(shared, listeners, job, FailReason::timeout);
      if (job.stage != Stage::waiting) {
        job.stage = Stage::waiting;
        ORLIND_TRY(save(shared, listeners, job));
      }
      return Next(std::max(2 * base, std::min(4 * base, milliseconds(30'000))));
    }
    return retry_or_fail(shared, listeners, job, got.error());
  }
  if (got->empty()) return Next(std::min(4 * base, milliseconds(30'000)));
  const std::uint64_t take = std::min<std::uint64_t>(got->size(), job.size - job.offset);
  if (!write_at(file(shared, job.id, kInSealed), job.offset, crypto::ByteView(got->data(), take)))
    return failed(shared, listeners, job, FailReason::storage);
  job.offset += take;
  job.stage = Stage::downloading;
  return after(save(shared, listeners, job));
}

Result import_step(Shared& shared, Listeners& listeners, Job job) {
  const auto path = file(shared, job.id, kInPlain);
  auto last_save = shared.clock().monotonic();
  ImportHooks hooks;
  hooks.proceed = [&] {
    if (shared.stop.load()) return false;
    auto db = shared.db();
    auto current = load(*db);
    return current && *current && (*current)->id == job.id && !(*current)->ended();
  };
  hooks.progress = [&](std::uint64_t consumed) {
    const auto now = shared.clock().monotonic();
    if (now - last_save <= milliseconds(200)) return;
    last_save = now;
    Job copy = job;
    copy.imported = consumed;
    (void)save(shared, listeners, copy);
  };
  auto count = import(shared, path, job.from_server, hooks);
  if (!count) {
    const MessengerError& e = count.error();
    if (e.kind == MessengerErrorKind::closed) return Next(Again{});
    if (e.kind == MessengerErrorKind::storage || e.kind == MessengerErrorKind::wrong_store_key)
      return std::unexpected(store::StoreError::database(e.detail));
    if (e.kind == MessengerErrorKind::invalid)
      return failed(shared, listeners, job,
                    e.reason == InvalidReason::history_other_account ? FailReason::account
                                                                     : FailReason::damaged);
    return failed(shared, listeners, job, FailReason::other);
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  job.stage = Stage::done;
  job.imported = job.plain;
  job.chats = std::max(job.chats, count->chats);
  job.messages = std::max(job.messages, count->messages);
  auto saved = save(shared, listeners, job);
  // Imported is imported, also when the job was dismissed meanwhile.
  if (saved && job.from_server) {
    // The held offer is over for this device: remembered first, so that a deletion that
    // fails is repeated by the next import check instead of importing the archive again.
    {
      auto db = shared.db();
      const auto& id = job.blob_id;
      (void)db->set_meta(server_import::kDoneKey,
                         std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
    }
    server_import::imported(shared);
  }
  return after(saved);
}

// The id of the job the worker has to drive (none when there is no job or it has ended);
// outer none when the store cannot say.
std::optional<std::optional<std::string>> driven(Shared& shared) {
  auto db = shared.db();
  auto job = load(*db);
  if (!job) return std::nullopt;
  if (!*job || (*job)->ended()) return std::optional<std::string>();
  return std::optional<std::string>((*job)->id);
}

}  // namespace

std::expected<Next, store::StoreError> step(Shared& shared, Listeners& listeners) {
  std::optional<Job> job;
  {
    auto db = shared.db();
    auto loaded = load(*db);
    ORLIND_TRY(loaded);
    job = std::move(*loaded);
  }
  if (!job || job->ended()) return Next(Idle{});
  if (job->direction == Direction::send) return upload_step(shared, listeners, std::move(*job));
  if (job->stage == Stage::importing) return import_step(shared, listeners, std::move(*job));
  return download_step(shared, listeners, std::move(*job));
}

milliseconds error_delay(milliseconds base, unsigned errors) {
  return std::min(base * (1u << std::min(errors, 6u)), milliseconds(30'000));
}

void run(Shared& shared, Listeners& listeners, media::MediaState& wakes, std::stop_token stop) {
  {
    std::optional<std::string> keep;
    {
      auto db = shared.db();
      if (auto loaded = load(*db); loaded && *loaded && !(*loaded)->ended()) keep = (*loaded)->id;
    }
    sweep_files(shared, keep, std::chrono::minutes(10));
  }
  std::uint64_t seen = wakes.wake_count();
  unsigned store_errors = 0;
  const milliseconds slice(500);
  // Without a job to drive, the job is looked at again this often, woken or not.
  const milliseconds idle_wait(30'000);
  const auto stopping = [&] { return stop.stop_requested() || shared.stop.load(); };
  while (!stopping()) {
    const auto before_step = driven(shared);
    auto next = step(shared, listeners);
    milliseconds wait(0);
    if (!next) {
      // The first of a run of failures is logged; the rest repeat it.
      if (store_errors == 0)
        shared.diag().write(util::LogArea::store, util::LogLevel::error,
                            "history transfer: " + next.error().message());
      ++store_errors;
      wait = error_delay(shared.timings().history_base, store_errors);
    } else {
      store_errors = 0;
      if (std::holds_alternative<Again>(*next)) continue;
      if (const auto* ms = std::get_if<milliseconds>(&*next)) {
        wait = *ms;
      } else {
        wait = idle_wait;
      }
    }
    // Wake-ups come through the media state; the stop is seen within one slice. A wake-up
    // ends the wait only when it brought another job to drive (a new one, or none): the
    // attachment workers share the wake-ups, and a delay asked for is kept otherwise.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (stopping()) return;
      const std::uint64_t before = seen;
      const auto left =
          std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= milliseconds(0)) break;
      wakes.wait(seen, std::min(slice, left));
      if (seen == before) continue;
      const auto now_driven = driven(shared);
      if (now_driven && (!before_step || *now_driven != *before_step)) break;
    }
  }
}

}  // namespace orlind::messenger::history
