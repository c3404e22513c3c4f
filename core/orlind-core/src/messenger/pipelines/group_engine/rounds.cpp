/*
 * Drives v2 groups from the engine loop: gv2_step decides on a turn whether a round is due, and
 * gv2_round then walks the known chats. Server heads and postponed chats feed `gv2.due`; sync_chat
 * fetches the log of such a chat in batches, stores a batch before processing it, then
 * acknowledges the stored cursor. Durable progress lives in V2Record and the pending entries,
 * while Gv2 holds the in-memory flags for what is due, delayed or settled. install connects all
 * this to the engine's parts and to the hooks of the admin and member steps.
 */
#include "messenger/pipelines/group_engine/rounds.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "errors.pb.h"
#include "frames.pb.h"
#include "group_control.pb.h"
#include "messenger/pipelines/group_engine/admin_keys.h"
#include "messenger/pipelines/group_engine/deferred_bodies.h"
#include "messenger/pipelines/group_engine/drain.h"
#include "messenger/pipelines/group_engine/intake.h"
#include "messenger/pipelines/group_engine/jobs.h"
#include "messenger/pipelines/group_engine/member_step.h"
#include "messenger/pipelines/group_engine/own_admins.h"
#include "messenger/pipelines/group_engine/state_intake.h"
#include "messenger/pipelines/group_engine/state_post.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using groups_v2::V2Record;

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

std::expected<std::vector<std::string>, EngineError> v2_chats(Engine& engine) {
  auto db = engine.shared().db();
  auto chats = group_log::v2_chats(*db);
  ORLIND_TRY_MAP(store_error, chats);
  return std::move(*chats);
}

// The exchange reads the old value and sets the new one in one step, so the event goes out only on
// a real change. The event carries an empty chat id, since the change concerns no single group.
void set_available(Engine& engine, bool on) {
  const bool was = engine.groups_v2_available().exchange(on, std::memory_order_seq_cst);
  if (was != on) engine.shared().emit(events::GroupChanged{""});
}

// Asks the server for the heads and marks chats due. A BadRequest answer turns v2 groups off; any
// other error reply leaves the availability flag as it was.
std::expected<void, EngineError> fetch_heads(Engine& engine, Gv2& gv2) {
  v1::ClientFrame f;
  f.mutable_group_heads_query();
  auto answer = engine.request_inner(std::move(f));
  ORLIND_TRY(answer);
  if (answer->has_group_heads()) {
    set_available(engine, true);
    for (const auto& h : answer->group_heads().heads())
      if (auto r = gv2_head(engine, gv2, h.group_id(), h.head()); !r) return r;
  } else if (answer->has_error() && answer->error().code() == v1::Error::BadRequest) {
    set_available(engine, false);
  }
  // Stored chats become due even when the answer did not name them. This also picks up a chat
  // whose record gv2_head stored without getting as far as marking it due.
  auto chats = v2_chats(engine);
  ORLIND_TRY(chats);
  for (auto& c : *chats) gv2.due.insert(std::move(c));
  return {};
}

// The batch's entries that fit beside `pending` under the cap, and where the cursor may go:
// past the last kept entry, so that what did not fit is fetched again later instead of lost.
std::uint64_t keep_what_fits(std::vector<std::string>& pending, const v1::GroupBatch& batch,
                             bool& full) {
  std::uint64_t cursor = batch.next_after_gseq();
  full = false;
  for (const auto& e : batch.entries()) {
    if (pending.size() >= group_log::kMaxPendingEntries) {
      full = true;
      break;
    }
    pending.push_back(e.SerializeAsString());
    cursor = e.gseq();
  }
  if (!full) cursor = batch.next_after_gseq();
  return cursor;
}

// Stores the batch and moves the cursor in one transaction; true when the pending list is
// full and fetching must stop for now.
std::expected<bool, EngineError> commit_batch(Engine& engine, const std::string& chat,
                                              const v1::GroupBatch& batch) {
  auto db = engine.shared().db();
  bool full = false;
  // Entries and cursor must be saved together: with separate writes, a stop between them could
  // leave the cursor past entries that were never stored.
  auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
    auto pending = group_log::pending_entries(s, chat);
    ORLIND_TRY(pending);
    const std::uint64_t cursor = keep_what_fits(*pending, batch, full);
    if (auto r = group_log::set_pending_entries(s, chat, *pending); !r) return r;
    auto loaded = V2Record::load(s, chat);
    ORLIND_TRY(loaded);
    V2Record record = loaded->value_or(V2Record{});
    // Neither value may go backwards: with a stored cursor of 40, a batch that yields 35 leaves it
    // at 40.
    record.cursor = std::max(record.cursor, cursor);
    record.head = std::max(record.head, batch.next_after_gseq());
    return record.save(s, chat);
  });
  ORLIND_TRY_MAP(store_error, done);
  return full;
}

