/*
 * Turns one outbox row for a v2 group into an encrypted post, sends it and translates the server's
 * answer into finished, failed or waiting. `prepare_post` passes the row through a series of
 * gates, and each wait it returns first marks work due on `gv2`, so that the missing state or key
 * can arrive. The finished post is stored under the row's number before it is sent, and a retry
 * after a lost answer sends those same bytes. `send_v2_item` removes the stored post when it is
 * accepted, finally refused or made under a stale epoch; other errors leave it in place.
 */
#include "messenger/group_engine/outbox_prep.h"

#include "content.pb.h"
#include "errors.pb.h"
#include "frames.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/group_engine/chain.h"
#include "messenger/group_engine/encryption.h"
#include "messenger/group_engine/epoch_keys.h"
#include "messenger/groups/group_keys.h"
#include "messenger/groups/group_log.h"
#include "messenger/groups/key_record.h"
#include "messenger/groups/post_refs.h"
#include "messenger/groups/v2_record.h"
#include "util/uuid.h"

namespace orlind::messenger::group_engine {

namespace {

using Outcome = Preparation::Outcome;

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}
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

// Looks at the certificate's own fields only. `epoch_to` is inclusive: a certificate up to epoch 7
// serves at epoch 7 and not at 8.
bool usable_cert(const std::string& bytes, std::uint64_t epoch) {
  v1::GroupCert cert;
  if (bytes.empty() || !cert.ParseFromString(bytes) || cert.signature().empty()) return false;
  return cert.epoch_to() >= epoch && cert.visible();
}

std::string own_key(Engine& engine) {
  const auto& ed = engine.crypto().ed25519_key().bytes;
  return {ed.begin(), ed.end()};
}

}  // namespace

// Row 12 is kept under "prep:12". Storing, finding and deleting the post all rely on this one
// form.
std::string prepared_name(std::int64_t n) {
  return "prep:" + std::to_string(n);
}

