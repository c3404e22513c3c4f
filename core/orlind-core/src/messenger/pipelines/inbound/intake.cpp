#include "messenger/pipelines/inbound/intake.h"

#include <algorithm>

#include "account/envelope.h"
#include "crypto/olm/message.h"
#include "linking.pb.h"
#include "messenger/base/folders.h"
#include "messenger/base/shared.h"
#include "messenger/base/unsupported.h"
#include "messenger/engine/meta_values.h"
#include "messenger/pipelines/devices/own_engine.h"
#include "messenger/pipelines/groups/invites.h"
#include "messenger/pipelines/inbound/dispatch.h"
#include "messenger/pipelines/inbound/legacy_group.h"
#include "messenger/pipelines/inbound/stored_form.h"
#include "messenger/records/bots/bots.h"
#include "messenger/records/media/queue.h"
#include "messenger/records/profile_stub.h"
#include "profile.pb.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::inbound {
namespace {

using crypto::olm::MessageType;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string_view text_of(const std::vector<std::uint8_t>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size()};
}

bool same(const std::vector<std::uint8_t>& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](std::uint8_t x, char y) {
           return x == static_cast<std::uint8_t>(y);
         });
}

// What decrypted an envelope, applied to the device record only once the plaintext is
// accepted, so a dropped envelope leaves the cached record as it was.
struct Opened {
  crypto::SecretBytes plaintext;
  std::optional<std::size_t> existing;           // index of the session that decrypted
  std::optional<crypto::olm::Session> session;   // the advanced or new session
  std::optional<std::string> new_id;             // the id of a new inbound session
  bool account_changed = false;

  void apply(devices::DeviceRecord& device) {
    if (existing) device.sessions.erase(device.sessions.begin() + static_cast<std::ptrdiff_t>(*existing));
    if (new_id) device.note_inbound(*new_id);
    if (existing)
      device.sessions.insert(device.sessions.begin(), std::move(*session));
    else
      device.insert_session(std::move(*session));
  }
};

// Tries the device's sessions newest first; the one that works goes to the front.
std::optional<Opened> decrypt_normal(const devices::DeviceRecord& device,
                                     const std::string& ciphertext) {
  for (std::size_t i = 0; i < device.sessions.size(); ++i) {
    auto copy = device.sessions[i];
    auto plain = copy.decrypt(MessageType::Normal, bytes_of(ciphertext));
    if (!plain) continue;
    return Opened{std::move(*plain), i, std::move(copy), std::nullopt, false};
  }
  return std::nullopt;
}

// Without `crypto` a message that needs a new inbound session is not opened and
// `needs_account` says so: only the receive thread may use up a one-time key.
std::optional<Opened> decrypt_pre_key(account::DeviceCrypto* crypto,
                                      const devices::DeviceRecord& device,
                                      const crypto::olm::PreKeyMessage& pre,
                                      bool& needs_account) {
  // A session has the message's id exactly when it has its three keys: comparing the keys
  // spares hashing them for every session held, and the id is made only for a new session.
  bool known = false;
  for (std::size_t i = 0; i < device.sessions.size(); ++i) {
    if (!device.sessions[i].matches(pre)) continue;
    known = true;
    auto copy = device.sessions[i];
    auto plain = copy.decrypt(pre);
    if (!plain) continue;
    return Opened{std::move(*plain), i, std::move(copy), std::nullopt, false};
  }
  // A session of that id that fails, or an id already accepted once, is a replay.
  if (known) return std::nullopt;
  const std::string id = pre.keys.session_id();
  if (std::find(device.inbound_seen.begin(), device.inbound_seen.end(), id) !=
      device.inbound_seen.end())
    return std::nullopt;
  if (device.curve25519.size() != 32) return std::nullopt;
  if (!crypto) {
    needs_account = true;
    return std::nullopt;
  }
  crypto::olm::Curve25519PublicKey their;
  std::copy(device.curve25519.begin(), device.curve25519.end(), their.bytes.begin());
  // This uses up the one-time key in memory; a drop reloads the account from the store.
  auto inbound = crypto->olm_account().create_inbound_session(their, pre);
  if (!inbound) return std::nullopt;
  return Opened{std::move(inbound->plaintext), std::nullopt, std::move(inbound->session), id, true};
}

