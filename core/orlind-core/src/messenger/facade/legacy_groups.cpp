/*
 * Creates, changes and reads first-generation groups. A change to a stored group runs through
 * change_group: a callback judges the group loaded inside the transaction and answers with a
 * refusal, nothing, or the next state's changes, which are then committed. Creation has the same
 * shape without the callback, since there is no stored group to judge. Events, the invite refresh
 * and the wake follow after the commit, outside the store's scope. The device's key must be
 * fetched before the store is taken, because that waits for the engine thread.
 */
#include "messenger/facade/legacy_groups.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "crypto/random.h"
#include "messenger/base/shared.h"
#include "messenger/engine/engine.h"
#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/group_v2_frame.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/backup/detect.h"
#include "messenger/pipelines/groups/invites.h"
#include "messenger/pipelines/groups/legacy_commits.h"
#include "messenger/pipelines/groups/legacy_join.h"
#include "messenger/pipelines/inbound/arms.h"
#include "messenger/pipelines/outbound/ephemeral.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/profile_stub.h"
#include "proto/operation_rules.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/lower_case.h"
#include "util/utf8.h"

namespace orlind::messenger::legacy_groups {

namespace {

constexpr std::size_t kMaxPhotoBytes = 48 * 1024;
constexpr std::int32_t kRoleMember = 0, kRoleAdmin = 1, kRoleOwner = 2;

// The precondition shared by creation and change_group; none means that the call may go on.
std::optional<MessengerError> refused(Messenger& m) {
  if (m.closed()) return MessengerError::closed();
  if (m.shared()->bot()) return MessengerError::invalid("bots never join groups");
  return std::nullopt;
}

// Trims before it cuts, so white space in front does not use up the limit: with a limit of 2, "
// abc" becomes "ab".
std::string cleaned(const std::string& text, std::size_t chars) {
  return std::string(util::cut_chars(util::trim_white_space(text), chars));
}

// The device's identity key lives with the engine.
std::expected<groups::LocalActor, MessengerError> actor_of(Messenger& m) {
  // Uses gv2_call without with_groups: the key needs no v2 group state, so a messenger assembled
  // without that state can still change first-generation groups.
  auto key = m.gv2_call<std::string>([](Engine& engine) -> std::expected<std::string, GroupError> {
    const auto& bytes = engine.crypto().ed25519_key().bytes;
    return std::string(bytes.begin(), bytes.end());
  });
  ORLIND_TRY(key);
  const auto& config = m.shared()->config();
  return groups::LocalActor{config.user_id, config.device_id, std::move(*key)};
}

v1::GroupChange change(std::int32_t kind, const std::vector<std::string>& targets = {}) {
  v1::GroupChange c;
  c.set_kind(kind);
  for (const auto& t : targets) c.add_target_user_ids(t);
  return c;
}

// A refusal found inside a transaction; the transaction then writes nothing.
struct Outcome {
  std::optional<MessengerError> refusal;
  // Collected inside the transaction but emitted by `publish` after it, so a change that is rolled
  // back announces nothing.
  std::vector<Event> events;
  // Set when the new state has an invite and this account owns it.
  bool refresh = false;
};

// Called once the store's scope has ended. The events are moved out, so one outcome is published
// once.
void publish(Messenger& m, const std::string& chat, Outcome& done) {
  auto& shared = *m.shared();
  for (auto& e : done.events) shared.emit(std::move(e));
  if (done.refresh) groups::refresh_invite_later(shared, chat);
  m.wake();
}

// The next state of a member change and who receives it; none when nothing changes.
struct Next {
  std::vector<v1::GroupChange> changes;
  // Runs after the deciding callback has returned but before change_group does. It may therefore
  // refer to the arguments of the public call, while a local variable of the callback has to be
  // captured by value, as add_members and leave do.
  std::function<void(v1::GroupState&)> edit;
  std::vector<std::string> recipients;  // empty: the new state's members
};
// Decides on the loaded group inside the transaction: a refusal, nothing, or the change.
using Decide = std::function<std::expected<std::optional<Next>, store::StoreError>(
    store::Store&, const groups::Group&, std::optional<MessengerError>&)>;

// One local change of a group this account belongs to: load, decide, commit, then the events,
// the card refresh and the wake (also when nothing changed).
std::expected<void, MessengerError> change_group(Messenger& m, const std::string& chat_id,
                                                 const Decide& decide) {
  if (auto no = refused(m)) return std::unexpected(*no);
  // Fetched before the store is taken, since it waits for an answer from the engine thread.
  auto actor = actor_of(m);
  ORLIND_TRY(actor);
  auto& shared = *m.shared();
  const std::string me = shared.config().user_id;
  Outcome done;
  {
    auto db = shared.db();
    auto written = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      auto loaded = groups::Group::load(s, chat_id);
      ORLIND_TRY(loaded);
      if (!*loaded) {
        done.refusal = MessengerError::not_found();
        return {};
      }
      auto& group = **loaded;
      auto next = decide(s, group, done.refusal);
      ORLIND_TRY(next);
      // A refusal and "nothing to change" both end here, before any write; done.refusal tells them
      // apart after the transaction.
      if (done.refusal || !*next) return {};
      // Read once, so the state and its commit carry the same time.
      const std::int64_t now = shared.now_ms();
      auto state =
          groups::next_state(*actor, now, group.state, std::move((*next)->changes), (*next)->edit);
      // With no list given, the new state's members receive the change: someone just added is
      // told, someone no longer listed is not. A change that must also reach a departed member has
      // to name its recipients.
      std::vector<std::string> recipients = std::move((*next)->recipients);
      if (recipients.empty())
        for (const auto& mem : state.members()) recipients.push_back(mem.user_id());
      // Worked out here because the state is moved into the commit on the next line.
      done.refresh = state.invite_owner_user_id() == me && !state.invite_id().empty();
      auto events = groups::commit_local(s, me, now, group, std::move(state), recipients);
      ORLIND_TRY(events);
      done.events = std::move(*events);
      return {};
    });
    ORLIND_TRY_MAP(MessengerError::from, written);
  }
  // A refusal returns without events or a wake; a call that changed nothing goes on to `publish`
  // with no events and succeeds.
  if (done.refusal) return std::unexpected(*done.refusal);
  publish(m, chat_id, done);
  return {};
}

