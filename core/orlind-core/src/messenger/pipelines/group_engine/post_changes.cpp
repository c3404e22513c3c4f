#include "messenger/pipelines/group_engine/post_changes.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "content.pb.h"
#include "group_log.pb.h"
#include "messenger/base/folders.h"
#include "messenger/base/poll_votes.h"
#include "messenger/base/structured.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/pipelines/groups/posting.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/forward/followers.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/utf8.h"
#include "util/uuid.h"

namespace orlind::messenger::group_engine {

namespace {

// Above this many characters a reaction is no emoji.
constexpr std::size_t kMaxReactionChars = 16;

std::string id_text(std::string_view bytes) {
  util::Uuid::Bytes b{};
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return util::Uuid(b).to_string();
}

// The message a change names, when the body is one a group post may carry.
std::optional<std::string_view> target_of(const v1::Content& content) {
  switch (content.body_case()) {
    case v1::Content::kEdit:
      return content.edit().message_id();
    case v1::Content::kDelete:
      // Deleting only on this device is never posted to a group.
      if (!content.delete_().for_everyone()) return std::nullopt;
      return content.delete_().message_id();
    case v1::Content::kReaction:
      return content.reaction().message_id();
    default:
      return std::nullopt;
  }
}

bool in_thread(const store::StoredMessage& m) {
  return m.thread_root && !m.thread_root->empty();
}

// Whether the sender wrote the target: a member wrote the messages stored with its user id,
// and the own account's outgoing ones when it is the own account on another device; the
// channel key wrote the posts made as the channel (no sender), never a comment.
bool is_author(const groups_v2::PostSender& sender, const store::StoredMessage& target,
               const std::string& own) {
  if (const auto* member = std::get_if<groups_v2::MemberSender>(&sender)) {
    if (target.outgoing && member->user_id == own) return true;
    return target.sender && *target.sender == member->user_id;
  }
  return !in_thread(target) && !target.sender;
}

bool structured(const store::StoredMessage& m) {
  return m.meeting || m.location || m.contact || m.poll || m.checklist;
}

struct Changed {
  std::optional<store::StoredMessage> message;
  bool remove_media = false;
};

// The times a change is stored with, within the server clock's bounds: the service's time of
// the post, and the time an edit names for itself (0 when it names none worth taking).
struct Times {
  std::int64_t post = 1;
  std::int64_t edit = 0;
};

// The change itself, with the target read and found to be this group's and fit; nothing
// when a condition fails.
std::expected<Changed, store::StoreError> change(store::Store& s, const v1::Content& content,
                                                 const groups_v2::PostSender& sender,
                                                 const store::StoredMessage& target,
                                                 const GroupV2State& current, Times times,
                                                 const std::string& own) {
  const bool author = is_author(sender, target, own);
  const auto* member = std::get_if<groups_v2::MemberSender>(&sender);
  const std::int64_t post_time = times.post;
  switch (content.body_case()) {
    case v1::Content::kReaction: {
      const auto emoji = util::trim_white_space(content.reaction().emoji());
      if (!member || target.deleted || util::count_chars(emoji) > kMaxReactionChars) return {};
      std::optional<std::string_view> set;
      if (!emoji.empty()) set = emoji;
      auto open = polls::takes_reaction(s, target, member->user_id, set, post_time);
      ORLIND_TRY(open);
      if (!*open) return {};
      auto done = store::reactions(s).set(target.id, member->user_id, set, post_time);
      ORLIND_TRY(done);
      if (!*done) return {};
      auto again = store::messages(s).find(target.id);
      ORLIND_TRY(again);
      return Changed{std::move(*again), false};
    }
    case v1::Content::kDelete: {
      const bool admin = member && is_current_admin(current, member->user_id);
      if (!author && !admin) return {};
      // Forwards that wait for this message's uploads upload their own copies.
      ORLIND_TRY(forward::hand_over(s, target));
      auto tomb = store::messages(s).mark_deleted(target.id);
      ORLIND_TRY(tomb);
      return Changed{std::move(*tomb), true};
    }
    default: {
      const auto& edit = content.edit();
      if (!author || target.deleted || target.view_once != 0) return {};
      const std::string& text = edit.has_new_text() ? edit.new_text().text() : std::string();
      if (util::is_blank(text)) return {};
      // Never dated before the message it edits.
      const std::int64_t at = std::max({times.edit, post_time, target.sent_at});
      if (target.poll) {
        // Votes stop counting at the service's time of the close, which takes back none held.
        auto close_at = polls::close_time(s, target, post_time);
        ORLIND_TRY(close_at);
        auto closed = polls::closed_by(
            *target.poll, edit.has_new_text() ? polls::of_text(edit.new_text()) : std::nullopt,
            *close_at);
        if (!closed) return {};
        auto edited = store::messages(s).edit_poll(target.id, text, *closed, at);
        ORLIND_TRY(edited);
        return Changed{std::move(*edited), false};
      }
      if (structured(target)) return {};
      auto edited = store::messages(s).edit(target.id, text, at);
      ORLIND_TRY(edited);
      return Changed{std::move(*edited), false};
    }
  }
}

}  // namespace

std::expected<void, EngineError> take_change(Engine& engine, const std::string& chat,
                                             const std::vector<GroupV2State>& chain,
                                             const crypto::megolm::AnnouncedSender& from,
                                             const v1::GroupLogEntry& entry,
                                             const v1::Content& content,
                                             groups_v2::BarredKeys barred) {
  const auto target_id = target_of(content);
  if (!target_id || target_id->size() != 16) return {};
  // A member's session names its user; a log entry naming another one is not taken.
  if (const auto* device = std::get_if<crypto::megolm::DeviceSender>(&from);
      device && (device->user_id.empty() ||
                 (!entry.sender_user_id().empty() && entry.sender_user_id() != device->user_id)))
    return {};
  auto sender = groups_v2::post_sender(from);
  if (!sender) return {};
  const GroupV2State& current = chain.back();
  const groups_v2::StateLookup lookup = [&chain](std::uint64_t version) -> const GroupV2State* {
    for (const auto& s : chain)
      if (s.state.version() == version) return &s;
    return nullptr;
  };
  const bool reaction = content.has_reaction();

  Shared& shared = engine.shared();
  const std::string& own = shared.config().user_id;
  // The service's time and the edit's own, within the clock's bounds as for a post: a stored
  // time far ahead would hold every later change back, and overflow the next one's.
  const auto& clock = shared.server_clock();
  const Times times{.post = clock.stamp_or_now(entry.server_time_ms()),
                    .edit = content.has_edit() ? clock.bounded(content.edit().edited_at_ms()) : 0};
  std::optional<MessageView> updated;
  std::optional<std::string> media_of;
  std::optional<std::filesystem::path> media_root;
  {
    auto db = shared.db();
    auto done =
        db->atomically_or_nested([&](store::Store& s) -> std::expected<void, store::StoreError> {
          auto found = store::messages(s).find(id_text(*target_id));
          ORLIND_TRY(found);
          if (!*found) return {};
          const store::StoredMessage& target = **found;
          if (target.peer != chat || target.system || target.notice) return {};
          if (reaction && current.state.mode() == groups_v2::kModeChannel) return {};
          // The rights where the target sits: a closed topic takes no change, a locked one only
          // an admin's, a comment's thread the comment rules.
          const auto topic =
              target.topic_id ? group_log::topic_bytes(*target.topic_id) : std::nullopt;
          const groups_v2::PostContext context{&current, &current, entry.epoch(),
                                               groups_v2::kDefaultMaxAge, barred};
          if (!groups_v2::may_send_verified(context, lookup, *sender, entry.kind(),
                                            topic.value_or(std::string()),
                                            !reaction && in_thread(target)))
            return {};
          auto changed = change(s, content, *sender, target, current, times, own);
          ORLIND_TRY(changed);
          if (!changed->message) return {};
          inbound::StoreNeighbours groups(own, shared.transfer_progress());
          auto v = view(s, own, *changed->message, groups);
          ORLIND_TRY(v);
          updated = event_view(*v);
          if (changed->remove_media) {
            media_of = changed->message->id;
            media_root = s.media_root();
          }
          return {};
        });
    ORLIND_TRY_MAP(EngineError, std::move(done));
  }
  // The message was taken back: its media goes with it, after the commit. A leftover is
  // swept later.
  if (media_of && media_root) remove_message_folder(*media_root, *media_of);
  if (updated) shared.emit(events::MessageUpdated{std::move(*updated)});
  return {};
}

}  // namespace orlind::messenger::group_engine