// What opening an envelope gave, or why it is dropped.
struct Unsealed {
  std::optional<std::string> dropped;  // the reason, when the envelope is dropped
  v1::Content content;
  std::optional<std::string> raw;  // the content's bytes, for an arm that may keep them
  bool account_changed = false;    // a new inbound session used up a one-time key
  bool identity_changed = false;   // a device the user had came with another identity key
  std::vector<std::uint8_t> sender_ed25519;
};

Unsealed dropped(std::string why) {
  Unsealed u;
  u.dropped = std::move(why);
  return u;
}

// The envelope's Olm message, decoded once: a backlog from a peer this device never
// answered is all pre-key messages, and the session lookup compares their keys.
struct Decoded {
  std::optional<std::string> dropped;
  std::optional<crypto::olm::PreKeyMessage> pre;
};

Decoded decode_message(const v1::Envelope& envelope, bool not_for_me) {
  auto drop = [](std::string why) { return Decoded{std::move(why), std::nullopt}; };
  if (not_for_me) return drop("not addressed to this device");
  if (!envelope.has_sender() || envelope.sender().user_id().empty()) return drop("no sender");
  const auto kind = envelope.kind();
  if (kind != 1 && kind != 2) return drop("unknown kind " + std::to_string(kind));
  Decoded out;
  if (kind == 1) {
    auto decoded = crypto::olm::PreKeyMessage::decode(bytes_of(envelope.ciphertext()));
    if (!decoded) return drop("not an Olm pre-key message");
    out.pre = std::move(*decoded);
  } else if (!crypto::olm::NormalMessage::decode(bytes_of(envelope.ciphertext()))) {
    return drop("not an Olm message");
  }
  return out;
}

// Decrypts with the device's sessions and opens the sealed plaintext; on success the
// device takes the session and the signing key. Touches nothing but `device` and, for a
// new inbound session, `crypto` (when null, such a message comes back with `needs_account`).
Unsealed open_with(devices::DeviceRecord& device, account::DeviceCrypto* crypto,
                   const v1::Envelope& envelope, const Decoded& decoded, const SenderDevice& me,
                   bool& needs_account) {
  const bool normal = !decoded.pre;
  std::optional<Opened> decrypted = normal ? decrypt_normal(device, envelope.ciphertext())
                                           : decrypt_pre_key(crypto, device, *decoded.pre,
                                                             needs_account);
  if (!decrypted)
    return dropped(normal ? "no session decrypts it"
                          : "a replayed pre-key message, or one no session can take");
  const crypto::SecretBytes& plaintext = decrypted->plaintext;

  std::vector<std::uint8_t> signing = device.ed25519;
  if (signing.empty()) {
    v1::SealedPlaintext sealed;
    if (!sealed.ParseFromArray(plaintext.data(), static_cast<int>(plaintext.size())))
      return dropped("the sealed plaintext does not decode");
    signing.assign(sealed.sender_ed25519().begin(), sealed.sender_ed25519().end());
  }
  account::envelope::Party sender{envelope.sender().user_id(), envelope.sender().device_id(),
                                  text_of(signing)};
  account::envelope::Party self{me.user_id, me.device_id, text_of(me.identity_key)};
  auto opened = account::envelope::open(envelope, plaintext.view(), sender, self);
  if (!opened) return dropped("forged or damaged: " + opened.error().message());
  Unsealed out;
  device.ed25519 = std::move(signing);
  out.sender_ed25519 = device.ed25519;
  out.account_changed = decrypted->account_changed;
  decrypted->apply(device);
  device.unanswered = 0;
  device.unanswered_since_ms = 0;
  if (unsupported_engine::may_need_raw(*opened))
    out.raw = account::envelope::raw_content(plaintext.view());
  out.content = std::move(*opened);
  return out;
}