// Takes the optional as role_of gives it: none equals neither role, so someone who is not listed
// counts as no admin.
bool is_admin_role(std::optional<groups::Role> r) {
  return r == groups::Role::admin || r == groups::Role::owner;
}

}  // namespace

// Tests the size and the three bytes FF D8 FF that a JPEG begins with; the picture is not decoded.
// The size comes first, so the indexing stays in range. 48 KiB is 49152 bytes, and a photo of
// exactly that size passes. The casts are needed because a plain char may be signed, and FF would
// then compare as -1.
bool valid_photo(const std::string& jpeg) {
  return jpeg.size() >= 4 && jpeg.size() <= kMaxPhotoBytes &&
         static_cast<unsigned char>(jpeg[0]) == 0xFF &&
         static_cast<unsigned char>(jpeg[1]) == 0xD8 && static_cast<unsigned char>(jpeg[2]) == 0xFF;
}

// Trims each id and drops empty ones, the own id, group chat ids and repeats, keeping the order of
// first appearance. For the own id "a", the list " b ", "a", "b", "g:1" gives just "b".
std::vector<std::string> invited_members(const std::vector<std::string>& user_ids,
                                         const std::string& me) {
  std::vector<std::string> out;
  for (const auto& raw : user_ids) {
    std::string id(util::trim_white_space(raw));
    if (id.empty() || id == me || (id.size() >= 2 && id.starts_with("g:"))) continue;
    if (std::ranges::find(out, id) != out.end()) continue;
    out.push_back(std::move(id));
  }
  return out;
}

