// Writers' checks of the cards carried in text messages, and readers' cuts of call cards,
// bot messages and invite cards.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "proto/error.h"

namespace orlind::v1 {
class BotMessage;
class CallCard;
class Checklist;
class ContactCard;
class GroupInviteCard;
class Location;
class MeetingCard;
class Poll;
}  // namespace orlind::v1

namespace orlind::proto {

// A new card is refused when it is already stopped, closed or cancelled; an edit may be.
enum class CardUse { New, Edit };

inline constexpr std::int64_t kMaxLiveShareMs = 14460000;

inline constexpr std::string_view kNotOnEarth = "not a place on Earth";
inline constexpr std::string_view kLiveTooLong = "live sharing lasts up to 4 hours";
inline constexpr std::string_view kNewLocationStopped = "a new location cannot be stopped";
inline constexpr std::string_view kContactIncomplete =
    "a contact needs a name and a phone or an account";
inline constexpr std::string_view kPollIncomplete = "a poll needs a question and 2 to 10 options";
inline constexpr std::string_view kNewPollClosed = "a new poll cannot be closed";
inline constexpr std::string_view kChecklistEmpty = "checklist needs at least one item";
inline constexpr std::string_view kMeetingIncomplete = "a meeting needs a time and a topic";
inline constexpr std::string_view kNewMeetingCancelled = "a new meeting cannot be cancelled";
inline constexpr std::string_view kInviteBroken = "the invite link is broken";
inline constexpr std::string_view kNotBotMessage = "not a bot's message";
inline constexpr std::string_view kNoSuchButton = "no such button";

// Each returns the card as it is to be sent, or the refusal.
std::expected<v1::Location, ProtoError> prepare_location(v1::Location loc, std::int64_t now_ms,
                                                         CardUse use);
std::expected<v1::ContactCard, ProtoError> prepare_contact_card(v1::ContactCard card);
std::expected<v1::Poll, ProtoError> prepare_poll(v1::Poll poll, CardUse use);
std::expected<v1::Checklist, ProtoError> prepare_checklist(v1::Checklist list);
std::expected<v1::MeetingCard, ProtoError> prepare_meeting(v1::MeetingCard meeting, CardUse use);

inline constexpr std::string_view kCardHeadline = "card headline must be 1-80 characters";
inline constexpr std::string_view kCardLines = "card: at most 4 lines of 120 characters";
inline constexpr std::string_view kCardWhy = "card why_important: at most 160 characters";
inline constexpr std::string_view kCardChoices =
    "card: at most 4 callback choices of 1-240 minutes";
inline constexpr std::string_view kCardIds = "card transfer_id or lang too long";

// A call card about to be sent: the first broken limit, counted in characters (the
// transfer id and language in bytes).
std::expected<void, ProtoError> check_call_card(const v1::CallCard& card);

// Readers.
void normalize_call_card(v1::CallCard& card);
void normalize_bot_message(v1::BotMessage& message);
std::expected<void, ProtoError> check_invite_card(const v1::GroupInviteCard& card);

// A press is sent only for a bot's message and one of its buttons.
std::expected<void, ProtoError> check_button_press(bool message_is_from_bot,
                                                   const v1::BotMessage& message,
                                                   std::string_view button_id);

}  // namespace orlind::proto