// Checks the addressing and the sending device, decrypts with the device's sessions and
// opens the sealed plaintext. The sender's cached record takes the pinned identity key, and
// once the content is accepted the session and the signing key; after a drop the caller
// forgets the cache.
std::expected<Unsealed, EngineError> unseal(Host& host, Senders& senders,
                                            const v1::Envelope& envelope, const SenderDevice& me,
                                            bool not_for_me) {
  const Decoded decoded = decode_message(envelope, not_for_me);
  if (decoded.dropped) return dropped(*decoded.dropped);
  const std::string& sender_user = envelope.sender().user_id();
  const std::uint32_t sender_device = envelope.sender().device_id();
  const std::string& identity = envelope.sender_identity_key();

  auto loaded = senders.user(sender_user);
  ORLIND_TRY(loaded);
  devices::UserRecord& record = **loaded;
  devices::DeviceRecord* found = record.device(sender_device);
  const bool key_matches = found && same(found->curve25519, identity);
  if (envelope.kind() == 2 && !key_matches)
    return dropped("the sender's device or identity key is not known");
  if (!host.shared().bot() && !(key_matches && found->confirmed()))
    return dropped("the sending device is not confirmed");
  const bool had_devices = !record.devices.empty();
  const bool replaced_key = found && !key_matches;
  record.pin_sender(sender_device, bytes_of(identity));
  devices::DeviceRecord* device = record.device(sender_device);
  if (!device) return dropped("the sending device was refused");
  bool needs_account = false;
  Unsealed out = open_with(*device, &host.crypto(), envelope, decoded, me, needs_account);
  out.identity_changed = had_devices && replaced_key;
  return out;
}

// Whether a record is as it was when `before` was copied from it, member by stored member,
// so a member added to the stored form is compared too; every session in the same state (a
// session's kept pickle is shared by its copies and dropped by any change, so a shared
// pickle means an unchanged session), devices in turn member by member.
template <json::Record T>
bool unchanged(const T& now, const T& before);

template <class M>
bool same_member(const M& now, const M& before) {
  if constexpr (std::is_same_v<M, std::vector<crypto::olm::Session>>) {
    return std::ranges::equal(now, before, [](const auto& a, const auto& b) { return a.same_state(b); });
  } else if constexpr (std::is_same_v<M, std::vector<devices::DeviceRecord>>) {
    return std::ranges::equal(now, before, [](const auto& a, const auto& b) { return unchanged(a, b); });
  } else {
    return now == before;
  }
}

template <json::Record T>
bool unchanged(const T& now, const T& before) {
  static constexpr auto fs = T::json_fields();
  constexpr std::size_t n = std::tuple_size_v<std::remove_const_t<decltype(fs)>>;
  // for_each_until stops at the first member that differs.
  return !json::detail::for_each_until<n>([&](auto index) {
    const auto& f = std::get<decltype(index)::value>(fs);
    return !same_member(now.*(f.member), before.*(f.member));
  });
}

bool not_for(const v1::Envelope& envelope, const SenderDevice& me) {
  return !envelope.has_recipient() || envelope.recipient().user_id() != me.user_id ||
         envelope.recipient().device_id() != me.device_id ||
         (envelope.has_sender() && envelope.sender().user_id() == me.user_id &&
          envelope.sender().device_id() == me.device_id);
}

using ProfileMemo = std::set<std::pair<std::string, std::int64_t>>;
using ProfilePairs = std::vector<std::pair<std::string, std::int64_t>>;

// Queues the profile requests the dispatch planned: to the sender (for its newer profile,
// and the second one), and to group members known by id only, each (user, profile time)
// once while the engine lives. The pairs asked now go to `requested`, for the caller to
// remember once the transaction committed.
std::expected<void, EngineError> ask_profiles(store::Store& s, Neighbours& neighbours,
                                              const std::string& sender_user, Outputs& out,
                                              const ProfileMemo& asked_before,
                                              ProfilePairs& requested) {
  auto ask = [&](std::int64_t memo_key) -> std::expected<void, EngineError> {
    if (asked_before.contains({sender_user, memo_key})) return {};
    auto row = store::contacts(s).row(sender_user);
    ORLIND_TRY(row);
    v1::Content c;
    c.set_version(1);
    c.mutable_profile_request()->set_have_updated_at_ms(row->profile_at);
    ORLIND_TRY(neighbours.queue_content(s, sender_user, c));
    requested.emplace_back(sender_user, memo_key);
    out.outbox_due = true;
    return {};
  };
  if (out.profile_request)
    if (auto r = ask(*out.profile_request); !r) return r;
  if (out.second_profile_request)
    if (auto r = ask(-2); !r) return r;
  // Members of a group this device knows by id only, asked once per run.
  for (const auto& member : out.group_profile_requests) {
    if (asked_before.contains({member, -3})) continue;
    v1::Content c;
    c.set_version(1);
    c.mutable_profile_request()->set_have_updated_at_ms(0);
    ORLIND_TRY(neighbours.queue_content(s, member, c));
    requested.emplace_back(member, -3);
    out.outbox_due = true;
  }
  return {};
}

