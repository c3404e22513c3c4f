/*
 * Turns a sealed group post from the log into its effects on this device: queued roster deltas, a
 * change to earlier posts, or a stored chat message with its event. ingest_megolm drives the steps
 * in a fixed order: state chain, epoch key, sender session, bar check, decryption, session write,
 * then content. A session is looked for in the drain's cache, then in the store, and last in
 * announcements that open under the epoch key. While draining, advanced sessions stay in
 * gv2.dirty_sessions, and write_back_sessions moves them to the store; otherwise they are written
 * at once. Posts without a chain or an epoch key come back as an Intake that carries their epoch,
 * while refused posts and finished ones both come back as kConsumed.
 */
#include "messenger/pipelines/group_engine/intake.h"

#include <algorithm>
#include <set>
#include <utility>

#include "crypto/secret_bytes.h"
#include "frames.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/group_engine/chain.h"
#include "messenger/pipelines/group_engine/drain.h"
#include "messenger/pipelines/group_engine/epoch_keys.h"
#include "messenger/pipelines/group_engine/post_changes.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "messenger/pipelines/groups/key_record.h"
#include "messenger/pipelines/groups/post_refs.h"
#include "messenger/pipelines/groups/posting.h"
#include "messenger/pipelines/groups/sender_sessions.h"
#include "messenger/pipelines/inbound/store_ports.h"
#include "messenger/pipelines/inbound/stored_form.h"
#include "messenger/pipelines/message_view/view.h"
#include "messenger/records/groups/v2_record.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

using crypto::megolm::InboundSenderSession;

// The answer both for a post that took effect and for one dropped for good; the caller cannot tell
// the two apart by it.
constexpr Intake kConsumed{};

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

// The span borrows the characters, so the argument has to outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text_of(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// A chat id that does not parse to 16 bytes gives 16 zero bytes, so the result has the full id
// length in either case.
std::string group_id_of(const std::string& chat) {
  auto id = proto::parse_group_chat_id(chat);
  return id && id->size() == 16 ? *id : std::string(16, '\0');
}

// The session travels with the hash of the announcement it was built from: ingest_megolm compares
// that hash with the one inside the plaintext, and both are written back as one record.
struct Found {
  InboundSenderSession session;
  std::string announcement_hash;
  bool cached = false;  // taken from the drain's cache
};

// Whether the device may announce a session as the user. An admin device key the chain's tip
// gives the user is the chain's word: it is taken whatever one device list says, and once
// the device layer saw it leave its user's list it is barred, so that what it sends waits
// for its user to bind it again. Any other key must be one the service lists for the user.
std::expected<bool, EngineError> may_announce(Engine& engine, Gv2& gv2, const std::string& chat,
                                              const GroupV2State& tip,
                                              std::vector<std::string>& barred,
                                              const crypto::megolm::DeviceSender& device) {
  // Without the device hook nobody can be vouched for, not even an admin device of the chain.
  if (!gv2.steps.device_of) return false;
  auto known = gv2.steps.device_of(engine, device.user_id, device.ed25519);
  ORLIND_TRY(known);
  const std::string key = text_of(device.ed25519);
  if (!tip.is_admin_device(device.user_id, key)) return *known;
  // For an admin key the answer is true on every path from here that does not fail; a bar does not
  // refuse the session. It only makes ingest_megolm set the post aside, which it could not do if
  // the session were turned down here.
  if (*known || groups_v2::is_barred(barred, key) || !gv2.steps.device_was_bound) return true;
  auto left = gv2.steps.device_was_bound(engine, device.user_id, device.ed25519);
  ORLIND_TRY(left);
  if (!*left) return true;
  auto db = engine.shared().db();
  auto loaded = groups_v2::V2Record::load(*db, chat);
  ORLIND_TRY_MAP(store_error, loaded);
  // The whole record is loaded again before the key is added, because saving writes back its other
  // fields too.
  groups_v2::V2Record record = loaded->value_or(groups_v2::V2Record{});
  if (!groups_v2::is_barred(record.barred_keys, key)) record.barred_keys.push_back(key);
  ORLIND_TRY_MAP(store_error, record.save(*db, chat));
  // Hands the new bar to ingest_megolm through the reference, so that the very post that revealed
  // it is already held back.
  barred = record.barred_keys;
  return true;
}

