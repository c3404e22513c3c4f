/*
 * Holds what uploads and downloads have in common: checking a row against its message, turning
 * errors into waits or failures, saving, reporting progress and choosing chunk sizes. A step
 * starts with message_of, asks chunk_len and chunk_opts for its request, and reports the result to
 * chunk_went_through, on_stall or on_error, whose Outcome goes back to the loop. Counters, offset
 * marks and the stall cap are kept in memory without a lock, so one Worker belongs to one thread.
 * Rows, messages and shown progress are touched under the store lock, and events go out after it
 * is released.
 */
#include "messenger/features/transfers/worker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "messenger/base/event.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/records/forward/followers.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::transfers {

using store::TransferRow;
using store::TransferState;

double Worker::fraction(const TransferRow& row) {
  return row.job.fraction();
}

Worker::Worker(Shared& shared, media::MediaState& media, bool upload, WorkerTimes times)
    : shared_(shared), media_(media), upload_(upload), times_(times) {}

// Builds the client again when the server address has changed, so a returned reference must not be
// kept past the next call.
const account::attachments::AttachmentsClient& Worker::client() {
  const std::string url = shared_.server_url();
  if (!client_ || url != server_url_) {
    server_url_ = url;
    client_.emplace(url, shared_.dial_state());
  }
  return *client_;
}

// An empty result means that the row no longer has a purpose and the step must end; a store error
// is kept apart so that the row can be tried again.
std::expected<std::optional<store::StoredMessage>, store::StoreError> Worker::message_of(
    const TransferRow& row) {
  auto db = shared_.db();
  auto loaded = store::messages(*db).find(row.message_id);
  ORLIND_TRY(loaded);
  const auto& m = *loaded;
  if (m && !m->deleted && m->attachment) {
    const auto& vs = m->attachment->variants;
    auto v = std::find_if(vs.begin(), vs.end(),
                          [&](const store::StoredVariant& v) { return v.quality == row.quality; });
    // An upload needs a variant without a blob id and a download one with it, so an upload whose
    // blob is already recorded is dropped here.
    if (v != vs.end() && v->blob_id.empty() == upload_) return *loaded;
  }
  // While closing, the row is left in the store and is judged again on the next run.
  if (!shared_.stop.load()) {
    // A source deleted under its running upload took its list of followers with it: the
    // forwards that still wait for this upload take it over from their own linked files.
    const bool source_gone = upload_ && (!m || m->deleted);
    const std::int64_t now = shared_.now_ms();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      if (auto gone = store::transfers(st).remove(row.n); !gone) return gone;
      // In the same transaction as the removal, so the waiting forwards cannot be left without an
      // upload.
      if (source_gone) return forward::hand_over_gone(st, row.message_id, row, now);
      return {};
    });
    ORLIND_TRY(done);
    shared_.transfer_progress().clear(row.message_id, upload_);
  }
  forget(row.n);
  return std::optional<store::StoredMessage>{};
}

Outcome Worker::on_error(const TransferRow& row, const TransferError& error) {
  switch (error.kind) {
    case TransferError::Kind::Network: {
      recheck_.insert(row.n);
      // Takes the count before raising it, so the first error waits the plain base. With a base of
      // 1 s the delays would be 1, 2, 4, 8, 16 and 32 s, then 60 s, as 64 is cut.
      const std::uint32_t c = counts_[row.n]++;
      const auto delay = std::min<std::chrono::milliseconds>(
          times_.retry_base * (1LL << std::min<std::uint32_t>(c, 6)), std::chrono::seconds(60));
      {
        auto db = shared_.db();  // see running()
        shared_.transfer_progress().set(row.message_id, upload_, TransferState::paused,
                                        fraction(row));
      }
      emit(row.message_id, row.job.peer_user_id, TransferState::paused, fraction(row), true);
      return outcome::Wait{delay};
    }
    case TransferError::Kind::Retry:
      // At least 1 s, so an answer that names no delay does not make the loop repeat the request
      // at once.
      return outcome::Wait{std::chrono::seconds(std::max<std::uint32_t>(error.retry_after_s, 1))};
    case TransferError::Kind::NotFound:
    case TransferError::Kind::Rejected:
      return fail(row);
    case TransferError::Kind::Unauthorized:
      return outcome::SignedOut{};
  }
  return fail(row);
}

