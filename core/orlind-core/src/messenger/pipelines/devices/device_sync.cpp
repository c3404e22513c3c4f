/*
 * Keeps device lists in step with the service and prepares the sessions that sending needs. Most
 * paths run through sync_devices: it marks silent devices, fetches the list when due, saves, runs
 * the hooks and then claims keys for devices without a session. Callers that want fresh data call
 * mark_stale first. All of them work on records in the shared user cache, and a service request
 * can let other work run in between, so a record is looked up again after each request rather than
 * held across it.
 */
#include "messenger/pipelines/devices/device_sync.h"

#include <algorithm>
#include <charconv>

#include "messenger/base/shared.h"
#include "messenger/pipelines/devices/claim_filter.h"
#include "messenger/pipelines/devices/own_devices.h"
#include "messenger/pipelines/devices/sync_rules.h"
#include "proto/device_keys.h"
#include "proto/error_reply.h"
#include "proto/frames.h"
#include "util/expected.h"
#include "util/utf8.h"

namespace orlind::messenger::devices {

namespace {

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  return std::ranges::equal(a, b);
}

bool has_ed25519(const UserRecord& record, std::span<const std::uint8_t> key) {
  return std::any_of(record.devices.begin(), record.devices.end(),
                     [&](const DeviceRecord& d) { return same_bytes(d.ed25519, key); });
}

}  // namespace

// Example: "missing device @bob/7" leaves "@bob/7" after the prefix, and the part before the last
// slash, "@bob", is returned. Searching from the end keeps a user id that itself contains a slash
// whole.
std::optional<std::string> user_in_device_text(std::string_view message) {
  for (std::string_view prefix :
       {std::string_view("missing device "), std::string_view("unknown device ")}) {
    if (!message.starts_with(prefix)) continue;
    const std::string_view rest = util::trim_white_space(message.substr(prefix.size()));
    const auto slash = rest.rfind('/');
    if (slash == std::string_view::npos || slash == 0) continue;
    std::string_view number = rest.substr(slash + 1);
    // from_chars takes no plus sign, so one is removed here: "+7" passes, while "+" alone leaves
    // an empty number and is rejected.
    if (number.starts_with('+')) number.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    // The whole rest must be a number that fits 32 bits: "7x" stops early and 4294967296
    // overflows, so neither names a user.
    if (number.empty() || ec != std::errc() || end != number.data() + number.size()) continue;
    return std::string(rest.substr(0, slash));
  }
  return std::nullopt;
}

DeviceSync::DeviceSync(DeviceState& state, Shared& shared, account::DeviceCrypto& crypto,
                       KeyService& service, const DeviceHooks& hooks)
    : state_(state), shared_(shared), crypto_(crypto), service_(service), hooks_(hooks) {}

bool DeviceSync::self(const std::string& user_id) const {
  return user_id == crypto_.user_id();
}

// Used for the rekey times. refreshed_at_ms is written from shared_.now_ms() instead, so the two
// kinds of time shouldn't be compared with each other.
std::int64_t DeviceSync::corrected_now() const {
  return hooks_.corrected_now_ms ? hooks_.corrected_now_ms() : shared_.now_ms();
}

std::expected<UserRecord*, EngineError> DeviceSync::user(const std::string& user_id) {
  auto record = state_.users.user(shared_, user_id, crypto_.user_id());
  ORLIND_TRY(record);
  return *record;
}

std::expected<void, EngineError> DeviceSync::save_user(store::Store& db,
                                                       const std::string& user_id) {
  ORLIND_TRY(state_.users.save(db, user_id));
  return {};
}

std::expected<void, EngineError> DeviceSync::save_user(const std::string& user_id) {
  auto db = shared_.db();
  return save_user(*db, user_id);
}

// Saved at once, so the mark outlasts a failed fetch or an eviction from the cache.
std::expected<void, EngineError> DeviceSync::mark_stale(const std::string& user_id) {
  auto record = user(user_id);
  ORLIND_TRY(record);
  (*record)->stale = true;
  return save_user(user_id);
}

// A set hook takes over the saving too; nothing is saved here in that case. Without one, the
// record is stored before the event goes out, and a failed save emits nothing.
std::expected<void, EngineError> DeviceSync::identity_changed(const std::string& user_id) {
  if (hooks_.peer_identity_changed) return hooks_.peer_identity_changed(user_id);
  if (auto r = save_user(user_id); !r) return r;
  shared_.emit(events::PeerIdentityChanged{user_id});
  return {};
}