// The channel key of the epoch: the newest state of that epoch names it.
std::optional<std::string> channel_key_of(const std::vector<GroupV2State>& chain,
                                          std::uint64_t epoch) {
  // Walked from the newest state back, since an epoch can span several versions. With versions 4
  // and 5 both in epoch 2, version 5 decides.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if (it->state.epoch() == epoch) {
      if (it->state.csk_ed25519().size() == 32) return it->state.csk_ed25519();
      // The newest state of the epoch has the last word: when it carries no 32-byte key, an older
      // state's key is not used in its place.
      return std::nullopt;
    }
  return std::nullopt;
}

// A session built from the first candidate announcement that opens under the epoch key,
// names this group, epoch and session, verifies, and (for a member's device) names the
// entry's sender and a device that may announce as that user.
std::expected<std::optional<Found>, EngineError> from_announcements(
    Engine& engine, Gv2& gv2, const std::string& chat, const v1::GroupLogEntry& entry,
    const v1::GroupCiphertext& ciphertext, const std::vector<GroupV2State>& chain,
    const group_keys::EpochKey& key, std::vector<std::string>& barred) {
  std::vector<std::string> candidates;
  // An announcement inside the post is the sole candidate; the service is asked only when there is
  // none, which saves a request.
  if (!ciphertext.sealed_announcement().empty()) {
    candidates.push_back(ciphertext.sealed_announcement());
  } else {
    auto fetched = fetch_sender_keys(engine, chat, entry.epoch(), ciphertext.session_id());
    ORLIND_TRY(fetched);
    candidates = std::move(*fetched);
  }
  const auto channel = channel_key_of(chain, entry.epoch());
  // Needs a chain with at least one state; ingest_megolm returns before this point when it is
  // empty.
  const std::string& group_id = chain.back().state.group_id();
  for (const auto& sealed : candidates) {
    auto plain = key.open(sealed);
    // A candidate that fails here or below is passed over, so one bad blob does not hide a good
    // one behind it.
    if (!plain) continue;
    v1::GroupSenderKey announcement;
    const bool parsed = announcement.ParseFromArray(plain->data(), static_cast<int>(plain->size()));
    if (!parsed || announcement.group_id() != group_id || announcement.epoch() != entry.epoch() ||
        announcement.session_id() != ciphertext.session_id())
      continue;
    auto session = group_keys::inbound_from_announcement(
        announcement, channel ? std::optional<std::string_view>(*channel) : std::nullopt);
    if (!session) continue;
    if (auto* device = std::get_if<crypto::megolm::DeviceSender>(&session->sender)) {
      // An entry without a sender id does not contradict the device; the announcement alone then
      // says who sent it.
      if (!entry.sender_user_id().empty() && entry.sender_user_id() != device->user_id) continue;
      auto may = may_announce(engine, gv2, chat, chain.back(), barred, *device);
      // An engine error ends the whole search, whereas a plain no moves on to the next candidate.
      ORLIND_TRY(may);
      if (!*may) continue;
    }
    return Found{std::move(*session), group_keys::announcement_hash(announcement)};
  }
  return std::optional<Found>{};
}

