// Per-device preparation of one outbox row: the content sealed for each device that gets
// it, stored with the advanced sessions in one transaction before anything is sent.
#include <algorithm>

#include "labels/labels.h"
#include "messenger/base/unsupported.h"
#include "messenger/pipelines/outbound/outbox.h"
#include "messenger/records/groups/groups_v2.h"
#include "messenger/records/groups/legacy_record.h"
#include "messenger/records/outbox/receipts.h"
#include "proto/codec.h"
#include "proto/conversation.h"
#include "proto/envelopes.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::outbound {

namespace {

using Keys = std::vector<std::vector<std::uint8_t>>;

// Content bodies that pass a trust hold: receipts, typing, calls, profile and control.
bool passes_trust_hold(int body) {
  switch (body) {
    case 0: case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21: case 22:
    case 24: case 27: case 28: case 35: case 63:
      return true;
    default:
      return false;
  }
}

bool is_chat(int body) { return body == v1::Content::kChatMessage || body == v1::Content::kBotMessage; }

// Content for own devices that are not yet bound may be kept back for them; what
// disappears or is viewed once never is.
bool keeps_held_copy(const v1::Content& c) {
  auto lasting = [](const v1::ChatMessage& m) { return !m.view_once() && m.expires_in_s() == 0; };
  switch (c.body_case()) {
    case v1::Content::kEdit: case v1::Content::kDelete: case v1::Content::kReaction:
    case v1::Content::kAttachmentUpdate: case v1::Content::kExpiryTimer:
    case v1::Content::kPinMessage:
      return true;
    case v1::Content::kChatMessage:
      return lasting(c.chat_message());
    case v1::Content::kSyncSent:
      return !c.sync_sent().has_message() || lasting(c.sync_sent().message());
    default:
      return false;
  }
}

// Own-device lists name a device by its signing key; item key lists may use either key.
bool listed(const Keys& keys, const devices::DeviceRecord& d) {
  return std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
    return (!d.ed25519.empty() && k == d.ed25519) || k == d.curve25519;
  });
}

v1::Content own_copy(const v1::Content& content, const std::vector<std::string>& recipients) {
  if (!content.has_chat_message()) return content;
  v1::Content copy;
  copy.set_version(1);
  auto& sync = *copy.mutable_sync_sent();
  for (const auto& r : recipients) sync.add_recipient_user_ids(r);
  *sync.mutable_message() = content.chat_message();
  return copy;
}

v1::Content placeholder() {
  v1::Content p;
  p.set_version(1);
  return p;
}

std::vector<std::uint8_t> id_bytes(const proto::EnvelopeId& id) { return {id.begin(), id.end()}; }

}  // namespace

struct Outbox::Sealing {
  const store::OutboxEntry* row = nullptr;
  int body = 0;
  std::optional<Keys> own_list;  // L
  std::int64_t now_ms = 0;
  std::vector<v1::Envelope> envelopes;
  std::vector<HeldCopy> held;
  std::vector<std::string> walked;  // users whose records changed, in order
};

std::expected<void, EngineError> Outbox::sign_group_state(const std::string& chat,
                                                          v1::Content& content) {
  auto* update = content.mutable_group_info_update();
  const std::string signature =
      groups_v2::sign_with(hooks_.sign, labels::legacy_group_state_label, update->signed_state());
  update->set_signature(signature);
  // The group's row keeps the signature while it still holds this state, so the state can
  // be handed on later as it was sent.
  auto db = shared_.db();
  auto group = groups::Group::load(*db, chat);
  ORLIND_TRY_MAP(EngineError, group);
  if (!*group) return {};
  auto& record = (*group)->record;
  const groups::RowBytes state(update->signed_state().begin(), update->signed_state().end());
  const groups::RowBytes sig(signature.begin(), signature.end());
  if (record.state != state || record.signature == sig) return {};
  record.signature = sig;
  ORLIND_TRY_MAP(EngineError, (*group)->save(*db));
  return {};
}

std::expected<Prepared, EngineError> Outbox::prepare(const store::OutboxEntry& row) {
  auto content = proto::decode<v1::Content>(std::span<const std::uint8_t>(row.item.content));
  if (!content) return std::unexpected(EngineError(store::StoreError::corrupt("outbox content")));
  if (proto::is_group_chat_id(row.item.peer_user_id)) {
    if (content->has_group_info_update() && content->group_info_update().signature().empty() &&
        hooks_.sign)
      ORLIND_TRY(sign_group_state(row.item.peer_user_id, *content));
    return prepare_group(row, *content);
  }
  return prepare_direct(row, *content);
}

