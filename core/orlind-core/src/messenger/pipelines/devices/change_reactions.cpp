/*
 * Turns a merged device list or a changed identity into chat lines, queued messages and events.
 * Both entry points take the same path: they read the user's record and a base time, write in one
 * store transaction that also saves the record, and emit events once the store handle is released.
 * The announced flags are set in the cached record before the transaction starts, which is why a
 * failure there has to drop the cache entry. The warning about the account's own devices runs
 * earlier, in a transaction of its own.
 */
#include "messenger/pipelines/devices/change_reactions.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "frames.pb.h"
#include "messenger/base/shared.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/devices/device_lines.h"
#include "messenger/pipelines/devices/own_changes.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/own_upkeep.h"
#include "messenger/pipelines/devices/trust.h"
#include "messenger/pipelines/message_view/store_neighbours.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/backup/shares.h"
#include "messenger/records/devices/user_record.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::devices {

namespace {

using Lines = std::vector<ChatMessage>;

// What the transaction hands to the steps after the commit. It is the transaction's result, so a
// rolled-back attempt leaves no lines here to emit.
struct Outcome {
  // Set when something went into the outbox; the engine is told only after the commit, because
  // until then the row can still be rolled back.
  bool queued = false;
  Lines added;  // device-added lines, in the order written
  TrustCheck trust;
  // The view of `trust.line`, built inside the transaction because building it takes the store.
  std::optional<ChatMessage> broken_line;
};

// Keeps the new row's chat message for the events after the commit.
std::expected<void, store::StoreError> collect(store::Store& st, const std::string& me,
                                               std::optional<store::StoredMessage> row,
                                               Lines& out) {
  // No row means the line was stored by an earlier run, so there is no message to announce.
  if (!row) return {};
  // A device or trust line has no attachment, so no transfer of it can show.
  const TransferProgress none;
  inbound::StoreNeighbours neighbours(me, none);
  auto v = view(st, me, std::move(*row), neighbours);
  ORLIND_TRY(v);
  out.push_back(std::move(*v));
  return {};
}

// Callers run this after their transaction succeeded, so no event names a line that was rolled
// back.
void emit_added(Shared& shared, const Lines& lines) {
  for (const auto& line : lines) shared.emit(events::MessageAdded{event_view(line)});
}

// One base serves all lines of a change; `place` then shifts it for each chat.
std::int64_t base_of(Engine& engine) {
  return line_base(engine.shared().now_ms(), engine.replay_cap(), engine.newest_server_time_ms());
}

// Own devices the service lists that the signed list neither binds nor revokes get a
// device-added line in the account's own chat, before anything else of the change.
std::expected<void, EngineError> own_device_warning(Engine& engine, DeviceSync& sync) {
  Shared& shared = engine.shared();
  const std::string& me = engine.crypto().user_id();
  auto record = sync.user(me);
  ORLIND_TRY(record);
  if (*record == nullptr) return {};
  // This device, unsettled devices and keys that are not 32 bytes long are left out. Nothing is
  // flagged in the record, so each run looks at the same devices again; the derived line ids keep
  // it from adding a second line.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> seen;
  for (const auto& d : (*record)->devices)
    if (d.device_id != engine.crypto().device_id() && d.settled && d.ed25519.size() == 32)
      seen.emplace_back(d.device_id, d.ed25519);
  if (seen.empty()) return {};
  const auto& own = engine.crypto().ed25519_key().bytes;
  const std::span<const std::uint8_t> own_key(own.data(), own.size());
  const std::int64_t base = base_of(engine);
  Lines lines;
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto list = own_devices::load(st);
      ORLIND_TRY(list);
      for (const auto& [id, key] : seen) {
        auto bound = own_devices::is_bound(st, own_key, key);
        ORLIND_TRY(bound);
        // The revoked keys are held as strings, so the key bytes are copied into one to compare.
        // With no stored list nothing counts as revoked, and `is_bound` alone decides.
        const std::string k(key.begin(), key.end());
        const bool revoked = *list && std::find((*list)->revoked().begin(), (*list)->revoked().end(),
                                                k) != (*list)->revoked().end();
        if (*bound || revoked) continue;
        auto t = place(st, me, base);
        ORLIND_TRY(t);
        auto row = device_added_line(st, me, me, id, key, *t);
        ORLIND_TRY(row);
        if (auto r = collect(st, me, std::move(*row), lines); !r) return r;
      }
      return {};
    });
  }
  ORLIND_TRY(done);
  emit_added(shared, lines);
  // A run that finds its lines already stored leaves `lines` empty and emits nothing.
  if (!lines.empty()) {
    shared.emit(events::ChatChanged{me});
    // The line offers a decision on a device: whoever shows the own devices' trust reads it anew.
    shared.emit(events::OwnDevicesChanged{});
  }
  return {};
}

}  // namespace

