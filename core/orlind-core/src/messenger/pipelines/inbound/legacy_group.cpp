/*
 * Judges first-generation group content with the group rules and moves the results into the
 * envelope's dispatch context. actor_key_status reduces a signed state to a code from 0 to 2, the
 * range that legacy_group_update accepts as ctx.actor_verdict. Both handlers run on the caller's
 * open store, append events to ctx.events and leave later work, such as invite refreshes and a due
 * outbox, in ctx.out.
 */
#include "messenger/pipelines/inbound/legacy_group.h"

#include "content.pb.h"
#include "legacy_groups.pb.h"
#include "messenger/pipelines/groups/join_requests.h"
#include "messenger/pipelines/groups/legacy_updates.h"
#include "messenger/records/devices/user_record.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {

std::uint8_t actor_key_status(Senders& senders, std::string_view signed_state) {
  constexpr std::uint8_t kConfirmed = 0, kUnconfirmed = 1, kMismatch = 2;
  v1::GroupState state;
  if (!state.ParseFromArray(signed_state.data(), static_cast<int>(signed_state.size())) ||
      state.actor_user_id().empty())
    return kMismatch;
  auto user = senders.user(state.actor_user_id());
  // The return type has no room for an error, so a failed lookup gives the same answer as an
  // unknown user.
  if (!user || !*user) return kMismatch;
  const devices::DeviceRecord* device = (*user)->device(state.actor_device_id());
  if (!device || device->ed25519.empty()) return kUnconfirmed;
  const std::string& named = state.actor_ed25519();
  // The sizes are compared first because std::equal reads `named` as far as the stored key
  // reaches. The cast lets bytes above 127 match where char is signed.
  if (device->ed25519.size() != named.size() ||
      !std::equal(device->ed25519.begin(), device->ed25519.end(), named.begin(),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
    return kMismatch;
  return device->confirmed() ? kConfirmed : kUnconfirmed;
}

std::expected<void, EngineError> legacy_group_update(store::Store& db, DispatchEnv& env,
                                                     DispatchContext& ctx) {
  if (ctx.bot) return {};
  // Only 0, 1 and 2 reach the cast; a larger verdict, such as 255, counts as Mismatch.
  const auto status = ctx.actor_verdict <= 2
                          ? static_cast<groups::ActorKeyStatus>(ctx.actor_verdict)
                          : groups::ActorKeyStatus::Mismatch;
  auto applied = groups::on_update(db, env.shared, env.typing, ctx.sender_user, status,
                                   ctx.content.group_info_update(), env.now_ms);
  // An error returns here, before anything has been added to the context.
  ORLIND_TRY_MAP(EngineError, std::move(applied));
  for (auto& e : applied->events) ctx.events.push_back(std::move(e));
  for (auto& id : applied->profile_requests) ctx.out.group_profile_requests.push_back(std::move(id));
  if (applied->invite_to_refresh) ctx.out.invite_refreshes.push_back(std::move(*applied->invite_to_refresh));
  if (applied->invite_to_delete) ctx.out.invite_deletes.push_back(std::move(*applied->invite_to_delete));
  if (applied->outbox_queued) ctx.out.outbox_due = true;
  return {};
}

std::expected<void, EngineError> legacy_join_request(store::Store& db, DispatchEnv& env,
                                                     DispatchContext& ctx) {
  if (!ctx.from_peer || ctx.bot) return {};
  const groups::LocalActor me{ctx.own_user, ctx.own_device,
                              std::string(ctx.own_ed25519.begin(), ctx.own_ed25519.end())};
  auto applied = groups::on_join_request(db, me, env.now_ms, ctx.sender_user,
                                         ctx.content.group_join_request());
  ORLIND_TRY_MAP(EngineError, std::move(applied));
  for (auto& e : applied->events) ctx.events.push_back(std::move(e));
  if (applied->invite_to_refresh) ctx.out.invite_refreshes.push_back(std::move(*applied->invite_to_refresh));
  if (applied->outbox_queued) ctx.out.outbox_due = true;
  return {};
}

}  // namespace orlind::messenger::inbound