std::expected<void, EngineError> Outbox::seal_target(Sealing& s, const std::string& target,
                                                     const v1::Content& content, bool direct,
                                                     bool counts_unanswered) {
  auto record = devices_.user(target);
  ORLIND_TRY(record);
  if (*record == nullptr) return {};
  const bool own = target == me_.user_id;
  const Keys& k = s.row->item.own_keys;
  const std::string encoded = proto::encode(content);
  bool touched = false;
  for (devices::DeviceRecord& d : (*record)->devices) {
    if (own && d.device_id == me_.device_id) continue;
    if (d.sessions.empty()) continue;
    if (d.curve25519.size() != 32) continue;
    if (!shared_.bot() && !(d.settled && d.announced)) continue;
    const bool hold = own && s.own_list && !listed(*s.own_list, d);
    bool stand_in = false;
    if (!direct) {
      stand_in = hold;
    } else if (own || s.body == v1::Content::kGroupMembership) {
      stand_in = k.empty() ? hold : (!listed(k, d) || hold);
    }
    // A row without a salt gets fresh identifiers, never the ones every such row shares.
    const proto::EnvelopeId id =
        engine::envelope_id(std::string_view(reinterpret_cast<const char*>(s.row->item.salt.data()),
                                             s.row->item.salt.size()),
                            target, d.device_id);
    if (hold && (!direct || k.empty()) && keeps_held_copy(content))
      s.held.push_back({d.ed25519, d.device_id, id_bytes(id), {encoded.begin(), encoded.end()}});
    const account::DeviceIdentity to = recipient_identity(d, target);
    auto sealed = account::envelope::seal(d.sessions.front(), me_, to, id,
                                          stand_in ? placeholder() : content);
    touched = true;  // a failed seal may still have moved the session
    if (!sealed) continue;
    if (counts_unanswered) {
      if (d.unanswered == 0) d.unanswered_since_ms = s.now_ms;
      if (d.unanswered != UINT32_MAX) ++d.unanswered;
    }
    s.envelopes.push_back(std::move(*sealed));
  }
  if (touched && std::find(s.walked.begin(), s.walked.end(), target) == s.walked.end())
    s.walked.push_back(target);
  return {};
}

std::expected<Prepared, EngineError> Outbox::prepare_direct(const store::OutboxEntry& row,
                                                            const v1::Content& content) {
  const std::string& peer = row.item.peer_user_id;
  const bool self = peer == me_.user_id;
  const int body = static_cast<int>(content.body_case());
  ORLIND_TRY(devices_.sync_devices(peer, true));
  if (!shared_.bot() && !self && !passes_trust_hold(body)) {
    auto db = shared_.db();
    auto held = devices_.trust_held(*db, peer);
    ORLIND_TRY_MAP(EngineError, held);
    if (*held) return Prepared{Prepared::Kind::hold, {}};
  }
  {
    auto record = devices_.user(peer);
    ORLIND_TRY(record);
    bool sendable = false;
    if (*record != nullptr)
      for (const auto& d : (*record)->devices)
        if (!(self && d.device_id == me_.device_id) && !d.sessions.empty() &&
            (shared_.bot() || (d.settled && d.announced && d.curve25519.size() == 32)))
          sendable = true;
    if (!sendable) return Prepared{self ? Prepared::Kind::done : Prepared::Kind::hold, {}};
  }
  std::vector<std::pair<std::string, v1::Content>> targets;
  targets.emplace_back(peer, content);
  if (row.item.sync_own_devices && !self) {
    ORLIND_TRY(devices_.sync_devices(me_.user_id, true));
    targets.emplace_back(me_.user_id, own_copy(content, {peer}));
  }

  Sealing s;
  s.row = &row;
  s.body = body;
  s.now_ms = shared_.now_ms();
  if (body == v1::Content::kBackupKeyShare || body == v1::Content::kGroupMembership ||
      body == v1::Content::kOwnKeyShare) {
    if (shared_.bot()) return Prepared{Prepared::Kind::done, {}};
    auto db = shared_.db();
    auto bound = devices_.bound_keys(*db);
    ORLIND_TRY(bound);
    s.own_list = std::move(*bound);
  } else {
    auto keys = devices_.own_send_keys();
    ORLIND_TRY(keys);
    s.own_list = std::move(*keys);
  }
  for (const auto& [target, c] : targets)
    ORLIND_TRY(seal_target(s, target, c, true, is_chat(body) && target == peer && !self));
  if (is_chat(body) && !self) state_.unanswered_users.insert(peer);
  const bool reached = std::any_of(s.envelopes.begin(), s.envelopes.end(), [&](const auto& e) {
    return e.recipient().user_id() == peer;
  });
  if (!reached) {
    // Nothing goes out: sessions a failed seal may have touched come back from the store.
    for (const auto& u : s.walked) devices_.forget_user(u);
    return Prepared{self ? Prepared::Kind::done : Prepared::Kind::hold, {}};
  }
  return store_prepared(row, s);
}