// Answers a peer that holds an older profile of this account than the stored one, or none
// at all (then with the stub of name and number), once per profile time while the engine
// lives. The pair sent goes to `sent`, remembered by the caller after the commit.
std::expected<void, EngineError> answer_profile(store::Store& s, Shared& shared,
                                                const media::MediaState& media,
                                                Neighbours& neighbours,
                                                const std::string& sender_user, Outputs& out,
                                                const ProfileMemo& sent_before,
                                                ProfilePairs& sent) {
  if (!out.own_profile) return {};
  auto mine = s.meta("my_profile");
  ORLIND_TRY(mine);
  v1::ProfileUpdate p;
  bool answer = false;
  if (*mine) {
    answer = p.ParseFromArray((*mine)->data(), static_cast<int>((*mine)->size())) &&
             *out.own_profile < p.updated_at_ms();
  } else if (*out.own_profile == 0) {
    // A peer that holds nothing of this account still learns its name and number.
    auto stub = sender_stub(s, shared, media);
    ORLIND_TRY(stub);
    if (*stub) {
      p = std::move(**stub);
      answer = true;
    }
  }
  if (answer && !sent_before.contains({sender_user, p.updated_at_ms()})) {
    v1::Content c;
    c.set_version(1);
    *c.mutable_profile_update() = p;
    ORLIND_TRY(neighbours.queue_content(s, sender_user, c));
    sent.emplace_back(sender_user, p.updated_at_ms());
    out.outbox_due = true;
  }
  return {};
}

// What a stored envelope leaves to do after the commit: marks for the engine's later steps,
// the merged own-device list signed and sent, media folders of wiped messages removed,
// downloads the policy starts, the expiry sweeper woken, invite cards, the call window and
// the bots. A failed signing is the only error; it leaves the upkeep mark behind.
std::expected<void, EngineError> follow_up(Host& host, Shared& shared, Outputs& out,
                                           const std::vector<Event>& events) {
  if (out.restore_due) host.mark_restore_due();
  for (const auto& e : events)
    if (std::holds_alternative<events::GroupChanged>(e)) host.mark_stash_replay_due();
  if (out.own_list_resign) {
    // The merged list is signed as this device and sent to the account's other devices.
    // It is stored unsigned already: when this fails the own-device upkeep signs it later,
    // since the event that brought it is not delivered again.
    if (auto r = own_devices::resign_merged(shared, host.crypto()); !r) {
      host.mark_own_resign_due();
      return util::error_of(r);
    }
    host.mark_outbox_due();
    host.mark_stash_replay_due();
    host.mark_own_hold_due();
  } else if (out.own_devices_touched) {
    host.mark_stash_replay_due();
    host.mark_own_hold_due();
    shared.emit(events::OwnDevicesChanged{});
  }
  std::optional<std::filesystem::path> media_root;
  if (!out.folders_to_delete.empty()) media_root = shared.db()->media_root();
  for (const auto& name : out.folders_to_delete) {
    if (!media_root) break;
    remove_message_folder(*media_root, name);  // a leftover folder is swept later
  }
  // Media the policy fetches on its own; a failure here leaves the message to a manual
  // download and loses nothing of the envelope.
  for (const auto& id : out.auto_download)
    (void)media::auto_download(shared, host.media(), id, false);
  for (const auto& id : out.upgrade_download)
    (void)media::auto_download(shared, host.media(), id, true);
  if (out.expiry_wake) host.wake_expiry();
  // Invite cards follow the committed group state; the requests run off this thread.
  for (auto& chat : out.invite_refreshes) groups::refresh_invite_later(shared, std::move(chat));
  for (auto& id : out.invite_deletes) groups::delete_invite_later(shared, std::move(id));
  if (out.call_window) host.open_call_window();
  if (out.outbox_due) host.mark_outbox_due();
  if (out.bot_check) host.bot_met();
  return {};
}

}  // namespace

