/*
 * Keeps the own profile photos available by uploading them again before their blobs expire.
 * run_refresher sleeps until a deadline, runs refresh_pass and sets the next deadline from its
 * outcome. A pass reads the profile, picks the due photos, uploads them with the store unlocked,
 * and then has apply merge the new blobs into the profile as it stands by then. Because the
 * profile may have changed during the uploads, each result carries the blob id it replaces, and
 * results that no longer match are handed over for deletion.
 */
#include "messenger/features/profiles/refresher.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>

#include "account/attachments_client.h"
#include "crypto/random.h"
#include "messenger/base/media_state.h"
#include "messenger/base/shared.h"
#include "messenger/features/own_profile.h"
#include "messenger/features/profiles/transfer.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/records.h"
#include "util/expected.h"

namespace orlind::messenger::profiles {
namespace fs = std::filesystem;

namespace {

// 30 days in milliseconds, used for a photo that has no expiry of its own.
constexpr std::int64_t kAssumedLifetimeMs = 2'592'000'000;

// One photo uploaded again: which photo, the blob it replaces and the new one.
struct Refreshed {
  std::string photo_id;
  // Lets apply tell whether the photo still has the blob it had when the upload began. Empty if it
  // had no image.
  std::string old_blob_id;
  Uploaded fresh;
};

// A photo whose file or blob is bad is skipped; anything that concerns the link, the
// service or the store ends the pass.
bool photo_only(const MessengerError& e) {
  return e.kind == MessengerErrorKind::not_found || e.kind == MessengerErrorKind::invalid;
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// The store lock ends with this function, so the caller works on a copy and can start transfers
// without holding it.
std::expected<std::optional<v1::ProfileUpdate>, MessengerError> read_mine(Shared& shared) {
  auto db = shared.db();
  auto mine = my_profile(*db);
  ORLIND_TRY_MAP(MessengerError::from, mine);
  return std::move(*mine);
}

// Step 7: the due photos uploaded again, in order, until one fails for good.
std::vector<Refreshed> upload_due(Shared& shared, PhotoState& photos,
                                  const std::vector<v1::ProfilePhoto>& due, const fs::path& folder,
                                  std::optional<MessengerError>& failure) {
  const account::attachments::AttachmentsClient client(shared.server_url(), shared.dial_state());
  std::vector<Refreshed> out;
  for (const auto& photo : due) {
    const fs::path file = photo_file(folder, photo.photo_id());
    if (!regular_file(file)) {
      std::lock_guard fetch(photos.fetch);
      // Tested again under the fetch lock, because another thread may have finished downloading
      // this photo while this one waited.
      if (!regular_file(file)) {
        if (auto got = download(shared, photo, file); !got) {
          // Only a failed download can be skipped this way, and it leaves no failure behind. An
          // upload error below ends the loop whatever its kind, but the results gathered so far
          // are still returned.
          if (photo_only(got.error())) continue;
          failure = std::move(got.error());
          break;
        }
      }
    }
    const auto w = photo.has_image() ? photo.image().width() : 0;
    const auto h = photo.has_image() ? photo.image().height() : 0;
    auto fresh = upload(shared, client, file, w, h);
    if (!fresh) {
      failure = std::move(fresh.error());
      break;
    }
    out.push_back({.photo_id = photo.photo_id(),
                   .old_blob_id = photo.has_image() ? photo.image().blob_id() : std::string(),
                   .fresh = std::move(*fresh)});
  }
  return out;
}

// Step 8: the new blobs put into the profile as it is now. Blobs of photos that were
// removed or replaced meanwhile go on `unused`; the count of photos changed is returned.
std::expected<std::size_t, MessengerError> apply(Shared& shared, const std::string& own,
                                                 const std::vector<Refreshed>& results,
                                                 std::vector<std::string>& unused) {
  std::size_t changed = 0;
  auto db = shared.db();
  // Reading, merging and saving share one transaction, so no other profile change can fall between
  // them and be overwritten.
  auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
    auto mine = my_profile(s);
    ORLIND_TRY(mine);
    if (!*mine) {
      for (const auto& r : results) unused.push_back(r.fresh.image.blob_id());
      return {};
    }
    v1::ProfileUpdate& profile = **mine;
    for (const auto& r : results) {
      auto* photos = profile.mutable_photos();
      auto it = std::find_if(photos->begin(), photos->end(), [&](const v1::ProfilePhoto& p) {
        // Both ids must match. If the photo now refers to another blob, its reference is newer
        // than this result and is left alone.
        return p.photo_id() == r.photo_id && p.has_image() && p.image().blob_id() == r.old_blob_id;
      });
      if (it == photos->end()) {
        unused.push_back(r.fresh.image.blob_id());
        continue;
      }
      *it->mutable_image() = r.fresh.image;
      it->set_expires_at_ms(r.fresh.expires_at_ms);
      ++changed;
    }
    // Without a match the profile is neither saved nor published, and its time stays as it was.
    if (changed == 0) return {};
    // The time has to grow even if the clock was set back: with 5000 stored and a clock at 4000,
    // the new value is 5001.
    profile.set_updated_at_ms(std::max(profile.updated_at_ms() + 1, shared.now_ms()));
    return save_and_publish(s, own, profile);
  });
  if (!done) {
    unused.clear();  // what was uploaded stays until the service expires it
    return std::unexpected(MessengerError::from(done.error()));
  }
  return changed;
}

}  // namespace