// Runs the drain and the delta flush, then writes back what the drain advanced; all run,
// the first failure is the result.
std::expected<void, EngineError> process_log(Engine& engine, Gv2& gv2, const std::string& chat) {
  std::optional<EngineError> first;
  // The flag covers the drain call alone. Errors are kept in `first` instead of returned, so the
  // flag is cleared after a failed drain too.
  gv2.draining = true;
  if (gv2.steps.drain)
    if (auto r = gv2.steps.drain(engine, chat); !r && !first) first = r.error();
  gv2.draining = false;
  if (gv2.steps.flush_deltas)
    if (auto r = gv2.steps.flush_deltas(engine, chat); !r && !first) first = r.error();
  // Runs even after a failed drain, so sessions it had already advanced are still written. If both
  // the drain and this fail, the drain's error is the one returned.
  if (auto r = write_back_sessions(engine, gv2); !r && !first) first = r.error();
  if (first) return std::unexpected(*first);
  return {};
}

// Fetches the chat's log batch by batch until the server has no more, the pending list is full or
// the group turns out to be left. A chat id without a 16-byte group id is ignored.
std::expected<void, EngineError> sync_chat(Engine& engine, Gv2& gv2, const std::string& chat) {
  const auto group_id = proto::parse_group_chat_id(chat);
  if (!group_id || group_id->size() != 16) return {};
  while (true) {
    // Loaded anew on every pass, because commit_batch and process_log change the stored record.
    // The inner block drops the store handle before the request goes out.
    std::optional<V2Record> record;
    {
      auto db = engine.shared().db();
      auto loaded = V2Record::load(*db, chat);
      ORLIND_TRY_MAP(store_error, loaded);
      record = std::move(*loaded);
    }
    // A group marked as left while its log was processed ends the loop here on the next pass.
    if (!record || record->left) return {};
    v1::ClientFrame f;
    auto* fetch = f.mutable_group_log_fetch();
    fetch->set_group_id(*group_id);
    fetch->set_after_gseq(record->cursor);
    fetch->set_limit(kLogFetchLimit);
    auto answer = engine.request_inner(std::move(f));
    ORLIND_TRY(answer);
    if (answer->has_error()) {
      const auto code = answer->error().code();
      // Only NotFound and Blocked say something about the group itself. Other codes become a
      // three-second retry, which gv2_step turns into its backoff.
      if (code != v1::Error::NotFound && code != v1::Error::Blocked)
        return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
      // With no state ever taken there is no membership to end, so the record stays unmarked and a
      // later sync may try again.
      if (record->states.empty()) return {};
      record->left = true;
      {
        auto db = engine.shared().db();
        ORLIND_TRY_MAP(store_error, record->save(*db, chat));
      }
      engine.shared().emit(events::GroupChanged{chat});
      return {};
    }
    if (!answer->has_group_batch())
      return std::unexpected(EngineError::protocol_error("unexpected group sync reply"));
    const auto& batch = answer->group_batch();
    auto full = commit_batch(engine, chat, batch);
    ORLIND_TRY(full);
    engine.fault("gv2_batch_stored");
    // A failure here returns before the acknowledgement, but the batch and its cursor are already
    // stored, so the next sync goes on from there.
    if (auto r = process_log(engine, gv2, chat); !r) return r;
    // Read back from the store because `record` was loaded before commit_batch moved the cursor.
    std::uint64_t cursor = 0;
    {
      auto db = engine.shared().db();
      auto loaded = V2Record::load(*db, chat);
      ORLIND_TRY_MAP(store_error, loaded);
      if (*loaded) cursor = (*loaded)->cursor;
      auto pending = group_log::pending_entries(*db, chat);
      ORLIND_TRY_MAP(store_error, pending);
      // Entries the drain could not finish are looked at again later, even if no new head arrives.
      if (!pending->empty()) gv2.mark_later(chat, engine.shared().clock().monotonic());
    }
    v1::ClientFrame ack;
    ack.mutable_group_log_ack()->set_group_id(*group_id);
    ack.mutable_group_log_ack()->set_gseq(cursor);
    if (auto r = engine.send_unanswered(std::move(ack)); !r) return r;
    // For example, an incomplete batch with a next position of 500 that fitted whole leads to
    // another fetch after 500; a next position of 0 ends the loop.
    if (*full || batch.next_after_gseq() == 0 || batch.complete()) return {};
  }
}