struct EarlyOpen {
  v1::Envelope envelope;
  SenderDevice me;
  // The sender's record the opening starts from: a copy of the cached one, or behind an
  // opening of the same sender, the record that one leaves (put here by the worker as that
  // one ends). None when the envelope is not to be opened here.
  std::optional<devices::UserRecord> before;
  // The next opening of the same sender in the chain; set before any of the chain runs.
  EarlyOpen* successor = nullptr;
  std::function<void()> hook;  // tests: runs as the opening begins
  std::uint64_t piece = 0;     // the worker's piece that fills this
  // Filled by the worker: whether the envelope opened, the record as it leaves it, and
  // what the opening gave. A drop or a new inbound session takes the usual path.
  bool opened = false;
  devices::UserRecord after;
  Unsealed unsealed;
  // The envelope's bytes, for the receive thread to tell the envelope it is handed from the
  // one this work opened with one encoding of its own.
  std::string wire;
  // The stored form of `after`, written in the envelope's transaction in place of encoding
  // the record there; it holds the session pickles, so it is wiped.
  std::string record_json;
  // The same sealed for its row by `sealer` (when given), so the transaction writes it as
  // it is.
  const store::UserSealer* sealer = nullptr;
  std::optional<store::SealedUser> sealed;

  EarlyOpen(const v1::Envelope& next, const SenderDevice& self, const store::UserSealer* with,
            const std::function<void()>& test_hook)
      : envelope(next), me(self), hook(test_hook), sealer(with) {}
  EarlyOpen(const EarlyOpen&) = delete;
  EarlyOpen& operator=(const EarlyOpen&) = delete;
  ~EarlyOpen() { crypto::wipe(record_json.data(), record_json.size()); }

  void open() {
    wire = envelope.SerializeAsString();
    open_record();
    // The record this opening leaves, encoded above (so the copy shares its session
    // pickles), is the one the sender's next opening starts from; none when it did not open.
    if (successor && opened) successor->before = after;
  }

 private:
  void open_record() {
    if (!before) return;
    if (hook) hook();
    const Decoded decoded = decode_message(envelope, false);
    if (decoded.dropped) return;
    after = *before;
    devices::DeviceRecord* device = after.device(envelope.sender().device_id());
    if (!device) return;
    bool needs_account = false;
    unsealed = open_with(*device, nullptr, envelope, decoded, me, needs_account);
    opened = !unsealed.dropped;
    if (!opened) return;
    record_json = after.to_json();
    if (sealer) sealed = sealer->seal(envelope.sender().user_id(), bytes_of(record_json));
  }
};

Intake::Intake(Senders& senders, Neighbours& neighbours)
    : senders_(senders), neighbours_(neighbours) {}

Intake::~Intake() { early_work_.wait(); }

void Intake::open_early(Host& host, store::Store& db, std::span<const v1::Envelope> next,
                        const SenderDevice& me) {
  // A chain is made whole before any of it runs, and the next one once it is all taken:
  // then every piece of opening is done (each was waited for when taken or forgotten).
  if (next.empty() || !early_.empty()) return;
  // The worker seals with keys of its own: the store's are used under its lock alone.
  if (!sealer_ || !store::users(db).made(*sealer_)) sealer_.emplace(store::users(db).sealer());
  // The last opening of each sender so far in this chain.
  std::vector<std::pair<std::string_view, EarlyOpen*>> last;
  for (const v1::Envelope& envelope : next.first(std::min(next.size(), kOpenedAhead))) {
    auto e = std::make_unique<EarlyOpen>(envelope, me, &*sealer_, on_early_open);
    const devices::UserRecord* record = !not_for(envelope, me) && envelope.has_sender()
                                            ? senders_.cached(envelope.sender().user_id())
                                            : nullptr;
    const devices::DeviceRecord* device =
        record ? record->device(envelope.sender().device_id()) : nullptr;
    // Only a known, confirmed device: pinning another key changes the record itself.
    if (device && same(device->curve25519, envelope.sender_identity_key()) &&
        (host.shared().bot() || device->confirmed())) {
      const std::string& user = envelope.sender().user_id();
      auto it = std::ranges::find(last, std::string_view(user), &decltype(last)::value_type::first);
      if (it == last.end()) {
        e->before = *record;
        last.emplace_back(user, e.get());
      } else {
        it->second->successor = e.get();
        it->second = e.get();
      }
    }
    early_.push_back(std::move(e));
  }
  for (auto& e : early_) {
    auto piece = early_work_.start([work = e.get()] { work->open(); });
    if (!piece) {
      // No worker: none of the chain was queued, the first start being the one that failed.
      early_.clear();
      return;
    }
    e->piece = *piece;
  }
  // The work taken since the last chain is freed by the worker too, after the openings: its
  // copies of records and envelopes hold a few kilobytes of sessions to wipe and free.
  if (!spent_.empty())
    (void)early_work_.start([spent = std::move(spent_)]() mutable { spent.clear(); });
  spent_.clear();
}