std::expected<std::string, MessengerError> create(Messenger& m, const std::string& name,
                                                  const std::vector<std::string>& members,
                                                  const std::optional<std::string>& avatar) {
  if (auto no = refused(m)) return std::unexpected(*no);
  const std::string title = cleaned(name, kNameChars);
  if (title.empty()) return std::unexpected(MessengerError::invalid("name is empty"));
  std::string photo;
  // An empty avatar counts as none given, not as a bad photo.
  if (avatar && !avatar->empty()) {
    if (!valid_photo(*avatar))
      return std::unexpected(MessengerError::invalid("avatar must be a JPEG of at most 48 KiB"));
    photo = *avatar;
  }
  auto& shared = *m.shared();
  const std::string me = shared.config().user_id;
  const auto invited = invited_members(members, me);
  // Counted after the cleaning, so repeats and the own id do not use up the limit. The creator is
  // not part of this number.
  if (invited.size() > kMaxOtherMembers)
    return std::unexpected(MessengerError::invalid("too many members"));
  auto actor = actor_of(m);
  ORLIND_TRY(actor);

  // The group's id is 16 random bytes, and the chat id is derived from it, so the id must be set
  // before the chat id is computed.
  const auto id_bytes = crypto::random_bytes(16);
  groups::Group group;
  group.state.set_group_id(std::string(id_bytes.begin(), id_bytes.end()));
  // A new group starts with editing kept to admins; `update` can open it later.
  group.state.set_only_admins_can_edit(true);
  group.chat = groups::chat_id(group.state.group_id());

  Outcome done;
  {
    auto db = shared.db();
    auto written = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      // One bot among the invited refuses the whole creation instead of being left out. The loop
      // stands before the first write, so a refusal leaves nothing behind.
      for (const auto& u : invited) {
        auto bot = inbound::is_bot_peer(s, u);
        ORLIND_TRY(bot);
        if (*bot) {
          done.refusal = MessengerError::invalid("bots never join groups");
          return {};
        }
      }
      const std::int64_t now = shared.now_ms();
      // The change names only the invited as its targets, while the state made by the edit lists
      // the creator as well.
      auto first = groups::next_state(*actor, now, group.state, {change(groups::kCreated, invited)},
                                      [&](v1::GroupState& st) {
                                        st.set_name(title);
                                        st.set_avatar_jpeg(photo);
                                        // The creator enters as owner. A member list without an
                                        // owner would be refused by the receivers.
                                        auto* owner = st.add_members();
                                        owner->set_user_id(me);
                                        owner->set_role(kRoleOwner);
                                        for (const auto& u : invited) {
                                          auto* member = st.add_members();
                                          member->set_user_id(u);
                                          member->set_role(kRoleMember);
                                        }
                                      });
      // The invited are the recipients; the creator is not in this list, unlike in change_group,
      // where the default is every member of the new state.
      auto events = groups::commit_local(s, me, now, group, std::move(first), invited);
      ORLIND_TRY(events);
      done.events = std::move(*events);
      return {};
    });
    ORLIND_TRY_MAP(MessengerError::from, written);
  }
  if (done.refusal) return std::unexpected(*done.refusal);
  publish(m, group.chat, done);
  return group.chat;
}

// Cleans and checks the given values before the group is loaded, then compares them with the
// loaded state, so that only real differences become changes.
std::expected<void, MessengerError> update(Messenger& m, const std::string& chat_id,
                                           const Update& update) {
  // None leaves a field alone; a value, even an empty one, is what the field should become.
  std::optional<std::string> name, photo, description;
  if (update.name) {
    name = cleaned(*update.name, kNameChars);
    if (name->empty()) return std::unexpected(MessengerError::invalid("name is empty"));
  }
  if (update.remove_avatar) {
    // An empty string rather than none: it differs from a photo that is set and so clears it.
    // Removal wins when the same call also brings a photo.
    photo.emplace();
  } else if (update.avatar && !update.avatar->empty()) {
    if (!valid_photo(*update.avatar))
      return std::unexpected(MessengerError::invalid("avatar must be a JPEG of at most 48 KiB"));
    photo = *update.avatar;
  }
  // Unlike the name, the description may end up empty, which clears it.
  if (update.description) description = cleaned(*update.description, kDescriptionChars);
  const std::string me = m.shared()->config().user_id;
  return change_group(
      m, chat_id,
      [&](store::Store&, const groups::Group& group, std::optional<MessengerError>& refusal)
          -> std::expected<std::optional<Next>, store::StoreError> {
        // While a join is pending the group counts as one this account is not in, even if the
        // state lists the own id.
        if (group.record.joining || !group.is_member(me)) {
          refusal = MessengerError::invalid("not a member of this group");
          return std::nullopt;
        }
        const bool admin = is_admin_role(groups::role_of(group.state.members(), me));
        const auto& cur = group.state;
        std::vector<v1::GroupChange> changes;
        // Each field that differs gets its own change. The old name together with a new photo
        // gives a single kPhotoChanged.
        if (name && *name != cur.name()) changes.push_back(change(groups::kRenamed));
        if (photo && *photo != cur.avatar_jpeg()) changes.push_back(change(groups::kPhotoChanged));
        if (description && *description != cur.description())
          changes.push_back(change(groups::kDescriptionChanged));
        // Judged by the setting as it stands, so a plain member cannot rename and open the editing
        // in one call. A plain member whose values all match the current ones is not refused;
        // nothing changes for them.
        if (!admin && !changes.empty() && cur.only_admins_can_edit()) {
          refusal = MessengerError::invalid("only admins edit this group");
          return std::nullopt;
        }
        const auto& flag = update.only_admins_can_edit;
        // Who may edit is for admins to decide even while everyone edits, so this has its own
        // check after the one above.
        if (flag && *flag != cur.only_admins_can_edit()) {
          if (!admin) {
            refusal = MessengerError::invalid("only admins change settings");
            return std::nullopt;
          }
          changes.push_back(change(groups::kEditPermissionChanged));
        }
        if (changes.empty()) return std::nullopt;
        Next next;
        next.changes = std::move(changes);
        // Sets each given value, including one equal to the current value, which leaves that field
        // as it was.
        next.edit = [&](v1::GroupState& st) {
          if (name) st.set_name(*name);
          if (photo) st.set_avatar_jpeg(*photo);
          if (description) st.set_description(*description);
          if (flag) st.set_only_admins_can_edit(*flag);
        };
        return next;
      });
}

