// The chat list: every chat with a message, newest activity first, as the chat-list
// screen shows it, one chat of it, or its start for the first screen.

#include "messenger/facade/chats.h"

#include <algorithm>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "util/expected.h"

namespace orlind::ffi::fn {

namespace {

// Indexes outside the interface's enumeration cannot be decoded by the app: they read as
// `fallback`.
template <typename E>
E in_range(std::int64_t index, E fallback) {
  // The count is made signed so that it compares cleanly with the index. With three members, 0 to
  // 2 are kept, while 3 and -1 give the fallback.
  const auto count = static_cast<std::int64_t>(wire::EnumInfo<E>::values.size());
  return index >= 0 && index < count ? static_cast<E>(index) : fallback;
}

template <typename E>
std::optional<E> unless_none(std::uint8_t code) {
  const auto count = static_cast<std::int64_t>(wire::EnumInfo<E>::values.size());
  if (code == store::no_value || code >= count) return std::nullopt;
  return static_cast<E>(code);
}

// An outcome the interface does not have reads as answered, so the record still reaches the app.
CallRecord call_record(store::CallRecord c) {
  return CallRecord{
      .call_id = std::move(c.call_id),
      .outgoing = c.outgoing,
      .outcome = in_range(static_cast<std::int64_t>(c.outcome), CallOutcome::answered),
      .started_at_ms = c.started_at_ms,
      .duration_s = c.duration_s};
}

ReplyPreview preview(messenger::ReplyPreview p) {
  ReplyPreview out{.message_id = std::move(p.message_id),
                   .outgoing = p.outgoing,
                   .text = std::move(p.text),
                   .kind = std::nullopt};
  // A reply without a kind stays without one. A kind that is present but unknown reads as a file.
  if (p.kind) out.kind = in_range(static_cast<std::int64_t>(*p.kind), AttachmentKind::file);
  return out;
}

// The summary is taken by value and c refers into it, so the strings are moved out of s piece by
// piece. Each field may be moved just once, and c must not be used after s is gone.
ChatSummary summary(messenger::ChatSummary s) {
  auto& c = s.chat;
  ChatSummary out;
  out.peer = std::move(c.peer);
  out.phone = std::move(c.phone);
  out.title = std::move(c.title);
  out.profile_name = std::move(c.profile_name);
  out.custom_name = std::move(c.name);
  out.avatar = std::move(c.avatar);
  out.my_avatar = c.custom_avatar_shown;
  out.muted = c.muted;
  out.pinned = c.pinned;
  out.archived = c.archived;
  out.typing = c.typing;
  out.is_bot = c.is_bot;
  out.bot_seen_ms = c.bot_seen;
  // Values above 4 are lowered to 4 before the range check, so 9 reads the same as 4 and not as
  // unknown. The fallback is left for a negative value, or for 4 if the enumeration has no such
  // member.
  out.link_speed = in_range(std::min<std::int64_t>(c.link_speed, 4), LinkSpeed::unknown);
  out.last_text = std::move(c.last_text);
  // The kind and the status below are stored as plain codes with a mark for none, so they go
  // through unless_none and can be absent in the answer.
  out.last_kind = unless_none<AttachmentKind>(c.last_kind);
  out.last_at_ms = c.last_at_ms;
  out.last_outgoing = c.last_outgoing;
  out.last_status = unless_none<MessageStatus>(c.last_status);
  out.unread = c.unread;
  out.is_group = c.is_group;
  out.member_count = c.group_count;
  out.last_sender_name = std::move(c.last_sender_name);
  // The kind of the event and the event itself are separate optionals, and either can be set
  // without the other.
  if (s.last_event_kind)
    out.last_event_kind = in_range(*s.last_event_kind, GroupEventKind::created);
  if (s.last_event) out.last_event = convert::group_event(std::move(*s.last_event));
  if (c.last_call) out.last_call = call_record(std::move(*c.last_call));
  out.expires_in_s = c.expires_in;
  out.secure = c.secure;
  if (s.last_notice) out.last_notice = convert::notice(std::move(*s.last_notice));
  if (s.pinned_message) out.pinned_message = preview(std::move(*s.pinned_message));
  out.last_unsupported = c.last_unsupported;
  return out;
}

}  // namespace

// The closed check comes first, so the facade is asked only while the messenger is open. The order
// of the facade's list is kept, and no chats gives an empty list.
std::expected<std::vector<ChatSummary>, MessengerError> body(Messenger_list_chats& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto chats = messenger::facade::list_chats(call.self->handle());
  ORLIND_TRY_MAP(convert::error, std::move(chats));
  std::vector<ChatSummary> out;
  out.reserve(chats->size());
  for (auto& c : *chats) out.push_back(summary(std::move(c)));
  return out;
}

std::expected<std::optional<ChatSummary>, MessengerError> body(Messenger_listed_chat& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto chat = messenger::facade::listed_chat(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(chat));
  // There are two layers here: the outer one says whether the lookup worked, the inner one whether
  // there is such a chat. A chat that is not found is a success with an empty optional, not an
  // error.
  if (!*chat) return std::optional<ChatSummary>();
  return std::optional<ChatSummary>(summary(std::move(**chat)));
}

// The chats are converted just as in the full list, so a chat looks the same in both answers. The
// archived value is passed on as the facade gives it.
std::expected<ChatListStart, MessengerError> body(Messenger_first_chats& call) {
  if (api::closed(*call.self)) return std::unexpected(api::closed_error());
  auto start = messenger::facade::first_chats(call.self->handle(), call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(start));
  ChatListStart out;
  out.chats.reserve(start->chats.size());
  for (auto& c : start->chats) out.chats.push_back(summary(std::move(c)));
  out.archived = start->archived;
  return out;
}

}  // namespace orlind::ffi::fn