std::expected<void, EngineError> DeviceSync::after_change(const std::string& user_id) {
  return hooks_.after_device_change ? hooks_.after_device_change(user_id)
                                    : std::expected<void, EngineError>{};
}

// Marks devices that stay silent so that apply_claim may give them a new session beside the old
// one. A device with 2 unanswered messages, the first 700 seconds old, is past the 600-second
// limit and gets marked. It is then left alone for an hour, even if it stays silent. The marks are
// only in the cache until sync_devices saves.
std::expected<bool, EngineError> DeviceSync::rekey_sweep(const std::string& user_id) {
  const std::int64_t t = corrected_now();
  auto record = user(user_id);
  ORLIND_TRY(record);
  bool marked = false;
  for (auto& d : (*record)->devices) {
    // A rekeyed_at_ms of zero means never rekeyed; without that test the spacing rule would
    // measure from time zero.
    if (d.sessions.empty() || d.rekey || d.unanswered < kRekeyUnanswered ||
        t - d.unanswered_since_ms < kRekeyAfterMs ||
        (d.rekeyed_at_ms != 0 && t - d.rekeyed_at_ms < kRekeySpacingMs)) {
      continue;
    }
    d.rekey = true;
    d.rekeyed_at_ms = t;
    d.unanswered = 0;
    d.unanswered_since_ms = 0;
    marked = true;
  }
  // One request per user, however many devices were marked. It reaches back 259,200,000 ms from
  // now, which is 72 hours.
  if (marked && hooks_.queue_resend) {
    ORLIND_TRY(hooks_.queue_resend(user_id, t - kRekeyResendWindowMs));
  }
  return marked;
}

// The fetch of step 4: true when the identity changed; `handled` false when nothing was
// fetched and nothing is to follow (no keys queries, no sessions wanted).
std::expected<bool, EngineError> DeviceSync::fetch(const std::string& user_id, bool me, bool ensure,
                                                   bool& handled) {
  handled = true;
  // The way to a full list without keys queries: claiming with no ids asks for every device.
  // Claiming uses up one-time keys, so it happens only when sessions are wanted. Otherwise the
  // record stays as it was, still due.
  auto claim_everything = [&]() -> std::expected<bool, EngineError> {
    if (!ensure) {
      handled = false;
      return false;
    }
    auto changed = claim(user_id, {}, true);
    ORLIND_TRY(changed);
    // The times are set after the claim because replace_all reads refreshed_at_ms to recognise a
    // first fetch.
    auto record = user(user_id);
    ORLIND_TRY(record);
    (*record)->refreshed_at_ms = shared_.now_ms();
    (*record)->stale = false;
    return *changed;
  };
  if (!state_.keys_query_available) return claim_everything();

  v1::ClientFrame frame;
  frame.mutable_keys_query()->set_user_id(user_id);
  auto answer = service_.request(std::move(frame));
  ORLIND_TRY(answer);
  if (answer->has_error()) {
    // BadRequest is read as a service that doesn't know keys queries. The flag spares later calls
    // the attempt until a new connection sets it again; other errors are passed on and leave the
    // record alone.
    if (proto::error_code(answer->error()) == v1::Error::BadRequest) {
      state_.keys_query_available = false;
      return claim_everything();
    }
    return std::unexpected(refusal_of(answer->error()));
  }
  if (!answer->has_keys_queried()) {
    return std::unexpected(EngineError::protocol_error(
        proto::unexpected_reply_text(v1::ClientFrame::kKeysQuery, *answer)));
  }
  const v1::KeysQueried& queried = answer->keys_queried();
  std::vector<std::uint32_t> ids;
  ids.reserve(static_cast<std::size_t>(queried.devices_size()));
  for (const auto& k : queried.devices()) ids.push_back(static_cast<std::uint32_t>(k.device_id()));
  // Checked before anything is merged: with a doubled number, a second entry with other keys would
  // displace the first and look like an identity change.
  if (!valid_list(ids)) {
    return std::unexpected(
        EngineError::protocol_error("device list with a doubled number or too many devices"));
  }
  // An empty name is accepted, since merge_keys still compares the user id inside each device's
  // keys.
  if (!queried.user_id().empty() && queried.user_id() != user_id) {
    return std::unexpected(EngineError::protocol_error("keys of another user"));
  }
  auto record = user(user_id);
  ORLIND_TRY(record);
  // Copied because replace_all takes a span, which needs contiguous objects, and a protobuf
  // repeated message field stores pointers.
  const std::vector<v1::DeviceKeys> keys(queried.devices().begin(), queried.devices().end());
  // Devices whose keys do not hold are left out of the record; the log says which and why.
  for (const auto& k : keys) {
    std::string why;
    if (k.user_id() != user_id)
      why = "its keys name another user";
    else if (auto ok = proto::verify_device_keys(k); !ok)
      why = "its keys do not verify (" + ok.error().message + ")";
    if (!why.empty())
      shared_.diag().write(
          util::LogArea::messenger, util::LogLevel::warn,
          "device " + std::to_string(k.device_id()) + " of " + user_id + " refused: " + why);
  }
  // On the own account this device is left out, so the list holds only the other devices.
  const bool changed = (*record)->replace_all(
      keys, me ? std::optional<std::uint32_t>(crypto_.device_id()) : std::nullopt);
  (*record)->refreshed_at_ms = shared_.now_ms();
  (*record)->stale = false;
  return changed;
}