std::expected<void, MessengerError> set_timer(Messenger& m, const std::string& chat_id,
                                              std::uint32_t expires_in_s) {
  // Refused before change_group asks the engine for the key or loads the group.
  if (!proto::chat_timer_value_ok(expires_in_s))
    return std::unexpected(MessengerError::invalid("the timer must be 0 or 5 seconds to 365 days"));
  const std::string me = m.shared()->config().user_id;
  return change_group(
      m, chat_id,
      [&](store::Store&, const groups::Group& group, std::optional<MessengerError>& refusal)
          -> std::expected<std::optional<Next>, store::StoreError> {
        if (group.record.joining || !group.is_member(me)) {
          refusal = MessengerError::invalid("not a member of this group");
          return std::nullopt;
        }
        // Stands before the role check, so a plain member who sets the timer that is already in
        // force gets a success and not a refusal.
        if (group.state.expires_in_s() == expires_in_s) return std::nullopt;
        // The members' devices take a timer from a plain member only while everyone edits.
        const bool admin = is_admin_role(groups::role_of(group.state.members(), me));
        if (!admin && group.state.only_admins_can_edit()) {
          refusal = MessengerError::invalid("only admins edit this group");
          return std::nullopt;
        }
        Next next;
        next.changes.push_back(change(groups::kTimerChanged));
        next.edit = [expires_in_s](v1::GroupState& st) { st.set_expires_in_s(expires_in_s); };
        return next;
      });
}

