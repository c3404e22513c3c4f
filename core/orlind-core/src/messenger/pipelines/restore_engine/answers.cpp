/*
 * Works through the stored asks in order, one peer device at a time. answer_asks takes the list
 * out of the store, then alternates between device refreshes made with the store unlocked and
 * short locked scopes that write. For an accepted ask the mark in the cached user record is
 * raised, queue_replies fills the outbox in one transaction, the record is saved, and older
 * messages are resent. An exit from the middle of the list goes through put_back, whose index says
 * whether the current ask returns to the store or just those after it.
 */
#include "messenger/pipelines/restore_engine/answers.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "backup_content.pb.h"
#include "content.pb.h"
#include "labels/labels.h"
#include "legacy_groups.pb.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/shared.h"
#include "messenger/pipelines/restore/records.h"
#include "messenger/records/devices/user_record.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/groups_v2.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/profile_stub.h"
#include "messenger/records/safety/block_list.h"
#include "store/tables.h"
#include "util/diag_log.h"
#include "util/expected.h"

namespace orlind::messenger::restore_engine {

namespace {

using restore::Ask;

std::string text_of(const std::vector<std::uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

bool lists(const v1::GroupState& state, std::string_view user) {
  return std::any_of(state.members().begin(), state.members().end(),
                     [&](const v1::GroupMember& m) { return m.user_id() == user; });
}

// Writes an outbox row through the caller's store handle, so inside a transaction the reply is
// rolled back with everything else. Nothing is sent here; answer_asks sets outbox_due once the
// rows are committed.
std::expected<void, store::StoreError> queue_reply(store::Store& db, const std::string& user,
                                                   v1::RestoreReply reply) {
  v1::Content c;
  c.set_version(1);
  *c.mutable_restore_reply() = std::move(reply);
  return store::outbox(db).insert(std::nullopt, outbound::outbox_item(user, c, false, false),
                                  false);
}

// The group replies for the asker: legacy groups both are members of, at most 30. A state
// this device signed goes with a signature that verifies, made afresh when the stored one
// does not.
std::expected<std::vector<v1::RestoreReply>, store::StoreError> group_replies(
    store::Store& st, const RestoreRun& run, const std::string& asker) {
  std::vector<v1::RestoreReply> out;
  auto chats = groups::shared_groups(st, run.own_user, asker);
  ORLIND_TRY(chats);
  const std::string own_key(run.own_ed25519.begin(), run.own_ed25519.end());
  for (const std::string& chat : *chats) {
    // Counts replies built, not chats looked at, so groups skipped below use up none of the limit.
    if (out.size() >= kGroupRepliesPerAsk) break;
    // Rows the group engine mirrors from its chain are no first-generation states.
    auto v2 = group_log::is_v2(st, chat);
    ORLIND_TRY(v2);
    if (*v2) continue;
    auto group = groups::Group::load(st, chat);
    ORLIND_TRY(group);
    if (!*group || (*group)->record.joining) continue;
    const v1::GroupState& state = (*group)->state;
    // The state that would go out must itself name both users, whatever the shared-group lookup
    // said.
    if (!lists(state, run.own_user) || !lists(state, asker)) continue;
    // The stored bytes go out as they are rather than `state` serialized again: the signature
    // covers exact bytes, and protobuf does not promise the same bytes twice.
    const std::string bytes = text_of((*group)->record.state);
    std::string signature = text_of((*group)->record.signature);
    // Signing afresh is limited to states that name this user, this device and its present key. A
    // state signed by anyone else keeps its stored signature, since this device's key cannot stand
    // in for theirs.
    if (state.actor_user_id() == run.own_user && state.actor_device_id() == run.own_device &&
        own_key.size() == 32 && state.actor_ed25519() == own_key &&
        !groups_v2::signed_by(own_key, labels::legacy_group_state_label, bytes, signature))
      signature = groups_v2::sign_with(run.ports.sign, labels::legacy_group_state_label, bytes);
    v1::RestoreReply reply;
    auto* g = reply.mutable_group();
    g->set_group_id(state.group_id());
    g->set_signed_state(bytes);
    g->set_signature(signature);
    out.push_back(std::move(reply));
  }
  return out;
}

// Builds and queues the replies to one asker in the caller's transaction; whether any was
// queued.
std::expected<bool, store::StoreError> queue_replies(store::Store& st, const RestoreRun& run,
                                                     const std::string& asker) {
  auto blocked = safety::is_blocked(st, asker);
  ORLIND_TRY(blocked);
  // False is a success here: the caller's transaction commits with nothing queued, and the asker
  // still counts as answered for this replacement.
  if (*blocked) return false;
  auto recent =
      store::messages(st).page(asker, store::SubFilter::any(), std::nullopt, kChatMessagesLooked);
  ORLIND_TRY(recent);
  // Looks at one page of messages. If it holds nothing but notices and calls, the peer is told
  // there was no chat.
  const bool has_chat = std::any_of(recent->begin(), recent->end(),
                                    [](const auto& m) { return !m.notice && !m.call; });
  auto groups = group_replies(st, run, asker);
  ORLIND_TRY(groups);
  // Checked before anything is queued, so a peer with neither a chat nor a shared group does not
  // even get the profile.
  if (!has_chat && groups->empty()) return false;

  v1::RestoreReply first;
  first.set_has_chat(has_chat);
  auto profile = messenger::my_profile(st);
  ORLIND_TRY(profile);
  // Without a stored profile the sender stub takes its place; if that is missing too, the reply
  // goes out with has_chat alone.
  if (!*profile) {
    profile = messenger::sender_stub(st, run.shared, run.media);
    ORLIND_TRY(profile);
  }
  if (*profile) *first.mutable_profile() = std::move(**profile);
  ORLIND_TRY(queue_reply(st, asker, std::move(first)));

  auto contact = store::contacts(st).row(asker);
  ORLIND_TRY(contact);
  const std::string name = contact->profile_name.value_or(std::string());
  const store::Bytes avatar = contact->avatar.value_or(store::Bytes{});
  // The peer's own profile goes in a reply of its own, left out when neither a name nor an avatar
  // is known. An avatar without a name is still sent, with an empty display name.
  if (!name.empty() || !avatar.empty()) {
    v1::RestoreReply second;
    second.mutable_your_profile()->set_display_name(name);
    second.mutable_your_profile()->set_avatar_jpeg(std::string(avatar.begin(), avatar.end()));
    ORLIND_TRY(queue_reply(st, asker, std::move(second)));
  }
  for (auto& reply : *groups)
    ORLIND_TRY(queue_reply(st, asker, std::move(reply)));
  return true;
}

}  // namespace

// Doubles the first pause once for each failure after the first: 1 gives 60 s, 3 gives 60 * 4 =
// 240 s. Zero is treated like 1, which keeps the unsigned subtraction from wrapping, and the cap
// of 10 doublings bounds the shift.
std::chrono::seconds failure_pause(std::uint32_t failures) {
  const std::uint32_t doublings = std::min<std::uint32_t>(failures == 0 ? 0 : failures - 1, 10);
  return kFirstFailurePause * (1 << doublings);
}

std::expected<void, EngineError> answer_asks(RestoreRun& run) {
  Shared& shared = run.shared;
  std::vector<Ask> asks;
  {
    auto db = shared.db();
    auto stored = restore::load_json(*db);
    ORLIND_TRY_MAP(EngineError, std::move(stored));
    if (!*stored || (*stored)->empty()) return {};
    // Out of the store while they are handled, so the inbound pipeline queues new ones
    // beside them; whatever is not handled goes back in front.
    ORLIND_TRY_MAP(EngineError, db->delete_meta(restore::kAsksKey));
    asks = std::move(**stored);
  }
  // Takes the store itself, so it is called after the other `db` scopes have closed. `from` may
  // equal the list's size, which leaves nothing to return.
  auto put_back = [&](std::size_t from) -> std::expected<void, EngineError> {
    std::vector<Ask> rest(asks.begin() + static_cast<std::ptrdiff_t>(from), asks.end());
    auto db = shared.db();
    ORLIND_TRY_MAP(EngineError, restore::return_asks(*db, rest));
    return {};
  };
  // An ask whose handling failed goes back with the rest, its failure counted, and is taken
  // up again after a pause; the failure that reaches the limit drops it instead.
  auto fail_at = [&](std::size_t i, EngineError error) -> std::expected<void, EngineError> {
    Ask& failed = asks[i];
    // Without this the retry would find its mark in answered_asks and be skipped as already taken
    // up.
    run.state.answered_asks.erase({failed.user, failed.device});
    ++failed.failures;
    std::size_t from = i;
    std::chrono::seconds pause = kFirstFailurePause;
    // At the limit the list goes back from the next ask on, and those wait just the first pause,
    // since the failures were not theirs.
    if (failed.failures >= kAskFailureLimit) {
      shared.diag().write(util::LogArea::messenger, util::LogLevel::warn,
                          "restore ask of device " + std::to_string(failed.device) + " of " +
                              failed.user + " dropped after " + std::to_string(failed.failures) +
                              " failed tries: " + error.text());
      from = i + 1;
    } else {
      pause = failure_pause(failed.failures);
    }
    if (auto r = put_back(from); !r) return r;
    if (from < asks.size()) run.state.later(shared.clock().monotonic(), pause);
    // The error reaches the caller even when the ask was dropped. If writing back fails, that
    // error is returned in its place.
    return std::unexpected(std::move(error));
  };

  std::size_t refreshes = 0;
  for (std::size_t i = 0; i < asks.size(); ++i) {
    const Ask& ask = asks[i];
    // Tested before the ask is marked, so the one put back can be taken up next time. With 8 asks
    // from different peers that each need a refresh, 5 are handled, 3 go back, and `due` brings
    // the step round again without a pause.
    if (refreshes >= kRefreshesPerCall) {
      if (auto r = put_back(i); !r) return r;
      run.due = true;
      return {};
    }
    // A second ask from the same device is dropped here, before it costs a refresh. The mark lasts
    // as long as the engine's state.
    if (!run.state.answered_asks.insert({ask.user, ask.device}).second) continue;
    if (ask.user == run.own_user) continue;

    ++refreshes;
    if (auto refreshed = run.ports.refresh_devices(ask.user); !refreshed) {
      const EngineError& e = refreshed.error();
      // Dropped without being put back, and its mark stays.
      if (e.is(EngineErrorKind::blocked)) continue;
      if (e.is(EngineErrorKind::retry_after)) {
        // The service's delay is kept: the step comes back when it has passed.
        run.state.answered_asks.erase({ask.user, ask.device});
        if (auto r = put_back(i); !r) return r;
        run.state.later(shared.clock().monotonic(), e.retry_after);
        return {};
      }
      return fail_at(i, e);
    }

    auto record = run.ports.user(ask.user);
    if (!record) return fail_at(i, record.error());
    devices::UserRecord* user = *record;
    if (user == nullptr) continue;
    const devices::DeviceRecord* device = user->device(ask.device);
    // The device must be on the freshly fetched list and settled, and the user's latest
    // replacement still unanswered. With replaced at 2 and restore_answered at 1 the ask goes on
    // and the mark becomes 2; a further ask then finds 2 >= 2 and is dropped.
    if (device == nullptr || !device->settled || user->replaced == 0 ||
        user->restore_answered >= user->replaced)
      continue;
    // One answer per replacement of the peer's devices, replies or not.
    const std::uint32_t answered_before = user->restore_answered;
    // Changes the cached record alone; save_user writes it to the store after the replies are
    // committed.
    user->restore_answered = user->replaced;

    bool queued = false;
    std::expected<void, store::StoreError> done;
    {
      auto db = shared.db();
      done = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
        auto q = queue_replies(st, run, ask.user);
        ORLIND_TRY(q);
        queued = *q;
        return {};
      });
    }
    if (!done) {
      // Rolled back: the ask is answered later, so the mark goes too.
      user->restore_answered = answered_before;
      return fail_at(i, EngineError(std::move(done.error())));
    }
    // The replies are committed from here on: a failure writes back only the later asks.
    std::expected<void, EngineError> saved;
    {
      auto db = shared.db();
      saved = run.ports.save_user(*db, ask.user);
    }
    if (!saved) {
      // Starts after the current ask, because putting it back would queue its committed replies a
      // second time.
      if (auto r = put_back(i + 1); !r) return r;
      return saved;
    }
    if (queued) {
      // Set before the resend, so the replies are flushed even if that fails: the engine reads
      // this flag whatever the step returns.
      run.outbox_due = true;
      if (auto resent = run.ports.resend_undelivered(ask.user, ask.since_ms); !resent) {
        if (auto r = put_back(i + 1); !r) return r;
        return std::unexpected(resent.error());
      }
    }
  }
  return {};
}

}  // namespace orlind::messenger::restore_engine