std::expected<std::optional<Found>, EngineError> find_session(
    Engine& engine, Gv2& gv2, const std::string& chat, const std::string& name,
    const v1::GroupLogEntry& entry, const v1::GroupCiphertext& ciphertext,
    const std::vector<GroupV2State>& chain, const group_keys::EpochKey& key,
    crypto::ByteView store_key, std::vector<std::string>& barred) {
  // The session is moved out and its cache entry erased, so ingest_megolm has to put it back on
  // every path that keeps it. The cache comes first because its copy may be further on than the
  // stored one.
  if (auto it = gv2.dirty_sessions.find(name); it != gv2.dirty_sessions.end()) {
    Found f{std::move(it->second.session), std::move(it->second.announcement_hash), true};
    gv2.dirty_sessions.erase(it);
    return f;
  }
  std::optional<store::Bytes> value;
  {
    // The store handle lives only in this block, as from_announcements below may have to send a
    // request.
    auto db = engine.shared().db();
    auto read = store::groups(*db).get(name);
    ORLIND_TRY_MAP(store_error, read);
    value = std::move(*read);
  }
  if (value) {
    auto record = InRec::from_json(
        std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
    // Wiped once the record holds its own copy, and also when the text did not parse.
    crypto::wipe(*value);
    // A record that does not parse falls through to the announcements, unlike one whose pickle
    // does not open.
    if (record) {
      auto session = crypto::megolm::unpickle_inbound(record->pickle, store_key);
      crypto::wipe(record->pickle);
      // A stored session that does not open is not rebuilt: its floor would be lost.
      if (!session) return std::optional<Found>{};
      return Found{std::move(*session), text_of(record->announcement_hash)};
    }
  }
  return from_announcements(engine, gv2, chat, entry, ciphertext, chain, key, barred);
}

std::expected<void, EngineError> write_session(Engine& engine, const std::string& name,
                                               const Found& f, crypto::ByteView store_key) {
  InRec rec{crypto::megolm::pickle(f.session, store_key),
            {f.announcement_hash.begin(), f.announcement_hash.end()}};
  std::string json = rec.to_json();
  auto db = engine.shared().db();
  auto written = store::groups(*db).put(name, bytes_of(json));
  // Wiped before the result is looked at, so a failed write leaves no copy of the text behind
  // either.
  crypto::wipe(json);
  ORLIND_TRY_MAP(store_error, written);
  return {};
}

// Roster deltas sealed into the post for the holders of the admin or the roster key.
std::expected<void, EngineError> take_roster_parts(Engine& engine, Gv2& gv2,
                                                   const std::string& chat,
                                                   const v1::GroupPlaintext& plain) {
  if (plain.admin_sealed().empty() && plain.roster_sealed().empty()) return {};
  const std::string group_id = group_id_of(chat);
  group_log::V2Keys keys;
  {
    // The keys are moved out of this block so that the store handle is released before the parts
    // are opened.
    auto db = engine.shared().db();
    auto loaded = group_log::V2Keys::load(*db, chat);
    ORLIND_TRY_MAP(store_error, loaded);
    keys = std::move(*loaded);
  }
  // Holds references into the plaintext and the loaded keys, both of which outlive the loop.
  struct Part {
    const std::string& sealed;
    const crypto::SecretBytes& key;
    std::string_view purpose;
    bool admins;
  };
  for (const Part& p : {Part{plain.admin_sealed(), keys.admin_key, "admin-roster", true},
                        Part{plain.roster_sealed(), keys.roster_key, "member-roster", false}}) {
    // Lacking the key is the normal case for a member without that role, so the part is skipped
    // without an error. The two parts stand alone: one that does not open leaves the other to be
    // tried.
    if (p.sealed.empty() || p.key.size() != 32) continue;
    auto opened = group_log::open(p.key.as_text(), p.purpose, group_id, p.sealed);
    if (!opened) continue;
    v1::Content content;
    if (!content.ParseFromArray(opened->data(), static_cast<int>(opened->size())) ||
        !content.has_group_roster_delta())
      continue;
    // The delta is only queued here, with a flag telling which of the two keys opened it; the
    // rosters themselves are not touched.
    gv2.pending_deltas[chat].emplace_back(p.admins, content.group_roster_delta());
  }
  return {};
}

// Keeps a post that leans on a barred key until a bar is lifted, within the cap. A post is
// kept once whatever its place in the log: anyone may post the same bytes again, and a copy
// would only take a place and be refused as a replay when it is taken up.
std::expected<void, EngineError> set_aside_barred(Engine& engine, Gv2& gv2, const std::string& chat,
                                                  const v1::GroupLogEntry& entry) {
  // Set before the cap and the duplicate check, so it holds even when this post is not added to
  // the list.
  gv2.posts_barred = true;
  auto db = engine.shared().db();
  auto loaded = groups_v2::V2Record::load(*db, chat);
  ORLIND_TRY_MAP(store_error, loaded);
  groups_v2::V2Record record = loaded->value_or(groups_v2::V2Record{});
  std::string encoded = entry.SerializeAsString();
  auto& kept = record.barred_posts;
  // Compares the ciphertext and not the encoded entry: the same bytes posted at places 7 and 12
  // encode differently as entries but count as one post.
  const auto same = [&entry](const std::string& k) {
    v1::GroupLogEntry e;
    return e.ParseFromString(k) && e.ciphertext() == entry.ciphertext();
  };
  // At the cap the newcomer is dropped and the posts already kept stay.
  if (kept.size() >= groups_v2::V2Record::kMaxBarredPosts ||
      std::any_of(kept.begin(), kept.end(), same))
    return {};
  kept.push_back(std::move(encoded));
  ORLIND_TRY_MAP(store_error, record.save(*db, chat));
  return {};
}

std::expected<Intake, EngineError> store_chat_message(Engine& engine, const std::string& chat,
                                                      const v1::GroupLogEntry& entry,
                                                      const v1::Content& content,
                                                      const crypto::megolm::AnnouncedSender& from,
                                                      const std::vector<GroupV2State>& chain,
                                                      groups_v2::BarredKeys barred) {
  const v1::ChatMessage& message = content.chat_message();
  const GroupV2State& current = chain.back();
  // The state the post is judged against: the newest one, unless the post names another version
  // that the chain holds.
  const GroupV2State* bound = &current;
  if (message.has_state_ref()) {
    // A reference to a known version with another hash is only a claim: no state shows it,
    // so the post goes and the group is not marked forked for it.
    auto checked = groups_v2::check_state_ref(current, message.state_ref(), chain);
    if (!checked && checked.error().kind == groups_v2::GroupV2Error::Kind::Fork) return kConsumed;
    // With the newest version at 9, a reference to 7 binds the post to version 7 if the chain has
    // it; a reference to a version the chain lacks leaves it bound to 9.
    for (const auto& s : chain)
      if (s.state.version() == message.state_ref().state_version()) bound = &s;
  }
  auto sender = groups_v2::post_sender(from);
  if (!sender) return kConsumed;
  // Gives null for a version outside the chain. The pointers reach into the caller's chain, which
  // must stay unchanged while the check runs.
  const groups_v2::StateLookup lookup = [&chain](std::uint64_t version) -> const GroupV2State* {
    for (const auto& s : chain)
      if (s.state.version() == version) return &s;
    return nullptr;
  };
  // A topic id of another length than 16 bytes is treated as no topic.
  const std::string topic = message.topic_id().size() == 16 ? message.topic_id() : std::string();
  // Takes both the bound and the newest state, so the permission check can see the group as the
  // post saw it and as it is now.
  groups_v2::PostContext context{bound, &current, entry.epoch(), groups_v2::kDefaultMaxAge, barred};
  if (!groups_v2::may_send_verified(context, lookup, *sender, entry.kind(), topic,
                                    !message.thread_root().empty()))
    return kConsumed;

  const std::string& own = engine.shared().config().user_id;
  const auto* device = std::get_if<crypto::megolm::DeviceSender>(&from);
  // For a device the user comes from the session's sender, which was checked when the session was
  // built. A channel key names no user, so there the entry's sender id has to do.
  const bool mine = device ? device->user_id == own : entry.sender_user_id() == own;
  // The service's time within the clock's bounds, as for a direct message.
  const std::int64_t at = engine.shared().server_clock().stamp_or_now(entry.server_time_ms());
  auto m = messenger::stored_from_wire(message, chat, mine, at, entry.envelope_id(), own,
                                       content.fallback_text(), {});
  // Another's post under the channel key is stored without a sender, as its session does not say
  // which member wrote it.
  if (!mine) {
    if (device)
      m.sender = device->user_id;
    else
      m.sender.reset();
  }
  // Read from the newest state and not the bound one, so a post taken in after signing was turned
  // off loses its author line even if it was written before.
  const bool signs = current.state.mode() == groups_v2::kModeChannel &&
                     current.state.has_settings() && current.state.settings().sign_posts();
  if (!device && !signs) m.author_display.reset();

  std::optional<MessageView> added;
  {
    auto db = engine.shared().db();
    group_log::PostRef ref{chat, entry.gseq(), entry.epoch(), m.thread_root, m.topic_id};
    // The reference and the message go in as one transaction, so neither is kept without the
    // other.
    auto done = db->atomically([&](store::Store& s) -> std::expected<void, store::StoreError> {
      if (auto r = group_log::set_post_ref(s, m.id, ref); !r) return r;
      auto fresh = store::messages(s).insert(m);
      ORLIND_TRY(fresh);
      // The message was stored before: this counts as success, but `added` stays empty and no
      // second event goes out.
      if (!*fresh) return {};
      inbound::StoreNeighbours groups(own, engine.shared().transfer_progress());
      auto v = view(s, own, m, groups);
      ORLIND_TRY(v);
      added = event_view(*v);
      return {};
    });
    ORLIND_TRY_MAP(store_error, done);
  }
  // Sent only after the transaction has succeeded and the store handle is released, so a listener
  // is not told of a message that was rolled back.
  if (added) engine.shared().emit(events::MessageAdded{std::move(*added)});
  return kConsumed;
}

}  // namespace