std::expected<void, EngineError> run_chat_step(const RoundSteps::ChatStep& step, Engine& engine,
                                               const std::string& chat) {
  // A step that was not installed counts as done, so a round works with whichever hooks are set.
  if (!step) return {};
  return step(engine, chat);
}

}  // namespace

std::expected<void, EngineError> gv2_head(Engine& engine, Gv2& gv2, std::string_view group_id,
                                          std::uint64_t head) {
  if (group_id.size() != 16) return {};
  const std::string chat = proto::group_chat_id(group_id);
  {
    auto db = engine.shared().db();
    auto known = group_log::is_v2(*db, chat);
    ORLIND_TRY_MAP(store_error, known);
    // A known chat's record is left alone: its head moves on when commit_batch stores a batch.
    if (!*known) {
      V2Record record;
      record.group_id = std::string(group_id);
      record.head = head;
      ORLIND_TRY_MAP(store_error, record.save(*db, chat));
    }
  }
  engine.fault("gv2_head_stored");
  gv2.mark_due(chat);
  return {};
}

std::expected<void, EngineError> gv2_round(Engine& engine, Gv2& gv2) {
  // Settled only after the step succeeds, so a failed step runs again in the next round.
  if (!gv2.agk_settled) {
    if (gv2.steps.agk_step)
      if (auto r = gv2.steps.agk_step(engine); !r) return r;
    gv2.agk_settled = true;
  }
  if (!gv2.heads_fetched) {
    gv2.heads_fetched = true;
    if (auto r = fetch_heads(engine, gv2); !r) return r;
  }
  if (auto r = test_stored_chains(engine, gv2); !r) return r;
  // Read after the heads were handled, so that chats they introduced are in the list. A chat first
  // stored later in this round waits for another one.
  auto chats = v2_chats(engine);
  ORLIND_TRY(chats);
  for (const auto& c : *chats)
    if (auto r = run_jobs(engine, c); !r) return r;
  auto due = std::move(gv2.due);
  gv2.due.clear();
  for (const auto& c : due)
    if (auto r = sync_chat(engine, gv2, c); !r) {
      gv2.due.insert(c);
      return r;
    }
  if (gv2.steps.try_admin_shares)
    if (auto r = gv2.steps.try_admin_shares(engine); !r) return r;
  for (const auto& c : *chats) {
    // Held states come first, so that the admin and member steps work from the chain those states
    // may have extended.
    if (auto r = take_up_held_states(engine, gv2, c); !r) return r;
    if (auto r = run_chat_step(gv2.steps.admin_step, engine, c); !r) return r;
    if (auto r = run_chat_step(gv2.steps.member_step, engine, c); !r) return r;
    // Jobs the steps above have queued go out in this round instead of waiting for the next.
    if (auto r = run_jobs(engine, c); !r) return r;
  }
  return {};
}