// The order matters: the sweep runs before the claim so its marks can be served, and each change
// is saved before after_change sees it. An error ends the call at once, but steps already saved
// stay saved.
std::expected<void, EngineError> DeviceSync::sync_devices(const std::string& user_id,
                                                          bool ensure_sessions) {
  const bool me = self(user_id);
  auto record = user(user_id);
  ORLIND_TRY(record);
  // Taken before the fetch, which may raise the counter, and compared at the end.
  const std::uint32_t replaced_before = (*record)->replaced;
  const bool due = fetch_due(**record, me, shared_.now_ms());

  bool identity = false;
  if (ensure_sessions && !me) {
    ORLIND_TRY(rekey_sweep(user_id));
  }
  if (due) {
    bool handled = true;
    auto changed = fetch(user_id, me, ensure_sessions, handled);
    ORLIND_TRY(changed);
    // Happens only without ensure_sessions, so no sweep ran and there is nothing to save.
    if (!handled) return {};
    identity = *changed;
  }

  if (identity) {
    if (auto r = identity_changed(user_id); !r) return r;
  } else if (auto r = save_user(user_id); !r) {
    return r;
  }
  if (auto r = after_change(user_id); !r) return r;

  // The hooks may have run other device operations, so both the pointer and the session state are
  // read anew.
  record = user(user_id);
  ORLIND_TRY(record);
  std::vector<std::uint32_t> missing = UserRecord::without_session((*record)->devices);
  // This device needs no session with itself.
  if (me) std::erase(missing, crypto_.device_id());
  if (ensure_sessions && !missing.empty()) {
    // Claims just the missing devices, and the answer is merged into the list instead of replacing
    // it.
    auto changed = claim(user_id, missing, false);
    ORLIND_TRY(changed);
    if (*changed) {
      if (auto r = identity_changed(user_id); !r) return r;
    } else if (auto r = save_user(user_id); !r) {
      return r;
    }
    if (auto r = after_change(user_id); !r) return r;
  }

  if (!me) {
    record = user(user_id);
    ORLIND_TRY(record);
    // Compares counts, so several replacements during one call still lead to a single resend.
    if ((*record)->replaced > replaced_before && hooks_.resend_undelivered) {
      if (auto r = hooks_.resend_undelivered(user_id); !r) return r;
    }
  }
  return {};
}

// Nothing touches the record until the answer has passed every check, so a refusal or an
// unexpected reply leaves it unchanged. Saving is up to the caller.
std::expected<bool, EngineError> DeviceSync::claim(const std::string& user_id,
                                                   std::span<const std::uint32_t> device_ids,
                                                   bool replace_all) {
  v1::ClientFrame frame;
  auto* c = frame.mutable_keys_claim();
  c->set_user_id(user_id);
  for (auto id : device_ids) c->add_device_ids(id);
  auto answer = service_.request(std::move(frame));
  ORLIND_TRY(answer);
  if (answer->has_error()) return std::unexpected(refusal_of(answer->error()));
  if (!answer->has_keys_claimed()) {
    return std::unexpected(EngineError::protocol_error(
        proto::unexpected_reply_text(v1::ClientFrame::kKeysClaim, *answer)));
  }
  auto kept = kept_bundles(answer->keys_claimed(), device_ids, self(user_id), crypto_.device_id());
  ORLIND_TRY(kept);
  // Fetched only now because the request above may have let other frames change the cache.
  auto record = user(user_id);
  ORLIND_TRY(record);
  return (*record)->apply_claim(*kept, replace_all, crypto_);
}