// Gives the row up but keeps it, marked as failed, so the loop passes it over. If the transaction
// fails, the store error is returned instead and the row can still be tried again.
Outcome Worker::fail(const TransferRow& row) {
  TransferRow failed = row;
  failed.failed = true;
  std::vector<store::StoredMessage> changed;
  {
    auto db = shared_.db();
    if (shared_.stop.load()) return outcome::Finished{};
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      ORLIND_TRY(store::transfers(st).update(failed));
      shared_.transfer_progress().clear(row.message_id, upload_);
      auto m = store::messages(st).find(row.message_id);
      ORLIND_TRY(m);
      // A first upload that failed leaves its message unsent; a download never changes it.
      if (upload_ && *m && (*m)->attachment && !(*m)->attachment->posted) {
        auto set = store::messages(st).set_status(row.message_id, store::MessageStatus::failed);
        ORLIND_TRY(set);
        // Collected here and announced only once the change is stored and the lock released.
        if (*set) changed.push_back(std::move(**set));
        // The forwards waiting for this upload will not get it either.
        auto followers = forward::fail_followers(st, **m);
        ORLIND_TRY(followers);
        for (auto& f : *followers) changed.push_back(std::move(f));
      }
      return {};
    });
    if (!done) return done.error();
  }
  emit(row.message_id, row.job.peer_user_id, TransferState::failed, fraction(row), true);
  for (const auto& m : changed) {
    shared_.emit(events::MessageStatusChanged{m.id, m.peer, static_cast<std::uint8_t>(m.status)});
  }
  return outcome::Finished{};
}

// Verification attempts are counted under the negated row number, apart from the network errors:
// row 7 uses -7 here and 7 in on_error. The first call returns 1.
std::uint32_t Worker::bump(std::int64_t n) {
  return ++counts_[-n];
}

std::uint64_t max_sent_bytes(std::uint64_t size) {
  constexpr std::uint64_t kSpare = 8 * kStalledChunk;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // A size of 1000000 allows 4000000 bytes plus eight of the smallest chunks. The test divides
  // instead of multiplying, so a huge size gives the maximum and does not wrap to a small limit.
  return size > (kMax - kSpare) / 4 ? kMax : 4 * size + kSpare;
}

bool Worker::may_send_chunk(const TransferRow& row) {
  // Checked before a chunk is sent, so the last one allowed may carry the count past the limit.
  return row.job.sent < max_sent_bytes(row.job.size);
}

void Worker::answered_chunk(TransferRow& row, std::uint64_t length) {
  // Tiny chunks count as the smallest one, so a tiny upload takes few requests too.
  const std::uint64_t counted = std::max(length, kStalledChunk);
  // Stops at the maximum; a sum that wrapped round would open the limit again.
  row.job.sent = counted > std::numeric_limits<std::uint64_t>::max() - row.job.sent
                     ? std::numeric_limits<std::uint64_t>::max()
                     : row.job.sent + counted;
}

void Worker::forget(std::int64_t n) {
  recheck_.erase(n);
  counts_.erase(n);
  if (current_ == n) current_.reset();
}

// Looks the row up without adding an entry; zero means that no network error is counted.
std::uint32_t Worker::errors(std::int64_t n) const {
  auto it = counts_.find(n);
  return it == counts_.end() ? 0 : it->second;
}

// True means written, false that the messenger is closing and the row was left as it was. Callers
// must tell this false from a store error.
std::expected<bool, store::StoreError> Worker::save(const TransferRow& row) {
  auto db = shared_.db();
  if (shared_.stop.load()) return false;
  ORLIND_TRY(store::transfers(*db).update(row));
  return true;
}

void Worker::running(const TransferRow& row) {
  {
    auto db = shared_.db();  // as every writer of the progress: a view reads rows and it at once
    shared_.transfer_progress().set(row.message_id, upload_, TransferState::running, fraction(row));
  }
  emit(row.message_id, row.job.peer_user_id, TransferState::running, fraction(row), false);
}

// Sends at most one unforced event per message in each kEmitEvery interval. Changes of state pass
// force, since a dropped one would leave the old state on show; they start a new interval too.
void Worker::emit(const std::string& message_id, const std::string& peer, TransferState state,
                  double fraction, bool force) {
  const auto now = shared_.clock().monotonic();
  if (!force) {
    auto it = last_emit_.find(message_id);
    if (it != last_emit_.end() && (now < it->second || now - it->second < kEmitEvery)) return;
  }
  last_emit_[message_id] = now;
  shared_.emit(events::TransferProgress{message_id, peer, fraction,
                                        static_cast<std::uint8_t>(state), upload_});
}