std::expected<void, EngineError> gv2_step(Engine& engine, Gv2& gv2) {
  // Done ahead of the round checks, so deferred bodies are taken even when no round is due or a
  // backoff is running.
  if (!engine.shared().bot())
    if (auto r = take_deferred_bodies(engine, gv2); !r) return r;
  const auto connections = engine.shared().connections.load();
  if (connections != gv2.seen_connections) {
    gv2.seen_connections = connections;
    gv2.on_new_connection();
  }
  // Held states may wait for a binding the own-device list gives.
  if (engine.own_list_changes() != gv2.seen_own_lists) {
    gv2.seen_own_lists = engine.own_list_changes();
    if (!gv2.holding.empty() || gv2.posts_barred) gv2.round_due = true;
  }
  const auto now = engine.shared().clock().monotonic();
  if (gv2.later_at && *gv2.later_at <= now) {
    gv2.later_at.reset();
    // merge leaves behind chats that are already due, hence the clear that follows.
    gv2.due.merge(gv2.later);
    gv2.later.clear();
    gv2.round_due = true;
  }
  if (!gv2.round_due) return {};
  // Returns with `round_due` still set, so the round runs once the backoff has passed.
  if (gv2.backoff_until && now < *gv2.backoff_until) return {};
  // Cleared before the round starts, so that a request for another round made while it runs is not
  // wiped out.
  gv2.round_due = false;
  if (engine.shared().bot()) return {};
  auto r = gv2_round(engine, gv2);
  if (r) return {};
  if (r.error().is(EngineErrorKind::retry_after)) {
    // The wait counts from `now`, read before the round: a three-second retry in a round begun at
    // 100 s holds turns back until 103 s, when the round may run again.
    gv2.backoff_until =
        now + std::chrono::duration_cast<util::MonoTime::duration>(r.error().retry_after);
    gv2.round_due = true;
    return {};
  }
  // Not passed on as a failure of the engine step, and no new round is requested for it here.
  if (r.error().is(EngineErrorKind::blocked)) return {};
  return r;
}

std::shared_ptr<Gv2> install(EngineParts& parts) {
  auto gv2 = std::make_shared<Gv2>();
  parts.gv2 = gv2;
  install_drain(*gv2);
  // Held weakly: the state owns its steps.
  std::weak_ptr<Gv2> weak = gv2;
  gv2->steps.member_step = [weak](Engine& engine, const std::string& chat) {
    auto g = weak.lock();
    return g ? member_step(engine, *g, chat) : std::expected<void, EngineError>{};
  };
  gv2->steps.try_admin_shares = [weak](Engine& engine) {
    auto g = weak.lock();
    return g ? try_admin_shares(engine, *g) : std::expected<void, EngineError>{};
  };
  gv2->steps.peer_agk = peer_agk;
  auto admin = std::make_shared<AdminHooks>();
  admin->peer_agk = peer_agk;
  admin->rotate = [weak](Engine& engine, const std::string& chat) -> std::expected<void, EngineError> {
    auto g = weak.lock();
    if (!g) return {};
    auto r = propose_and_post(engine, *g, chat, {}, true);
    ORLIND_TRY(r);
    return {};
  };
  admin->own_admin_devices = [weak](Engine& engine, const std::string& chat,
                                    const GroupV2State& tip) -> std::expected<void, EngineError> {
    auto g = weak.lock();
    return g ? own_admin_devices_step(engine, *g, chat, tip.state.admins())
             : std::expected<void, EngineError>{};
  };
  // Holding `admin` strongly makes no cycle, since its hooks reach the state only through the weak
  // pointer.
  gv2->steps.admin_step = [weak, admin](Engine& engine, const std::string& chat) {
    auto g = weak.lock();
    return g ? admin_step(engine, *g, *admin, chat) : std::expected<void, EngineError>{};
  };
  // A strong pointer is fine here: the parts own the state, and the state does not own the parts.
  parts.steps.push_back([gv2](Engine& engine) { return gv2_step(engine, *gv2); });
  parts.on_group_head = [gv2](Engine& engine, const v1::GroupHead& head) {
    return gv2_head(engine, *gv2, head.group_id(), head.head());
  };
  // A change of the account's own devices may call for a new or rotated account group key,
  // or for sharing it with a device that joined: the next round settles the key again.
  auto changed = std::move(parts.device_list_changed);
  // The handler set earlier runs first, and its failure skips everything below. Only a change for
  // the own account unsettles the key; the counter moves for any user.
  parts.device_list_changed = [gv2, changed](Engine& engine, store::Store& db,
                                             const std::string& user)
      -> std::expected<void, EngineError> {
    if (changed)
      if (auto r = changed(engine, db, user); !r) return r;
    if (user == engine.shared().config().user_id) {
      gv2->agk_settled = false;
      gv2->round_due = true;
    }
    // Held states that wait for a binding are tried again against the new list.
    ++gv2->device_lists_changed;
    if (!gv2->holding.empty() || gv2->posts_barred) gv2->round_due = true;
    return {};
  };
  auto earlier = std::move(parts.on_reload);
  parts.on_reload = [gv2, earlier](Engine& engine) {
    gv2->clear_caches();
    if (earlier) earlier(engine);
  };
  return gv2;
}

}  // namespace orlind::messenger::group_engine