std::unique_ptr<EarlyOpen> Intake::take_early(const v1::Envelope& envelope,
                                              const SenderDevice& me) {
  if (early_.empty()) return nullptr;
  std::unique_ptr<EarlyOpen> e = std::move(early_.front());
  early_.pop_front();
  early_work_.wait_for(e->piece);
  // Handed another envelope than the chain was made for, the caller has left that order.
  if (e->wire != envelope.SerializeAsString()) {
    spent_.push_back(std::move(e));
    forget_early();
    return nullptr;
  }
  auto pass_over = [&] {
    spent_.push_back(std::move(e));
    return nullptr;
  };
  if (!e->opened || e->me != me) return pass_over();
  // Whatever ran since (a send to the peer, a device-list change, a reload) shows in the
  // cached record; the work is taken only from the state it started on.
  devices::UserRecord* record = senders_.cached(envelope.sender().user_id());
  if (!record || !unchanged(*record, *e->before)) return pass_over();
  // The opening changed the sender's device alone: the device takes its new state in place,
  // and the state it leaves goes with the spent work, to be freed off this thread. The record
  // is then what `record_json` encodes.
  devices::DeviceRecord* device = record->device(envelope.sender().device_id());
  devices::DeviceRecord* opened = e->after.device(envelope.sender().device_id());
  if (!device || !opened) return pass_over();
  std::swap(*device, *opened);
  return e;
}

void Intake::forget_early() {
  early_work_.wait();
  early_.clear();
}

std::expected<std::vector<Event>, EngineError> Intake::drop(Host& host, const v1::Envelope& envelope,
                                                            std::uint64_t seq, bool seq_new,
                                                            std::string_view why) {
  // The sender as the envelope claims it: a forged one is named as it came.
  host.shared().diag().write(util::LogArea::messenger, util::LogLevel::warn,
                             "envelope " + std::to_string(seq) + " from " +
                                 envelope.sender().user_id() + "/" +
                                 std::to_string(envelope.sender().device_id()) +
                                 " dropped: " + std::string(why));
  // Nothing this envelope did to the sessions or records may survive in memory. While a
  // request waits, its caller still holds records of the cache: the account is reloaded
  // after the wait, and the records were not touched (sessions change only on success).
  if (!host.in_request()) senders_.clear();
  ORLIND_TRY(host.reload());
  if (seq_new) {
    const auto value = u64_meta(seq);
    auto db = host.shared().db();
    ORLIND_TRY(db->set_meta("last_seq", value));
  }
  return std::vector<Event>{};
}

