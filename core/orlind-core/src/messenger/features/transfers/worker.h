#pragma once
// The worker of one transfer direction: the pacing state it keeps between steps (back-off,
// error and verification counts, the stall cap, the event throttle), the application of
// failures, saving and progress events, chunk sizing, and the download step. Everything
// needed to resume a transfer lives in its row; this holds only what a restart may lose.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "account/attachments_client.h"
#include "store/store_error.h"
#include "store/stored_message.h"
#include "store/transfer_row.h"

namespace orlind::messenger {
class Shared;
}
namespace orlind::messenger::media {
class MediaState;
}

namespace orlind::messenger::transfers {

using account::attachments::ChunkOptions;
using account::attachments::TransferError;

inline constexpr std::uint64_t kMaxChunk = 8388608;
inline constexpr std::uint64_t kMobileChunk = 2097152;
inline constexpr std::uint64_t kMinChunk = 131072;
inline constexpr std::uint64_t kUnmeasuredChunk = 262144;
// The shortest chunk a run of stalls cuts the length down to.
inline constexpr std::uint64_t kStalledChunk = 16384;
inline constexpr std::chrono::milliseconds kEmitEvery{150};
inline constexpr std::uint32_t kMaxVerifyAttempts = 3;

// How many bytes the answered chunks of one upload of `size` bytes may carry in all, over
// every run and restart (`TransferJob::sent`): four times the upload and a few of the
// smallest chunks, room for the restarts that failed checks bring. A service that keeps
// naming an offset short of the end would otherwise have the same bytes sent for ever.
std::uint64_t max_sent_bytes(std::uint64_t size);

namespace outcome {
struct Progress {};
struct Wait {
  std::chrono::milliseconds delay{0};
};
struct Finished {};
struct SignedOut {};
}  // namespace outcome
using Outcome = std::variant<outcome::Progress, outcome::Wait, outcome::Finished,
                             outcome::SignedOut, store::StoreError>;

// A ceiling on chunk lengths after a stall, for the network it was set on.
struct StallCap {
  std::uint64_t bytes = 0;
  std::uint32_t streak = 0;
  std::uint8_t network = 0;
};

struct WorkerTimes {
  std::chrono::milliseconds retry_base{1000};
  std::chrono::milliseconds chunk_timeout_base{10000};
};

class Worker {
 public:
  // `media` (the network in use, the measured rates) must outlive the worker.
  Worker(Shared& shared, media::MediaState& media, bool upload, WorkerTimes times = {});

  bool upload() const { return upload_; }
  media::MediaState& media() const { return media_; }
  // The client for the current server; rebuilt when the server changed.
  const account::attachments::AttachmentsClient& client();

  // The row's message when the row still has work to do; nothing after dropping a row
  // whose message or variant no longer needs it.
  std::expected<std::optional<store::StoredMessage>, store::StoreError> message_of(
      const store::TransferRow& row);

  Outcome download_step(store::TransferRow row);
  Outcome upload_step(store::TransferRow row);
  // Asks the engine to flush its outbox, after an upload queued its message.
  void set_engine_wake(std::function<void()> wake) { wake_engine_ = std::move(wake); }

  // Failures, saving and events.
  Outcome on_error(const store::TransferRow& row, const TransferError& error);
  Outcome fail(const store::TransferRow& row);
  Outcome restart_upload(store::TransferRow row);
  std::uint32_t bump(std::int64_t n);
  // Whether the row's upload may send another chunk: not once its answered chunks carried
  // as many bytes as an upload of its size may send. `answered_chunk` counts one of
  // `length` bytes into the row's job, which the next save keeps.
  static bool may_send_chunk(const store::TransferRow& row);
  static void answered_chunk(store::TransferRow& row, std::uint64_t length);
  void forget(std::int64_t n);
  // A step that went forward ends the row's run of network errors.
  void clear_errors(std::int64_t n) { counts_.erase(n); }
  std::expected<bool, store::StoreError> save(const store::TransferRow& row);
  void running(const store::TransferRow& row);
  void emit(const std::string& message_id, const std::string& peer, store::TransferState state,
            double fraction, bool force);
  void emit_updated(const std::string& message_id);

  // Chunk sizing and stall control.
  std::uint64_t chunk_len() const;
  ChunkOptions chunk_opts(std::uint64_t length) const;
  bool timed_out(std::chrono::milliseconds budget,
                 std::chrono::steady_clock::time_point start) const;
  Outcome on_stall(const store::TransferRow& row, std::uint64_t length);
  void chunk_went_through();

  // For checks.
  const std::optional<StallCap>& cap() const { return cap_; }
  std::uint32_t errors(std::int64_t n) const;
  std::uint64_t max_chunk() const { return max_chunk_; }
  void need_recheck(std::int64_t n) { recheck_.insert(n); }
  bool in_recheck(std::int64_t n) const { return recheck_.contains(n); }

 private:
  static double fraction(const store::TransferRow& row);
  std::optional<double> rate() const;

  Shared& shared_;
  media::MediaState& media_;
  bool upload_;
  WorkerTimes times_;
  std::string server_url_;
  std::optional<account::attachments::AttachmentsClient> client_;
  std::optional<std::int64_t> current_;
  std::optional<StallCap> cap_;
  std::set<std::int64_t> recheck_;
  std::map<std::int64_t, std::uint32_t> counts_;  // n: network errors; -n: verifications
  std::map<std::string, std::chrono::steady_clock::time_point> last_emit_;
  std::uint64_t max_chunk_ = kMaxChunk;
  std::function<void()> wake_engine_;
};

}  // namespace orlind::messenger::transfers