// Builds the whole view under one hold of the store, so the group, the own profile and the
// contacts belong to the same moment. It needs only the shared state; the overload for a messenger
// passes that in.
std::expected<GroupView, MessengerError> info(Shared& shared, const std::string& chat_id) {
  const std::string me = shared.config().user_id;
  auto db = shared.db();
  auto loaded = groups::Group::load(*db, chat_id);
  ORLIND_TRY_MAP(MessengerError::from, loaded);
  if (!*loaded) return std::unexpected(MessengerError::not_found());
  const auto& group = **loaded;
  const auto& st = group.state;
  std::optional<std::string> my_phone(util::trim_white_space(shared.config().phone));
  // A phone that is blank in the configuration becomes none, so the view never shows an empty
  // number.
  if (my_phone->empty()) my_phone.reset();
  auto profile = my_profile(*db);
  ORLIND_TRY_MAP(MessengerError::from, profile);

  // A role value other than owner or admin is shown as that of a plain member, 0.
  const auto role_value = [](std::int32_t r) { return r == kRoleOwner || r == kRoleAdmin ? r : 0; };
  struct Keyed {
    MemberView view;
    // Worked out once for each member, so the sort does not lower-case names at every comparison.
    std::string label;
  };
  std::vector<Keyed> entries;
  for (const auto& mem : st.members()) {
    MemberView v;
    v.user_id = mem.user_id();
    v.role = role_value(mem.role());
    // The own entry is filled from the profile and the configuration, the others from their
    // contact rows.
    if (mem.user_id() == me) {
      v.is_me = true;
      if (*profile && !(*profile)->display_name().empty()) v.name = (*profile)->display_name();
      v.phone = my_phone;
      if (*profile && !(*profile)->avatar_jpeg().empty()) v.avatar = (*profile)->avatar_jpeg();
    } else {
      auto row = store::contacts(*db).row(mem.user_id());
      ORLIND_TRY_MAP(MessengerError::from, row);
      // The first of the three names that is present wins; with none of them the view's name stays
      // unset.
      v.name = row->name ? row->name : row->ab_name ? row->ab_name : row->profile_name;
      v.phone = row->phone;
      if (const auto& pic = row->shown_avatar()) v.avatar.emplace(pic->begin(), pic->end());
    }
    // Falls back from the name to the phone to the user id, so each entry has something to sort
    // by. The label serves the sort only and is not part of the view.
    std::string label = util::lower_case(v.name ? *v.name : v.phone ? *v.phone : v.user_id);
    entries.push_back({std::move(v), std::move(label)});
  }
  // Higher roles first, then the own entry within its role, then by label. An owner "Zoe", oneself
  // as the plain member "Max" and a plain member "Adam" come out as Zoe, Max, Adam. The sort is
  // stable, so equal labels keep the order of the group's state.
  std::ranges::stable_sort(entries, [](const Keyed& a, const Keyed& b) {
    if (a.view.role != b.view.role) return a.view.role > b.view.role;
    if (a.view.is_me != b.view.is_me) return a.view.is_me;
    return a.label < b.label;
  });

  GroupView out;
  out.chat_id = chat_id;
  out.name = st.name();
  if (!st.avatar_jpeg().empty()) out.avatar = st.avatar_jpeg();
  if (!st.description().empty()) out.description = st.description();
  for (auto& e : entries) out.members.push_back(std::move(e.view));
  out.only_admins_can_edit = st.only_admins_can_edit();
  out.joining = group.record.joining;
  // Not filled in while a join is pending or when the own id is not listed. A listed plain member
  // gets 0, which is a role and not the same as none.
  if (!group.record.joining)
    if (auto r = groups::role_of(st.members(), me))
      out.my_role = *r == groups::Role::owner   ? kRoleOwner
                    : *r == groups::Role::admin ? kRoleAdmin
                                                : 0;
  out.expires_in_s = st.expires_in_s();
  out.moved_to = groups::moved_to(st);
  return out;
}

std::expected<void, MessengerError> set_admin(Messenger& m, const std::string& chat_id,
                                              const std::string& user_id, bool admin) {
  const std::string me = m.shared()->config().user_id;
  return change_group(
      m, chat_id,
      [&](store::Store&, const groups::Group& group, std::optional<MessengerError>& refusal)
          -> std::expected<std::optional<Next>, store::StoreError> {
        if (group.record.joining || !group.is_member(me)) {
          refusal = MessengerError::invalid("not a member of this group");
          return std::nullopt;
        }
        const auto& cur = group.state;
        const auto target = std::ranges::find_if(
            cur.members(), [&](const v1::GroupMember& mem) { return mem.user_id() == user_id; });
        if (target == cur.members().end()) {
          refusal = MessengerError::invalid("not a member");
          return std::nullopt;
        }
        // The owner's role cannot be changed here, not even by the owner; it is handed on when the
        // owner leaves, in drop_own_entry.
        if (target->role() == kRoleOwner || !is_admin_role(groups::role_of(cur.members(), me))) {
          refusal = MessengerError::invalid("only admins change roles, and not the owner's");
          return std::nullopt;
        }
        // True when the target already has the wanted role: an admin to be made admin, or a plain
        // member to be made plain. It comes after the permission check, so a plain member is
        // refused even then.
        if ((target->role() == kRoleAdmin) == admin) return std::nullopt;
        Next next;
        next.changes.push_back(change(groups::kAdminsChanged, {user_id}));
        next.edit = [&](v1::GroupState& st) {
          for (auto& mem : *st.mutable_members())
            if (mem.user_id() == user_id) mem.set_role(admin ? kRoleAdmin : kRoleMember);
        };
        return next;
      });
}

