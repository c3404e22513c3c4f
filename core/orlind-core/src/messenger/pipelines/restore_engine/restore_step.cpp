/*
 * Runs the stages of the restore step and holds the two that serve a restoring device.
 * restore_step checks the gate, clears the wake-up signals, then runs release_queue,
 * apply_returned_groups and answer_asks, stopping at the first error. Each stage changes the store
 * in short transactions and reports through the run: `due` and the state's `at` bring the step
 * back, while outbox_due and stash_replay_due ask the engine for follow-up work. Events are
 * emitted after the commit, with the store unlocked.
 */
#include "messenger/pipelines/restore_engine/restore_step.h"

#include <algorithm>

#include "backup_content.pb.h"
#include "content.pb.h"
#include "legacy_groups.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/devices/device_lines.h"
#include "messenger/pipelines/groups/invites.h"
#include "messenger/pipelines/groups/legacy_updates.h"
#include "messenger/pipelines/restore/records.h"
#include "messenger/pipelines/restore_engine/answers.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/groups/members.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/safety/block_list.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::restore_engine {

namespace {

EngineError store_failure(store::StoreError e) {
  return EngineError(std::move(e));
}

std::expected<void, store::StoreError> queue(store::Store& db, const std::string& user,
                                             const v1::Content& content) {
  return store::outbox(db).insert(std::nullopt, outbound::outbox_item(user, content, false, false),
                                  false);
}

v1::Content with_version(v1::Content c) {
  c.set_version(1);
  return c;
}

}  // namespace

// Several stages may ask for a wake-up in one run and the earliest wins. With `at` at 100 s and
// now at 90 s, a delay of 5 s moves it to 95 s, and one of 20 s leaves it at 100 s.
void RestoreState::later(util::MonoTime now, std::chrono::nanoseconds after) {
  const auto t = now + std::chrono::duration_cast<util::MonoTime::duration>(after);
  if (!at || t < *at) at = t;
}

std::expected<void, EngineError> release_queue(RestoreRun& run) {
  Shared& shared = run.shared;
  const std::int64_t now_ms = shared.now_ms();
  const auto pause = shared.timings().restore_pause;
  const auto pause_ms = std::chrono::duration_cast<std::chrono::milliseconds>(pause).count();
  bool asked = false, left = false, paced = false;
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto loaded = restore::load(st);
      ORLIND_TRY(loaded);
      if (!*loaded || (*loaded)->queue.empty()) return {};
      restore::Requester& s = **loaded;
      // Zero means nothing was released yet, so the first batch does not wait. With a pause of
      // 1000 ms, a last release at 5000 and now at 5400, 400 ms have passed and the batch is held
      // back.
      if (s.last_release_ms > 0 && now_ms - s.last_release_ms < pause_ms) {
        paced = true;
        return {};
      }
      auto profile = messenger::my_profile(st);
      ORLIND_TRY(profile);
      if (!*profile) {
        profile = messenger::sender_stub(st, shared, run.media);
        ORLIND_TRY(profile);
      }
      v1::Content ask;
      // The peer is asked for messages from 30 days before the restore began, with the result kept
      // from going below zero: a start of 3,000,000,000 ms gives 408,000,000, and one of
      // 1,000,000,000 gives 0.
      ask.mutable_restore_request()->set_since_ms(
          std::max<std::int64_t>(s.started_ms - kSinceBeforeStartMs, 0));
      ask = with_version(std::move(ask));
      std::size_t sent = 0, taken = 0;
      // `taken` counts users passed, `sent` those asked, so blocked users do not shrink the batch.
      // With 25 queued and 3 blocked among the first 23, the loop stops at taken 23 and sent 20,
      // leaving 2.
      while (taken < s.queue.size() && sent < kAsksPerRelease) {
        const std::string& user = s.queue[taken++];
        auto blocked = safety::is_blocked(st, user);
        ORLIND_TRY(blocked);
        if (*blocked) continue;  // stays in "asked", never asked
        // Queued ahead of the ask, so the own profile comes first in the outbox.
        if (*profile) {
          v1::Content c;
          *c.mutable_profile_update() = **profile;
          if (auto r = queue(st, user, with_version(std::move(c))); !r) return r;
        }
        if (auto r = queue(st, user, ask); !r) return r;
        ++sent;
      }
      // Done after the loop because `user` refers into the queue. The shortened queue and the
      // outbox rows commit together, so a failure neither loses a user nor asks one twice.
      s.queue.erase(s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(taken));
      // Set even when everyone taken was blocked, so the next batch still waits for the pause.
      s.last_release_ms = now_ms;
      asked = sent > 0;
      left = !s.queue.empty();
      return restore::save(st, s);
    });
  }
  ORLIND_TRY_MAP(store_failure, std::move(done));
  if (asked) run.outbox_due = true;
  if (paced || left) run.state.later(shared.clock().monotonic(), pause);
  return {};
}

