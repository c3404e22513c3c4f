// What the chat list, the conversation view and the search screen read: the chat list
// with what each chat shows, a page of a chat's main thread, and a search of message
// texts. They write nothing, send nothing and announce nothing.
//
// Locks: the store lock and the typing locks are never held together; one-to-one typing
// is taken before group typing. A search reads message rows on a connection of its own,
// so the store lock is taken only to open it and, at the end, to view what it kept.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "messenger/base/holders.h"
#include "messenger/base/messenger_error.h"
#include "messenger/base/shared.h"
#include "messenger/base/values/chat_summary.h"
#include "messenger/pipelines/message_view/view.h"
#include "store/store.h"

namespace orlind::messenger {

// Pages and search answers hold at most this many messages.
inline constexpr std::uint32_t kPageMax = 500;
// 0 asks for one message, anything above the bound for the bound.
std::uint32_t clamp_page_limit(std::uint32_t limit);

// What a group record gives the chat list.
struct GroupSummary {
  std::string name;
  store::Bytes avatar;
  std::uint32_t member_count = 0;
  bool joining = false;
  std::uint32_t expires_in_s = 0;
};

struct KnownBot {
  std::string user_id;
  std::string name;
};

// Neighbours the chat list consults; unset ones know nothing (no bots, no group records).
struct ChatListServices {
  std::function<std::expected<std::vector<KnownBot>, store::StoreError>(store::Store&)> known_bots;
  std::function<std::expected<std::optional<GroupSummary>, store::StoreError>(
      store::Store&, const std::string& chat)>
      group;
  // Who is typing.
  Typing* typing = nullptr;
};

// Every chat with a message, newest activity first.
std::expected<std::vector<ChatSummary>, MessengerError> list_chats(
    Shared& shared, const ChatListServices& services = {});
// One chat as list_chats gives it; none when list_chats would not list it.
std::expected<std::optional<ChatSummary>, MessengerError> listed_chat(
    Shared& shared, std::string_view chat_id, const ChatListServices& services = {});

// The start of the chat list, for a first screen while the whole list is read: the first
// `limit` chats that are not archived (at most kFirstChatsMax), pinned first, then the
// newest, as list_chats gives them and in the order the list shows them; then the own chat
// when it is listed but not among them; and how many archived chats the list holds.
inline constexpr std::uint32_t kFirstChatsMax = 500;
std::expected<ChatListStart, MessengerError> first_chats(Shared& shared, std::uint32_t limit,
                                                         const ChatListServices& services = {});

// The chat's main thread newest first, strictly before `before_id` (none: from the newest
// message); empty when `before_id` is no message of the chat.
std::expected<std::vector<ChatMessage>, MessengerError> list_messages(
    Shared& shared, std::string_view chat_id, std::optional<std::string_view> before_id,
    std::uint32_t limit);

// The conference cards (meeting cards held as a group call) of the group chats among
// `chat_ids`: per chat those among the newest `recent` messages of its main thread and those
// named in `known` that are in it, however old; chat after chat, each newest first. Other
// chats give none.
std::expected<std::vector<ChatMessage>, MessengerError> conference_cards(
    Shared& shared, const std::vector<std::string>& chat_ids, std::uint32_t recent,
    const std::vector<std::string>& known);

// Messages whose text holds the query (white space trimmed, both sides lower-cased), newest
// first, of one chat or of all; empty for a blank query.
std::expected<std::vector<ChatMessage>, MessengerError> search_messages(
    Shared& shared, std::string_view query, std::optional<std::string_view> chat_id,
    std::uint32_t limit);

// The shown name of a user: the own profile name for the account itself, else the name
// the user set, the address-book name or the profile name.
std::expected<std::optional<std::string>, store::StoreError> shown_name(store::Store& db,
                                                                        std::string_view own_user,
                                                                        std::string_view user);
std::expected<std::optional<GroupEventView>, store::StoreError> group_event_view(
    store::Store& db, std::string_view own_user, const store::StoredGroupEvent& event);

}  // namespace orlind::messenger