// The message is copied out under the lock and announced after it; one that is gone or cannot be
// read gives no event.
void Worker::emit_updated(const std::string& message_id) {
  std::optional<store::StoredMessage> m;
  {
    auto db = shared_.db();
    auto loaded = store::messages(*db).find(message_id);
    if (!loaded || !*loaded) return;
    m = std::move(**loaded);
  }
  shared_.emit(events::MessageUpdated{MessageView{m->id, m->peer}});
}

std::optional<double> Worker::rate() const {
  const auto speed = media_.speed();
  return upload_ ? speed.upload_rate : speed.download_rate;
}

// Aims at two seconds of data at the measured rate: 100000 bytes per second asks for 200000 bytes,
// then held between the smallest chunk and the ceiling for the network and the service. Without a
// measurement it uses a fixed size under the same ceiling.
std::uint64_t Worker::chunk_len() const {
  const auto cls = media::network_class(media_.network());
  const std::uint64_t ceiling =
      std::min(cls == media::NetworkClass::wifi ? kMaxChunk : kMobileChunk, max_chunk_);
  std::uint64_t len;
  if (auto r = rate()) {
    const double g = 2 * *r;
    // Both ends are tested before the cast, because converting a double outside the integer's
    // range is undefined.
    const std::uint64_t bytes =
        g <= 0 ? 0
        : g >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())
            ? std::numeric_limits<std::uint64_t>::max()
            : static_cast<std::uint64_t>(g);
    len = bytes < kMinChunk ? kMinChunk : std::min(bytes, std::max(ceiling, kMinChunk));
  } else {
    len = std::min(ceiling, kUnmeasuredChunk);
  }
  // Applied last, so a cap learned from a stall wins over the measured rate, but only on the
  // network where the stall happened.
  if (cap_ && cap_->network == media_.network()) len = std::min(len, cap_->bytes);
  return len;
}

ChunkOptions Worker::chunk_opts(std::uint64_t length) const {
  const auto r = rate();
  // Allows three times the expected duration: 200000 bytes at 100000 per second add 6 s to the
  // base. With no usable rate it assumes 32768 bytes per second, so 65536 bytes add 2 s; the test
  // against 1.0 also avoids dividing by zero.
  const double expected = (r && *r > 1.0) ? 3.0 * static_cast<double>(length) / *r
                                          : static_cast<double>(length) / 32768.0;
  const double total =
      std::min(120.0, std::chrono::duration<double>(times_.chunk_timeout_base).count() + expected);
  ChunkOptions o;
  o.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(std::llround(total * 1000)));
  o.close_connection = cap_ && cap_->network == media_.network();
  return o;
}

// A failure counts as a time-out from nine tenths of the budget on: with 10 s, one after 9 s is a
// stall and one after 3 s an ordinary network error.
bool Worker::timed_out(std::chrono::milliseconds budget,
                       std::chrono::steady_clock::time_point start) const {
  const auto now = shared_.clock().monotonic();
  const auto used = now < start ? std::chrono::steady_clock::duration::zero() : now - start;
  return std::chrono::duration<double>(used).count() >=
         0.9 * std::chrono::duration<double>(budget).count();
}

// Retries at once with a smaller chunk instead of waiting. The first stall on a network halves the
// length, to at most 65536: 200000 gives 65536 and 100000 gives 50000. Further stalls halve the
// cap down to kStalledChunk.
Outcome Worker::on_stall(const TransferRow& row, std::uint64_t length) {
  const std::uint8_t network = media_.network();
  std::uint64_t next;
  if (cap_ && cap_->network == network) {
    const std::uint64_t b = cap_->bytes;
    next = b >= 32770 ? b / 2 : kStalledChunk;
    // The cap cannot shrink further, so the size is not the cause and the usual growing delay
    // takes over.
    if (next >= b) return on_error(row, TransferError::network("the connection stalled"));
  } else {
    next = std::min<std::uint64_t>(length >= 32770 ? length / 2 : kStalledChunk, 65536);
  }
  cap_ = StallCap{next, 0, network};
  recheck_.insert(row.n);
  return outcome::Wait{std::chrono::milliseconds(0)};
}

// Loosens the cap step by step: eight whole chunks in a row double it, so 20000 becomes 40000, and
// a new stall starts the count again. A cap from another network is dropped.
void Worker::chunk_went_through() {
  if (!cap_ || cap_->network != media_.network()) {
    cap_.reset();
    return;
  }
  if (++cap_->streak >= 8) {
    cap_->bytes *= 2;
    cap_->streak = 0;
  }
  // From this size on the cap is no longer needed, and chunk_len goes by the rate alone again.
  if (cap_->bytes >= kUnmeasuredChunk) cap_.reset();
}

}  // namespace orlind::messenger::transfers
