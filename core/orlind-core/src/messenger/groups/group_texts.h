// The facts a group event line shows, with people named as this device knows them now. The
// core keeps no sentences: the app words the event from this view.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "messenger/chat_reads.h"
#include "store/store.h"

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