std::expected<void, MessengerError> add_members(Messenger& m, const std::string& chat_id,
                                                const std::vector<std::string>& user_ids) {
  const std::string me = m.shared()->config().user_id;
  return change_group(
      m, chat_id,
      [&](store::Store& s, const groups::Group& group, std::optional<MessengerError>& refusal)
          -> std::expected<std::optional<Next>, store::StoreError> {
        if (group.record.joining || !group.is_member(me)) {
          refusal = MessengerError::invalid("not a member of this group");
          return std::nullopt;
        }
        if (!is_admin_role(groups::role_of(group.state.members(), me))) {
          refusal = MessengerError::invalid("only admins add members");
          return std::nullopt;
        }
        // The caller has been found to be a member, so the own id is among these and is skipped
        // below without a test of its own.
        const auto listed = group.member_ids();
        std::vector<std::string> taken;
        for (const auto& raw : user_ids) {
          std::string id(util::trim_white_space(raw));
          if (id.empty() || (id.size() >= 2 && id.starts_with("g:"))) continue;
          // People who are already in the group and ids named twice are passed over in silence; a
          // bot refuses the whole call, including the ids taken before it.
          if (std::ranges::find(listed, id) != listed.end()) continue;
          if (std::ranges::find(taken, id) != taken.end()) continue;
          auto bot = inbound::is_bot_peer(s, id);
          ORLIND_TRY(bot);
          if (*bot) {
            refusal = MessengerError::invalid("bots never join groups");
            return std::nullopt;
          }
          taken.push_back(std::move(id));
        }
        if (taken.empty()) return std::nullopt;
        // The state counts this account too, while the limit counts only the others, hence the 1.
        // If the limit were 9, a group of 8 could take two more (10 in all) but not three.
        if (static_cast<std::size_t>(group.state.members_size()) + taken.size() >
            kMaxOtherMembers + 1) {
          refusal = MessengerError::invalid("too many members");
          return std::nullopt;
        }
        Next next;
        next.changes.push_back(change(groups::kMembersAdded, taken));
        // Captures a copy of the list, because the edit runs after this callback and its local
        // variables are gone.
        next.edit = [taken](v1::GroupState& st) {
          for (const auto& u : taken) {
            auto* mem = st.add_members();
            mem->set_user_id(u);
            mem->set_role(kRoleMember);
          }
        };
        return next;
      });
}

std::expected<void, MessengerError> remove_member(Messenger& m, const std::string& chat_id,
                                                  const std::string& user_id) {
  const std::string me = m.shared()->config().user_id;
  return change_group(
      m, chat_id,
      [&](store::Store&, const groups::Group& group, std::optional<MessengerError>& refusal)
          -> std::expected<std::optional<Next>, store::StoreError> {
        if (group.record.joining || !group.is_member(me)) {
          refusal = MessengerError::invalid("not a member of this group");
          return std::nullopt;
        }
        // Leaving has steps of its own, such as handing on the owner's role, so it is not done
        // through this call.
        if (user_id == me) {
          refusal = MessengerError::invalid("use leave_group");
          return std::nullopt;
        }
        const auto& members = group.state.members();
        const auto target = std::ranges::find_if(
            members, [&](const v1::GroupMember& mem) { return mem.user_id() == user_id; });
        // Someone who is not in the group counts as already removed. This stands before the role
        // check, so it succeeds for a plain member too.
        if (target == members.end()) return std::nullopt;
        if (target->role() == kRoleOwner || !is_admin_role(groups::role_of(members, me))) {
          refusal = MessengerError::invalid("only admins remove members, and nobody the owner");
          return std::nullopt;
        }
        Next next;
        next.changes.push_back(change(groups::kMemberRemoved, {user_id}));
        // The removed member is told too.
        next.recipients = group.member_ids();
        next.edit = [user_id](v1::GroupState& st) {
          auto* list = st.mutable_members();
          // Runs from the end, so a deletion does not shift the entries still to be looked at.
          for (int i = list->size() - 1; i >= 0; --i)
            if (list->Get(i).user_id() == user_id) list->DeleteSubrange(i, 1);
        };
        return next;
      });
}