std::expected<void, EngineError> after_device_change(Engine& engine, DeviceSync& sync,
                                                     const std::string& user_id) {
  Shared& shared = engine.shared();
  if (shared.bot()) return {};
  const std::string& me = engine.crypto().user_id();
  const bool own = user_id == me;
  // If the warning fails, the return comes before any device is flagged as announced, so the next
  // call starts over. If it wrote a line for a new device, the loop below derives the same id in
  // the own chat and gets no row, so that message is not announced twice.
  if (own && shared.own_devices_gate.load())
    if (auto r = own_device_warning(engine, sync); !r) return r;

  auto record = sync.user(user_id);
  ORLIND_TRY(record);
  if (*record == nullptr) return {};
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> announced;
  for (auto& d : (*record)->devices) {
    // With device 1 announced, 2 settled with a key and 3 unsettled, only 2 is taken. Device 3
    // keeps its flag clear, so a later change can still announce it.
    if (d.settled && !d.announced && !d.ed25519.empty()) {
      d.announced = true;
      announced.emplace_back(d.device_id, d.ed25519);
    }
  }
  // Covers the whole record, not just the new devices: trust is checked even when no device is
  // new.
  const auto keys = UserRecord::device_keys((*record)->devices);
  const std::int64_t base = base_of(engine);

  std::expected<Outcome, store::StoreError> done;
  std::optional<EngineError> save_failed;
  std::vector<std::string> line_chats;  // chats that got a device-added line, in order
  {
    auto db = shared.db();
    // With nothing to announce, work remains only for a peer that has a trust entry. The other
    // cases return here without opening a transaction or saving the record.
    if (announced.empty()) {
      if (own) return {};
      auto trust = store::users(*db).trust(user_id);
      if (!trust) {
        sync.forget_user(user_id);
        return util::error_of(trust);
      }
      if (!*trust) return {};  // nothing changed, nothing to save
    }
    done = db->atomically([&](store::Store& st) -> std::expected<Outcome, store::StoreError> {
      Outcome out;
      // Two new devices and three chats give up to six lines, but three ChatChanged events, since
      // `line_chats` holds a chat once, and two PeerDeviceAdded events.
      for (const auto& [id, key] : announced) {
        auto chats = notice_chats(st, me, user_id);
        ORLIND_TRY(chats);
        for (const auto& chat : *chats) {
          auto t = place(st, chat, base);
          ORLIND_TRY(t);
          auto row = device_added_line(st, chat, user_id, id, key, *t);
          ORLIND_TRY(row);
          if (!*row) continue;
          ORLIND_TRY(collect(st, me, std::move(*row), out.added));
          if (std::find(line_chats.begin(), line_chats.end(), chat) == line_chats.end())
            line_chats.push_back(chat);
        }
      }
      if (own && !announced.empty()) {
        // A new device of the account learns the first-generation groups it is in, and
        // which devices are bound.
        auto states = own_devices::legacy_states_to_own(engine, st);
        ORLIND_TRY(states);
        if (*states > 0) out.queued = true;
        auto list = own_devices::load(st);
        ORLIND_TRY(list);
        if (*list && own_devices::well_formed(me, **list)) {
          ORLIND_TRY(
              store::outbox(st).insert(std::nullopt, own_devices::list_message(me, **list), false));
          out.queued = true;
        }
        // Shares of the backup key made before this device could seal to the new one (linked
        // but not yet opened, or not yet in the fetched list) reached nobody: it is sent the
        // key this device works with, unless it confirmed holding that one.
        std::vector<std::vector<std::uint8_t>> devices;
        for (const auto& [id, key] : announced) devices.push_back(key);
        auto shared_key = backup_e2e::queue_share_for(st, me, devices);
        ORLIND_TRY_MAP(store_error_of, shared_key);
        if (*shared_key) out.queued = true;
      }
      // The broken line goes into the direct chat, whose id is the peer's user id, even when the
      // device-added lines went into groups.
      if (!own) {
        auto t = place(st, user_id, base);
        ORLIND_TRY(t);
        auto checked = check(st, user_id, keys, *t, verification_broken_line);
        ORLIND_TRY(checked);
        out.trust = std::move(*checked);
        if (out.trust.line) {
          // `collect` adds exactly one entry for a row that is present, so `front` is valid once
          // it succeeds.
          Lines one;
          ORLIND_TRY(collect(st, me, out.trust.line, one));
          out.broken_line = std::move(one.front());
        }
      }
      // Saved in the same transaction as the lines and the outbox rows, so the announced flags
      // cannot be stored without them, nor they without the flags. The callback can only return a
      // store error, so the real one is kept in `save_failed`.
      if (auto saved = sync.save_user(st, user_id); !saved) {
        save_failed = saved.error();
        return std::unexpected(store::StoreError::corrupt("user record"));  // rolls back
      }
      return out;
    });
  }
  // The cached record already says announced although nothing was stored. Without dropping it, the
  // next call would find no new device and skip the announcement.
  if (!done) {
    sync.forget_user(user_id);
    return std::unexpected(save_failed ? std::move(*save_failed) : EngineError(done.error()));
  }
  if (done->queued) engine.mark_outbox_due();
  emit_added(shared, done->added);
  // Sent for each new device, even when its line was already stored and no message event went out.
  for (const auto& [id, key] : announced) shared.emit(events::PeerDeviceAdded{user_id, id});
  for (const auto& chat : line_chats) shared.emit(events::ChatChanged{chat});
  // The events about the broken verification do not depend on the line: if it gave no new row,
  // only the message event is left out.
  if (done->trust.broken_now) {
    if (done->broken_line) shared.emit(events::MessageAdded{event_view(*done->broken_line)});
    shared.emit(events::PeerVerificationBroken{user_id});
    shared.emit(events::ChatChanged{user_id});
  }
  return {};
}