// The session id is raw bytes, so it is written as hex: 32 bytes become 64 characters after the
// chat id.
std::string InRec::name(std::string_view chat_id, std::string_view session_id) {
  return "in:" + std::string(chat_id) + ":" + util::to_hex(bytes_of(session_id));
}

// Writes the object form only. The two field names must stay in step with those from_json looks
// for.
std::string InRec::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("pickle");
  w.byte_array(pickle);
  w.key("announcement_hash");
  w.byte_array(announcement_hash);
  w.end_object();
  return std::move(w).finish().value_or(std::string{});
}

// Reads two forms: an array of exactly two byte arrays, pickle first, or an object with both
// fields in either order. Anything else gives nothing, and find_session then turns to the
// announcements.
std::optional<InRec> InRec::from_json(std::string_view text) {
  json::Reader r(text);
  InRec out;
  auto kind = r.peek();
  if (!kind) return std::nullopt;
  if (*kind == json::Kind::array) {
    if (!r.begin_array()) return std::nullopt;
    for (auto* field : {&out.pickle, &out.announcement_hash}) {
      auto more = r.next_element();
      if (!more || !*more || !r.read_byte_array(*field)) return std::nullopt;
    }
    // A third element makes the array invalid.
    auto more = r.next_element();
    if (!more || *more || !r.finish()) return std::nullopt;
    return out;
  }
  if (!r.begin_object()) return std::nullopt;
  std::set<std::string> seen;
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    if (!more) return std::nullopt;
    if (!*more) break;
    if (key == "pickle" || key == "announcement_hash") {
      // A repeated field is refused, so that it cannot silently replace the first value.
      if (!seen.insert(key).second) return std::nullopt;
      if (!r.read_byte_array(key == "pickle" ? out.pickle : out.announcement_hash))
        return std::nullopt;
    } else if (!r.skip_value()) {
      return std::nullopt;
    }
  }
  // Unknown keys were skipped above without being counted, so a size of 2 means that both known
  // fields were present.
  if (!r.finish() || seen.size() != 2) return std::nullopt;
  return out;
}