std::expected<SendTargets, EngineError> DeviceSync::send_targets(const std::string& user_id) {
  ORLIND_TRY(sync_devices(user_id, true));
  auto record = user(user_id);
  ORLIND_TRY(record);
  SendTargets out;
  out.user = *record;
  const bool me = self(user_id);
  // Iterates by reference because the addresses are handed out; a copy would leave dangling
  // pointers. Devices still without a session after the sync are skipped, so the result can be
  // empty.
  for (auto& d : (*record)->devices) {
    if (d.sessions.empty() || (me && d.device_id == crypto_.device_id())) continue;
    out.devices.push_back(&d);
  }
  return out;
}

// Works through the queued users until one fails. Bots, and connections without keys queries, drop
// all checks.
std::expected<void, EngineError> DeviceSync::device_check_step(std::set<std::string>& checks) {
  if (checks.empty()) return {};
  if (shared_.bot() || !state_.keys_query_available) {
    checks.clear();
    return {};
  }
  // A copy is walked because the set is changed inside the loop, and further checks may be queued
  // while a request is waiting.
  const std::vector<std::string> snapshot(checks.begin(), checks.end());
  for (const auto& user_id : snapshot) {
    checks.erase(user_id);
    if (auto r = mark_stale(user_id); !r) return r;
    auto r = sync_devices(user_id, false);
    // A blocked user counts as done and isn't tried again. After any other failure of the sync,
    // the user goes back into the set.
    if (r || r.error().is(EngineErrorKind::blocked)) continue;
    checks.insert(user_id);
    // Being told to wait isn't an error for the loop: the step ends quietly, with this user and
    // the rest still queued.
    if (r.error().is(EngineErrorKind::retry_after)) return {};
    return r;
  }
  return {};
}

std::expected<void, EngineError> DeviceSync::answer_device_waiters(DeviceWaiters& waiters) {
  // The list is emptied before any request, so waiters that arrive during one collect for the next
  // step instead of disturbing this loop.
  DeviceWaiters taken = std::move(waiters);
  waiters.clear();
  for (std::size_t i = 0; i < taken.size(); ++i) {
    const std::string& user_id = taken[i].first;
    auto r = mark_stale(user_id);
    if (r) r = sync_devices(user_id, true);
    if (!r) {
      taken[i].second.send(
          std::unexpected(MessengerError::network("device list: " + r.error().text())));
      // Those behind the failed one are answered as well, since they are no longer in the caller's
      // list and would wait forever.
      for (std::size_t j = i + 1; j < taken.size(); ++j) {
        taken[j].second.send(std::unexpected(MessengerError::network("device list: not fetched")));
      }
      return r;
    }
    auto record = user(user_id);
    ORLIND_TRY(record);
    std::vector<SenderDevice> devices;
    // Gives the whole list, including unsettled devices and those without a session, unlike
    // send_targets.
    for (const auto& d : (*record)->devices)
      devices.push_back({user_id, d.device_id, d.curve25519});
    taken[i].second.send(std::move(devices));
  }
  return {};
}

std::expected<void, EngineError> DeviceSync::on_stale_devices(
    const v1::Error& error, std::span<const std::string> recipients) {
  std::vector<std::string> users;
  for (const auto& a : error.missing_devices()) users.push_back(a.user_id());
  for (const auto& a : error.unknown_devices()) users.push_back(a.user_id());
  // Falls back in two stages: first the user named in the error text, then everyone involved. The
  // own account belongs to that group because its other devices receive messages too.
  if (users.empty()) {
    if (auto named = user_in_device_text(error.message())) {
      users.push_back(std::move(*named));
    } else {
      users.assign(recipients.begin(), recipients.end());
      users.push_back(crypto_.user_id());
    }
  }
  // A user with several devices listed appears several times, for example for @bob/7 and @bob/9;
  // this way each record is marked and saved once.
  std::sort(users.begin(), users.end());
  users.erase(std::unique(users.begin(), users.end()), users.end());
  for (const auto& u : users) {
    if (auto r = mark_stale(u); !r) return r;
  }
  return {};
}