std::expected<Prepared, EngineError> Outbox::prepare_group(const store::OutboxEntry& row,
                                                           const v1::Content& content) {
  const std::string& chat = row.item.peer_user_id;
  const int body = static_cast<int>(content.body_case());
  std::optional<GroupResume> resume = std::move(state_.group_resume);
  state_.group_resume.reset();
  if (resume && resume->n != row.n) resume.reset();

  std::vector<std::string> members;
  if (!row.item.recipients.empty()) {
    members = row.item.recipients;
  } else if (hooks_.group_members) {
    auto db = shared_.db();
    auto listed_members = hooks_.group_members(*db, chat);
    ORLIND_TRY_MAP(EngineError, listed_members);
    members = std::move(*listed_members);
  }
  std::erase_if(members, [&](const std::string& m) {
    return m.empty() || m == me_.user_id || proto::is_group_chat_id(m);
  });
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  if (row.item.sync_own_devices) members.push_back(me_.user_id);
  if (resume) std::erase_if(members, [&](const auto& m) { return !resume->users.contains(m); });

  Sealing s;
  s.row = &row;
  s.body = body;
  s.now_ms = shared_.now_ms();
  auto keys = devices_.own_send_keys();
  ORLIND_TRY(keys);
  s.own_list = std::move(*keys);
  if (resume) s.envelopes = std::move(resume->rest);
  const v1::Content mine = own_copy(content, {});
  bool others = false, blocked_only = true;
  for (const auto& m : members) {
    const bool own = m == me_.user_id;
    others = others || !own;
    // The same fetch as a one-to-one send: the member's devices, and one-time keys for the
    // devices without a session, so a member never talked to gets a session here.
    if (auto synced = devices_.sync_devices(m, true); !synced) {
      if (synced.error().is(EngineErrorKind::blocked)) continue;
      return std::unexpected(synced.error());
    }
    if (!own) blocked_only = false;
    ORLIND_TRY(seal_target(s, m, own ? mine : content, false, is_chat(body) && !own));
    if (is_chat(body) && !own) state_.unanswered_users.insert(m);
  }
  const bool reached = std::any_of(s.envelopes.begin(), s.envelopes.end(), [&](const auto& e) {
    return e.recipient().user_id() != me_.user_id;
  });
  if (others && !reached) {
    // No member has a device to seal for: the row waits like a one-to-one send to a peer
    // without a session (the overdue check fails it), and never counts as sent. Copies for
    // the own devices go with it, so the sessions they moved come back from the store.
    for (const auto& u : s.walked) devices_.forget_user(u);
    if (blocked_only)
      return std::unexpected(EngineError::of(EngineErrorKind::blocked));
    return Prepared{Prepared::Kind::hold, {}};
  }
  if (s.envelopes.empty()) return Prepared{Prepared::Kind::done, {}};
  return store_prepared(row, s);
}

std::expected<Prepared, EngineError> Outbox::store_prepared(const store::OutboxEntry& row,
                                                            Sealing& s) {
  Prepared out;
  out.kind = Prepared::Kind::send;
  for (auto& e : s.envelopes) *out.send.add_envelopes() = std::move(e);
  out.send.set_urgent(row.item.urgent);
  const std::string encoded = proto::encode(out.send);
  const store::Bytes bytes(encoded.begin(), encoded.end());
  auto db = shared_.db();
  auto stored = db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
    for (const auto& u : s.walked)
      if (auto r = devices_.save_user(st, u); !r) return r;
    if (!s.held.empty())
      if (auto r = devices_.hold_copies(st, s.held, s.now_ms); !r) return r;
    if (auto r = requeue_joined(st, row); !r) return r;
    return store::outbox(st).set_prepared(row.n, bytes);
  });
  if (!stored) {
    // Memory follows the store: the sessions that advanced here were not kept.
    for (const auto& u : s.walked) devices_.forget_user(u);
    return std::unexpected(EngineError(stored.error()));
  }
  return out;
}

}  // namespace orlind::messenger::outbound