// Looks only at whether a sealed state is present. True does not mean that the post is well
// formed; ingest_megolm checks the session id's length itself.
bool is_megolm(std::string_view ciphertext) {
  v1::GroupCiphertext c;
  return c.ParseFromArray(ciphertext.data(), static_cast<int>(ciphertext.size())) &&
         c.sealed_state().empty();
}

// Returns the blobs still sealed; opening and checking them is from_announcements' work. An empty
// list is a final answer that lets the post be consumed, while an error leaves it unconsumed.
std::expected<std::vector<std::string>, EngineError> fetch_sender_keys(
    Engine& engine, const std::string& chat, std::uint64_t epoch, std::string_view session_id) {
  auto id = proto::parse_group_chat_id(chat);
  if (!id || id->size() != 16) return std::vector<std::string>{};
  v1::ClientFrame f;
  auto* fetch = f.mutable_group_keys_fetch();
  fetch->set_group_id(*id);
  fetch->set_epoch(epoch);
  fetch->add_session_ids(std::string(session_id));
  auto answer = engine.request_inner(std::move(f));
  ORLIND_TRY(answer);
  std::vector<std::string> out;
  if (answer->has_group_keys()) {
    // The answer is filtered by session id again instead of relying on the service to send only
    // what was asked for.
    for (const auto& blob : answer->group_keys().sender_keys())
      if (blob.session_id() == session_id) out.push_back(blob.sealed());
    return out;
  }
  // Asking again would not change these refusals, so they count as an empty list and do not hold
  // up the log with retries.
  if (answer->has_error()) {
    switch (answer->error().code()) {
      case v1::Error::BadRequest:
      case v1::Error::NotFound:
      case v1::Error::TooLarge:
      case v1::Error::Blocked:
        return out;
      default:
        break;
    }
  }
  // Other errors and unexpected answers may pass, so the post is tried again after three seconds.
  return std::unexpected(EngineError::retry(std::chrono::seconds(3)));
}

