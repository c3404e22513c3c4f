// v2 groups through an open messenger: creation, info, rename, members, admins, mode,
// switches and topics, links and joining, reactions, feeds, post counters, seen marks,
// consent and the move of a first-generation group. The changes run as jobs on the engine
// thread (Messenger::gv2_call), which also wakes the engine after each success; the feeds
// are store reads on the pool thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/bodies.h"
#include "api/convert.h"
#include "api/messenger_port.h"
#include "api/send_support.h"
#include "messenger/facade/chats.h"
#include "messenger/facade/group_v2_post.h"
#include "messenger/facade/messenger.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::ffi::fn {

namespace {

// The largest photo a new group takes; its content is judged by the create job.
constexpr std::size_t kMaxAvatarBytes = 48 * 1024;

// The messenger's engine side, or the closed error for a handle without one or a closed one.
std::expected<messenger::Messenger*, MessengerError> engine_of(objects::Messenger& m) {
  if (!m.core || m.core->closed()) return std::unexpected(api::closed_error());
  // A borrowed pointer: the handle's core keeps ownership, so it must not be stored beyond the
  // call.
  return m.core.get();
}

// Builds a core error first and converts it, so that an argument refused in this layer reaches the
// app through the same conversion table as a refusal by the core.
MessengerError invalid(std::string text) {
  return convert::error(messenger::MessengerError::invalid(std::move(text)));
}

// For results whose value needs no reshaping: only the error type changes. Calls that answer Unit
// go through api::unit_answer instead.
template <typename T>
std::expected<T, MessengerError> answer(std::expected<T, messenger::MessengerError> r) {
  ORLIND_TRY_MAP(convert::error, std::move(r));
  return std::move(*r);
}

// Takes the topic by value so its strings can be moved. Messenger_group_v2_set_topics does the
// opposite mapping by hand, so a field added to one belongs in the other too.
GroupTopicV2 topic_out(messenger::GroupTopicV2 t) {
  return GroupTopicV2{.topic_id = std::move(t.topic_id),
                      .title = std::move(t.title),
                      .icon_emoji = std::move(t.icon_emoji),
                      .locked = t.locked,
                      .closed = t.closed};
}

// Copies field by field, since the two records differ in type and in some names: channel becomes
// is_channel and idle becomes settled. A new field has to be added here or the app sees only its
// default.
GroupV2Info info_out(messenger::GroupV2Info i) {
  GroupV2Info out;
  out.chat_id = std::move(i.chat_id);
  out.name = std::move(i.name);
  out.is_channel = i.channel;
  out.am_admin = i.am_admin;
  out.members = std::move(i.members);
  // Taken from the core as its own value, not counted from the members list.
  out.member_count = i.member_count;
  out.comments_on = i.comments_on;
  out.sign_posts = i.sign_posts;
  out.views_on = i.views_on;
  out.topics_on = i.topics_on;
  out.topics.reserve(i.topics.size());
  for (auto& t : i.topics) out.topics.push_back(topic_out(std::move(t)));
  out.epoch = i.epoch;
  out.pending_consent = i.pending_consent;
  out.fork = i.fork;
  out.link_reader = i.link_reader;
  out.invite_open = i.invite_open;
  out.left = i.left;
  out.settled = i.idle;
  out.owner_user_id = std::move(i.owner_user_id);
  out.admin_ids = std::move(i.admin_ids);
  out.history_for_new = i.history_for_new;
  out.slow_mode_s = i.slow_mode_s;
  return out;
}

// Common path of the comment and topic feeds, which differ only in the scope they pass. It reads
// through the shared handle and so tests api::closed rather than asking for the engine.
std::expected<std::vector<ChatMessage>, MessengerError> feed(objects::Messenger& m,
                                                             const std::string& chat_id,
                                                             const messenger::FeedScope& scope,
                                                             const std::optional<std::string>& before,
                                                             std::uint32_t limit) {
  if (api::closed(m)) return std::unexpected(api::closed_error());
  // The view borrows the text of before, which the caller's record keeps alive until the read
  // returns. An absent cursor stays absent and is not turned into an empty one.
  std::optional<std::string_view> from;
  if (before) from = *before;
  auto page = messenger::facade::feed_page(m.handle(), chat_id, scope, from, limit);
  ORLIND_TRY_MAP(convert::error, std::move(page));
  return convert::messages(std::move(*page));
}

}  // namespace

std::expected<std::string, MessengerError> body(Messenger_create_group_v2& call) {
  // The arguments are judged before the messenger is asked whether it still runs.
  if (!call.self->core) return std::unexpected(api::closed_error());
  // Trimming comes before the emptiness test, so a name of three spaces is refused, while one with
  // spaces around it is created without them.
  const std::string name(util::trim_white_space(call.a1));
  if (name.empty()) return std::unexpected(invalid("name is empty"));
  // The limit is inclusive: 49152 bytes pass and 49153 are refused. Only the size is judged here,
  // before the bytes are copied.
  if (call.a5 && call.a5->size() > kMaxAvatarBytes)
    return std::unexpected(invalid("avatar must be a JPEG of at most 48 KiB"));
  std::optional<std::string> avatar;
  if (call.a5) avatar.emplace(call.a5->begin(), call.a5->end());
  // No closed() test has been made up to this point, so a blank name or an oversized photo is
  // reported even when the messenger is already closed.
  return answer(call.self->core->create_group_v2_with(name, call.a2, call.a3, call.a4, avatar));
}