namespace {

// Applies one returned group in its own transaction; the events and follow-ups after the
// commit, with the store unlocked.
std::expected<void, EngineError> apply_one(RestoreRun& run, const std::string& sender,
                                           const v1::GroupInfoUpdate& update,
                                           const v1::GroupState& state, std::uint8_t verdict) {
  Shared& shared = run.shared;
  const std::int64_t now_ms = shared.now_ms();
  const std::string chat = groups::chat_id(state.group_id());
  groups::Applied applied;
  std::optional<MessageView> line;
  bool noted = false;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      // The verdict is capped at 2, the mismatch value, so that a larger number cannot reach the
      // enum: 1 stays 1, and 7 would become 2.
      auto result = groups::on_update(
          st, shared, run.typing, sender,
          static_cast<groups::ActorKeyStatus>(std::min<std::uint8_t>(verdict, 2)), update, now_ms);
      ORLIND_TRY(result);
      applied = std::move(*result);
      if (!applied.events.empty()) {
        // Asked after on_update in the same transaction, so it sees the membership the update has
        // just written. Without own membership there is no restored line and the other members are
        // not noted.
        auto member = groups::is_member(st, chat, run.own_user);
        ORLIND_TRY(member);
        if (*member) {
          auto others = groups::other_members(st, chat, run.own_user);
          ORLIND_TRY(others);
          auto written = devices::restored_line(st, chat, now_ms);
          ORLIND_TRY(written);
          if (*written) {
            // Built while the store is still locked, as the port demands; the finished view is
            // kept for the event after the commit.
            auto v = run.ports.view(st, std::move(**written));
            ORLIND_TRY(v);
            line = std::move(*v);
          }
          if (!others->empty()) {
            auto n = restore::note(st, run.own_user, *others, true, now_ms);
            ORLIND_TRY(n);
            noted = *n;
          }
        }
      }
      // Runs even when the update gave no events. The time of the profile already held goes along
      // with the request.
      for (const std::string& user : applied.profile_requests) {
        auto row = store::contacts(st).row(user);
        ORLIND_TRY(row);
        v1::Content c;
        c.mutable_profile_request()->set_have_updated_at_ms(row->profile_at);
        if (auto r = queue(st, user, with_version(std::move(c))); !r) return r;
      }
      return {};
    });
    // Returning here on failure comes before the flags and events below, so nothing is announced
    // for an update that was rolled back.
    ORLIND_TRY_MAP(store_failure, std::move(done));
  }
  // restore_step has already cleared the flag, so setting it here makes the step run again for the
  // members just noted.
  if (noted) run.due = true;
  if (!applied.profile_requests.empty() || applied.outbox_queued) run.outbox_due = true;
  if (!applied.events.empty()) run.stash_replay_due = true;
  for (auto& e : applied.events) shared.emit(std::move(e));
  if (line) {
    shared.emit(events::MessageAdded{std::move(*line)});
    shared.emit(events::ChatChanged{chat});
  }
  if (applied.invite_to_delete)
    groups::delete_invite_later(shared, std::move(*applied.invite_to_delete));
  if (applied.invite_to_refresh)
    groups::refresh_invite_later(shared, std::move(*applied.invite_to_refresh));
  return {};
}

}  // namespace

