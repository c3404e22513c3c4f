// The per-group bookkeeping of a v2 group on this device: the accepted state chain, the
// roster deltas of both logs, the position in the group's server log, the consent, fork and
// membership flags and the bookkeeping of key distribution. One compact JSON document under
// "rec:" + chat id in the store's group table; the keys live in the key record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messenger/records/groups/group_log.h"

namespace orlind::messenger::groups_v2 {

using store::Store;
using store::StoreError;

struct V2Record {
  std::string group_id;
  std::vector<std::pair<std::string, std::string>> states;  // encoded state, signature
  std::vector<std::pair<std::string, std::string>> pending_states;
  // Who posted each held state, in the same order ("" when not known: held before this was
  // kept, or put back by this device).
  std::vector<std::string> pending_from;
  // Admin device keys of the chain that may no longer act as admins: keys whose device left
  // its user's list after they were given. Raw 32-byte keys.
  std::vector<std::string> barred_keys;
  // Posts that lean on a barred key (encoded log entries, still sealed), oldest first: they
  // go back to the log's pending entries when a bar is lifted. At most kMaxBarredPosts.
  std::vector<std::string> barred_posts;
  std::vector<std::string> admin_deltas;
  std::vector<std::string> member_deltas;
  std::vector<std::pair<bool, std::string>> pending_deltas;  // true: the admins' log
  std::uint64_t cursor = 0;
  std::uint64_t acked = 0;
  std::uint64_t head = 0;
  bool fork = false;
  std::string cert;
  bool link_reader = false;
  std::string pinned_owner;
  std::uint64_t consent_version = 0;
  std::uint64_t consent_answered = 0;
  bool left = false;
  std::vector<std::string> unwrapped;
  std::vector<std::string> key_requests;
  std::uint64_t key_asked = 0;
  bool announced = false;
  std::uint64_t wrapped_epoch = 0;
  std::set<std::string> wrapped;
  std::map<std::string, std::uint64_t> admitted;
  std::uint64_t switch_version = 0;
  std::uint64_t admin_shared_epoch = 0;
  std::set<std::string> admin_shared;
  std::map<std::string, std::pair<std::uint32_t, std::int64_t>> rotation_wait;  // serial, time
  std::int64_t rotated_ms = 0;
  std::int64_t key_asked_ms = 0;
  // The reaction this device set on a post (post id, emoji), newest last: the service counts
  // reactions without saying whose they are. At most kOwnReactionsKept entries.
  std::vector<std::pair<std::string, std::string>> own_reactions;

  // Not stored: the jobs this change queues, in the order they are to run.
  std::vector<group_log::Job> new_jobs;

  static std::string name(std::string_view chat_id) { return "rec:" + std::string(chat_id); }
  static std::expected<std::optional<V2Record>, StoreError> load(Store& store,
                                                                 std::string_view chat_id);
  // Writes the record, appends its new jobs and lists the chat as v2, all or nothing.
  std::expected<void, StoreError> save(Store& store, std::string_view chat_id) const;

  std::string to_json() const;
  static std::optional<V2Record> from_json(std::string_view text);

  static constexpr std::size_t kOwnReactionsKept = 1000;
  static constexpr std::size_t kMaxBarredPosts = 256;
  // Records this device's reaction on a post (none: withdrawn), dropping the oldest entries
  // beyond the limit.
  void note_own_reaction(std::string_view post_id, const std::optional<std::string>& emoji);
  // This device's reaction on a post, if it set one.
  std::optional<std::string> own_reaction(std::string_view post_id) const;

  // Pins the owner key the group's first state must be signed with, once. A record that
  // holds states already (one kept by an older build without a pin) pins the key of its own
  // first state, whatever it is offered: the chain it took stands. A pin never changes.
  void pin_owner(std::string_view offered);

  // A member's key request for an epoch: entries of other epochs go, and the user is
  // wrapped for again.
  void add_key_request(std::uint64_t epoch, std::string_view user_id);
  // A member's request to rotate for its new account group key: the first time is kept and
  // the serial only rises.
  void note_rotation_request(std::string_view user_id, std::uint32_t serial, std::int64_t at_ms);
};

// Base64 in the standard alphabet without padding, as the record writes byte strings.
std::string b64(std::string_view bytes);
std::optional<std::string> from_b64(std::string_view text);

}  // namespace orlind::messenger::groups_v2
