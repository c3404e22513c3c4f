/*
 * Builds the next state of a first-generation group, commits it locally and derives the chat lines
 * that tell of it. next_state produces the state; commit_local saves it in the group record,
 * queues the same bytes in the outbox, and passes the lines from system_messages to store_lines,
 * which turns newly inserted ones into events. Line ids are hashes of the state's content, so
 * handling a state again finds its lines already held. Errors return at once with earlier writes
 * in place, which is why the caller's transaction has to be rolled back.
 */
#include "messenger/pipelines/groups/legacy_commits.h"

#include <array>

#include "content.pb.h"
#include "crypto/hash.h"
#include "labels/labels.h"
#include "messenger/base/outgoing_content.h"
#include "messenger/base/transfer_progress.h"
#include "messenger/pipelines/message_view/store_neighbours.h"
#include "messenger/pipelines/message_view/view.h"
#include "proto/conversation.h"
#include "store/tables.h"
#include "util/expected.h"
#include "util/uuid.h"

namespace orlind::messenger::groups {

namespace {

crypto::ByteView view_of(std::string_view v) {
  return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size()};
}

// Takes the highest byte first, whatever the machine's own order, so that digests agree between
// devices. For N = 4 and 0x01020304 the shifts are 24, 16, 8 and 0, giving 01 02 03 04.
template <std::size_t N, typename T>
std::array<std::uint8_t, N> big_endian(T v) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * (N - 1 - i)));
  return out;
}

// Kinds 1 to 9 and 13 get an event line. Kinds 10 and 11 get none, and 12, the timer, gets a
// notice in system_messages instead.
bool has_line(std::int32_t kind) { return (kind >= kCreated && kind <= kJoinedByLink) || kind == kUpgraded; }

// Whether a change of admins gave its targets the right or took it, read from the state it
// leads to: none when the targets went different ways or one is not listed.
std::optional<bool> admins_now(const v1::GroupState& state, const v1::GroupChange& c) {
  std::optional<bool> out;
  for (const auto& t : c.target_user_ids()) {
    const auto role = role_of(state.members(), t);
    if (!role) return std::nullopt;
    // An owner counts as admin here. Targets that are now admin and owner give true, an admin and
    // a plain member give none, and so does an empty target list.
    const bool admin = *role != Role::member;
    if (out && *out != admin) return std::nullopt;
    out = admin;
  }
  return out;
}

}  // namespace

v1::GroupState next_state(const LocalActor& actor, std::int64_t now_ms, const v1::GroupState& old,
                          std::vector<v1::GroupChange> changes,
                          const std::function<void(v1::GroupState&)>& edit) {
  v1::GroupState s = old;
  // The edit runs before the fields below are set, so it cannot change the version, actor, time or
  // change list of the result. An empty function is allowed and leaves the content as it was.
  if (edit) edit(s);
  s.set_version(old.version() + 1);
  s.set_actor_user_id(actor.user_id);
  s.set_actor_device_id(actor.device_id);
  s.set_actor_ed25519(actor.ed25519);
  s.set_changed_at_ms(now_ms);
  s.clear_changes();
  for (auto& c : changes) *s.add_changes() = std::move(c);
  return s;
}

std::string event_id(std::string_view group_id, std::uint64_t version, std::string_view actor,
                     std::uint32_t position) {
  // The integers have fixed widths and the actor is preceded by its length, so the end of the
  // actor cannot be confused with the position that follows.
  auto digest = crypto::sha256({view_of(labels::group_event_label), view_of(group_id),
                                big_endian<8>(version),
                                big_endian<4>(static_cast<std::uint32_t>(actor.size())),
                                view_of(actor), big_endian<4>(position)});
  // Writes the UUID version 8 into the high half of byte 6 and the variant bits 10 into the top of
  // byte 8, keeping the other bits: 0x3C becomes 0x8C, and 0xFF becomes 0xBF. The id is the first
  // 16 of the digest's 32 bytes.
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x80);
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  return util::Uuid::from_bytes(std::span<const std::uint8_t>(digest.data(), 16))->to_string();
}

std::vector<store::StoredMessage> system_messages(std::string_view chat, const v1::GroupState& state,
                                                  std::int64_t now_ms) {
  std::vector<store::StoredMessage> out;
  // `position` is the index among all changes, not among the lines, so a change without a line
  // does not shift the ids of those after it. The time offset comes from out.size(), so a line has
  // to be pushed before the next one is built.
  auto base_line = [&](std::uint32_t position, std::string_view about) {
    store::StoredMessage m;
    m.id = event_id(state.group_id(), state.version(), about, position);
    m.peer = std::string(chat);
    m.outgoing = false;
    // A millisecond apart, in the order they are written and shown: rows of one time are read
    // back in the order of their ids, which are hashes.
    m.sent_at = now_ms + static_cast<std::int64_t>(out.size());
    m.status = store::MessageStatus::delivered;
    return m;
  };
  const auto& changes = state.changes();
  for (int i = 0; i < changes.size(); ++i) {
    const auto& c = changes[i];
    if (!has_line(c.kind())) continue;
    // Every admin's device may let the same joiner in at once; their states then share one
    // line, keyed by the joiner instead of the admin who signed.
    const bool joined = c.kind() == kJoinedByLink && c.target_user_ids_size() == 1;
    // The "joined/" prefix keeps this key apart from a line keyed by the same user as actor.
    auto m = base_line(static_cast<std::uint32_t>(i),
                       joined ? "joined/" + c.target_user_ids(0) : state.actor_user_id());
    store::StoredGroupEvent e;
    e.kind = c.kind();
    e.actor = state.actor_user_id();
    e.targets.assign(c.target_user_ids().begin(), c.target_user_ids().end());
    if (c.kind() == kCreated || c.kind() == kRenamed) e.new_name = state.name();
    if (c.kind() == kAdminsChanged) e.admin = admins_now(state, c);
    m.system = std::move(e);
    out.push_back(std::move(m));
  }
  // A second pass puts the notices after the event lines: for the changes timer, rename, the
  // rename gets now_ms and the timer notice now_ms + 1, while their ids still use positions 1 and
  // 0.
  for (int i = 0; i < changes.size(); ++i) {
    if (changes[i].kind() != kTimerChanged) continue;
    auto m = base_line(static_cast<std::uint32_t>(i), state.actor_user_id());
    m.notice = store::StoredNotice{inbound::kTimerNotice, state.actor_user_id(),
                                   state.expires_in_s(), 0, {}};
    out.push_back(std::move(m));
  }
  return out;
}

