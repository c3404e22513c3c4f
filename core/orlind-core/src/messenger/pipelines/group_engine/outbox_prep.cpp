#include "messenger/pipelines/group_engine/outbox_prep.h"

#include "content.pb.h"
#include "errors.pb.h"
#include "frames.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/encryption.h"
#include "messenger/pipelines/group_engine/epoch_keys.h"
#include "messenger/pipelines/groups/group_keys.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/records/groups/group_log.h"
#include "messenger/records/groups/v2_record.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::group_engine {

namespace {

using Outcome = Preparation::Outcome;

Preparation outcome(Outcome o) {
  return {o, std::nullopt};
}

// The text form of a 16-byte id; empty for any other length.
std::string id_text(const std::string& bytes) {
  if (bytes.size() != 16) return {};
  util::Uuid::Bytes b{};
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return util::Uuid(b).to_string();
}

bool usable_cert(const std::string& bytes, std::uint64_t epoch) {
  v1::GroupCert cert;
  if (bytes.empty() || !cert.ParseFromString(bytes) || cert.signature().empty()) return false;
  return cert.epoch_to() >= epoch && cert.visible();
}

std::string own_key(Engine& engine) {
  const auto& ed = engine.crypto().ed25519_key().bytes;
  return {ed.begin(), ed.end()};
}

// What the steps of a preparation find out, in their order.
struct Draft {
  v1::Content content;
  std::optional<std::string> target;  // the message an edit, a reaction or a deletion acts on
  std::optional<groups_v2::V2Record> record;
  std::optional<std::string> thread_root;
  bool own = true;                    // the target is a message this account sent
  std::vector<std::string> mentions;  // admitted members the message mentions
  group_log::V2Keys keys;
  std::string tag;
};

// What a step decides: nothing while the preparation goes on, else the row's outcome.
using Verdict = std::optional<Outcome>;

// The post made before and kept under the row's name. A damaged one is made again: its row
// is the same item.
std::expected<std::optional<v1::GroupPost>, EngineError> made_before(
    Engine& engine, const store::OutboxEntry& row) {
  auto db = engine.shared().db();
  auto stored = store::groups(*db).get(prepared_name(row.n));
  ORLIND_TRY(stored);
  if (*stored) {
    v1::GroupPost post;
    if (post.ParseFromArray((*stored)->data(), static_cast<int>((*stored)->size()))) return post;
  }
  return std::nullopt;
}

// Decodes the row's content and names the message an edit, a reaction or a deletion acts
// on. Content that does not decode fails the row; a body that is not posted, or a deletion
// for this device only, finishes it.
Verdict read_content(const store::OutboxEntry& row, Draft& d) {
  if (!d.content.ParseFromArray(row.item.content.data(), static_cast<int>(row.item.content.size())))
    return Outcome::fail;
  switch (d.content.body_case()) {
    case v1::Content::kChatMessage:
      break;
    case v1::Content::kEdit:
      d.target = d.content.edit().message_id();
      break;
    case v1::Content::kReaction:
      d.target = d.content.reaction().message_id();
      break;
    case v1::Content::kDelete:
      if (!d.content.delete_().for_everyone()) return Outcome::finish;
      d.target = d.content.delete_().message_id();
      break;
    default:
      return Outcome::finish;
  }
  return std::nullopt;
}

// Loads the group's record (a group unknown or left fails the row) and makes the row wait
// for the round while the group's queue still holds entries.
std::expected<Verdict, EngineError> load_record(Engine& engine, Gv2& gv2, const std::string& chat,
                                                Draft& d) {
  auto db = engine.shared().db();
  auto loaded = groups_v2::V2Record::load(*db, chat);
  ORLIND_TRY(loaded);
  if (!*loaded || (*loaded)->left) return Outcome::fail;
  d.record = std::move(*loaded);
  auto ends = group_log::queue_ends(*db, chat);
  ORLIND_TRY(ends);
  if (ends->first < ends->second) {
    gv2.round_due = true;
    return Outcome::wait;
  }
  return std::nullopt;
}

// Reads the target: one gone, in another chat, or reacted to in a channel finishes the row;
// an edit or a deletion goes to the target's thread. A message of its own gets the state
// reference, its thread, and the mentions of admitted members other than this user.
std::expected<Verdict, EngineError> read_subject(Engine& engine, const std::string& chat,
                                                 const GroupV2State& state, const Roster& admins,
                                                 const std::string& roster_head,
                                                 const std::string& me, bool channel_group,
                                                 Draft& d) {
  if (d.target) {
    std::optional<store::StoredMessage> message;
    {
      auto db = engine.shared().db();
      auto found = store::messages(*db).find(id_text(*d.target));
      ORLIND_TRY(found);
      message = std::move(*found);
    }
    if (!message || message->peer != chat ||
        (channel_group && d.content.body_case() == v1::Content::kReaction))
      return Outcome::finish;
    if (d.content.body_case() != v1::Content::kReaction) d.thread_root = message->thread_root;
    d.own = !message->sender && message->outgoing;
    return std::nullopt;
  }
  auto* m = d.content.mutable_chat_message();
  if (!m->has_state_ref()) *m->mutable_state_ref() = state.state_ref(roster_head);
  for (const auto& mention : m->mentions()) {
    if (mention.user_id() == me) continue;
    const auto* e = Roster::entry(admins.entries, mention.user_id());
    if (e && !e->revoked) d.mentions.push_back(mention.user_id());
  }
  if (!m->thread_root().empty()) d.thread_root = id_text(m->thread_root());
  return std::nullopt;
}

// Loads the chat's keys and makes the thread tag: a comment's from the epoch of its root
// post (the row fails when the root or that epoch's tag key is not known), a channel
// message's own from the current epoch.
std::expected<Verdict, EngineError> keys_and_tag(Engine& engine, const std::string& chat,
                                                 std::uint64_t epoch, bool channel_group,
                                                 Draft& d) {
  {
    auto db = engine.shared().db();
    auto loaded = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY(loaded);
    d.keys = std::move(*loaded);
  }
  if (d.thread_root) {
    std::optional<group_log::PostRef> ref;
    {
      auto db = engine.shared().db();
      auto found = group_log::post_ref(*db, *d.thread_root);
      ORLIND_TRY(found);
      ref = std::move(*found);
    }
    auto e = ref ? d.keys.epochs.find(ref->epoch) : d.keys.epochs.end();
    if (!ref || e == d.keys.epochs.end() || e->second.tag.size() != 32) return Outcome::fail;
    auto root = util::Uuid::parse(*d.thread_root);
    const std::string root_bytes =
        root ? std::string(root->bytes().begin(), root->bytes().end()) : std::string();
    d.tag = group_keys::thread_tag(e->second.tag.as_text(), root_bytes);
  } else if (channel_group && d.content.has_chat_message() &&
             d.content.chat_message().message_id().size() == 16) {
    auto e = d.keys.epochs.find(epoch);
    if (e != d.keys.epochs.end() && e->second.tag.size() == 32)
      d.tag =
          group_keys::thread_tag(e->second.tag.as_text(), d.content.chat_message().message_id());
  }
  return std::nullopt;
}

// Seals the content (in the channel's own voice for an admin device's own post, which drops
// the author's name unless the group signs its posts) and makes the post, stored under the
// row's name so that every later attempt sends it unchanged.
std::expected<v1::GroupPost, EngineError> seal_post(Engine& engine, const store::OutboxEntry& row,
                                                    const GroupV2State& state,
                                                    const group_keys::EpochKey& key,
                                                    std::uint64_t epoch, bool channel_group,
                                                    bool admin_device, Draft& d) {
  const std::string& chat = row.item.peer_user_id;
  // 10: the channel's own voice for its admins' own posts.
  const auto current_keys = d.keys.epochs.find(epoch);
  const bool channel = !d.thread_root && channel_group && admin_device && d.own &&
                       d.keys.admin_key.size() == 32 && current_keys != d.keys.epochs.end() &&
                       current_keys->second.csk_seed.size() == 32;
  if (channel && d.content.has_chat_message() &&
      (!state.state.has_settings() || !state.state.settings().sign_posts()))
    d.content.mutable_chat_message()->clear_author_display();
  // 11, 12.
  v1::GroupPlaintext plaintext;
  *plaintext.mutable_content() = std::move(d.content);
  const bool is_chat_message = plaintext.content().has_chat_message();
  auto sealed =
      encrypt_v2(engine, {chat, *d.record, d.keys, state, key, channel}, std::move(plaintext));
  ORLIND_TRY(sealed);
  v1::GroupPost post;
  post.set_group_id(state.state.group_id());
  post.set_epoch(epoch);
  post.set_kind(d.thread_root                   ? v1::Comment
                : channel_group && admin_device ? v1::Post
                                                : v1::Message);
  post.set_thread_tag(d.tag);
  post.set_ciphertext(sealed->SerializeAsString());
  post.set_envelope_id(group_log::envelope_id(
      std::string_view(reinterpret_cast<const char*>(row.item.salt.data()), row.item.salt.size())));
  if (is_chat_message)
    for (auto& m : d.mentions) post.add_mention_user_ids(std::move(m));
  const std::string bytes = post.SerializeAsString();
  {
    auto db = engine.shared().db();
    ORLIND_TRY(store::groups(*db).put(
        prepared_name(row.n),
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  }
  return post;
}

}  // namespace

std::string prepared_name(std::int64_t n) {
  return "prep:" + std::to_string(n);
}

std::expected<Preparation, EngineError> prepare_post(Engine& engine, Gv2& gv2,
                                                     const store::OutboxEntry& row) {
  const std::string& chat = row.item.peer_user_id;
  auto before = made_before(engine, row);
  ORLIND_TRY(before);
  if (*before) return Preparation{Outcome::post, std::move(**before)};
  // 1, 2: the content and what it acts on.
  Draft d;
  if (auto verdict = read_content(row, d)) return outcome(*verdict);
  // 3, 4: the record and the queue.
  auto queued = load_record(engine, gv2, chat, d);
  ORLIND_TRY(queued);
  if (*queued) return outcome(**queued);
  // 5, 6: the state and its key.
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) {
    gv2.round_due = true;
    return outcome(Outcome::wait);
  }
  const GroupV2State& state = chain->back();
  const std::uint64_t epoch = state.state.epoch();
  auto key = epoch_key(engine, gv2, chat, epoch);
  ORLIND_TRY(key);
  if (!*key) {
    gv2.mark_due(chat);
    return outcome(Outcome::wait);
  }
  // 7: rights.
  const std::string& me = engine.shared().config().user_id;
  const bool channel_group = state.state.mode() == groups_v2::kModeChannel;
  const bool admin_device = state.is_admin_device(me, own_key(engine));
  if (!channel_group && !is_current_admin(state, me) && !usable_cert(d.record->cert, epoch)) {
    gv2.mark_due(chat);
    return outcome(Outcome::wait);
  }
  // 8: the target or the message itself.
  const auto [admins, members] = rosters(gv2, *d.record, *chain);
  const std::string& roster_head = channel_group ? admins.head : members.head;
  auto subject = read_subject(engine, chat, state, admins, roster_head, me, channel_group, d);
  ORLIND_TRY(subject);
  if (*subject) return outcome(**subject);
  // 9: keys and the thread tag.
  auto tagged = keys_and_tag(engine, chat, epoch, channel_group, d);
  ORLIND_TRY(tagged);
  if (*tagged) return outcome(**tagged);
  // 10-12: the post, sealed and stored.
  auto post = seal_post(engine, row, state, **key, epoch, channel_group, admin_device, d);
  ORLIND_TRY(post);
  return Preparation{Outcome::post, std::move(*post)};
}

std::expected<std::optional<outbound::V2Sent>, EngineError> send_v2_item(
    Engine& engine, Gv2& gv2, const store::OutboxEntry& row) {
  using Sent = outbound::V2Sent;
  const std::string& chat = row.item.peer_user_id;
  {
    auto db = engine.shared().db();
    auto v2 = group_log::is_v2(*db, chat);
    ORLIND_TRY(v2);
    if (!*v2) return std::optional<Sent>{};
  }
  auto prepared = prepare_post(engine, gv2, row);
  ORLIND_TRY(prepared);
  switch (prepared->outcome) {
    case Outcome::finish:
      return Sent{Sent::Kind::finished, std::nullopt};
    case Outcome::fail:
      return Sent{Sent::Kind::failed, std::nullopt};
    case Outcome::wait:
      return Sent{Sent::Kind::waiting, std::nullopt};
    case Outcome::post:
      break;
  }
  const v1::GroupPost& post = *prepared->post;
  v1::ClientFrame f;
  *f.mutable_group_post() = post;
  auto answer = engine.request_inner(std::move(f));
  ORLIND_TRY(answer);
  auto forget = [&]() -> std::expected<void, EngineError> {
    auto db = engine.shared().db();
    ORLIND_TRY(store::groups(*db).remove(prepared_name(row.n)));
    return {};
  };
  if (answer->has_group_accepted()) {
    const auto& accepted = answer->group_accepted();
    if (row.message_id) {
      // Replies and topic views find the post by its place and by where it sits; a message
      // that is gone meanwhile still gets its place.
      auto db = engine.shared().db();
      auto message = store::messages(*db).find(*row.message_id);
      ORLIND_TRY(message);
      group_log::PostRef ref{chat, accepted.gseq(), post.epoch(), std::nullopt, std::nullopt};
      if (*message) {
        ref.thread_root = (*message)->thread_root;
        ref.topic_id = (*message)->topic_id;
      }
      ORLIND_TRY(group_log::set_post_ref(*db, *row.message_id, ref));
    }
    ORLIND_TRY(forget());
    if (accepted.server_time_ms() > 0) engine.note_server_time(accepted.server_time_ms());
    return Sent{Sent::Kind::finished, accepted.server_time_ms() > 0
                                          ? std::optional(accepted.server_time_ms())
                                          : std::nullopt};
  }
  if (!answer->has_error())
    return std::unexpected(EngineError::protocol_error("unexpected group post reply"));
  switch (answer->error().code()) {
    case v1::Error::Unauthorized:
    case v1::Error::BadRequest:
    case v1::Error::NotFound:
    case v1::Error::TooLarge:
    case v1::Error::Blocked:
      ORLIND_TRY(forget());
      return Sent{Sent::Kind::failed, std::nullopt};
    case v1::Error::StaleEpoch:
      // Made under an epoch the group has left: made again once the round has the new one.
      ORLIND_TRY(forget());
      gv2.mark_due(chat);
      return Sent{Sent::Kind::waiting, std::nullopt};
    default:
      return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
  }
}

}  // namespace orlind::messenger::group_engine
