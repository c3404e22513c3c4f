/*
 * Fetches comment, reaction and view counts for a group's posts, and queues seen jobs for posts
 * the user has read. The query names a post only by a thread tag, derived with the tag key of the
 * post's epoch, and by its gseq, so both are kept beside the post id and the answer is matched
 * against them. Counting takes the store handle in short scopes and lets it go before the request.
 * Marking holds it from the first read to the save, and shares the time of the last mark through
 * Gv2.
 */
#include "messenger/features/group_v2/counters.h"

#include <algorithm>
#include <optional>

#include "crypto/secret_bytes.h"
#include "frames.pb.h"
#include "group_log.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/creation.h"
#include "messenger/pipelines/group_engine/round_state.h"
#include "messenger/pipelines/groups/group_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::group_v2_ops {
namespace {

// The value -1 stands for a character that is no hex digit, so callers must test the sign before
// computing with it; 'b' and 'B' both give 11.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The thread id is the raw bytes of the post's UUID, not its text. An id that does not parse gives
// an empty string instead of an error.
std::string thread_id_of(const std::string& post_id) {
  std::string id;
  if (auto uuid = util::Uuid::parse(post_id)) id.assign(uuid->bytes().begin(), uuid->bytes().end());
  return id;
}

// What has to be remembered about a post between the query and its answer. The destructor
// suppresses the implicit moves, so the move constructor is declared by hand; that in turn removes
// copying, and a growing vector cannot duplicate the key.
struct Kept {
  std::string post_id;
  std::string thread_id;
  std::string thread_tag;
  std::uint64_t gseq = 0;
  std::string tag_key;
  ~Kept() { crypto::wipe(tag_key); }
  Kept() = default;
  Kept(Kept&&) = default;
};

}  // namespace

const std::vector<std::string>& default_palette() {
  static const std::vector<std::string> palette{
      "\xF0\x9F\x91\x8D",          // thumbs up
      "\xE2\x9D\xA4\xEF\xB8\x8F",  // red heart
      "\xF0\x9F\x94\xA5",          // fire
      "\xF0\x9F\x98\x82",          // face with tears of joy
      "\xF0\x9F\x98\xAE",          // face with open mouth
      "\xF0\x9F\x98\xA2",          // crying face
      "\xF0\x9F\x8E\x89",          // party popper
      "\xF0\x9F\x99\x8F",          // folded hands
  };
  return palette;
}

