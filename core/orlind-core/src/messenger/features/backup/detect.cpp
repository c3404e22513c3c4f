/*
 * Decides when an upload is worth starting and when it must be held back. A data change leaves a
 * stamp in the Runtime through the listener; refresh takes that stamp, or compares a digest of the
 * store with the saved one, and writes the dirty time into the persisted state. From that state,
 * the clock and the network type, status_of works out its flags without touching the store. The
 * guard at the end compares present counts with a baseline, or with the service's list when there
 * is none. Functions taking a Store run under the caller's handle, while those taking only Shared
 * acquire it themselves.
 */
#include "messenger/features/backup/detect.h"

#include <algorithm>

#include "crypto/hash.h"
#include "errors.pb.h"
#include "messenger/base/shared.h"
#include "store/store.h"
#include "store/tables.h"
#include "util/encoding.h"
#include "util/expected.h"

namespace orlind::messenger::backup {
namespace {

// Both the names and their order go into the digest, so editing this list changes the fingerprint
// of an otherwise unchanged store.
constexpr std::string_view kMetaKeys[] = {"my_profile", "read_receipts", "media_policy",
                                          "safety_blocks", "bots"};

bool group_chat(std::string_view id) {
  return id.size() >= 2 && id.starts_with("g:");
}

// Feeds items framed as an 8-byte big-endian length and the bytes; absent values are empty.
class Items {
 public:
  // The length in front keeps neighbouring items apart: "ab","c" and "a","bc" would otherwise hash
  // alike. A size of 258 is written as six zero bytes, then 1 and 2. An absent value and an empty
  // one both give eight zero bytes and so count as the same.
  void add(crypto::ByteView bytes) {
    std::uint8_t len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(bytes.size() >> (56 - 8 * i));
    hash_.update(crypto::ByteView(len, 8));
    hash_.update(bytes);
  }
  void text(std::string_view text) {
    add(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  void opt_text(const std::optional<std::string>& t) { text(t ? std::string_view(*t) : ""); }
  void bytes(const std::optional<crypto::Bytes>& b) {
    add(b ? crypto::ByteView(*b) : crypto::ByteView());
  }
  std::string hex() { return util::to_hex(hash_.finish()); }

 private:
  crypto::Sha256 hash_;
};

}  // namespace

std::int64_t wall_now(const Shared& shared) {
  return std::max<std::int64_t>(0, shared.clock().wall_ms());
}

bool metered(NetworkIdentity& network) {
  const auto type = network.type();
  return !(type && (*type == 1 || *type == 4));
}

// Rows are hashed in the order the store returns them, so an equal digest needs equal content in
// equal order. The first read that fails ends the work with an error; a partial digest is never
// returned.
std::expected<std::string, MessengerError> fingerprint(store::Store& store,
                                                       std::string_view own_user_id) {
  const auto fail = [](const store::StoreError& e) {
    return std::unexpected(MessengerError::from(e));
  };
  Items items;
  for (std::string_view key : kMetaKeys) {
    auto value = store.meta(key);
    if (!value) return fail(value.error());
    items.text(key);
    items.bytes(*value);
  }
  auto contacts = store::contacts(store).all();
  if (!contacts) return fail(contacts.error());
  for (const auto& c : *contacts) {
    if (c.peer == own_user_id) continue;
    items.text(c.peer);
    items.opt_text(c.phone);
    items.opt_text(c.name);
    items.opt_text(c.ab_name);
    items.opt_text(c.profile_name);
    items.bytes(c.avatar);
    // Unlike the fields above, an absent value adds no item at all. The marker text tells a
    // present one apart from the time item that follows.
    if (c.my_avatar) {
      items.text("my_avatar");
      items.bytes(c.my_avatar);
    }
    std::uint8_t at[8];
    for (int i = 0; i < 8; ++i)
      at[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(c.profile_at) >> (56 - 8 * i));
    items.add(crypto::ByteView(at, 8));
  }
  auto peers = store::chats(store).peers();
  if (!peers) return fail(peers.error());
  for (const auto& peer : *peers) {
    // One-to-one chats are left out here; their flags are still covered by the loop over all chats
    // below.
    if (!group_chat(peer)) continue;
    auto record = store::groups(store).record(peer);
    if (!record) return fail(record.error());
    if (!*record) continue;
    items.text(peer);
    items.bytes(*record);
  }
  auto chats = store::chats(store).all();
  if (!chats) return fail(chats.error());
  for (const auto& chat : *chats) {
    items.text(chat.peer);
    const std::uint8_t flags[3] = {chat.muted, chat.pinned, chat.archived};
    items.add(crypto::ByteView(flags, 3));
  }
  return items.hex();
}

// The exchange succeeds only while the stamp is 0, so the first change since the last refresh is
// kept: changes at 1000 and 5000 leave 1000. The debounce thus runs from the first change, and
// steady activity cannot push it back forever.
void watch_changes(Shared& shared, std::shared_ptr<Runtime> runtime) {
  // The listener lives in `shared`, so the record it names outlives it.
  shared.listen([&shared, runtime = std::move(runtime)](const Event& event) {
    if (!is_data_change(event)) return;
    std::int64_t none = 0;
    runtime->changed_since.compare_exchange_strong(none, shared.now_ms());
  });
}

std::expected<Persisted, MessengerError> refresh(Shared& shared, Runtime& backup) {
  // Taking and clearing the stamp is one atomic step, so a change that arrives afterwards sets a
  // new stamp for the next refresh.
  std::int64_t stamp = backup.changed_since.exchange(0);
  const bool refreshed_before = backup.refreshed.exchange(true);
  // The first refresh of a Runtime counts as a change even without a stamp. The fingerprint covers
  // no messages, so it could not show one stored before the listener was in place.
  if (!refreshed_before && stamp == 0) stamp = wall_now(shared);
  auto db = shared.db();
  auto state = load(*db);
  ORLIND_TRY(state);
  // Only a clean state is marked, and a change stamp marks it on its own: the fingerprint, a
  // read of every contact, group and chat, is taken only when it decides.
  if (state->dirty_since_ms != 0) return state;
  if (stamp == 0) {
    auto print = fingerprint(*db, shared.config().user_id);
    ORLIND_TRY(print);
    if (*print == state->fingerprint) return state;
  }
  const std::int64_t since = stamp > 0 ? stamp : wall_now(shared);
  // A dirty time of 0 means clean, so a clock at or before the epoch cannot mark the state.
  if (since == 0) return state;
  state->dirty_since_ms = since;
  ORLIND_TRY(save(*db, *state));
  return state;
}

Status status_of(const Persisted& s, std::int64_t t, bool metered) {
  const auto& h = s.holders;
  const auto listed = [&](const std::vector<std::string>& ids) {
    return std::find(ids.begin(), ids.end(), s.uploaded_key_id) != ids.end();
  };
  // Waiting delete proofs justify an upload by themselves when no upload was ever attempted, or
  // when the uploaded key is known to be held elsewhere: by an acknowledging device, a passkey, a
  // recovery secret or a vault that has settled.
  bool proofs_ready = false;
  if (s.pending_proofs.empty()) {
    proofs_ready = false;
  } else if (s.last_attempt_ms == 0) {
    proofs_ready = true;
  } else if (s.uploaded_key_id.empty()) {
    proofs_ready = false;
  } else if (std::any_of(h.acks.begin(), h.acks.end(),
                         [&](const auto& a) { return a.first == s.uploaded_key_id; }) ||
             listed(h.passkey) || listed(h.recovery)) {
    proofs_ready = true;
  } else {
    // Searching from the back makes the newest vault entry for the key decide. Its cloud copy must
    // have been there for seven days, and a start time later than now does not count.
    auto last = std::find_if(h.vaults.rbegin(), h.vaults.rend(),
                             [&](const auto& v) { return v.key_id == s.uploaded_key_id; });
    proofs_ready = last != h.vaults.rend() && last->cloud_since_ms > 0 &&
                   last->cloud_since_ms <= t && t - last->cloud_since_ms >= kVaultSettleMs;
  }
  // With a jitter of 600000 ms an upload falls due 87000000 ms after the last one. An older
  // archive format makes it due at once.
  const bool due = s.last_upload_ms == 0 || t - s.last_upload_ms >= s.jitter_ms + kDayMs ||
                   s.format < kArchiveFormat;
  const std::int64_t pause =
      metered && s.size > kMeteredLargeBytes ? kMeteredPauseMs : kRetryPauseMs;
  // The pause runs from the last attempt, not the last success, so failing uploads are spaced out
  // too: 12 minutes, or an hour for more than 1 MiB on a metered network.
  const bool ready = t - s.last_attempt_ms >= pause;

  Status out{s.last_upload_ms, s.generation, s.size, s.dirty_since_ms, s.error, false, false};
  // The pause overrides everything: until it has passed both flags stay false, whatever is dirty
  // or waiting.
  if (due || !ready) {
    out.due_now = out.due_debounced = ready;
  } else if (s.dirty_since_ms <= 0) {
    out.due_now = out.due_debounced = proofs_ready;
  } else {
    out.due_now = true;
    // A change 30 seconds old sets due_now but not due_debounced, which needs two minutes or ready
    // proofs.
    out.due_debounced = t - s.dirty_since_ms >= kDebounceMs || proofs_ready;
  }
  return out;
}

std::expected<Status, MessengerError> status(Shared& shared, Runtime& backup,
                                             NetworkIdentity& network) {
  auto state = refresh(shared, backup);
  ORLIND_TRY(state);
  return status_of(*state, wall_now(shared), metered(network));
}

std::string kind_of(const MessengerError& e) {
  using K = MessengerErrorKind;
  switch (e.kind) {
    case K::storage:
    case K::wrong_store_key:
      return "storage";
    case K::rate_limited:
    case K::server:
      // The order matters: a rate limit reads as "later" even when the status is 401, and 401 wins
      // over a too-large code.
      if (e.code == v1::Error::RateLimited) return "later";
      if (e.status == 401) return "signed_out";
      if (e.code == v1::Error::TooLarge) return "too_large";
      return "refused";
    case K::network:
      return "network";
    case K::invalid:
      switch (e.reason) {
        case InvalidReason::backup_bad_key:
        case InvalidReason::backup_foreign_key:
          return "key";
        case InvalidReason::backup_too_large:
          return "too_large";
        case InvalidReason::backup_cannot_write:
          return "storage";
        default:
          return "refused";
      }
    default:
      return "refused";
  }
}

void user_shrank(Shared& shared) {
  auto db = shared.db();
  (void)allow_shrink(*db);
}

}  // namespace orlind::messenger::backup

namespace orlind::messenger::backup_guard {

std::expected<Counts, MessengerError> local(store::Store& store, std::string_view own_user_id) {
  Counts out;
  auto contacts = store::contacts(store).all();
  ORLIND_TRY_MAP(MessengerError::from, contacts);
  for (const auto& c : *contacts) {
    if (c.peer != own_user_id && !(c.peer.size() >= 2 && c.peer.starts_with("g:"))) ++out.contacts;
  }
  auto chats = store::chats(store).all();
  ORLIND_TRY_MAP(MessengerError::from, chats);
  out.chats = chats->size();
  // Only what the archive carries: disappearing and view-once messages that expire away
  // must not look like a shrunk history.
  auto messages = store::messages(store).exportable_count();
  ORLIND_TRY_MAP(MessengerError::from, messages);
  out.messages = *messages;
  return out;
}

std::expected<std::optional<std::string>, MessengerError> keep_reason(
    const backup::Persisted& state, const Counts& local, const backup::KeyId& key_id,
    std::uint64_t sealed_size, const InfoFetch& info) {
  if (state.base) {
    // Permission to shrink skips every comparison with the baseline.
    if (state.allow_shrink) return std::nullopt;
    const Counts& b = *state.base;
    // Catches histories below the floors used next: three chats with ten messages going to nothing
    // is still a shrink.
    const bool emptied = b.chats + b.messages != 0 && local.chats == 0 && local.messages == 0;
    // Exactly half passes: from a base of 20 messages, 10 go on and 9 are held. Bases under the
    // floor are ignored, as small numbers halve easily.
    const auto halved = [](std::uint64_t base, std::uint64_t now, std::uint64_t floor) {
      return base >= floor && 2 * now < base;
    };
    if (emptied || halved(b.chats, local.chats, 4) || halved(b.messages, local.messages, 20) ||
        halved(b.contacts, local.contacts, 4)) {
      return std::optional<std::string>("shrunk");
    }
    return std::nullopt;
  }
  // A failed request comes back as an error, never as none, which would mean go on.
  auto listed = info();
  ORLIND_TRY(listed);
  const std::string id(key_id.begin(), key_id.end());
  for (const auto& g : listed->generations()) {
    // The first generation under this key that is not of kind 3 decides alone; the loop returns in
    // every case once it is found.
    if (g.key_id() != id || g.kind() == 3) continue;
    // Tested before allow_shrink, so that permission does not lift this reason.
    if (state.last_upload_ms <= 0) return std::optional<std::string>("not_restored");
    // With 200000 bytes on the service, a new archive of 99999 is held and one of 100000 passes.
    // Sizes up to 131072 are not compared.
    if (g.size() > 131'072 && !state.allow_shrink &&
        2 * sealed_size < static_cast<std::uint64_t>(g.size())) {
      return std::optional<std::string>("shrunk");
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orlind::messenger::backup_guard