std::expected<std::vector<Event>, EngineError> Intake::on_envelope(
    Host& host, v1::Envelope envelope, std::uint64_t seq, std::int64_t server_time_ms,
    std::span<const v1::Envelope> next) {
  const bool seq_new = seq > host.last_seq();
  const SenderDevice me = host.me();
  const bool not_for_me = not_for(envelope, me);
  std::optional<std::string> raw;
  std::optional<v1::Content> content = std::move(preopened);
  preopened.reset();
  bool account_changed = false, identity_changed = false;
  Shared& shared = host.shared();
  const std::string sender_user = envelope.sender().user_id();
  const std::uint32_t sender_device = envelope.sender().device_id();
  const std::string& identity = envelope.sender_identity_key();
  std::vector<std::uint8_t> sender_ed25519;  // known when the envelope was opened here
  // The sender's record as the early work encoded and sealed it; valid until the next work
  // starts.
  const std::string* encoded = nullptr;
  const store::SealedUser* sealed = nullptr;

  // Content opened before (a replay) leaves the early work untaken, the cache untouched.
  std::unique_ptr<EarlyOpen> early;
  if (content) {
    forget_early();
  } else {
    early = take_early(envelope, me);
  }
  if (early) {
    content = std::move(early->unsealed.content);
    raw = std::move(early->unsealed.raw);
    sender_ed25519 = std::move(early->unsealed.sender_ed25519);
    // Freed by the worker once the next chain is queued.
    encoded = &early->record_json;
    if (early->sealed) sealed = &*early->sealed;
    spent_.push_back(std::move(early));
  } else if (!content) {
    auto opened = unseal(host, senders_, envelope, me, not_for_me);
    ORLIND_TRY(opened);
    if (opened->dropped) return drop(host, envelope, seq, seq_new, *opened->dropped);
    content = std::move(opened->content);
    raw = std::move(opened->raw);
    account_changed = opened->account_changed;
    identity_changed = opened->identity_changed;
    sender_ed25519 = std::move(opened->sender_ed25519);
  }

  std::vector<Event> events;
  // The service's time within the clock's bounds, so that no time derived from it (an
  // expiry, a notice window) leaves the range or lies far ahead.
  server_time_ms = shared.server_clock().bounded(server_time_ms);
  const std::int64_t message_time = server_time_ms > 0 ? server_time_ms : shared.now_ms();
  const bool from_peer = sender_user != me.user_id;
  std::vector<std::vector<std::uint8_t>> sender_keys;
  if (identity_changed && from_peer) {
    events.push_back(events::PeerIdentityChanged{sender_user});
    auto again = senders_.user(sender_user);
    ORLIND_TRY(again);
    for (const auto& d : (*again)->devices) sender_keys.push_back(d.curve25519);
  }
  bool trusted = true;
  if (!from_peer) {
    auto t = senders_.own_sender_trusted(sender_device, bytes_of(identity));
    ORLIND_TRY(t);
    trusted = *t;
  }
  std::vector<store::StoredButton> buttons;
  if (content->has_bot_message() && content->bot_message().has_message())
    buttons = bots::buttons_from_wire(content->bot_message().buttons());

  // The devices a group state's actor names are looked up before the transaction.
  const std::uint8_t actor_verdict =
      content->has_group_info_update()
          ? actor_key_status(senders_, content->group_info_update().signed_state())
          : 255;
  DispatchContext ctx{*content,   std::move(buttons), account_changed, sender_user,
                      sender_device, from_peer,       std::move(sender_keys), message_time,
                      events,     me.user_id,         me.identity_key, shared.bot(),
                      trusted,    std::nullopt,       actor_verdict,   std::move(raw),
                      seq,        seq_new,            envelope,        server_time_ms,
                      {}};
  ctx.own_device = me.device_id;
  ctx.sender_ed25519 = std::move(sender_ed25519);
  DispatchEnv env{shared, host.typing(), neighbours_, shared.now_ms()};

  // Profile answers planned by the dispatch are queued in the same transaction, so a
  // failure after the commit can lose none of them.
  ProfilePairs requested, sent;
  auto tx = [&](store::Store& s) -> std::expected<void, EngineError> {
    if (account_changed) {
      auto pickle = host.crypto().to_pickle();
      ORLIND_TRY(s.set_meta("account", pickle.view()));
    }
    // A peer's record is as the early work left it: nothing since the take changes it. An
    // own device's record passes the trust check in between, so it is encoded here.
    if (!sender_user.empty()) {
      auto saved = encoded && from_peer ? senders_.save_encoded(s, sender_user, *encoded, sealed)
                                        : senders_.save(s, sender_user);
      if (!saved) return saved;
    }
    if (auto r = dispatch(s, env, ctx); !r) return r;
    if (auto r = ask_profiles(s, neighbours_, sender_user, ctx.out, profile_requested_, requested);
        !r)
      return r;
    if (auto r = answer_profile(s, shared, host.media(), neighbours_, sender_user, ctx.out,
                                profile_sent_, sent);
        !r)
      return r;
    if (!ctx.out.deferred_group.empty())
      ORLIND_TRY(
          neighbours_.defer_group_bodies(s, sender_user, sender_device, ctx.out.deferred_group));
    if (seq_new) {
      const auto value = u64_meta(seq);
      ORLIND_TRY(s.set_meta("last_seq", value));
    }
    // The last step before the commit: the envelopes after this one are opened while the
    // commits wait for the disk.
    open_early(host, s, next, me);
    return {};
  };
  std::expected<void, EngineError> done;
  {
    auto db = shared.db();
    done = db->atomically(tx);
  }
  if (!done) {
    // Whatever the openings ahead read is rolled back with the rest.
    forget_early();
    shared.diag().write(util::LogArea::store, util::LogLevel::error,
                        "envelope " + std::to_string(seq) + " from " + sender_user + "/" +
                            std::to_string(sender_device) + " not stored: " + done.error().text());
    // The rolled-back transaction took the sessions, the account and the records with it:
    // memory goes back to what the store holds before anything else is handled.
    senders_.clear();
    ORLIND_TRY(host.reload());
    return util::error_of(done);
  }

  for (auto& r : requested) profile_requested_.insert(std::move(r));
  for (auto& s : sent) profile_sent_.insert(std::move(s));
  release_ahead(shared, ctx.out, events);
  ORLIND_TRY(follow_up(host, shared, ctx.out, events));
  return events;
}