std::expected<void, EngineError> peer_identity_changed(Engine& engine, DeviceSync& sync,
                                                       const std::string& user_id) {
  Shared& shared = engine.shared();
  const std::string& me = engine.crypto().user_id();
  auto record = sync.user(user_id);
  ORLIND_TRY(record);
  // These keys go into the line's id, so a further change to other keys writes a new line while a
  // repeat of this one does not. With no record the list stays empty and the line is still
  // written.
  std::vector<std::vector<std::uint8_t>> keys;
  if (*record != nullptr)
    for (const auto& d : (*record)->devices) keys.push_back(d.curve25519);
  const std::int64_t base = base_of(engine);
  Lines lines;
  std::optional<EngineError> save_failed;
  std::expected<void, store::StoreError> done;
  {
    auto db = shared.db();
    done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      auto chats = notice_chats(st, me, user_id);
      ORLIND_TRY(chats);
      for (const auto& chat : *chats) {
        auto t = place(st, chat, base);
        ORLIND_TRY(t);
        auto row = identity_line(st, chat, user_id, keys, *t);
        ORLIND_TRY(row);
        if (auto r = collect(st, me, std::move(*row), lines); !r) return r;
      }
      // As above, a failed save undoes the lines too, and its own error is what the caller gets.
      if (auto saved = sync.save_user(st, user_id); !saved) {
        save_failed = saved.error();
        return std::unexpected(store::StoreError::corrupt("user record"));  // rolls back
      }
      return {};
    });
  }
  if (!done) return std::unexpected(save_failed ? std::move(*save_failed) : EngineError(done.error()));
  emit_added(shared, lines);
  // Emitted even when `lines` is empty because the lines were stored before.
  shared.emit(events::PeerIdentityChanged{user_id});
  return {};
}

}  // namespace orlind::messenger::devices
