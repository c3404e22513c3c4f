#include "proto/card_rules.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "bots.pb.h"
#include "cards.pb.h"
#include "proto/text.h"
#include "util/utf8.h"

namespace orlind::proto {
namespace {

std::unexpected<ProtoError> refuse(std::string_view text) {
  return std::unexpected(refused(std::string(text)));
}

void cut_in_place(std::string* s, std::size_t chars) { s->resize(text::cut_chars(*s, chars).size()); }

// Trims and cuts every entry, drops the empty ones, keeps at most `max` entries.
void clean_list(google::protobuf::RepeatedPtrField<std::string>* list, std::size_t chars,
                std::size_t max) {
  google::protobuf::RepeatedPtrField<std::string> kept;
  for (const auto& s : *list) {
    if (static_cast<std::size_t>(kept.size()) == max) break;
    std::string t = text::trim_cut(s, chars);
    if (!t.empty()) *kept.Add() = std::move(t);
  }
  list->Swap(&kept);
}

}  // namespace

std::expected<v1::Location, ProtoError> prepare_location(v1::Location loc, std::int64_t now_ms,
                                                         CardUse use) {
  if (!std::isfinite(loc.latitude()) || !std::isfinite(loc.longitude()) ||
      std::fabs(loc.latitude()) > 90.0 || std::fabs(loc.longitude()) > 180.0) {
    return refuse(kNotOnEarth);
  }
  loc.set_label(text::trim_cut(loc.label(), 200));
  const float acc = loc.accuracy_m();
  loc.set_accuracy_m(std::isfinite(acc) ? std::clamp(acc, 0.0f, 100000.0f) : 0.0f);
  if (loc.live_until_ms() < 0) loc.set_live_until_ms(0);
  if (loc.live_until_ms() > 0 && use == CardUse::New) {
    if (loc.live_until_ms() <= now_ms || loc.live_until_ms() - now_ms > kMaxLiveShareMs) {
      return refuse(kLiveTooLong);
    }
  }
  if (use == CardUse::New && loc.stopped()) return refuse(kNewLocationStopped);
  return loc;
}

std::expected<v1::ContactCard, ProtoError> prepare_contact_card(v1::ContactCard card) {
  card.set_user_id(text::trim_cut(card.user_id(), 128));
  card.set_display_name(text::trim_cut(card.display_name(), 200));
  std::string phone;
  for (char c : card.phone()) {
    if ((c >= '0' && c <= '9') || c == '+') phone.push_back(c);
    if (phone.size() == 32) break;
  }
  card.set_phone(std::move(phone));
  if (card.display_name().empty() || (card.phone().empty() && card.user_id().empty())) {
    return refuse(kContactIncomplete);
  }
  return card;
}

std::expected<v1::Poll, ProtoError> prepare_poll(v1::Poll poll, CardUse use) {
  poll.set_question(text::trim_cut(poll.question(), 300));
  clean_list(poll.mutable_options(), 100, 10);
  if (poll.question().empty() || poll.options_size() < 2) return refuse(kPollIncomplete);
  if (use == CardUse::New && poll.closed()) return refuse(kNewPollClosed);
  return poll;
}

std::expected<v1::Checklist, ProtoError> prepare_checklist(v1::Checklist list) {
  list.set_title(text::trim_cut(list.title(), 200));
  clean_list(list.mutable_items(), 200, 30);
  if (list.items_size() == 0) return refuse(kChecklistEmpty);
  std::set<std::uint32_t> done;
  for (auto i : list.done()) {
    if (i < static_cast<std::uint32_t>(list.items_size())) done.insert(i);
  }
  list.clear_done();
  for (auto i : done) list.add_done(i);
  return list;
}

std::expected<v1::MeetingCard, ProtoError> prepare_meeting(v1::MeetingCard m, CardUse use) {
  m.set_topic(text::trim_cut(m.topic(), 200));
  if (m.starts_at_ms() <= 0 || m.topic().empty()) return refuse(kMeetingIncomplete);
  if (m.duration_min() == 0) {
    m.set_duration_min(60);
  } else if (m.duration_min() > 1440) {
    m.set_duration_min(1440);
  }
  m.set_tz_offset_min(std::clamp(m.tz_offset_min(), -1080, 1080));
  m.set_tz_name(text::trim_cut(m.tz_name(), 64));
  m.set_agenda(text::trim_cut(m.agenda(), 2000));
  if (use == CardUse::New && m.cancelled()) return refuse(kNewMeetingCancelled);
  return m;
}

std::expected<void, ProtoError> check_call_card(const v1::CallCard& c) {
  auto chars = [](std::string_view t) { return util::count_chars(t); };
  if (text::trim_cut(c.headline(), 80).empty() || chars(c.headline()) > 80)
    return refuse(kCardHeadline);
  if (c.lines_size() > 4 ||
      std::ranges::any_of(c.lines(), [&](const std::string& l) { return chars(l) > 120; }))
    return refuse(kCardLines);
  if (chars(c.why_important()) > 160) return refuse(kCardWhy);
  if (c.callback_choices_min_size() > 4 ||
      std::ranges::any_of(c.callback_choices_min(),
                          [](std::uint32_t v) { return v < 1 || v > 240; }))
    return refuse(kCardChoices);
  if (c.transfer_id().size() > 64 || c.lang().size() > 8) return refuse(kCardIds);
  return {};
}

void normalize_call_card(v1::CallCard& c) {
  c.set_headline(text::trim_cut(c.headline(), 80));
  clean_list(c.mutable_lines(), 120, 4);
  cut_in_place(c.mutable_why_important(), 160);
  std::vector<std::uint32_t> choices;
  for (auto v : c.callback_choices_min()) {
    if (v >= 1 && v <= 240 && choices.size() < 4) choices.push_back(v);
  }
  c.clear_callback_choices_min();
  for (auto v : choices) c.add_callback_choices_min(v);
  cut_in_place(c.mutable_transfer_id(), 64);
  cut_in_place(c.mutable_lang(), 8);
}

void normalize_bot_message(v1::BotMessage& message) {
  google::protobuf::RepeatedPtrField<v1::BotButton> kept;
  std::set<std::string> ids;
  int taken = 0;
  for (auto& b : *message.mutable_buttons()) {
    if (taken++ == 12) break;
    if (b.id().empty() || b.id().size() > 64 || !ids.insert(b.id()).second) continue;
    cut_in_place(b.mutable_label(), 64);
    b.set_style(std::clamp(b.style(), 0, 2));
    *kept.Add() = std::move(b);
  }
  message.mutable_buttons()->Swap(&kept);
}

std::expected<void, ProtoError> check_invite_card(const v1::GroupInviteCard& card) {
  if (card.group_id().size() != 16) return refuse(kInviteBroken);
  return {};
}

std::expected<void, ProtoError> check_button_press(bool message_is_from_bot,
                                                   const v1::BotMessage& message,
                                                   std::string_view button_id) {
  if (!message_is_from_bot) return refuse(kNotBotMessage);
  for (const auto& b : message.buttons()) {
    if (b.id() == button_id) return {};
  }
  return refuse(kNoSuchButton);
}

}  // namespace orlind::proto
