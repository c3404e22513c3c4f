// The facts a group event line and a notice line show, with people named as this device knows
// them now. The core keeps no sentences: the app words the event from this view.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "messenger/base/values/chat_message.h"
#include "store/store.h"

namespace orlind::messenger {

// A notice line's facts; its actor is named unless it is the account itself.
std::expected<NoticeView, store::StoreError> notice_view(store::Store& db,
                                                         std::string_view own_user,
                                                         const store::StoredNotice& notice);
// None for the stored kinds that the chat never shows (10 to 12, unknown ones).
std::optional<std::uint8_t> group_event_kind(std::int32_t stored_kind);

}  // namespace orlind::messenger

namespace orlind::messenger::groups {

// The own profile's display name for the own account; for anyone else the first set one of
// the contact's given name, address-book name, profile name and phone number (an empty text
// that is set counts).
std::expected<std::optional<std::string>, store::StoreError> name_of(store::Store& store,
                                                                     std::string_view me,
                                                                     std::string_view user);

// None for the kinds the chat never shows; every target gets a name, empty when unknown.
std::expected<std::optional<GroupEventView>, store::StoreError> event_view(
    store::Store& store, std::string_view me, const store::StoredGroupEvent& event);

}  // namespace orlind::messenger::groups