std::expected<void, EngineError> apply_returned_groups(RestoreRun& run) {
  Shared& shared = run.shared;
  std::vector<restore::TakenGroup> taken;
  {
    auto db = shared.db();
    auto t = restore::take_groups(*db);
    ORLIND_TRY_MAP(store_failure, std::move(t));
    taken = std::move(*t);
  }
  // Whatever is not applied yet goes back in front of "groups" when this run stops early,
  // so a failure loses none of the taken entries.
  auto give_back = [&](std::size_t from) -> std::expected<void, EngineError> {
    // Moves the entries out of `taken`, so the callers return straight after and do not touch the
    // list again.
    std::vector<restore::TakenGroup> rest(
        std::make_move_iterator(taken.begin() + static_cast<std::ptrdiff_t>(from)),
        std::make_move_iterator(taken.end()));
    auto db = shared.db();
    ORLIND_TRY_MAP(store_failure, restore::return_groups(*db, rest));
    return {};
  };
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const auto& [sender, update] = taken[i];
    v1::GroupState state;
    // An entry that cannot be parsed is dropped, since another try would read the same bytes.
    if (!state.ParseFromString(update.signed_state())) continue;
    auto verdict = run.ports.actor_key(update.signed_state());
    if (!verdict) {
      if (auto r = give_back(i); !r) return r;
      return std::unexpected(verdict.error());
    }
    const std::string& actor = state.actor_user_id();
    // An unconfirmed signer may be on a device not stored yet, so the list is fetched and the
    // verdict taken again. This happens once per signer, unless the service asked for a wait;
    // after another error the mark stays, and the next try applies the group with the verdict it
    // has.
    if (*verdict == 1 && !actor.empty() && !run.state.synced_actors.contains(actor)) {
      run.state.synced_actors.insert(actor);
      auto refreshed = run.ports.refresh_devices(actor);
      if (!refreshed && refreshed.error().is(EngineErrorKind::retry_after)) {
        run.state.synced_actors.erase(actor);
        run.state.later(shared.clock().monotonic(), refreshed.error().retry_after);
        // Ends this stage in success when the write-back succeeds, so restore_step still goes on
        // to answer_asks.
        return give_back(i);
      }
      if (!refreshed && !refreshed.error().is(EngineErrorKind::blocked)) {
        if (auto r = give_back(i); !r) return r;
        return std::unexpected(refreshed.error());
      }
      verdict = run.ports.actor_key(update.signed_state());
      if (!verdict) {
        if (auto r = give_back(i); !r) return r;
        return std::unexpected(verdict.error());
      }
    }
    if (auto r = apply_one(run, sender, update, state, *verdict); !r) {
      // The failed transaction left nothing of this entry behind, so it goes back together with
      // the later ones.
      if (auto back = give_back(i); !back) return back;
      return r;
    }
  }
  return {};
}

std::expected<void, EngineError> restore_step(RestoreRun& run) {
  if (!run.due) {
    if (!run.state.at || run.shared.clock().monotonic() < *run.state.at) return {};
  }
  if (run.shared.bot()) return {};
  // Both signals are cleared before the stages run. Clearing them afterwards would wipe out a
  // wake-up that a stage had just asked for.
  run.due = false;
  run.state.at.reset();
  // An error here leaves the returned groups and the asks untouched in the store, because the
  // later stages have not taken them out yet.
  if (auto r = release_queue(run); !r) return r;
  if (auto r = apply_returned_groups(run); !r) return r;
  return answer_asks(run);
}

}  // namespace orlind::messenger::restore_engine