std::expected<void, store::StoreError> store_lines(store::Store& store, std::string_view me,
                                                   std::vector<store::StoredMessage> lines,
                                                   std::vector<Event>& events) {
  for (auto& line : lines) {
    // Inserting comes first because `line` is moved into the view below. A false result means the
    // id is already held, and then no event is emitted.
    auto inserted = store::messages(store).insert(line);
    ORLIND_TRY(inserted);
    if (!*inserted) continue;
    // A group's system line has no attachment, so no transfer of it can show.
    const TransferProgress none;
    inbound::StoreNeighbours neighbours{std::string(me), none};
    auto v = view(store, me, std::move(line), neighbours);
    ORLIND_TRY(v);
    events.emplace_back(events::MessageAdded{event_view(*v)});
  }
  return {};
}

std::optional<std::string> moved_to(const v1::GroupState& state) {
  for (const auto& c : state.changes()) {
    if (c.kind() != kUpgraded || c.target_user_ids_size() != 1) continue;
    const std::string& moved = c.target_user_ids(0);
    const auto group_id = proto::parse_group_chat_id(moved);
    // A change that does not name a different group with a 16-byte id is passed over, and the
    // search goes on to the next change.
    if (group_id && group_id->size() == 16 && *group_id != state.group_id()) return moved;
  }
  return std::nullopt;
}

std::expected<void, store::StoreError> open_moved_chat(store::Store& store, std::string_view me,
                                                       const v1::GroupState& state,
                                                       std::int64_t now_ms,
                                                       std::vector<Event>& events) {
  const auto moved = moved_to(state);
  if (!moved) return {};
  auto listed = store::chats(store).listed(*moved);
  ORLIND_TRY(listed);
  if (*listed) return {};
  store::StoredMessage m;
  // Version 0 and the old group's id, in place of this state's version and actor, give the same id
  // for whichever state announces this move. The parse cannot fail here, as moved_to has already
  // checked it.
  m.id = event_id(*proto::parse_group_chat_id(*moved), 0, "moved/" + state.group_id(), 0);
  m.peer = *moved;
  m.outgoing = false;
  m.sent_at = now_ms;
  m.status = store::MessageStatus::delivered;
  store::StoredGroupEvent e;
  e.kind = kCreated;
  e.actor = state.actor_user_id();
  e.new_name = state.name();
  m.system = std::move(e);
  const std::size_t before = events.size();
  std::vector<store::StoredMessage> line;
  line.push_back(std::move(m));
  ORLIND_TRY(store_lines(store, me, std::move(line), events));
  // ChatChanged follows only if store_lines added an event, that is, if the line was new.
  if (events.size() != before) events.emplace_back(events::ChatChanged{*moved});
  return {};
}

std::expected<std::vector<Event>, store::StoreError> commit_local(
    store::Store& store, std::string_view me, std::int64_t now_ms, Group& group,
    v1::GroupState next, const std::vector<std::string>& recipients) {
  // Serialized once, so that the record and the outbox hold identical bytes; protobuf does not
  // promise the same output from two runs, and judge compares states of one version by their
  // bytes.
  const std::string bytes = next.SerializeAsString();
  GroupRecord& r = group.record;
  // The replaced state becomes the base against which judge checks a rival state of the same
  // version. A placeholder kept while joining is not a real predecessor, so it leaves no base.
  // This must happen before r.state is overwritten.
  if (!r.state.empty() && !r.joining)
    r.base = std::move(r.state);
  else
    r.base.reset();
  r.state.assign(bytes.begin(), bytes.end());
  r.joining = false;
  // The old signature belonged to the previous bytes.
  r.signature.clear();
  group.state = std::move(next);
  ORLIND_TRY(group.save(store));

  v1::Content content;
  auto* update = content.mutable_group_info_update();
  update->set_group_id(group.state.group_id());
  update->set_signed_state(bytes);
  store::OutboxItem item = outbound::outbox_item(group.chat, content, /*sync_own_devices=*/true,
                                                 /*urgent=*/true);
  item.recipients = recipients;
  ORLIND_TRY(store::outbox(store).insert(std::nullopt, item, false));

  std::vector<Event> events;
  ORLIND_TRY(store_lines(store, me, system_messages(group.chat, group.state, now_ms), events));
  events.emplace_back(events::GroupChanged{group.chat});
  events.emplace_back(events::ChatChanged{group.chat});
  return events;
}

}  // namespace orlind::messenger::groups
