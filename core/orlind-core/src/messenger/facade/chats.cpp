/*
 * Forwards chat reads and chat settings from an open messenger to the functions that carry them
 * out. Reads are given the messenger's shared state, settings its port. The three chat-list reads
 * also take a set of lookups that name bots and groups from the store handed to them. Setting a
 * timer is the one call that makes a choice here: the chat's kind and, for a group, its version
 * decide who handles it.
 */
#include "messenger/facade/chats.h"

#include "messenger/facade/assembly/messenger_parts.h"
#include "messenger/facade/legacy_groups.h"
#include "messenger/facade/messenger.h"
#include "messenger/features/chat_settings.h"
#include "messenger/features/feed_page.h"
#include "messenger/pipelines/chat_reads.h"
#include "messenger/records/bots/bots.h"
#include "messenger/records/groups/legacy_record.h"
#include "proto/conversation.h"
#include "proto/operation_rules.h"
#include "util/expected.h"

namespace orlind::messenger::facade {
namespace {

// The typing holder is passed by address, so the services must not outlive the messenger; the
// callers below build a new set per call. The two lookups capture nothing and read through the
// store they are given, so they open no database handle of their own.
ChatListServices list_services(Messenger& m) {
  ChatListServices services;
  services.typing = &MessengerParts::holders(m).typing;
  services.known_bots =
      [](store::Store& db) -> std::expected<std::vector<KnownBot>, store::StoreError> {
    // A store error is returned as it is, before `known` is dereferenced. The list is local, so
    // the loop can move the strings out of it.
    auto known = bots::known_bots(db);
    ORLIND_TRY(std::move(known));
    std::vector<KnownBot> out;
    for (auto& b : *known) out.push_back({std::move(b.user_id), std::move(b.name)});
    return out;
  };
  // Both kinds of group keep their row in the legacy form (the v2 engine writes a mirror), so
  // one load names every group chat of the list.
  services.group =
      [](store::Store& db,
         const std::string& chat) -> std::expected<std::optional<GroupSummary>, store::StoreError> {
    auto group = groups::Group::load(db, chat);
    ORLIND_TRY(std::move(group));
    // A chat without a stored row is a success holding an empty optional, which keeps "no such
    // group" apart from a failed read.
    if (!*group) return std::optional<GroupSummary>();
    // `state` refers into the loaded group and is const, so the name and the avatar bytes are
    // copied out of it. The summary stays valid after `group` is gone.
    const auto& state = (*group)->state;
    GroupSummary out;
    out.name = state.name();
    out.avatar.assign(state.avatar_jpeg().begin(), state.avatar_jpeg().end());
    out.member_count = static_cast<std::uint32_t>(state.members_size());
    // Whether the join is still under way comes from the record around the state, not from the
    // state like the other fields.
    out.joining = (*group)->record.joining;
    out.expires_in_s = state.expires_in_s();
    return std::optional<GroupSummary>(std::move(out));
  };
  return services;
}

}  // namespace

// The `messenger::` prefix picks the read in the outer namespace; in ordinary lookup this
// function's own name would hide it. The forwarders below that share a name with their target need
// it for the same reason.
std::expected<std::vector<ChatSummary>, MessengerError> list_chats(Messenger& m) {
  return messenger::list_chats(*MessengerParts::shared(m), list_services(m));
}

std::expected<ChatListStart, MessengerError> first_chats(Messenger& m, std::uint32_t limit) {
  return messenger::first_chats(*MessengerParts::shared(m), limit, list_services(m));
}

// Uses the same lookups as `list_chats`, so a single refreshed row takes its bot and group details
// from the same source as the full list.
std::expected<std::optional<ChatSummary>, MessengerError> listed_chat(Messenger& m,
                                                                      std::string_view chat_id) {
  return messenger::listed_chat(*MessengerParts::shared(m), chat_id, list_services(m));
}

std::expected<std::vector<ChatMessage>, MessengerError> list_messages(
    Messenger& m, std::string_view chat_id, std::optional<std::string_view> before_id,
    std::uint32_t limit) {
  return messenger::list_messages(*MessengerParts::shared(m), chat_id, before_id, limit);
}

std::expected<std::vector<ChatMessage>, MessengerError> conference_cards(
    Messenger& m, const std::vector<std::string>& chat_ids, std::uint32_t recent,
    const std::vector<std::string>& known) {
  return messenger::conference_cards(*MessengerParts::shared(m), chat_ids, recent, known);
}

std::expected<std::vector<ChatMessage>, MessengerError> search_messages(
    Messenger& m, std::string_view query, std::optional<std::string_view> chat_id,
    std::uint32_t limit) {
  return messenger::search_messages(*MessengerParts::shared(m), query, chat_id, limit);
}

std::expected<std::vector<ChatMessage>, MessengerError> feed_page(
    Messenger& m, std::string_view chat_id, const FeedScope& scope,
    std::optional<std::string_view> before, std::uint32_t limit) {
  return messenger::feed_page(*MessengerParts::shared(m), chat_id, scope, before, limit);
}

// An empty flag is passed on empty, so "not given" stays distinct from an explicit false.
std::expected<void, MessengerError> set_chat_flags(Messenger& m, std::string_view chat_id,
                                                   std::optional<bool> muted,
                                                   std::optional<bool> pinned,
                                                   std::optional<bool> archived) {
  return set_chat_flags_with(MessengerParts::port(m), chat_id, muted, pinned, archived);
}

std::expected<void, MessengerError> set_chat_block_screenshots(Messenger& m,
                                                               std::string_view chat_id,
                                                               bool block) {
  return set_chat_block_screenshots_with(MessengerParts::port(m), chat_id, block);
}

// A chat that is not a group goes straight to the chat settings. For a group the value is checked
// first, so a bad one is refused before the group's version is looked up. By the range in the
// error text, 0 and 5 seconds pass and 3 seconds does not.
std::expected<void, MessengerError> set_chat_timer(Messenger& m, std::string_view chat_id,
                                                   std::uint32_t expires_in_s) {
  const std::string chat(chat_id);
  if (!proto::is_group_chat_id(chat))
    return set_chat_timer_with(MessengerParts::port(m), chat_id, expires_in_s);
  // A group's timer is part of its state, which goes to every member.
  if (!proto::chat_timer_value_ok(expires_in_s))
    return std::unexpected(MessengerError::invalid("the timer must be 0 or 5 seconds to 365 days"));
  // A failed version check is returned as an error and not taken as "not v2", which would send the
  // change down the wrong path.
  auto v2 = m.is_group_v2(chat);
  ORLIND_TRY(v2);
  // `*v2` is the answer, while `v2` alone says just that the check succeeded. Testing `v2` here
  // would send older groups to the v2 engine too.
  if (*v2) return m.group_v2_set_timer(chat, expires_in_s);
  return legacy_groups::set_timer(m, chat, expires_in_s);
}

// Deletion also needs the typing holder, which the other settings do without.
std::expected<void, MessengerError> delete_chat(Messenger& m, std::string_view chat_id) {
  return delete_chat_with(MessengerParts::port(m), MessengerParts::holders(m).typing, chat_id);
}

}  // namespace orlind::messenger::facade