// Removes the own entry and, if it was the owner's, makes someone else the owner and returns their
// id. The first admin in the list is preferred, otherwise the first member: with "b" a plain
// member and "c" an admin after it, "c" takes over; without an admin, "b" does. None is returned
// when the leaver was not the owner or when nobody is left.
std::optional<std::string> drop_own_entry(v1::GroupState& state, const std::string& me) {
  auto* list = state.mutable_members();
  bool was_owner = false;
  for (int i = list->size() - 1; i >= 0; --i) {
    if (list->Get(i).user_id() != me) continue;
    // Remembers an owner's entry across the whole loop, in case the own id is listed more than
    // once.
    was_owner = was_owner || list->Get(i).role() == kRoleOwner;
    list->DeleteSubrange(i, 1);
  }
  if (!was_owner || list->empty()) return std::nullopt;
  // Every receiver refuses a state whose members have no owner, so the owner's leave would
  // reach nobody; the group rules let the owner hand the role on in the state it leaves by.
  auto heir = std::ranges::find_if(
      *list, [](const v1::GroupMember& mem) { return mem.role() == kRoleAdmin; });
  if (heir == list->end()) heir = list->begin();
  heir->set_role(kRoleOwner);
  return heir->user_id();
}

std::expected<void, MessengerError> leave(Messenger& m, const std::string& chat_id) {
  if (m.closed()) return std::unexpected(MessengerError::closed());
  // A v2 group's row mirrors its chain; a first-generation state written over it would
  // break the group on this device.
  auto v2 = m.is_group_v2(chat_id);
  ORLIND_TRY(v2);
  if (*v2) return std::unexpected(MessengerError::invalid("not a first-generation group"));
  auto& shared = *m.shared();
  const std::string me = shared.config().user_id;
  // Carries the result out of the store's scope, so that the event is emitted after the lock is
  // released.
  bool gave_up_join = false;
  {
    auto db = shared.db();
    auto loaded = groups::Group::load(*db, chat_id);
    ORLIND_TRY_MAP(MessengerError::from, loaded);
    if (!*loaded) return std::unexpected(MessengerError::not_found());
    auto& group = **loaded;
    if (group.record.joining) {
      // Nothing was admitted yet, so nobody needs to hear of it.
      group.record.joining = false;
      // Only this device's record changes: no new group state is made and nothing is committed to
      // the other members.
      ORLIND_TRY_MAP(MessengerError::from, group.save(*db));
      gave_up_join = true;
    }
  }
  // The event is all that follows here; the backup and typing steps below belong to leaving a
  // group one was in.
  if (gave_up_join) {
    shared.emit(events::GroupChanged{chat_id});
    return {};
  }
  auto left = change_group(
      m, chat_id,
      [&](store::Store&, const groups::Group& group, std::optional<MessengerError>& refusal)
          -> std::expected<std::optional<Next>, store::StoreError> {
        // Asked again because the store was let go after the first look, and the group may have
        // changed since.
        if (group.record.joining || !group.is_member(me)) {
          refusal = MessengerError::invalid("not a member of this group");
          return std::nullopt;
        }
        // The leave is worked out on a copy, since the loaded group is read-only here and the heir
        // must be known before the changes are listed. The edit then puts the finished member list
        // in place.
        v1::GroupState after = group.state;
        const auto heir = drop_own_entry(after, me);
        Next next;
        // An owner's leave is told as two changes: the leave itself and the heir's new role. No
        // recipients are named, so it goes to the members who remain.
        next.changes.push_back(change(groups::kMemberLeft, {me}));
        if (heir) next.changes.push_back(change(groups::kAdminsChanged, {*heir}));
        next.edit = [members = after.members()](v1::GroupState& st) {
          *st.mutable_members() = members;
        };
        return next;
      });
  // The backup and typing steps below are taken only for a leave that was committed.
  if (!left) return left;
  // What the group brought may leave the next backup; the person chose it.
  backup::user_shrank(shared);
  if (outbound::group_typing_clear(MessengerParts::holders(m).typing, chat_id))
    shared.emit(events::TypingChanged{chat_id, false, 0});
  return {};
}

std::expected<GroupView, MessengerError> info(Messenger& m, const std::string& chat_id) {
  return info(*MessengerParts::shared(m), chat_id);
}

}  // namespace orlind::messenger::legacy_groups