// Keeps two outcomes apart: a failed call is an error, while a call that finds no info is a
// success holding an empty optional.
std::expected<std::optional<GroupV2Info>, MessengerError> body(Messenger_group_v2_info& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  auto info = (*core)->group_v2_info(call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(info));
  if (!*info) return std::optional<GroupV2Info>{};
  // The first star opens the expected and the second the optional, both known to hold a value by
  // now.
  return std::optional<GroupV2Info>(info_out(std::move(**info)));
}

std::expected<bool, MessengerError> body(Messenger_is_group_v2& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return answer((*core)->is_group_v2(call.a1));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_rename& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  // Trims as creation does; a name of white space alone goes to the core as an empty string.
  return api::unit_answer(
      (*core)->group_v2_rename(call.a1, std::string(util::trim_white_space(call.a2))));
}

std::expected<wire::Bytes, MessengerError> body(Messenger_group_v2_join& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  auto chat = (*core)->group_v2_join(call.a1);
  ORLIND_TRY_MAP(convert::error, std::move(chat));
  // The answer is the joined group's chat id, as its UTF-8 bytes.
  return wire::Bytes(chat->begin(), chat->end());
}

std::expected<std::optional<std::string>, MessengerError> body(Messenger_group_v2_link& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  // The optional inside the result passes through as it is, so a success without a link is not
  // turned into an error.
  return answer((*core)->group_v2_link(call.a1));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_react& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer((*core)->group_v2_react(call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_add_members& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer((*core)->group_v2_add_members(call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_remove_members& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer((*core)->group_v2_remove_members(call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_set_admin& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer((*core)->group_v2_set_admin(call.a1, call.a2, call.a3));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_set_mode& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer((*core)->group_v2_set_mode(call.a1, call.a2));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_set_switches& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  // The switches go by position, so the order of the record's fields and of the core method's
  // parameters must stay in step.
  return api::unit_answer(
      (*core)->group_v2_set_switches(call.a1, call.a2, call.a3, call.a4, call.a5, call.a6));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_set_topics& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  // The topics are copied rather than moved and keep the app's order; an empty list is passed on
  // as an empty vector.
  std::vector<messenger::GroupTopicV2> topics;
  topics.reserve(call.a3.size());
  for (const auto& t : call.a3) {
    topics.push_back(messenger::GroupTopicV2{.topic_id = t.topic_id,
                                             .title = t.title,
                                             .icon_emoji = t.icon_emoji,
                                             .locked = t.locked,
                                             .closed = t.closed});
  }
  return api::unit_answer((*core)->group_v2_set_topics(call.a1, call.a2, topics));
}

std::expected<Unit, MessengerError> body(Messenger_group_v2_consent& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return api::unit_answer((*core)->group_v2_consent(call.a1, call.a2));
}

std::expected<std::vector<GroupPostCounters>, MessengerError> body(
    Messenger_group_v2_counters& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  auto counted = (*core)->group_v2_counters(call.a1, call.a2);
  ORLIND_TRY_MAP(convert::error, std::move(counted));
  std::vector<GroupPostCounters> out;
  out.reserve(counted->size());
  for (auto& c : *counted) {
    GroupPostCounters entry{.post_id = std::move(c.post_id), .comments = c.comments,
                            .reactions = {}, .views = c.views};
    for (auto& [emoji, count] : c.reactions) {
      // Must be worked out before the next line moves the emoji away. If the own reaction is A and
      // the post has A three times and B once, only A's entry is mine; without an own reaction
      // none is.
      const bool mine = c.own_reaction && emoji == *c.own_reaction;
      entry.reactions.push_back(Reaction{.emoji = std::move(emoji), .count = count, .mine = mine});
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::expected<bool, MessengerError> body(Messenger_group_v2_mark_seen& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  return answer((*core)->group_v2_mark_seen(call.a1, call.a2));
}

// The third argument is the page cursor and the fourth the page limit, here and in the topic feed
// below.
std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_group_v2_comments& call) {
  return feed(*call.self, call.a1, messenger::FeedScope::thread(call.a2), call.a3, call.a4);
}

std::expected<std::vector<ChatMessage>, MessengerError> body(
    Messenger_group_v2_topic_messages& call) {
  return feed(*call.self, call.a1, messenger::FeedScope::topic(call.a2), call.a3, call.a4);
}

std::expected<ChatMessage, MessengerError> body(Messenger_send_group_v2& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  auto posted = messenger::group_v2_post::post(
      **core, {.chat_id = call.a1, .text = call.a2, .thread_root = call.a3, .topic_id = call.a4,
               .mentions = call.a5});
  ORLIND_TRY_MAP(convert::error, std::move(posted));
  // The post's result gives only the id used here, so the full message is looked up in a second
  // step. An error from this step comes after the post has succeeded and does not mean that
  // nothing was posted.
  return send::chat_message(*call.self, posted->message_id);
}

std::expected<std::string, MessengerError> body(Messenger_upgrade_group_v2& call) {
  auto core = engine_of(*call.self);
  ORLIND_TRY(core);
  // Answers the string the core returns for the move, or the converted error.
  return answer((*core)->upgrade_group_v2(call.a1));
}

}  // namespace orlind::ffi::fn
