/*
 * Converts polls, checklists, meetings, locations and contacts between their wire and stored
 * forms. Incoming text goes through of_text, which yields nothing when the card is absent and
 * otherwise hands the fields to the normalizing step; locations are checked in of_text itself.
 * Normalizing trims and caps text, bounds numbers and refuses a card that lacks its essentials.
 * The way back copies fields unchecked, so it relies on values that were normalized before.
 */
#include "messenger/base/structured.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "cards.pb.h"
#include "chat.pb.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger {
namespace {

// Trimmed, then cut to `max` characters (not bytes).
std::string clean(std::string_view text, std::size_t max) {
  // Trimming first keeps leading blanks from using up the limit. The cut may leave a blank at the
  // end: "  ab cd" cut to 3 gives "ab ".
  return std::string(util::cut_chars(util::trim_white_space(text), max));
}

}  // namespace

namespace polls {

std::optional<store::StoredPoll> normalized(const store::StoredPoll& poll) {
  store::StoredPoll out;
  out.question = clean(poll.question, 300);
  for (const auto& option : poll.options) {
    // The limit counts kept options, so blank ones take no place: twelve options with two blank
    // still give ten. Equal options are both kept.
    if (out.options.size() == 10) break;
    auto kept = clean(option, 100);
    if (!kept.empty()) out.options.push_back(std::move(kept));
  }
  // The count is taken after cleaning, so a poll offering "Yes" and a blank has one option and is
  // refused.
  if (out.question.empty() || out.options.size() < 2) return std::nullopt;
  out.closed = poll.closed;
  return out;
}

std::optional<store::StoredPoll> of_text(const v1::Text& text) {
  if (!text.has_poll()) return std::nullopt;
  const auto& p = text.poll();
  // Fields are filled by position, so this order must follow the members of StoredPoll.
  return normalized({p.question(), {p.options().begin(), p.options().end()}, p.closed()});
}

v1::Poll to_wire(const store::StoredPoll& poll) {
  v1::Poll p;
  p.set_question(poll.question);
  for (const auto& o : poll.options) p.add_options(o);
  p.set_closed(poll.closed);
  return p;
}

}  // namespace polls

namespace checklists {

std::optional<store::StoredChecklist> normalized(const store::StoredChecklist& list) {
  store::StoredChecklist out;
  for (const auto& item : list.items) {
    if (out.items.size() == 30) break;
    auto kept = clean(item, 200);
    if (!kept.empty()) out.items.push_back(std::move(kept));
  }
  // A list needs at least one item that is not blank; an empty title is accepted.
  if (out.items.empty()) return std::nullopt;
  for (auto i : list.done)
    if (i < out.items.size()) out.done.push_back(i);
  // unique removes only neighbouring duplicates, hence the sort first: 2, 0, 2 becomes 0, 2.
  std::sort(out.done.begin(), out.done.end());
  out.done.erase(std::unique(out.done.begin(), out.done.end()), out.done.end());
  out.title = clean(list.title, 200);
  return out;
}

std::optional<store::StoredChecklist> of_text(const v1::Text& text) {
  if (!text.has_checklist()) return std::nullopt;
  const auto& c = text.checklist();
  return normalized(
      {c.title(), {c.items().begin(), c.items().end()}, {c.done().begin(), c.done().end()}});
}

v1::Checklist to_wire(const store::StoredChecklist& list) {
  v1::Checklist c;
  c.set_title(list.title);
  for (const auto& i : list.items) c.add_items(i);
  for (auto d : list.done) c.add_done(d);
  return c;
}

}  // namespace checklists

namespace meetings {

// Starts from a full copy, so the cancelled, conference and video flags pass through unchanged. A
// blank topic or a start at or before zero refuses the card; other values are brought into range.
std::optional<store::StoredMeeting> normalized(const store::StoredMeeting& meeting) {
  store::StoredMeeting out = meeting;
  out.topic = clean(meeting.topic, 200);
  if (out.topic.empty() || meeting.starts_at_ms <= 0) return std::nullopt;
  out.tz_name = clean(meeting.tz_name, 64);
  out.agenda = clean(meeting.agenda, 2000);
  // Zero means no length was given and becomes an hour; 2000 minutes is cut to 1440, one day.
  out.duration_min = meeting.duration_min == 0 ? 60 : std::min<std::uint32_t>(meeting.duration_min, 1440);
  // The offset is held within 18 hours either way, so 1200 becomes 1080.
  out.tz_offset_min = std::clamp<std::int32_t>(meeting.tz_offset_min, -1080, 1080);
  return out;
}

std::optional<store::StoredMeeting> of_text(const v1::Text& text) {
  if (!text.has_meeting()) return std::nullopt;
  const auto& m = text.meeting();
  // Filled by position: swapping two of the strings or two of the flags would still compile.
  return normalized({m.starts_at_ms(), m.duration_min(), m.tz_offset_min(), m.tz_name(), m.topic(),
                     m.agenda(), m.cancelled(), m.conference(), m.video()});
}

v1::MeetingCard to_wire(const store::StoredMeeting& meeting) {
  v1::MeetingCard m;
  m.set_starts_at_ms(meeting.starts_at_ms);
  m.set_duration_min(meeting.duration_min);
  m.set_tz_offset_min(meeting.tz_offset_min);
  m.set_tz_name(meeting.tz_name);
  m.set_topic(meeting.topic);
  m.set_agenda(meeting.agenda);
  m.set_cancelled(meeting.cancelled);
  m.set_conference(meeting.conference);
  m.set_video(meeting.video);
  return m;
}

}  // namespace meetings