std::chrono::seconds first_delay() {
  const auto r = crypto::random_bytes(8);
  std::uint64_t n = 0;
  std::memcpy(&n, r.data(), sizeof n);
  // The remainder runs from 0 to 21600, both included, which is why 1 is added to the maximum.
  return std::chrono::seconds(static_cast<std::int64_t>(n % (kFirstDelayMax.count() + 1)));
}

std::int64_t photo_expiry_ms(const v1::ProfilePhoto& photo) {
  return photo.expires_at_ms() > 0 ? photo.expires_at_ms()
                                   : photo.added_at_ms() + kAssumedLifetimeMs;
}

// The limit is strict: a photo with exactly 604800000 ms left is not due, and one millisecond
// later it is. One without a stored expiry therefore becomes due just after 23 days, when less
// than 7 of the assumed 30 are left.
std::vector<v1::ProfilePhoto> due_photos(const v1::ProfileUpdate& profile, std::int64_t now_ms) {
  std::vector<v1::ProfilePhoto> out;
  for (const auto& p : profile.photos())
    if (photo_expiry_ms(p) - now_ms < kRefreshWindowMs) out.push_back(p);
  return out;
}

PassOutcome refresh_pass(Shared& shared, PhotoState& photos, const CommandSender& engine) {
  std::lock_guard update(photos.update);
  PassOutcome out;
  const std::string own = shared.config().user_id;
  auto mine = read_mine(shared);
  if (!mine) {
    out.failure = std::move(mine.error());
    return out;
  }
  // Having no profile, or no photo that is due, is a success, so the next pass comes a day later.
  if (!*mine) return out;
  const auto due = due_photos(**mine, shared.now_ms());
  if (due.empty()) return out;
  fs::path folder;
  {
    auto db = shared.db();
    folder = user_dir(shared.media_root(), *db, own);
  }
  // A failure here does not end the pass. If the second of three uploads fails, the first result
  // is still applied.
  const auto results = upload_due(shared, photos, due, folder, out.failure);
  std::vector<std::string> unused;
  auto applied = apply(shared, own, results, unused);
  if (!applied) {
    out.failure = std::move(applied.error());
    return out;
  }
  // Called after apply has returned and released the store lock.
  delete_blobs_later(shared, photos, std::move(unused));
  if (*applied > 0) {
    out.refreshed = *applied;
    out.failure.reset();  // partial progress counts as a pass that worked
    shared.emit(events::ChatChanged{own});
    (void)engine.send(commands::Wake{});
  }
  // Reached with a failure only if no photo was refreshed, since progress has cleared it above. A
  // rejected token then stops the engine.
  if (out.failure && token_rejected(*out.failure)) (void)engine.send(commands::Stop{});
  return out;
}

void run_refresher(Shared& shared, media::MediaState& wakes, std::shared_ptr<PhotoState> photos,
                   CommandSender engine, util::MonoTime first_deadline, std::stop_token stop,
                   std::function<void(const PassOutcome&)> on_pass) {
  const util::Clock& clock = shared.clock();
  auto deadline = first_deadline;
  // Read before the first wait, so that a wake-up arriving in between can be told from the ones
  // already counted.
  std::uint64_t seen = wakes.wake_count();
  const auto closing = [&] { return shared.stop.load() || stop.stop_requested(); };
  // A stop asked while the worker waits ends the wait at once.
  const std::stop_callback wake_on_stop(stop, [&wakes] { wakes.notify(); });
  while (true) {
    while (true) {
      if (closing()) return;
      const auto now = clock.monotonic();
      if (now >= deadline) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      // Capped at a minute, so the shared stop flag is looked at regularly even if no wake-up
      // comes. With six hours left, the loop simply waits again.
      wakes.wait(seen, std::min<std::chrono::milliseconds>(left, kLongestWait));
    }
    const PassOutcome outcome = refresh_pass(shared, *photos, engine);
    // Counted from the end of the pass, so a slow transfer does not shorten the pause after it.
    deadline = clock.monotonic() + (outcome.ok() ? kAfterSuccess : kAfterFailure);
    if (on_pass) on_pass(outcome);
  }
}

}  // namespace orlind::messenger::profiles
