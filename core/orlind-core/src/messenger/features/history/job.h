#pragma once
// The profile's one history transfer job: kept sealed in meta "history_job", loaded fresh by
// every operation, written back whole. `save` writes a worker's copy only while it is still
// the current job (compare and write under one hold of the store lock), so a replaced or
// dismissed job is never brought back; listeners hear of each save after the lock is gone.
// Each job owns up to four work files beside the database, named by the profile and job id.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/attachments_client.h"
#include "crypto/secret_bytes.h"
#include "json/record.h"
#include "messenger/base/history_status.h"
#include "messenger/features/history/listeners.h"
#include "store/store.h"

namespace orlind::messenger {
class Shared;
}

namespace orlind::messenger::history {

inline constexpr std::string_view kJobKey = "history_job";
inline constexpr std::uint64_t kMaxSealedBytes = 104'857'600;
inline constexpr std::int64_t kDefaultLifetimeMs = 86'400'000;
inline constexpr std::uint64_t kChunkBytes = 1'048'576;

inline constexpr std::string_view kOutPlain = "out.jsonl";
inline constexpr std::string_view kOutSealed = "out.blob";
inline constexpr std::string_view kInSealed = "in.blob";
inline constexpr std::string_view kInPlain = "in.jsonl";

struct Job {
  std::string id;
  Direction direction = Direction::send;
  Stage stage = Stage::uploading;
  std::string blob_id;
  std::string token;
  std::vector<std::uint8_t> key;
  std::vector<std::uint8_t> digest;
  std::uint64_t size = 0;   // sealed bytes
  std::uint64_t plain = 0;  // archive bytes
  std::uint64_t offset = 0;
  std::uint64_t imported = 0;
  std::uint32_t chats = 0;
  std::uint32_t messages = 0;
  std::int64_t expires_at_ms = 0;
  std::optional<std::string> error;  // the failure's word, as stored and reported
  bool from_server = false;
  // The chunk answers a sending job has had: bounded, whatever offsets the service names.
  std::uint64_t chunk_answers = 0;

  Job() = default;
  Job(const Job&) = default;
  Job(Job&&) = default;
  Job& operator=(const Job&) = default;
  Job& operator=(Job&&) = default;
  // The archive's key goes with the record.
  ~Job() { crypto::wipe(key); }

  bool ended() const { return stage == Stage::done || stage == Stage::failed; }
  // Why the job failed; none when it has not, or when its word names no reason.
  std::optional<FailReason> failure() const {
    return error ? reason_of(*error) : std::nullopt;
  }
  Status status() const;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(
        field("id", &Job::id), field("direction", &Job::direction), field("stage", &Job::stage),
        field("blob_id", &Job::blob_id), field("token", &Job::token), field("key", &Job::key),
        field("digest", &Job::digest), field("size", &Job::size), field("plain", &Job::plain),
        field("offset", &Job::offset), field("imported", &Job::imported).defaulted(),
        field("chats", &Job::chats), field("messages", &Job::messages),
        field("expires_at_ms", &Job::expires_at_ms), field("error", &Job::error).write_null(),
        field("from_server", &Job::from_server).defaulted(),
        field("chunk_answers", &Job::chunk_answers).omit_default());
  }
  bool operator==(const Job&) const = default;
};

// The stored form, and its reading: none for anything that is not a readable job.
std::string to_text(const Job& job);
std::optional<Job> from_text(std::string_view text);

// No row, or a row that does not read, is no job.
std::expected<std::optional<Job>, store::StoreError> load(store::Store& db);
std::expected<void, store::StoreError> store_job(store::Store& db, const Job& job);

// True when written and announced to `listeners`; false when the job is no longer current (its
// files go). A receiving job that ended, current or not, takes the vouch for its archive with it.
std::expected<bool, store::StoreError> save(Shared& shared, Listeners& listeners, const Job& job);
// Ends the job with the reason's word; its files go first.
std::expected<bool, store::StoreError> fail(Shared& shared, Listeners& listeners, Job job,
                                            FailReason reason);
// A delay to try again after, or none once the job has been failed.
std::expected<std::optional<std::chrono::milliseconds>, store::StoreError> on_error(
    Shared& shared, Listeners& listeners, const Job& job,
    const account::attachments::TransferError& error);

// 16 lowercase hex digits from 8 random bytes.
std::string random_hex();
// Whether a text is a job id this module makes (so it may name a file).
bool plain_job_id(std::string_view id);
// The work file `name` of job `id`: beside the database, named by the profile and the job.
std::filesystem::path file(const Shared& shared, std::string_view id, std::string_view name);
// Deletes the four work files of the job; missing files are normal.
void remove_files(const Shared& shared, std::string_view id);
// Deletes work files of jobs other than `keep` that are older than `min_age`.
void sweep_files(const Shared& shared, std::optional<std::string_view> keep,
                 std::chrono::seconds min_age);

}  // namespace orlind::messenger::history
