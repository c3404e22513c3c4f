/*
 * Reads a group's member list leniently: a wrong chat id, absent row or undecodable content gives
 * an empty list, and only a failed store read is an error. The other two functions filter the
 * result of `members`, so they share its handling of joining and damaged rows.
 */
#include "messenger/records/groups/members.h"

#include <algorithm>
#include <cstdint>

#include "json/record.h"
#include "legacy_groups.pb.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::groups {

namespace {

// Just the two parts of the stored row that membership depends on.
struct Row {
  std::vector<std::uint8_t> state;
  bool joining = false;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("state", &Row::state), field("joining", &Row::joining).defaulted());
  }
};

}  // namespace

std::expected<std::vector<std::string>, store::StoreError> members(store::Store& store,
                                                                   std::string_view chat_id) {
  std::vector<std::string> out;
  if (!proto::is_group_chat_id(chat_id)) return out;
  auto bytes = store::groups(store).record(chat_id);
  ORLIND_TRY(bytes);
  if (!*bytes) return out;
  auto row = json::from_json<Row>(
      std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()));
  // A row still joining may already list members, but they do not count until the flag is cleared.
  if (!row || row->joining) return out;
  v1::GroupState state;
  if (!state.ParseFromArray(row->state.data(), static_cast<int>(row->state.size()))) return out;
  for (const auto& m : state.members()) {
    if (m.user_id().empty()) continue;
    // A linear search instead of a set keeps the row's order: b, a, b and an empty id give b, a.
    if (std::find(out.begin(), out.end(), m.user_id()) == out.end()) out.push_back(m.user_id());
  }
  return out;
}

std::expected<bool, store::StoreError> is_member(store::Store& store, std::string_view chat_id,
                                                 std::string_view user_id) {
  auto all = members(store, chat_id);
  ORLIND_TRY(all);
  return std::find(all->begin(), all->end(), user_id) != all->end();
}

std::expected<std::vector<std::string>, store::StoreError> other_members(
    store::Store& store, std::string_view chat_id, std::string_view own_user_id) {
  auto all = members(store, chat_id);
  ORLIND_TRY(all);
  std::erase(*all, std::string(own_user_id));
  return all;
}

}  // namespace orlind::messenger::groups
