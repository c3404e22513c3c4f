/*
 * Applies what arrives from peers during a restore. `on_request` adds a peer's ask to the stored
 * list. `on_reply` checks a reply against the requester state, counts it, applies each piece the
 * reply has, and saves the state once at the end. Early returns for a reply that does not qualify
 * write nothing, and store errors go up to the transaction's owner.
 */
#include "messenger/pipelines/restore/replies.h"

#include <algorithm>

#include "backup_content.pb.h"
#include "messenger/pipelines/devices/device_lines.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/profiles/profiles.h"
#include "proto/backup_rules.h"
#include "store/store.h"
#include "util/expected.h"

namespace orlind::messenger::restore {

std::expected<bool, store::StoreError> on_request(store::Store& db, std::string_view user,
                                                  std::uint32_t device, std::int64_t since_ms) {
  auto stored = load_json(db);
  ORLIND_TRY(stored);
  std::vector<Ask> asks = *stored ? std::move(**stored) : std::vector<Ask>{};
  if (asks.size() >= kMaxAsks) return false;
  // One ask per user, whatever the device: the ask already queued keeps its device and time.
  if (std::any_of(asks.begin(), asks.end(), [&](const Ask& a) { return a.user == user; }))
    return false;
  asks.push_back(Ask{.user = std::string(user), .device = device, .since_ms = since_ms});
  ORLIND_TRY(save_json(db, asks));
  return true;
}

std::expected<ReplyOutcome, store::StoreError> on_reply(store::Store& db, std::string_view user,
                                                        const v1::RestoreReply& reply,
                                                        std::int64_t now_ms) {
  ReplyOutcome out;
  out.carried_group = reply.has_group();
  auto loaded = load(db);
  ORLIND_TRY(loaded);
  if (!*loaded) return out;
  Requester& s = **loaded;
  // Bisection works because `load` rejects a record whose `asked` is not strictly ascending.
  if (!std::binary_search(s.asked.begin(), s.asked.end(), user)) return out;
  if (now_ms - s.started_ms > kReplyWindowMs) return out;
  // A first reply creates the entry at 0. At 31 the reply is taken and the count becomes 32; the
  // next one is refused.
  std::uint32_t& parts = s.parts[std::string(user)];
  if (parts >= kMaxParts) return out;
  ++parts;
  out.taken = true;

  if (reply.has_profile()) {
    auto changed = engine::apply_full_profile(db, user, reply.profile());
    ORLIND_TRY(changed);
    out.profile_changed = *changed;
  }
  // Only the presence of a chat matters here; its content is not read.
  if (reply.has_chat()) {
    auto line = devices::restored_line(db, user, now_ms);
    ORLIND_TRY(line);
    out.restored_line = std::move(*line);
  }
  if (reply.has_your_profile()) {
    auto mine = messenger::my_profile(db);
    ORLIND_TRY(mine);
    auto hint = db.meta(kHintKey);
    ORLIND_TRY(hint);
    // The hint is for an account without a profile of its own, and the first one kept stays: later
    // replies do not replace it.
    if (!*mine && !*hint) {
      // The name trimmed and cut to 64 characters, a picture only when it looks like a JPEG
      // of a sane size; nothing is kept when both come out empty.
      if (auto kept = proto::restore_hint(reply.your_profile())) {
        const std::string bytes = kept->SerializeAsString();
        auto w = db.set_meta(
            kHintKey, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ORLIND_TRY(w);
      }
    }
  }
  // A group without signed state, or one beyond the limit, is left out, yet the reply still counts
  // as taken.
  if (reply.has_group() && !reply.group().signed_state().empty() && s.groups.size() < kMaxGroups) {
    const std::string bytes = reply.group().SerializeAsString();
    s.groups.emplace_back(std::string(user), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }
  // Writes the count and the group together from the copy loaded at the start, so nothing called
  // in between may save the requester state: this would overwrite it.
  ORLIND_TRY(save(db, s));
  return out;
}

}  // namespace orlind::messenger::restore