std::expected<Preparation, EngineError> prepare_post(Engine& engine, Gv2& gv2,
                                                     const store::OutboxEntry& row) {
  const std::string& chat = row.item.peer_user_id;
  {
    auto db = engine.shared().db();
    auto stored = db->gv2(prepared_name(row.n));
    if (!stored) return std::unexpected(store_error(stored.error()));
    // A stored post skips every check below, including rights and epoch. If the group has moved on
    // since, the server's StaleEpoch answer is what gets it made again.
    if (*stored) {
      v1::GroupPost post;
      if (post.ParseFromArray((*stored)->data(), static_cast<int>((*stored)->size())))
        return Preparation{Outcome::post, std::move(post)};
      // A damaged prepared post is made again; its row is the same item.
    }
  }
  // 1, 2: the content and what it acts on.
  v1::Content content;
  if (!content.ParseFromArray(row.item.content.data(), static_cast<int>(row.item.content.size())))
    return outcome(Outcome::fail);
  std::optional<std::string> target;
  switch (content.body_case()) {
    case v1::Content::kChatMessage:
      break;
    case v1::Content::kEdit:
      target = content.edit().message_id();
      break;
    case v1::Content::kReaction:
      target = content.reaction().message_id();
      break;
    case v1::Content::kDelete:
      // A delete for this account alone has nothing to tell the group, so the row is done without
      // a post.
      if (!content.delete_().for_everyone()) return outcome(Outcome::finish);
      target = content.delete_().message_id();
      break;
    default:
      return outcome(Outcome::finish);
  }
  // 3, 4: the record and the queue.
  std::optional<groups_v2::V2Record> record;
  {
    auto db = engine.shared().db();
    auto loaded = groups_v2::V2Record::load(*db, chat);
    if (!loaded) return std::unexpected(store_error(loaded.error()));
    // No record, or a group already left, can't be cured by waiting, so the row fails.
    if (!*loaded || (*loaded)->left) return outcome(Outcome::fail);
    record = std::move(*loaded);
    auto ends = group_log::queue_ends(*db, chat);
    if (!ends) return std::unexpected(store_error(ends.error()));
    // Ends of 4 and 6 make the row wait for a round; 6 and 6 let it go on. This comes before the
    // chain is read, so the post isn't built while the queue still holds entries.
    if (ends->first < ends->second) {
      gv2.round_due = true;
      return outcome(Outcome::wait);
    }
  }
  // 5, 6: the state and its key.
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  if (!chain) return std::unexpected(chain.error());
  if (chain->empty()) {
    gv2.round_due = true;
    return outcome(Outcome::wait);
  }
  // `state` refers into `chain`, which must stay alive and unchanged until the post is built.
  const GroupV2State& state = chain->back();
  const std::uint64_t epoch = state.state.epoch();
  auto key = epoch_key(engine, gv2, chat, epoch);
  if (!key) return std::unexpected(key.error());
  // Three results are told apart: an error goes to the caller, an absent key makes the row wait,
  // and a key lets it continue.
  if (!*key) {
    gv2.mark_due(chat);
    return outcome(Outcome::wait);
  }
  // 7: rights.
  const std::string& me = engine.shared().config().user_id;
  const bool channel_group = state.state.mode() == groups_v2::kModeChannel;
  const bool admin_device = state.is_admin_device(me, own_key(engine));
  // Outside channel mode a sender who isn't a current admin needs a certificate that reaches this
  // epoch. In channel mode this gate is skipped.
  if (!channel_group && !is_current_admin(state, me) && !usable_cert(record->cert, epoch)) {
    gv2.mark_due(chat);
    return outcome(Outcome::wait);
  }
  // 8: the target or the message itself.
  const auto [admins, members] = rosters(gv2, *record, *chain);
  // The head of the roster that the message's state reference names: the admins' in channel mode,
  // the members' otherwise.
  const std::string& roster_head = channel_group ? admins.head : members.head;
  std::optional<std::string> thread_root;
  bool own = true;
  std::vector<std::string> mentions;
  if (target) {
    std::optional<store::StoredMessage> message;
    {
      auto db = engine.shared().db();
      auto found = db->message(id_text(*target));
      if (!found) return std::unexpected(store_error(found.error()));
      message = std::move(*found);
    }
    // A target that is gone or belongs to another chat leaves nothing to act on, and channels take
    // no reactions; the row ends quietly in each case.
    if (!message || message->peer != chat ||
        (channel_group && content.body_case() == v1::Content::kReaction))
      return outcome(Outcome::finish);
    // Edits and deletes follow their target into its thread. A reaction doesn't, so even on a
    // comment it goes out without a thread tag.
    if (content.body_case() != v1::Content::kReaction) thread_root = message->thread_root;
    own = !message->sender && message->outgoing;
  } else {
    auto* m = content.mutable_chat_message();
    // A reference already in the content is kept, so the message goes on naming the state it was
    // written against.
    if (!m->has_state_ref()) *m->mutable_state_ref() = state.state_ref(roster_head);
    for (const auto& mention : m->mentions()) {
      if (mention.user_id() == me) continue;
      const auto* e = Roster::entry(admins.entries, mention.user_id());
      if (e && !e->revoked) mentions.push_back(mention.user_id());
    }
    if (!m->thread_root().empty()) thread_root = id_text(m->thread_root());
  }
  // 9: keys and the thread tag.
  group_log::V2Keys keys;
  {
    auto db = engine.shared().db();
    auto loaded = group_log::V2Keys::load(*db, chat);
    if (!loaded) return std::unexpected(store_error(loaded.error()));
    keys = std::move(*loaded);
  }
  std::string tag;
  if (thread_root) {
    std::optional<group_log::PostRef> ref;
    {
      auto db = engine.shared().db();
      auto found = group_log::post_ref(*db, *thread_root);
      if (!found) return std::unexpected(store_error(found.error()));
      ref = std::move(*found);
    }
    // The tag key comes from the epoch of the thread's root post, not the current one. For a root
    // from epoch 3, a comment written in epoch 5 still uses epoch 3's key, so all comments on that
    // post share one tag.
    auto e = ref ? keys.epochs.find(ref->epoch) : keys.epochs.end();
    if (!ref || e == keys.epochs.end() || e->second.tag.size() != 32) return outcome(Outcome::fail);
    auto root = util::Uuid::parse(*thread_root);
    const std::string root_bytes =
        root ? std::string(root->bytes().begin(), root->bytes().end()) : std::string();
    tag = group_keys::thread_tag(e->second.tag.as_text(), root_bytes);
  } else if (channel_group && content.has_chat_message() &&
             content.chat_message().message_id().size() == 16) {
    // A new channel post is tagged with its own id under the current epoch. Comments later work
    // out the same tag from the stored post reference. Without a tag key the post still goes out,
    // with an empty tag.
    auto e = keys.epochs.find(epoch);
    if (e != keys.epochs.end() && e->second.tag.size() == 32)
      tag = group_keys::thread_tag(e->second.tag.as_text(), content.chat_message().message_id());
  }
  // 10: the channel's own voice for its admins' own posts.
  const auto current_keys = keys.epochs.find(epoch);
  // An admin acting on someone else's message has `own` false and so doesn't use the channel's
  // voice; neither does anything inside a thread.
  const bool channel = !thread_root && channel_group && admin_device && own &&
                       keys.admin_key.size() == 32 && current_keys != keys.epochs.end() &&
                       current_keys->second.csk_seed.size() == 32;
  // Missing settings count as not signing, so the author's name is removed unless signing is
  // switched on.
  if (channel && content.has_chat_message() &&
      (!state.state.has_settings() || !state.state.settings().sign_posts()))
    content.mutable_chat_message()->clear_author_display();
  // 11, 12.
  v1::GroupPlaintext plaintext;
  *plaintext.mutable_content() = std::move(content);
  // Read from `plaintext` because `content` has just been moved from, and before `plaintext` is
  // itself moved into the encryption call.
  const bool is_chat_message = plaintext.content().has_chat_message();
  auto sealed =
      encrypt_v2(engine, {chat, *record, keys, state, **key, channel}, std::move(plaintext));
  if (!sealed) return std::unexpected(sealed.error());
  v1::GroupPost post;
  post.set_group_id(state.state.group_id());
  post.set_epoch(epoch);
  // A thread wins over everything else: an admin's comment in a channel is a Comment. Post depends
  // on the admin device and not on `channel`, so an admin's delete of another's top-level message
  // is still a Post.
  post.set_kind(thread_root ? v1::Comment : channel_group && admin_device ? v1::Post : v1::Message);
  post.set_thread_tag(tag);
  post.set_ciphertext(sealed->SerializeAsString());
  // Computed from the row's salt and not from the ciphertext, so making the post again for a new
  // epoch starts from the same input.
  post.set_envelope_id(group_log::envelope_id(
      std::string_view(reinterpret_cast<const char*>(row.item.salt.data()), row.item.salt.size())));
  if (is_chat_message)
    for (auto& m : mentions) post.add_mention_user_ids(std::move(m));
  const std::string bytes = post.SerializeAsString();
  {
    auto db = engine.shared().db();
    // Saved before the caller sends: if this fails, nothing has gone out.
    if (auto r = db->set_gv2(
            prepared_name(row.n),
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        !r)
      return std::unexpected(store_error(r.error()));
  }
  return Preparation{Outcome::post, std::move(post)};
}

std::expected<std::optional<outbound::V2Sent>, EngineError> send_v2_item(
    Engine& engine, Gv2& gv2, const store::OutboxEntry& row) {
  using Sent = outbound::V2Sent;
  const std::string& chat = row.item.peer_user_id;
  {
    auto db = engine.shared().db();
    auto v2 = group_log::is_v2(*db, chat);
    if (!v2) return std::unexpected(store_error(v2.error()));
    // An empty optional tells the caller that the chat isn't v2 and that nothing was done with the
    // row.
    if (!*v2) return std::optional<Sent>{};
  }
  auto prepared = prepare_post(engine, gv2, row);
  if (!prepared) return std::unexpected(prepared.error());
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
  // The stored post stays when the request fails, since the server may or may not have taken it;
  // the next try sends the identical post.
  if (!answer) return std::unexpected(answer.error());
  auto forget = [&]() -> std::expected<void, EngineError> {
    auto db = engine.shared().db();
    if (auto r = db->delete_gv2(prepared_name(row.n)); !r)
      return std::unexpected(store_error(r.error()));
    return {};
  };
  if (answer->has_group_accepted()) {
    const auto& accepted = answer->group_accepted();
    if (row.message_id) {
      // Replies and topic views find the post by its place and by where it sits; a message
      // that is gone meanwhile still gets its place.
      auto db = engine.shared().db();
      auto message = db->message(*row.message_id);
      if (!message) return std::unexpected(store_error(message.error()));
      // Uses the post's own epoch, which for a stored post may be older than the group's current
      // one. Comments look up their tag key by this value.
      group_log::PostRef ref{chat, accepted.gseq(), post.epoch(), std::nullopt, std::nullopt};
      if (*message) {
        ref.thread_root = (*message)->thread_root;
        ref.topic_id = (*message)->topic_id;
      }
      if (auto r = group_log::set_post_ref(*db, *row.message_id, ref); !r)
        return std::unexpected(store_error(r.error()));
    }
    // Comes after the place is saved: if that save fails, the stored post is still there for the
    // next try.
    if (auto r = forget(); !r) return std::unexpected(r.error());
    // A time of zero or less counts as not given: the clock isn't told, and the caller gets no
    // time.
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
      // These answers are final for the row, so the stored post goes too.
      if (auto r = forget(); !r) return std::unexpected(r.error());
      return Sent{Sent::Kind::failed, std::nullopt};
    case v1::Error::StaleEpoch:
      // Made under an epoch the group has left: made again once the round has the new one.
      if (auto r = forget(); !r) return std::unexpected(r.error());
      // The row stays waiting, and with the stored post gone the next try builds a new one from
      // the chain's latest state.
      gv2.mark_due(chat);
      return Sent{Sent::Kind::waiting, std::nullopt};
    default:
      // Any other error keeps the stored post and asks for a retry in three seconds.
      return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
  }
}

}  // namespace orlind::messenger::group_engine
