/*
 * Moves a group between its stored JSON row, the `GroupRecord` and the decoded protobuf state, and
 * answers membership questions from the result. `Group::load` decodes in two layers, first the
 * JSON and then the state bytes inside it, and the queries below build on it. Damage in either
 * layer is reported as an error, so callers can tell it from a group that has no row.
 */
#include "messenger/records/groups/legacy_record.h"

#include "json/record.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::groups {

namespace {

// The JSON form of `GroupRecord`. Each pending pair is held as an inner list of two byte arrays,
// state first and signature second, and the names given here are the keys of stored rows, so
// changing one breaks reading them.
struct Row {
  RowBytes state;
  std::optional<RowBytes> base;
  bool joining = false;
  std::vector<std::vector<RowBytes>> pending;
  RowBytes signature;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("state", &Row::state), field("base", &Row::base),
                        field("joining", &Row::joining).defaulted(),
                        field("pending", &Row::pending).omit_empty(),
                        field("signature", &Row::signature).omit_empty());
  }
};

std::string_view text_of(const RowBytes& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

bool listed(const v1::GroupState& state, std::string_view user_id) {
  for (const auto& m : state.members())
    if (m.user_id() == user_id) return true;
  return false;
}

}  // namespace

std::string chat_id(std::string_view group_id) { return proto::group_chat_id(group_id); }

std::optional<std::string> group_id(std::string_view chat_id) {
  // 34 is the two characters of the prefix plus 32 hex digits for 16 bytes. Testing the length
  // first keeps shorter or longer ids from getting through.
  if (chat_id.size() != 34) return std::nullopt;
  return proto::parse_group_chat_id(chat_id);
}

std::string GroupRecord::to_json() const {
  Row row{state, base, joining, {}, signature};
  row.pending.reserve(pending.size());
  for (const auto& [s, sig] : pending) row.pending.push_back({s, sig});
  // A record of byte arrays, texts and a flag always writes.
  return json::to_json(row).value_or(std::string());
}

std::optional<GroupRecord> GroupRecord::from_json(std::string_view text) {
  auto row = json::from_json<Row>(text);
  if (!row) return std::nullopt;
  GroupRecord out{std::move(row->state), std::move(row->base), row->joining, {},
                  std::move(row->signature)};
  for (auto& entry : row->pending) {
    // One entry of the wrong length fails the whole record instead of being dropped. The test also
    // has to come before the two index accesses below.
    if (entry.size() != 2) return std::nullopt;
    out.pending.emplace_back(std::move(entry[0]), std::move(entry[1]));
  }
  return out;
}

std::expected<std::optional<Group>, store::StoreError> Group::load(store::Store& store,
                                                                   std::string_view chat) {
  auto bytes = store::groups(store).record(chat);
  ORLIND_TRY(bytes);
  if (!*bytes) return std::optional<Group>();
  auto record = GroupRecord::from_json(text_of(**bytes));
  if (!record) return std::unexpected(store::StoreError::corrupt("group"));
  v1::GroupState state;
  if (!state.ParseFromArray(record->state.data(), static_cast<int>(record->state.size())))
    return std::unexpected(store::StoreError::corrupt("group state"));
  return std::optional<Group>(Group{std::string(chat), std::move(*record), std::move(state)});
}

// Writes `record` only. The decoded `state` is not serialized back, so a caller that edits it must
// also put the new bytes into `record.state`, or the edit is lost at the next load.
std::expected<void, store::StoreError> Group::save(store::Store& store) const {
  const std::string text = record.to_json();
  return store::groups(store).set_record(chat, RowBytes(text.begin(), text.end()));
}

std::vector<std::string> Group::member_ids() const {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(state.members_size()));
  for (const auto& m : state.members()) out.push_back(m.user_id());
  return out;
}

bool Group::is_member(std::string_view user_id) const {
  // The joining flag belongs to the row, not to one user: while it is set this is false for
  // everyone, including users the state lists.
  return !record.joining && listed(state, user_id);
}

std::optional<Role> role_of(const google::protobuf::RepeatedPtrField<v1::GroupMember>& members,
                            std::string_view user_id) {
  for (const auto& m : members) {
    if (m.user_id() != user_id) continue;
    if (m.role() == 2) return Role::owner;
    if (m.role() == 1) return Role::admin;
    return Role::member;
  }
  return std::nullopt;
}

std::expected<std::vector<std::string>, store::StoreError> shared_groups(store::Store& store,
                                                                         std::string_view me,
                                                                         std::string_view other) {
  auto chats = store::chats(store).peers();
  ORLIND_TRY(chats);
  std::vector<std::string> out;
  for (const auto& chat : *chats) {
    if (!chat.starts_with("g:")) continue;
    auto group = Group::load(store, chat);
    ORLIND_TRY(group);
    // A chat without a group row is passed over here, whereas a damaged row has already ended the
    // call above.
    if (*group && (*group)->is_member(me) && (*group)->is_member(other)) out.push_back(chat);
  }
  return out;
}

std::expected<std::vector<std::string>, store::StoreError> addressees(store::Store& store,
                                                                      std::string_view chat,
                                                                      std::string_view me) {
  auto group = Group::load(store, chat);
  ORLIND_TRY(group);
  std::vector<std::string> out;
  if (!*group || !(*group)->is_member(me)) return out;
  // Each copy of the own id is dropped but other duplicates stay: a, me, a gives a, a.
  for (auto& id : (*group)->member_ids())
    if (id != me) out.push_back(std::move(id));
  return out;
}

}  // namespace orlind::messenger::groups