std::expected<bool, EngineError> DeviceSync::device_of(const std::string& user_id,
                                                       std::span<const std::uint8_t> ed25519) {
  // This device is left out of the fetched own list, so its key has to be answered here; a lookup
  // would miss it and cause a pointless fetch.
  if (self(user_id) && ed25519.size() == 32 && same_bytes(ed25519, crypto_.ed25519_key().bytes))
    return true;
  auto record = user(user_id);
  ORLIND_TRY(record);
  if (has_ed25519(**record, ed25519)) return true;
  // One forced fetch is allowed for an unknown key. If the key is still absent afterwards the
  // answer is false, while a failed fetch is an error.
  ORLIND_TRY(mark_stale(user_id));
  ORLIND_TRY(sync_devices(user_id, false));
  record = user(user_id);
  ORLIND_TRY(record);
  return has_ed25519(**record, ed25519);
}

// For the own account the service's list has no say and nothing is fetched: the answer comes from
// the stored own-device list, apart from this device's own key.
std::expected<bool, EngineError> DeviceSync::device_bound(const std::string& user_id,
                                                          std::span<const std::uint8_t> ed25519) {
  if (!self(user_id)) return device_of(user_id, ed25519);
  const auto& own = crypto_.ed25519_key().bytes;
  if (ed25519.size() == 32 && same_bytes(ed25519, own)) return true;
  auto db = shared_.db();
  auto bound = own_devices::is_bound(*db, own, ed25519);
  ORLIND_TRY(bound);
  return *bound;
}

std::expected<bool, EngineError> DeviceSync::device_was_bound(
    const std::string& user_id, std::span<const std::uint8_t> ed25519) {
  // The own account is answered from the store, a peer from the gone list that merge_keys and
  // replace_all fill.
  if (self(user_id)) {
    auto db = shared_.db();
    auto was = own_devices::was_bound(*db, ed25519);
    ORLIND_TRY(was);
    return *was;
  }
  auto record = user(user_id);
  ORLIND_TRY(record);
  return std::any_of((*record)->gone.begin(), (*record)->gone.end(),
                     [&](const DeviceRecord& d) { return same_bytes(d.ed25519, ed25519); });
}

std::expected<bool, EngineError> DeviceSync::own_sender_trusted(
    std::uint32_t device_id, std::span<const std::uint8_t> identity_key) {
  if (!shared_.own_devices_gate.load() || shared_.bot()) return true;
  auto record = user(crypto_.user_id());
  ORLIND_TRY(record);
  // The sender is known by its Curve25519 key, but the own-device list is asked by Ed25519 key, so
  // the record translates one into the other. A device pinned from a message has no Ed25519 key
  // yet and is refused until its signed keys are merged.
  std::vector<std::uint8_t> key;
  for (const auto& d : (*record)->devices)
    if (d.device_id == device_id && !identity_key.empty() && same_bytes(d.curve25519, identity_key))
      key = d.ed25519;
  // No known device of that id and identity: nothing it says is taken as the account's.
  if (key.empty()) return false;
  auto db = shared_.db();
  auto bound = own_devices::is_bound(*db, crypto_.ed25519_key().bytes, key);
  ORLIND_TRY(bound);
  return *bound;
}

// An empty result is an ordinary answer, not an error: it is given for this device itself, an
// unknown number, an unsettled device or one whose Ed25519 key isn't 32 bytes long. The cached
// record is used as it is, without a fetch.
std::expected<std::optional<std::vector<std::uint8_t>>, EngineError> DeviceSync::own_device_key(
    std::uint32_t device_id) {
  using Key = std::optional<std::vector<std::uint8_t>>;
  if (device_id == crypto_.device_id()) return Key();
  auto record = user(crypto_.user_id());
  ORLIND_TRY(record);
  for (const auto& d : (*record)->devices) {
    if (d.device_id == device_id && d.settled && d.ed25519.size() == 32) return Key(d.ed25519);
  }
  return Key();
}

}  // namespace orlind::messenger::devices
