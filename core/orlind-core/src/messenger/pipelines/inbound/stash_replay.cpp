/*
 * Prunes the stash, writes notices for own devices whose posts expired, then selects the entries
 * that can be accepted now and delivers them in sequence order. Group entries are selected by
 * membership and own-device entries by trust, and both end up in one list. The store handle is
 * taken in short scopes, so that it is released before the trust and delivery ports are called and
 * before events are emitted. Entries that are not selected are left in the stash for a later run.
 */
#include "messenger/pipelines/inbound/stash_replay.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "content.pb.h"
#include "envelopes.pb.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/devices/device_lines.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/records/groups/group_stash.h"
#include "util/expected.h"

namespace orlind::messenger::restore_engine {

namespace {

using group_stash::Stashed;

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

// The prefix marks an entry that waits for trust in an own device; any other entry's chat is used
// as a group chat id in the membership check.
bool own_entry(const Stashed& s) {
  return s.chat.starts_with("own:");
}

std::optional<v1::Content> decode(const Stashed& s) {
  v1::Content c;
  if (!c.ParseFromString(s.content)) return std::nullopt;
  return c;
}

std::expected<void, EngineError> drop(Shared& shared, const Stashed& s) {
  auto db = shared.db();
  ORLIND_TRY_MAP(store_error, group_stash::remove(*db, s.user, s.envelope_id));
  return {};
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The own devices whose posts expired unaccepted: one line each in the account's own chat,
// unless the device has been bound since.
std::expected<void, EngineError> expired_notices(
    Shared& shared, const SenderDevice& me, std::int64_t now,
    const std::vector<std::pair<std::uint32_t, std::string>>& expired, const StashPorts& ports) {
  if (expired.empty() || !ports.own_device_key || !ports.line_base || !ports.view) return {};
  std::vector<std::vector<std::uint8_t>> keys;
  // The keys are looked up before the store handle is taken. They stay parallel to the expired
  // list: the loop below pairs keys[i] with expired[i], so no device may be skipped here.
  for (const auto& [device, identity] : expired) {
    auto key = ports.own_device_key(device, bytes_of(identity));
    ORLIND_TRY(key);
    keys.push_back(std::move(*key));
  }
  const std::int64_t base = ports.line_base(now);
  std::vector<MessageView> lines;
  {
    auto db = shared.db();
    auto done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
      for (std::size_t i = 0; i < expired.size(); ++i) {
        // Without a key there is nothing to look up in the own-device list, so the device goes
        // straight on to its notice.
        if (!keys[i].empty()) {
          auto bound = own_devices::is_bound(st, ports.own_ed25519, keys[i]);
          ORLIND_TRY(bound);
          if (*bound) continue;
        }
        auto at = devices::place(st, me.user_id, base);
        ORLIND_TRY(at);
        auto line = devices::rejected_line(st, me.user_id, me.user_id, expired[i].first, *at);
        ORLIND_TRY(line);
        if (!*line) continue;
        auto v = ports.view(st, std::move(**line));
        ORLIND_TRY(v);
        lines.push_back(std::move(*v));
      }
      return {};
    });
    // A failure returns before anything is emitted, so no event announces a line from a failed
    // run.
    ORLIND_TRY_MAP(store_error, done);
  }
  // One event goes out per line, then a single chat change for the whole batch, since all lines
  // are in the account's own chat.
  for (auto& line : lines) shared.emit(events::MessageAdded{std::move(line)});
  if (!lines.empty()) shared.emit(events::ChatChanged{me.user_id});
  return {};
}

}  // namespace

