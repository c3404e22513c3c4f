/*
 * Builds the facts behind a notice line and a group event line from their stored rows. Both view
 * builders look people up through `name_of` when the view is made, so a changed profile or contact
 * name shows in the next view without touching the stored event. A failed lookup ends the whole
 * view with the store's error, while a person without a name is an ordinary result.
 */
#include "messenger/records/groups/group_texts.h"

#include "profile.pb.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::expected<NoticeView, store::StoreError> notice_view(store::Store& db,
                                                         std::string_view own_user,
                                                         const store::StoredNotice& notice) {
  NoticeView v;
  // Stored kinds 2 to 8 become 1 to 7 and the rest become 0: 5 gives 4, while 1 and 9 both give 0.
  // The range test comes before the cast, so a negative or large number cannot wrap into a valid
  // kind.
  v.kind = notice.kind >= 2 && notice.kind <= 8 ? static_cast<std::uint8_t>(notice.kind - 1) : 0;
  if (!notice.actor.empty() && notice.actor != own_user) {
    v.actor = notice.actor;
    auto name = groups::name_of(db, own_user, notice.actor);
    ORLIND_TRY(name);
    v.actor_name = std::move(*name);
  }
  v.expires_in_s = notice.expires_in_s;
  v.device_id = notice.device_id;
  v.device_label = non_empty(notice.device_label);
  return v;
}

std::optional<std::uint8_t> group_event_kind(std::int32_t stored_kind) {
  if (stored_kind >= 1 && stored_kind <= 9) return static_cast<std::uint8_t>(stored_kind - 1);
  // 13 takes the number right after the shifted range: 9 gives 8 and 13 gives 9, while 10 gives
  // none.
  if (stored_kind == 13) return 9;
  return std::nullopt;
}

}  // namespace orlind::messenger

namespace orlind::messenger::groups {

std::expected<std::optional<std::string>, store::StoreError> name_of(store::Store& store,
                                                                     std::string_view me,
                                                                     std::string_view user) {
  if (user == me) {
    auto mine = store.meta("my_profile");
    ORLIND_TRY(mine);
    if (!*mine) return std::optional<std::string>();
    v1::ProfileUpdate p;
    // Profile bytes that do not parse count as having no name, not as a store error.
    if (!p.ParseFromArray((*mine)->data(), static_cast<int>((*mine)->size())) ||
        p.display_name().empty())
      return std::optional<std::string>();
    return std::optional<std::string>(p.display_name());
  }
  auto row = store::contacts(store).row(user);
  ORLIND_TRY(row);
  for (auto* field : {&row->name, &row->ab_name, &row->profile_name, &row->phone})
    if (*field) return *field;
  return std::optional<std::string>();
}

std::expected<std::optional<GroupEventView>, store::StoreError> event_view(
    store::Store& store, std::string_view me, const store::StoredGroupEvent& event) {
  auto kind = group_event_kind(event.kind);
  // Leaving here, before the lookups, means a hidden kind cannot fail on a contact row.
  if (!kind) return std::optional<GroupEventView>();
  GroupEventView v;
  v.kind = *kind;
  for (const auto& t : event.targets) {
    auto name = name_of(store, me, t);
    ORLIND_TRY(name);
    // Id and name are added together, so the same index in both lists means the same person.
    v.targets.push_back(t);
    v.target_names.push_back(name->value_or(std::string()));
  }
  auto actor_name = name_of(store, me, event.actor);
  ORLIND_TRY(actor_name);
  v.actor_name = std::move(*actor_name);
  if (!event.actor.empty()) v.actor = event.actor;
  v.new_name = event.new_name;
  v.admin = event.admin;
  return std::optional<GroupEventView>(std::move(v));
}

}  // namespace orlind::messenger::groups