// Runs one post through the whole intake. The session is kept in its advanced form before the
// content is acted on, so a second copy of the same post is refused at decryption.
std::expected<Intake, EngineError> ingest_megolm(Engine& engine, Gv2& gv2, const std::string& chat,
                                                 const v1::GroupLogEntry& entry,
                                                 const v1::GroupCiphertext& ciphertext) {
  const auto& config = engine.shared().config();
  // Both ids must match: a post from another device of the same user goes through the full intake,
  // as this device has not stored it.
  const bool own_device =
      entry.sender_user_id() == config.user_id && entry.sender_device_id() == config.device_id;
  auto chain = group_engine::chain(engine.shared(), gv2, chat);
  ORLIND_TRY(chain);
  if (chain->empty()) return Intake{true, entry.epoch()};
  auto key = epoch_key(engine, gv2, chat, entry.epoch());
  ORLIND_TRY(key);
  // Comes before the check for an own post, so even that one reports its epoch when the key is not
  // held, and the missing key does not go unnoticed.
  if (!*key) return Intake{true, entry.epoch()};
  // This device stored its own message when it sent it.
  if (own_device) return kConsumed;
  const crypto::SecretBytes& store_key = config.store_key;
  if (store_key.size() != 32)
    return std::unexpected(store_error(store::StoreError::corrupt("store key")));

  // A session id is a 32-byte key; anything else names no session and must not become a
  // store key or a request.
  if (ciphertext.session_id().size() != 32) return kConsumed;
  const std::string name = InRec::name(chat, ciphertext.session_id());
  std::vector<std::string> barred;
  {
    // Read before the session lookup, which passes the list on to may_announce and may get it back
    // with one key more.
    auto db = engine.shared().db();
    auto record = groups_v2::V2Record::load(*db, chat);
    ORLIND_TRY_MAP(store_error, record);
    if (*record) barred = std::move((*record)->barred_keys);
  }
  auto found = find_session(engine, gv2, chat, name, entry, ciphertext, *chain, **key,
                            store_key.view(), barred);
  ORLIND_TRY(found);
  // No usable session means no later step could open the post, so it is let go.
  if (!*found) return kConsumed;
  Found f = std::move(**found);
  // Still sealed, so that it opens when it is taken up again: the session refuses a message
  // it opened once.
  if (auto sender = groups_v2::post_sender(f.session.sender);
      sender && groups_v2::leans_on_barred(chain->back(), *sender, barred)) {
    // Only a session taken out of the cache has to be put back. A stored one still stands
    // unchanged in the store, and one just built can be built again from its announcement.
    if (f.cached)
      gv2.dirty_sessions.insert_or_assign(name,
                                          DirtySession{std::move(f.session), f.announcement_hash});
    ORLIND_TRY(set_aside_barred(engine, gv2, chat, entry));
    return kConsumed;
  }

  // Success moves the session forward, which is why it has to be saved before anything else is
  // done with the plaintext.
  auto opened = group_keys::decrypt(f.session, ciphertext.megolm());
  if (!opened) {
    // The session is unchanged by a refusal; while draining it waits for the next post.
    if (gv2.draining)
      gv2.dirty_sessions.insert_or_assign(name,
                                          DirtySession{std::move(f.session), f.announcement_hash});
    return kConsumed;
  }
  if (gv2.draining) {
    // Copied and not moved, because f.session.sender is still needed for the content below.
    gv2.dirty_sessions.insert_or_assign(name, DirtySession{f.session, f.announcement_hash});
  } else if (auto r = write_session(engine, name, f, store_key.view()); !r) {
    return std::unexpected(r.error());
  }

  v1::GroupPlaintext plain;
  const bool parsed =
      plain.ParseFromArray(opened->plaintext.data(), static_cast<int>(opened->plaintext.size()));
  // The id inside the encryption has to repeat the outer one, which ties the plaintext to the
  // session it was opened with. The session was saved above, so the post counts as used even when
  // it is dropped here.
  if (!parsed || plain.session_id() != ciphertext.session_id()) return kConsumed;
  // An absent hash is accepted; one that is present must be that of the announcement this session
  // was built from.
  if (!plain.announcement_hash().empty() && plain.announcement_hash() != f.announcement_hash)
    return kConsumed;
  // Comes before the content check, since a post may carry roster parts and no content at all.
  ORLIND_TRY(take_roster_parts(engine, gv2, chat, plain));
  if (!plain.has_content()) return kConsumed;
  // A control post's content is a state change or a roster delta, carried in the sealed
  // parts above; anything else in it is consumed without effect, or a member could post
  // into a channel by marking a post as control.
  if (const std::int32_t kind = entry.kind();
      kind < groups_v2::kMessagePost || kind >= groups_v2::kControlPost)
    return kConsumed;
  // Reached only for kinds from kMessagePost up to, but not including, kControlPost. Content
  // without a chat message goes to take_change together with the session's sender, which may
  // differ from what the entry claims.
  if (!plain.content().has_chat_message()) {
    ORLIND_TRY(take_change(engine, chat, *chain, f.session.sender, entry, plain.content(), barred));
    return kConsumed;
  }
  return store_chat_message(engine, chat, entry, plain.content(), f.session.sender, *chain, barred);
}

// Until this has run, the progress of sessions used while draining exists in memory alone.
std::expected<void, EngineError> write_back_sessions(Engine& engine, Gv2& gv2) {
  if (gv2.dirty_sessions.empty()) return {};
  const crypto::SecretBytes& store_key = engine.shared().config().store_key;
  // Checked before the cache is emptied, so a key of the wrong length leaves the sessions where
  // they are.
  if (store_key.size() != 32)
    return std::unexpected(store_error(store::StoreError::corrupt("store key")));
  // Takes the whole map out at once; from here on find_session no longer meets these sessions in
  // the cache and reads the store.
  auto sessions = std::exchange(gv2.dirty_sessions, {});
  auto db = engine.shared().db();
  for (const auto& [name, s] : sessions) {
    // The same record form as write_session writes, so find_session reads both alike.
    InRec rec{crypto::megolm::pickle(s.session, store_key.view()),
              {s.announcement_hash.begin(), s.announcement_hash.end()}};
    std::string json = rec.to_json();
    auto written = store::groups(*db).put(name, bytes_of(json));
    crypto::wipe(json);
    ORLIND_TRY_MAP(store_error, written);
  }
  return {};
}

}  // namespace orlind::messenger::group_engine