void Intake::release_ahead(Shared& shared, Outputs& out, std::vector<Event>& events) {
  const util::MonoTime now = shared.clock().monotonic();
  for (auto& s : out.signals_ahead) ahead_.hold(std::move(s), now);
  const bool group_changed = std::any_of(events.begin(), events.end(), [](const Event& e) {
    return std::holds_alternative<events::GroupChanged>(e);
  });
  if (!group_changed || ahead_.size() == 0) return;
  // After the events of the group's change, so that the group is known above when they ring.
  std::expected<std::vector<Event>, store::StoreError> released;
  {
    auto db = shared.db();
    released = ahead_.release(*db, neighbours_, now, shared.now_ms());
  }
  if (!released) {
    // They stay held, for the group's next change.
    shared.diag().write(util::LogArea::store, util::LogLevel::error,
                        "held group-call signals not checked: " + released.error().message());
    return;
  }
  for (auto& e : *released) events.push_back(std::move(e));
}

std::expected<void, store::StoreError> Intake::sweep_unsupported(Shared& shared) {
  const std::string own = shared.config().user_id;
  auto db = shared.db();
  return db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
    if (auto r = store::messages(st).drop_orphan_unsupported(); !r) return r;
    auto ids = store::messages(st).unsupported_ids();
    ORLIND_TRY(ids);
    for (const auto& id : *ids) {
      auto m = store::messages(st).find(id);
      ORLIND_TRY(m);
      bool handled = !*m;
      if (*m && (*m)->unsupported) {
        // A chat message whose body this version reads now takes its stored form.
        v1::Content content;
        const auto& raw = *(*m)->unsupported;
        if (content.ParseFromArray(raw.data(), static_cast<int>(raw.size())) &&
            content.has_chat_message() &&
            content.chat_message().body_case() != v1::ChatMessage::BODY_NOT_SET) {
          auto fresh = stored_from_wire(content.chat_message(), (*m)->peer, (*m)->outgoing,
                                        (*m)->sent_at, {}, own, content.fallback_text(), {});
          fresh.id = (*m)->id;
          fresh.sender = (*m)->sender;
          fresh.edited_at = (*m)->edited_at;
          fresh.deleted = (*m)->deleted;
          if (auto r = store::messages(st).rewrite(fresh); !r) return r;
          handled = true;
        }
      }
      if (!handled) continue;
      if (auto r = store::messages(st).clear_unsupported(id); !r) return r;
    }
    return {};
  });
}

}  // namespace orlind::messenger::inbound
