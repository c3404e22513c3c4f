// Chats through an open messenger: the chat list with its bots and groups, a page of a chat's
// main thread and the search of texts (chat_reads.h), and a chat's flags, screenshot block,
// timer and deletion (chat_settings.h). The facade shows the list's records and the feed's
// scope (base/values/), not the reads.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "messenger/base/values/chat_summary.h"
#include "messenger/base/values/feed_scope.h"
#include "messenger/facade/messenger.h"

namespace orlind::messenger::facade {

// Every chat with a message, newest activity first; the account's bots and the groups'
// stored rows fill in what the chat rows lack.
std::expected<std::vector<ChatSummary>, MessengerError> list_chats(Messenger& m);
// The start of the chat list for its first screen (see messenger::first_chats).
std::expected<ChatListStart, MessengerError> first_chats(Messenger& m, std::uint32_t limit);
// One chat as list_chats gives it; none when list_chats would not list it.
std::expected<std::optional<ChatSummary>, MessengerError> listed_chat(Messenger& m,
                                                                      std::string_view chat_id);
std::expected<std::vector<ChatMessage>, MessengerError> list_messages(
    Messenger& m, std::string_view chat_id, std::optional<std::string_view> before_id,
    std::uint32_t limit);
// The conference cards of group chats (see messenger::conference_cards).
std::expected<std::vector<ChatMessage>, MessengerError> conference_cards(
    Messenger& m, const std::vector<std::string>& chat_ids, std::uint32_t recent,
    const std::vector<std::string>& known);
std::expected<std::vector<ChatMessage>, MessengerError> search_messages(
    Messenger& m, std::string_view query, std::optional<std::string_view> chat_id,
    std::uint32_t limit);

// A page of a v2 group's feed: posts, a post's comments or a topic (feed_page.h).
std::expected<std::vector<ChatMessage>, MessengerError> feed_page(
    Messenger& m, std::string_view chat_id, const FeedScope& scope,
    std::optional<std::string_view> before, std::uint32_t limit);

std::expected<void, MessengerError> set_chat_flags(Messenger& m, std::string_view chat_id,
                                                   std::optional<bool> muted,
                                                   std::optional<bool> pinned,
                                                   std::optional<bool> archived);
std::expected<void, MessengerError> set_chat_block_screenshots(Messenger& m,
                                                               std::string_view chat_id,
                                                               bool block);
std::expected<void, MessengerError> set_chat_timer(Messenger& m, std::string_view chat_id,
                                                   std::uint32_t expires_in_s);
std::expected<void, MessengerError> delete_chat(Messenger& m, std::string_view chat_id);

}  // namespace orlind::messenger::facade
