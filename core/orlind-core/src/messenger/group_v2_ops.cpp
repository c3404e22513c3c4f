/*
 * Builds a group's summary from its stored record and its chain of kept states, renames a group by
 * posting an edited state, and carries the `Messenger` group calls over to the engine. A call made
 * through the engine copies its arguments into a lambda, `with_groups` adds the engine's group
 * state or answers an error text, and `gv2_call` runs the result. Calls that change something
 * follow success with `wake()`, while `is_group_v2` skips this path and asks the store directly.
 * The summary is filled in stages, so a record whose chain is empty still yields members and
 * flags.
 */
#include "messenger/group_v2_ops.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "messenger/engine/engine.h"
#include "messenger/group_engine/chain.h"
#include "messenger/group_engine/consent.h"
#include "messenger/group_engine/creation.h"
#include "messenger/group_engine/state_post.h"
#include "messenger/group_v2_frame.h"
#include "messenger/groups/group_log.h"
#include "messenger/groups/roster.h"
#include "messenger/groups/v2_record.h"
#include "util/encoding.h"

namespace orlind::messenger {

namespace group_v2_ops {
namespace {

using groups_v2::Roster;
using groups_v2::RosterEntry;

std::string hex_of(const std::string& bytes) {
  return util::to_hex(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// An admin entry counts only from its `since_version` on: in a state of version 7, an entry since
// 7 makes the user an admin and an entry since 8 does not yet. A revocation is tested first
// because it overrides an entry that is still listed.
bool own_admin(const v1::GroupStateV2& state, const std::string& own) {
  if (groups_v2::is_revoked(state.revoked_user_ids(), own)) return false;
  return std::ranges::any_of(state.admins(), [&](const v1::GroupAdmin& a) {
    return a.user_id() == own && a.since_version() <= state.version();
  });
}

}  // namespace

std::expected<std::optional<GroupV2Info>, std::string> info(Engine& engine, group_engine::Gv2& gv2,
                                                            const std::string& chat_id) {
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  if (!chain) return std::unexpected(group_engine::engine_error_text(chain.error()));
  std::optional<groups_v2::V2Record> record;
  {
    // The store is held for this block only and taken again further down for the queue, so the
    // roster work in between runs without it.
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat_id);
    if (!loaded) return std::unexpected(group_engine::store_error_text(loaded.error()));
    record = std::move(*loaded);
  }
  if (!record) return std::optional<GroupV2Info>();
  const std::string own = engine.crypto().user_id();
  auto [admins, members] = group_engine::rosters(gv2, *record, *chain);

  GroupV2Info out;
  out.chat_id = chat_id;
  // Points into `chain`, so it is valid only while that vector lives unchanged; null means that no
  // state is kept for the group.
  const v1::GroupStateV2* tip = chain->empty() ? nullptr : &chain->back().state;
  if (tip) {
    out.channel = tip->mode() == groups_v2::kModeChannel;
    out.name = tip->name();
    out.am_admin = own_admin(*tip, own);
  }
  // A channel lists its admins and a plain group its members. With no tip `out.channel` keeps its
  // default, and the loop still drops revoked entries.
  for (const RosterEntry& e : Roster::visible(out.channel ? admins.entries : members.entries)) {
    if (e.revoked || (out.channel && !e.admin)) continue;
    out.members.push_back(e.user_id);
  }
  // The larger of the two rosters is taken, not their sum, so someone in both is not counted
  // twice: 2 unrevoked admins and 5 visible members give 5. The floor of 1 keeps a group with two
  // empty rosters from showing zero.
  const auto a = std::ranges::count_if(admins.entries, [](const RosterEntry& e) { return !e.revoked; });
  const auto b = Roster::visible(members.entries).size();
  out.member_count = static_cast<std::uint32_t>(std::max<std::size_t>({static_cast<std::size_t>(a), b, 1}));
  // State intake sets `consent_version` when a channel turns into another mode and the own user is
  // not a current admin; zero means that no answer is awaited.
  out.pending_consent = record->consent_version != 0;
  out.fork = record->fork;
  out.link_reader = record->link_reader;
  out.left = record->left;
  // What follows is read from the tip; without one, settings, topics, epoch, owner and `idle` keep
  // the defaults of `GroupV2Info`.
  if (!tip) return out;

  if (tip->has_settings()) {
    out.comments_on = tip->settings().comments_on();
    out.sign_posts = tip->settings().sign_posts();
    out.views_on = tip->settings().views_on();
  }
  out.topics_on = tip->topics_on();
  for (const auto& t : tip->topics())
    out.topics.push_back({hex_of(t.topic_id()), t.title(), t.icon_emoji(), t.locked(), t.closed()});
  out.epoch = tip->epoch();
  out.invite_open = tip->invite_open();
  out.owner_user_id = tip->owner_user_id();
  for (const auto& admin : tip->admins()) out.admin_ids.push_back(admin.user_id());

  const auto& ed = engine.crypto().ed25519_key().bytes;
  const std::string own_key(ed.begin(), ed.end());
  // An admin device with work left on the epoch is not idle, whatever the queue holds: either the
  // tip's epoch is not the wrapped one, or `unwrapped` still has entries. The queue is then not
  // read at all.
  if (chain->back().is_admin_device(own, own_key) &&
      (tip->epoch() != record->wrapped_epoch || !record->unwrapped.empty())) {
    out.idle = false;
    return out;
  }
  auto db = engine.shared().db();
  auto ends = group_log::queue_ends(*db, chat_id);
  if (!ends) return std::unexpected(group_engine::store_error_text(ends.error()));
  // Equal ends count as idle too: 5 and 5 is idle, 5 and 6 is not.
  out.idle = ends->first >= ends->second;
  return out;
}

std::expected<void, std::string> rename(Engine& engine, group_engine::Gv2& gv2,
                                        const std::string& chat_id, const std::string& name) {
  std::vector<groups_v2::StateEdit> edits{groups_v2::edit::SetName{name}};
  auto posted = group_engine::propose_and_post(engine, gv2, chat_id, std::move(edits), false);
  if (!posted) return std::unexpected(group_engine::engine_error_text(posted.error()));
  // Reached only after the post succeeded; a failed one leaves the flag as it was.
  gv2.round_due = true;
  return {};
}

}  // namespace group_v2_ops

namespace {

// The engine's group state, or the text a messenger assembled without groups answers.
template <class T, class F>
std::function<std::expected<T, std::string>(Engine&)> with_groups(F body) {
  // The group state is looked up when the call runs, not when it is wrapped, so the wrapper keeps
  // no pointer to it. The null test here is what lets each body take `Gv2` by reference.
  return [body = std::move(body)](Engine& engine) -> std::expected<T, std::string> {
    auto* gv2 = engine.gv2();
    if (!gv2) return std::unexpected(std::string("groups are not available"));
    return body(engine, *gv2);
  };
}

}  // namespace

std::expected<bool, MessengerError> Messenger::is_group_v2(const std::string& chat_id) {
  auto db = shared()->db();
  auto v2 = group_log::is_v2(*db, chat_id);
  if (!v2) return std::unexpected(MessengerError::from(v2.error()));
  return *v2;
}

std::expected<std::optional<GroupV2Info>, MessengerError> Messenger::group_v2_info(
    const std::string& chat_id) {
  // The chat id is captured by value, so the lambda does not lean on the caller's reference.
  // Nothing changes here, hence no `wake()`.
  return gv2_call<std::optional<GroupV2Info>>(with_groups<std::optional<GroupV2Info>>(
      [chat_id](Engine& engine, group_engine::Gv2& gv2) {
        return group_v2_ops::info(engine, gv2, chat_id);
      }));
}

std::expected<std::string, MessengerError> Messenger::create_group_v2_with(
    const std::string& name, bool channel, const std::vector<std::string>& members,
    bool invite_open, const std::optional<std::string>& avatar) {
  group_engine::CreateRequest request;
  request.name = name;
  request.channel = channel;
  request.members = members;
  request.invite_open = invite_open;
  request.avatar = avatar;
  auto made = gv2_call<std::string>(with_groups<std::string>(
      [request](Engine& engine, group_engine::Gv2& gv2) {
        return group_engine::gv2_create(engine, gv2, request);
      }));
  if (made) wake();
  return made;
}

std::expected<void, MessengerError> Messenger::group_v2_rename(const std::string& chat_id,
                                                               const std::string& name) {
  auto done = gv2_call<void>(with_groups<void>([chat_id, name](Engine& engine, group_engine::Gv2& gv2) {
    return group_v2_ops::rename(engine, gv2, chat_id, name);
  }));
  if (done) wake();
  return done;
}

std::expected<void, MessengerError> Messenger::group_v2_consent(const std::string& chat_id,
                                                                bool stay) {
  auto done = gv2_call<void>(with_groups<void>([chat_id, stay](Engine& engine, group_engine::Gv2& gv2) {
    return group_engine::answer_consent(engine, gv2, chat_id, stay);
  }));
  if (done) wake();
  return done;
}

std::expected<void, MessengerError> Messenger::group_v2_set_mode(const std::string& chat_id,
                                                                 bool channel) {
  auto done =
      gv2_call<void>(with_groups<void>([chat_id, channel](Engine& engine, group_engine::Gv2& gv2) {
        return group_engine::set_mode(engine, gv2, chat_id, channel);
      }));
  if (done) wake();
  return done;
}

}  // namespace orlind::messenger