std::expected<void, EngineError> replay_group_stash(Shared& shared, const SenderDevice& me,
                                                    bool& due, const StashPorts& ports) {
  if (!due) return {};
  // Cleared before the work and not touched again, so a value set while the entries are delivered
  // survives for the next call. After an error, the next call does nothing until it is set again.
  due = false;
  const std::int64_t now = shared.now_ms();
  group_stash::Pruned pruned;
  {
    auto db = shared.db();
    auto p = group_stash::prune(*db, now);
    ORLIND_TRY_MAP(store_error, p);
    pruned = std::move(*p);
  }
  // This comes before the check for remaining entries, because pruning may have emptied the stash
  // and the notices are still owed.
  if (auto r = expired_notices(shared, me, now, pruned.own_devices, ports); !r) return r;
  if (!pruned.any_left) return {};
  std::vector<Stashed> replay, own;
  {
    auto db = shared.db();
    auto entries = group_stash::load(*db);
    ORLIND_TRY_MAP(store_error, entries);
    for (auto& e : *entries) {
      if (own_entry(e)) {
        own.push_back(std::move(e));
        continue;
      }
      if (!ports.is_member) continue;
      bool both = true;
      // The group must list both the sender and this account. If it lists the sender but not this
      // account, the entry is passed over and stays stashed.
      for (std::string_view who : {std::string_view(e.user), std::string_view(me.user_id)}) {
        auto member = ports.is_member(*db, e.chat, who);
        ORLIND_TRY_MAP(store_error, member);
        both = both && *member;
      }
      if (both) replay.push_back(std::move(e));
    }
  }
  // Trust is asked only after the store handle above has gone out of scope. An entry from a device
  // not yet trusted stays in the stash.
  for (auto& e : own) {
    if (!ports.own_sender_trusted) break;
    auto trusted = ports.own_sender_trusted(
        e.device, std::span(reinterpret_cast<const std::uint8_t*>(e.identity_key.data()),
                            e.identity_key.size()));
    ORLIND_TRY(trusted);
    if (*trusted) replay.push_back(std::move(e));
  }
  // The list holds group entries followed by own ones, so it must be merged by sequence number: an
  // own entry with 5 moves ahead of a group entry with 7. Entries with equal numbers keep their
  // present order.
  std::stable_sort(replay.begin(), replay.end(),
                   [](const Stashed& a, const Stashed& b) { return a.seq < b.seq; });

  // Deletions are collected in a full pass before anything is delivered, so a message with
  // sequence 3 is held back by its deletion with sequence 9. The sender is part of the key, so a
  // deletion affects only messages of the same user. Deletions not selected for this replay do not
  // count.
  std::set<std::pair<std::string, std::string>> superseded;
  for (const auto& e : replay)
    if (auto c = decode(e); c && c->has_delete_() && c->delete_().for_everyone())
      superseded.emplace(e.user, c->delete_().message_id());

  for (auto& e : replay) {
    auto content = decode(e);
    // Content that does not parse would fail the same way on every replay, so it is removed.
    if (!content) {
      if (auto r = drop(shared, e); !r) return r;
      continue;
    }
    const bool deleted_message =
        content->has_chat_message() &&
        superseded.contains({e.user, content->chat_message().message_id()});
    const bool deletion = content->has_delete_() && content->delete_().for_everyone();
    if (deleted_message || deletion) {
      if (auto r = drop(shared, e); !r) return r;
      continue;
    }
    // Out of the stash first: the pipeline stashes it again when it still cannot take it.
    if (auto r = drop(shared, e); !r) return r;
    if (!ports.deliver) continue;
    // The envelope is rebuilt from the stashed fields and addressed to this device. The content
    // travels beside it, already decoded, so the envelope carries no ciphertext.
    v1::Envelope envelope;
    envelope.set_envelope_id(e.envelope_id);
    envelope.mutable_recipient()->set_user_id(me.user_id);
    envelope.mutable_recipient()->set_device_id(me.device_id);
    envelope.mutable_sender()->set_user_id(e.user);
    envelope.mutable_sender()->set_device_id(e.device);
    envelope.set_sender_identity_key(e.identity_key);
    auto events = ports.deliver(std::move(envelope), e.seq, e.server_time_ms, std::move(*content));
    // Entries leave the stash one at a time, so an error here leaves the later ones stashed.
    ORLIND_TRY(events);
    for (auto& ev : *events) shared.emit(std::move(ev));
  }
  return {};
}

}  // namespace orlind::messenger::restore_engine