// "f09f" gives the bytes F0 9F, "f0zz9f" gives the same two because the middle pair is skipped,
// and "f0a" gives F0 alone.
std::string reaction_key_bytes(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i + 1 < key.size(); i += 2) {
    const int hi = hex_digit(key[i]), lo = hex_digit(key[i + 1]);
    if (hi < 0 || lo < 0) continue;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

// The result follows the order of post_ids but may be shorter, so callers match by post_id and not
// by index. A post that the answer says nothing about still gets an entry, with the own reaction
// from the record.
std::expected<std::vector<GroupPostCounters>, GroupError> counters(
    Engine& engine, group_engine::Gv2& gv2, const std::string& chat_id,
    const std::vector<std::string>& post_ids) {
  auto group_id = proto::parse_group_chat_id(chat_id);
  if (!group_id || group_id->size() != 16)
    return std::unexpected(GroupError::of(GroupErrorKind::invalid, "chat"));
  std::expected<group_log::V2Keys, store::StoreError> keys;
  std::expected<std::optional<groups_v2::V2Record>, store::StoreError> record;
  {
    auto db = engine.shared().db();
    keys = group_log::V2Keys::load(*db, chat_id);
    record = groups_v2::V2Record::load(*db, chat_id);
  }
  ORLIND_TRY_MAP(GroupError::from, keys);
  ORLIND_TRY_MAP(GroupError::from, record);
  auto chain = group_engine::chain(engine.shared(), gv2, chat_id);
  ORLIND_TRY_MAP(GroupError::from, chain);
  std::vector<std::string> palette;
  // The palette comes from the newest state; an empty chain leaves it empty, and the default list
  // then takes over.
  if (!chain->empty())
    for (const auto& p : chain->back().state.reaction_palette()) palette.push_back(p);
  if (palette.empty()) palette = default_palette();

  std::vector<Kept> kept;
  for (const auto& post_id : post_ids) {
    std::expected<std::optional<group_log::PostRef>, store::StoreError> ref;
    {
      auto db = engine.shared().db();
      ref = group_log::post_ref(*db, post_id);
    }
    ORLIND_TRY_MAP(GroupError::from, ref);
    // A reference of another group's post is not this group's to count.
    if (!*ref || (*ref)->chat != chat_id) continue;
    // The key is that of the epoch the post refers to, not of the newest one, since the thread tag
    // depends on it.
    auto epoch = keys->epochs.find((*ref)->epoch);
    if (epoch == keys->epochs.end() || epoch->second.tag.size() != 32) continue;
    Kept k;
    k.post_id = post_id;
    k.thread_id = thread_id_of(post_id);
    k.tag_key = std::string(epoch->second.tag.as_text());
    k.thread_tag = group_keys::thread_tag(k.tag_key, k.thread_id);
    k.gseq = (*ref)->gseq;
    kept.push_back(std::move(k));
  }

  v1::ClientFrame frame;
  auto* query = frame.mutable_group_counters_query();
  query->set_group_id(*group_id);
  // Tags and gseqs are added in pairs, so the same index in both lists names the same post.
  for (const auto& k : kept) {
    query->add_thread_tags(k.thread_tag);
    query->add_gseqs(k.gseq);
  }
  auto reply = engine.request_inner(std::move(frame));
  ORLIND_TRY_MAP(GroupError::from, reply);
  if (!reply->has_group_counters())
    return std::unexpected(GroupError::of(GroupErrorKind::refused, "counters refused"));
  const v1::GroupCounters& got = reply->group_counters();

  std::vector<GroupPostCounters> out;
  out.reserve(kept.size());
  for (const auto& k : kept) {
    GroupPostCounters c;
    c.post_id = k.post_id;
    if (*record) c.own_reaction = (*record)->own_reaction(k.post_id);
    // Rows are found by tag and not by position, so their order and any missing rows do not
    // matter.
    const auto thread = std::ranges::find_if(
        got.threads(), [&](const v1::GroupTagCount& t) { return t.thread_tag() == k.thread_tag; });
    if (thread != got.threads().end()) {
      c.comments = thread->comments();
      for (const auto& [key, count] : thread->reactions()) {
        // The answer holds reaction tags, not emoji; a tag for which no emoji comes back is
        // dropped together with its count.
        auto emoji =
            group_keys::reaction_from_tag(k.tag_key, k.thread_id, reaction_key_bytes(key), palette);
        if (emoji) c.reactions.emplace_back(std::move(*emoji), count);
      }
      // Protobuf maps have no fixed iteration order, so without the sort the reactions could
      // change places between two calls.
      std::ranges::sort(c.reactions);
    }
    const auto views = std::ranges::find_if(
        got.views(), [&](const v1::GroupViewCount& v) { return v.gseq() == k.gseq; });
    if (views != got.views().end()) c.views = views->views();
    out.push_back(std::move(c));
  }
  return out;
}

std::expected<bool, GroupError> mark_seen(Engine& engine, group_engine::Gv2& gv2,
                                          const std::string& chat_id, const std::string& post_id) {
  auto db = engine.shared().db();
  auto receipts = db->meta("read_receipts");
  ORLIND_TRY_MAP(GroupError::from, receipts);
  // Only a stored value of exactly "0" turns receipts off; a missing value counts as on.
  if (*receipts && std::string_view(reinterpret_cast<const char*>((*receipts)->data()),
                                    (*receipts)->size()) == "0")
    return false;
  const auto now = engine.shared().clock().monotonic();
  // A clock that reads earlier than the last mark counts as within the gap.
  if (auto last = gv2.seen_marked_at.find(chat_id);
      last != gv2.seen_marked_at.end() && now < last->second + kSeenMarkGap)
    return false;
  auto ref = group_log::post_ref(*db, post_id);
  ORLIND_TRY_MAP(GroupError::from, ref);
  // A post of another chat would mark the wrong group's position.
  if (!*ref || (*ref)->chat != chat_id) return false;
  auto record = groups_v2::V2Record::load(*db, chat_id);
  ORLIND_TRY_MAP(GroupError::from, record);
  if (!*record) return std::unexpected(GroupError::unknown_group());
  (*record)->new_jobs.push_back(group_log::Job::seen((*ref)->gseq));
  ORLIND_TRY_MAP(GroupError::from, (*record)->save(*db, chat_id));
  // The time is noted only after the save, so a failed or ignored attempt does not use up the gap.
  gv2.seen_marked_at[chat_id] = now;
  gv2.round_due = true;
  return true;
}

}  // namespace orlind::messenger::group_v2_ops