namespace locations {

std::optional<store::StoredLocation> of_text(const v1::Text& text) {
  if (!text.has_location()) return std::nullopt;
  const auto& l = text.location();
  // The finite test is needed because NaN compares false with 90 and would pass the range test
  // alone. Exactly 90 or -90 is accepted.
  if (!std::isfinite(l.latitude()) || std::abs(l.latitude()) > 90) return std::nullopt;
  if (!std::isfinite(l.longitude()) || std::abs(l.longitude()) > 180) return std::nullopt;
  store::StoredLocation out;
  out.lat = l.latitude();
  out.lon = l.longitude();
  // A bad accuracy does not refuse the location: NaN or infinity becomes 0, -5 becomes 0 and
  // 250000 becomes 100000.
  out.accuracy_m = std::isfinite(l.accuracy_m()) ? std::clamp(l.accuracy_m(), 0.0f, 100000.0f) : 0.0f;
  out.title = clean(l.label(), 200);
  // A negative end becomes 0, which live_update treats as a location that is not live.
  out.live_until_ms = std::max<std::int64_t>(l.live_until_ms(), 0);
  out.stopped = l.stopped();
  return out;
}

std::optional<store::StoredLocation> live_update(const store::StoredLocation& current,
                                                 const store::StoredLocation& next,
                                                 std::int64_t now_ms) {
  // The end itself is already too late: a share ending at 1000 takes no update at 1000.
  if (current.live_until_ms == 0 || current.stopped || current.live_until_ms <= now_ms)
    return std::nullopt;
  store::StoredLocation out = current;
  // The new values are copied without checks, so `next` must already have passed of_text. Once a
  // stop is stored, the test above refuses later updates.
  out.lat = next.lat;
  out.lon = next.lon;
  out.accuracy_m = next.accuracy_m;
  out.stopped = next.stopped;
  return out;
}

v1::Location to_wire(const store::StoredLocation& location) {
  v1::Location l;
  l.set_latitude(location.lat);
  l.set_longitude(location.lon);
  l.set_accuracy_m(location.accuracy_m);
  l.set_live_until_ms(location.live_until_ms);
  l.set_stopped(location.stopped);
  l.set_label(location.title);
  return l;
}

}  // namespace locations

namespace contacts {

std::optional<store::StoredContact> normalized(const store::StoredContact& contact) {
  store::StoredContact out;
  out.name = clean(contact.name, 200);
  if (out.name.empty()) return std::nullopt;
  for (char c : util::trim_white_space(contact.phone)) {
    // The limit counts kept characters only, so separators are free: "+1 (555) 010-99" becomes
    // "+155501099". A plus is kept wherever it stands.
    if (out.phone.size() == 32) break;
    if ((c >= '0' && c <= '9') || c == '+') out.phone.push_back(c);
  }
  out.user_id = clean(contact.user_id, 128);
  // Besides the name, one way to reach the contact is required; a phone text without digits or a
  // plus counts as empty.
  if (out.phone.empty() && out.user_id.empty()) return std::nullopt;
  return out;
}

std::optional<v1::ContactCard> to_wire_opt(const std::optional<store::StoredContact>& contact) {
  if (!contact) return std::nullopt;
  v1::ContactCard c;
  c.set_user_id(contact->user_id);
  c.set_display_name(contact->name);
  c.set_phone(contact->phone);
  return c;
}

}  // namespace contacts

namespace actions {

std::expected<std::array<std::uint8_t, 16>, MessengerError> uuid_bytes(std::string_view id) {
  auto parsed = util::Uuid::parse(util::trim_white_space(id));
  // Text that does not parse comes back as an error value for the caller to handle.
  if (!parsed) return std::unexpected(MessengerError::invalid("message id"));
  return parsed->bytes();
}

}  // namespace actions
}  // namespace orlind::messenger
