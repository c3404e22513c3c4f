/*
 * Derives the legacy row of a group from the tip of its chain and its two rosters. refresh_mirror
 * gathers these, mirror_state turns them into a legacy state, and mirror_row wraps that as the
 * JSON stored under the chat id. Nothing is read from the previous row, so a value that must
 * survive a refresh has to come from the tip, the rosters or the own user id.
 */
#include "messenger/pipelines/group_engine/mirror.h"

#include <set>
#include <vector>

#include "json/writer.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/records/groups/v2_record.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

constexpr std::int32_t kOwner = 2;
constexpr std::int32_t kAdmin = 1;
constexpr std::int32_t kMember = 0;

}  // namespace

v1::GroupState mirror_state(const GroupV2State& tip, const Roster& admins, const Roster& members,
                            std::string_view own_user_id) {
  const auto& s = tip.state;
  v1::GroupState out;
  out.set_group_id(s.group_id());
  out.set_version(s.version());
  out.set_name(s.name());
  out.set_description(s.description());
  out.set_avatar_jpeg(s.avatar_jpeg());
  out.set_only_admins_can_edit(true);
  // The chat list and new messages read a group's timer from this row.
  out.set_expires_in_s(s.settings().expires_in_s());
  out.set_actor_user_id(s.actor_user_id());
  out.set_changed_at_ms(s.changed_at_ms());
  std::set<std::string, std::less<>> listed;
  auto add = [&](std::string_view user, std::int32_t role) {
    // The first role wins, so the order of the calls below matters: an owner who is also among the
    // admins is listed once, with role 2.
    if (!listed.emplace(user).second) return;
    auto* m = out.add_members();
    m->set_user_id(std::string(user));
    m->set_role(role);
  };
  add(s.owner_user_id(), kOwner);
  for (const auto& a : s.admins()) add(a.user_id(), kAdmin);
  const bool channel = s.mode() == groups_v2::kModeChannel;
  // A channel lists people from the admin roster only, and of those just the entries marked as
  // admin; other groups list the visible entries of the member roster.
  for (const auto& e : Roster::visible(channel ? admins.entries : members.entries)) {
    if (channel && !e.admin) continue;
    add(e.user_id, e.admin ? kAdmin : kMember);
  }
  // Comes last so that it cannot lower a role given above. In a channel this is how a plain reader
  // appears in its own list.
  if (!groups_v2::is_revoked(s.revoked_user_ids(), own_user_id)) add(own_user_id, kMember);
  return out;
}

std::string mirror_row(const v1::GroupState& state) {
  const std::string bytes = state.SerializeAsString();
  json::Writer w;
  w.begin_object();
  w.key("state");
  // The unsigned conversion keeps each value between 0 and 255, so a byte 0xFF is written as 255
  // and not as -1.
  w.byte_array(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  w.key("joining");
  w.boolean(false);
  w.end_object();
  return std::move(w).finish().value_or(std::string{});
}

std::expected<void, EngineError> refresh_mirror(Engine& engine, Gv2& gv2, const std::string& chat) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return {};
  // Held across the rebuild, so that readers see the old row or the new one.
  auto db = engine.shared().db();
  auto record = groups_v2::V2Record::load(*db, chat);
  ORLIND_TRY_MAP(EngineError, record);
  if (!*record) return {};
  auto [admins, members] = rosters(gv2, **record, *chain);
  const std::string row =
      mirror_row(mirror_state(chain->back(), admins, members, engine.shared().config().user_id));
  auto written = store::groups(*db).set_record(
      chat, std::span(reinterpret_cast<const std::uint8_t*>(row.data()), row.size()));
  ORLIND_TRY_MAP(EngineError, written);
  return {};
}

}  // namespace orlind::messenger::group_engine
