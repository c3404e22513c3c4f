/*
 * Drives one direction's transfers, one step per pass. A pass reads the network, lists the rows
 * under the store lock, takes the first one that may run, releases the lock and gives the row to
 * the Worker, whose outcome decides when that row is tried again. The waiting times and the
 * current row live only in this thread; the rows and the shown progress are shared with others
 * through the store lock. The listing's order is the priority, since the search stops at the first
 * row that fits.
 */
#include "messenger/features/transfers/loop.h"

#include <algorithm>
#include <map>
#include <vector>

#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/features/transfers/worker.h"
#include "store/tables.h"

namespace orlind::messenger::transfers {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The longest sleep with nothing to run, so a stop request is noticed within 5 s even if no wake
// comes.
constexpr auto kIdleWait = 5000ms;
constexpr auto kMinWait = 5ms;
constexpr auto kListRetry = 1000ms;

bool wifi(std::uint8_t network) {
  return media::network_class(network) == media::NetworkClass::wifi;
}

}  // namespace

void run(Shared& shared, media::MediaState& media, CommandSender commands, bool upload,
         std::stop_token stop) {
  Worker worker(shared, media, upload);
  // upload_step calls this once it has queued a message. The reference stays valid because the
  // worker is destroyed before the parameters of run.
  worker.set_engine_wake([&commands] { (void)commands.send(commands::Wake{}); });
  std::map<std::int64_t, Clock::time_point> backoff;
  std::optional<std::int64_t> current;
  std::uint64_t seen_wakes = 0;
  std::uint64_t seen_epoch = shared.connections.load();
  auto closing = [&] { return stop.stop_requested() || shared.stop.load(); };
  bool failing = false;

  while (!closing()) {
    // A fresh connection retries at once the rows that waited after network errors.
    if (const auto epoch = shared.connections.load(); epoch != seen_epoch) {
      seen_epoch = epoch;
      // Only network errors are counted, so a row that the service told to wait, with no such
      // error behind it, keeps its delay.
      std::erase_if(backoff, [&](const auto& b) { return worker.errors(b.first) > 0; });
    }
    const std::uint8_t network = media.network();
    std::optional<store::TransferRow> picked;
    // Rows that were running and now wait for a network they may use: they show paused,
    // not running.
    std::vector<store::TransferRow> held;
    // Under the store lock, as every writer of the progress is.
    auto hold = [&](store::TransferRow& r) {
      auto& progress = shared.transfer_progress();
      const auto live = progress.at(r.message_id, upload);
      // A row already set to paused stops here, so the later passes do not announce it again.
      if (!live || live->state != store::TransferState::running) return;
      progress.set(r.message_id, upload, store::TransferState::paused, r.job.fraction());
      // The row is moved out, so the callers must not read it after hold.
      held.push_back(std::move(r));
    };
    bool listed = true;
    std::string failure;
    if (network == static_cast<std::uint8_t>(media::Network::none)) {
      // Nothing runs without a network; a listing that fails here is tried again with one.
      auto db = shared.db();
      if (auto rows = store::transfers(*db).all(upload)) {
        for (auto& r : *rows) {
          if (!r.failed) hold(r);
        }
      }
    } else {
      const auto now = Clock::now();
      // Entries that are due go first; after this, being in the map at all means that the row must
      // still wait.
      std::erase_if(backoff, [&](const auto& b) { return b.second <= now; });
      auto db = shared.db();
      auto rows = store::transfers(*db).all(upload);
      if (!rows) {
        listed = false;
        failure = rows.error().message();
      } else {
        // On a slow link large transfers give way to small urgent ones the other way.
        bool other_busy = false;
        const auto cls = media.own_class();
        if (cls == 1 || cls == 2) {
          auto others = store::transfers(*db).all(!upload);
          if (!others) {
            listed = false;
            failure = others.error().message();
          } else {
            // For example, a waiting class 3 download holds back uploads of class 5 and above,
            // while a class 4 upload still runs.
            other_busy = std::any_of(others->begin(), others->end(), [](const auto& r) {
              return !r.failed && r.transfer_class <= 3;
            });
          }
        }
        if (listed) {
          for (auto& r : *rows) {
            if (!r.failed && r.wifi_only && !wifi(network)) {
              hold(r);
              continue;
            }
            // A failed row stays in the store and in the listing, so it has to be passed over each
            // time.
            if (r.failed || backoff.contains(r.n) || (other_busy && r.transfer_class >= 5)) {
              continue;
            }
            picked = std::move(r);
            break;
          }
        }
      }
    }
    for (const auto& r : held) {
      worker.emit(r.message_id, r.job.peer_user_id, store::TransferState::paused, r.job.fraction(), true);
      // Without this the block below would turn the paused row into a queued one.
      if (current == r.n) current.reset();
    }
    // The first of a run of failures is logged; the rest repeat it.
    if (!listed && !failing)
      shared.diag().write(util::LogArea::store, util::LogLevel::error,
                          std::string(upload ? "uploads" : "downloads") +
                              " cannot be listed: " + failure);
    failing = !listed;
    if (!listed) {
      media.wait(seen_wakes, kListRetry);
      continue;
    }
    if (!picked) {
      auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kIdleWait);
      if (!backoff.empty()) {
        const auto earliest =
            std::min_element(backoff.begin(), backoff.end(), [](auto& a, auto& b) {
              return a.second < b.second;
            })->second;
        // Sleeps until the first delay ends, within limits: 1200 ms ahead waits 1200 ms, 40 s
        // ahead waits 5000 ms, and 2 ms ahead or already past waits 5 ms.
        timeout = std::clamp(
            std::chrono::duration_cast<std::chrono::milliseconds>(earliest - Clock::now()),
            std::chrono::duration_cast<std::chrono::milliseconds>(kMinWait), timeout);
      }
      media.wait(seen_wakes, timeout);
      continue;
    }

    // At most one row of a direction shows as running.
    if (current && *current != picked->n) {
      std::optional<store::TransferRow> before;
      {
        auto db = shared.db();
        for (auto& r :
             store::transfers(*db).all(upload).value_or(std::vector<store::TransferRow>{})) {
          // The row is read again for its latest fraction; one that has left the store is not
          // found and nothing is announced for it.
          if (r.n != *current) continue;
          shared.transfer_progress().set(r.message_id, upload, store::TransferState::queued,
                                         r.job.fraction());
          before = std::move(r);
          break;
        }
      }
      if (before) {
        worker.emit(before->message_id, before->job.peer_user_id, store::TransferState::queued,
                    before->job.fraction(), true);
      }
    }
    current = picked->n;
    // Copied first, because the step takes the row by move and the outcome is filed under this
    // number.
    const std::int64_t n = picked->n;
    Outcome outcome =
        upload ? worker.upload_step(std::move(*picked)) : worker.download_step(std::move(*picked));
    if (std::holds_alternative<outcome::Progress>(outcome)) {
      worker.clear_errors(n);
    } else if (auto* w = std::get_if<outcome::Wait>(&outcome)) {
      // A delay of zero, as after a stall, is already due at the next pass, so the row can run
      // again at once.
      backoff[n] = Clock::now() + w->delay;
    } else if (std::holds_alternative<outcome::Finished>(outcome)) {
      // The row failed for good or the messenger is closing, so its counters are not needed.
      worker.forget(n);
      current.reset();
    } else if (std::holds_alternative<outcome::SignedOut>(outcome)) {
      shared.log_out();
      (void)commands.send(commands::Stop{});
      return;
    } else {
      // What is left is a store error: the row is unchanged as far as this loop knows and is tried
      // again after 1 s.
      backoff[n] = Clock::now() + kListRetry;
    }
  }
}

}  // namespace orlind::messenger::transfers
