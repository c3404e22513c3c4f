// Polls, checklists, meeting cards, locations and contact cards: the one gate every such
// item passes before it enters the store, and the way back to the wire form.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "messenger/base/messenger_error.h"
#include "store/records/content_cards.h"

namespace orlind::v1 {
class Checklist;
class ContactCard;
class Location;
class MeetingCard;
class Poll;
class Text;
}  // namespace orlind::v1

namespace orlind::messenger {

namespace polls {
std::optional<store::StoredPoll> normalized(const store::StoredPoll& poll);
std::optional<store::StoredPoll> of_text(const v1::Text& text);
v1::Poll to_wire(const store::StoredPoll& poll);
}  // namespace polls

namespace checklists {
std::optional<store::StoredChecklist> normalized(const store::StoredChecklist& list);
std::optional<store::StoredChecklist> of_text(const v1::Text& text);
v1::Checklist to_wire(const store::StoredChecklist& list);
}  // namespace checklists

namespace meetings {
std::optional<store::StoredMeeting> normalized(const store::StoredMeeting& meeting);
std::optional<store::StoredMeeting> of_text(const v1::Text& text);
v1::MeetingCard to_wire(const store::StoredMeeting& meeting);
}  // namespace meetings

namespace locations {
std::optional<store::StoredLocation> of_text(const v1::Text& text);
v1::Location to_wire(const store::StoredLocation& location);
// A received new position of the stored location `current`: none when `current` is not
// live at `now_ms` (a one-off point, stopped, or past its end), so an update can never
// bring an ended share back; else the new position, accuracy and stop with the stored
// end and label kept.
std::optional<store::StoredLocation> live_update(const store::StoredLocation& current,
                                                 const store::StoredLocation& next,
                                                 std::int64_t now_ms);
}  // namespace locations

namespace contacts {
std::optional<store::StoredContact> normalized(const store::StoredContact& contact);
std::optional<v1::ContactCard> to_wire_opt(const std::optional<store::StoredContact>& contact);
}  // namespace contacts

namespace actions {
// The 16 bytes of a message id; any UUID text form the parser takes.
std::expected<std::array<std::uint8_t, 16>, MessengerError> uuid_bytes(std::string_view id);
}  // namespace actions

}  // namespace orlind::messenger
