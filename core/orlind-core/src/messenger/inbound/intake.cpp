#include "messenger/inbound/intake.h"
#include "messenger/inbound/legacy_group.h"

#include "account/envelope.h"
#include "crypto/olm/message.h"
#include "linking.pb.h"
#include "messenger/bots/bots.h"
#include "messenger/devices/own_engine.h"
#include "messenger/engine/meta_values.h"
#include "messenger/folders.h"
#include "messenger/inbound/dispatch.h"
#include "messenger/inbound/stored_form.h"
#include "messenger/inbound/unsupported.h"
#include "messenger/profile_stub.h"
#include "messenger/groups/invites.h"
#include "messenger/media/queue.h"
#include "messenger/shared.h"
#include "profile.pb.h"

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

std::optional<Opened> decrypt_pre_key(account::DeviceCrypto& crypto,
                                      const devices::DeviceRecord& device,
                                      const crypto::olm::PreKeyMessage& pre) {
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
  crypto::olm::Curve25519PublicKey their;
  std::copy(device.curve25519.begin(), device.curve25519.end(), their.bytes.begin());
  // This uses up the one-time key in memory; a drop reloads the account from the store.
  auto inbound = crypto.olm_account().create_inbound_session(their, pre);
  if (!inbound) return std::nullopt;
  return Opened{std::move(inbound->plaintext), std::nullopt, std::move(inbound->session), id, true};
}

}  // namespace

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
  if (auto r = host.reload(); !r) return std::unexpected(r.error());
  if (seq_new) {
    const auto value = u64_meta(seq);
    auto db = host.shared().db();
    if (auto r = db->set_meta("last_seq", value); !r) return std::unexpected(EngineError(r.error()));
  }
  return std::vector<Event>{};
}

std::expected<std::vector<Event>, EngineError> Intake::on_envelope(Host& host,
                                                                   v1::Envelope envelope,
                                                                   std::uint64_t seq,
                                                                   std::int64_t server_time_ms) {
  const bool seq_new = seq > host.last_seq();
  const SenderDevice me = host.me();
  const bool not_for_me = !envelope.has_recipient() ||
                          envelope.recipient().user_id() != me.user_id ||
                          envelope.recipient().device_id() != me.device_id ||
                          (envelope.has_sender() && envelope.sender().user_id() == me.user_id &&
                           envelope.sender().device_id() == me.device_id);
  std::optional<std::string> raw;
  std::optional<v1::Content> content = std::move(preopened);
  preopened.reset();
  bool account_changed = false, identity_changed = false;
  Shared& shared = host.shared();
  const std::string sender_user = envelope.sender().user_id();
  const std::uint32_t sender_device = envelope.sender().device_id();
  const std::string& identity = envelope.sender_identity_key();
  std::vector<std::uint8_t> sender_ed25519;  // known when the envelope was opened here

  if (!content) {
    if (not_for_me) return drop(host, envelope, seq, seq_new, "not addressed to this device");
    if (!envelope.has_sender() || sender_user.empty())
      return drop(host, envelope, seq, seq_new, "no sender");
    const auto kind = envelope.kind();
    if (kind != 1 && kind != 2)
      return drop(host, envelope, seq, seq_new, "unknown kind " + std::to_string(kind));
    // A pre-key message is decoded once for the session lookup: a backlog from a peer this
    // device never answered is all pre-key messages.
    std::optional<crypto::olm::PreKeyMessage> pre;
    if (kind == 1) {
      auto decoded = crypto::olm::PreKeyMessage::decode(bytes_of(envelope.ciphertext()));
      if (!decoded) return drop(host, envelope, seq, seq_new, "not an Olm pre-key message");
      pre = std::move(*decoded);
    } else if (!crypto::olm::NormalMessage::decode(bytes_of(envelope.ciphertext()))) {
      return drop(host, envelope, seq, seq_new, "not an Olm message");
    }

    auto loaded = senders_.user(sender_user);
    if (!loaded) return std::unexpected(loaded.error());
    devices::UserRecord& record = **loaded;
    devices::DeviceRecord* found = record.device(sender_device);
    const bool key_matches = found && same(found->curve25519, identity);
    if (kind == 2 && !key_matches)
      return drop(host, envelope, seq, seq_new, "the sender's device or identity key is not known");
    if (!shared.bot() && !(key_matches && found->confirmed()))
      return drop(host, envelope, seq, seq_new, "the sending device is not confirmed");
    const bool had_devices = !record.devices.empty();
    const bool replaced_key = found && !key_matches;
    record.pin_sender(sender_device, bytes_of(identity));
    identity_changed = had_devices && replaced_key;
    devices::DeviceRecord* device = record.device(sender_device);
    if (!device) return drop(host, envelope, seq, seq_new, "the sending device was refused");

    std::optional<Opened> decrypted = kind == 2 ? decrypt_normal(*device, envelope.ciphertext())
                                                : decrypt_pre_key(host.crypto(), *device, *pre);
    if (!decrypted)
      return drop(host, envelope, seq, seq_new,
                  kind == 2 ? "no session decrypts it"
                            : "a replayed pre-key message, or one no session can take");
    const crypto::SecretBytes& plaintext = decrypted->plaintext;

    std::vector<std::uint8_t> signing = device->ed25519;
    if (signing.empty()) {
      v1::SealedPlaintext sealed;
      if (!sealed.ParseFromArray(plaintext.data(), static_cast<int>(plaintext.size())))
        return drop(host, envelope, seq, seq_new, "the sealed plaintext does not decode");
      signing.assign(sealed.sender_ed25519().begin(), sealed.sender_ed25519().end());
    }
    account::envelope::Party sender{sender_user, sender_device, text_of(signing)};
    account::envelope::Party self{me.user_id, me.device_id, text_of(me.identity_key)};
    auto opened = account::envelope::open(envelope, plaintext.view(), sender, self);
    if (!opened)
      return drop(host, envelope, seq, seq_new, "forged or damaged: " + opened.error().message());
    device->ed25519 = std::move(signing);
    sender_ed25519 = device->ed25519;
    account_changed = decrypted->account_changed;
    decrypted->apply(*device);
    device->unanswered = 0;
    device->unanswered_since_ms = 0;
    if (unsupported_engine::may_need_raw(*opened))
      raw = account::envelope::raw_content(plaintext.view());
    content = std::move(*opened);
  }

  std::vector<Event> events;
  const std::int64_t message_time = server_time_ms > 0 ? server_time_ms : shared.now_ms();
  const bool from_peer = sender_user != me.user_id;
  std::vector<std::vector<std::uint8_t>> sender_keys;
  if (identity_changed && from_peer) {
    events.push_back(events::PeerIdentityChanged{sender_user});
    auto again = senders_.user(sender_user);
    if (!again) return std::unexpected(again.error());
    for (const auto& d : (*again)->devices) sender_keys.push_back(d.curve25519);
  }
  bool trusted = true;
  if (!from_peer) {
    auto t = senders_.own_sender_trusted(sender_device, bytes_of(identity));
    if (!t) return std::unexpected(t.error());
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
  DispatchEnv env{shared, neighbours_, shared.now_ms()};

  // Profile answers planned by the dispatch are queued in the same transaction, so a
  // failure after the commit can lose none of them.
  std::vector<std::pair<std::string, std::int64_t>> requested, sent;
  auto tx = [&](store::Store& s) -> std::expected<void, EngineError> {
    if (account_changed) {
      auto pickle = host.crypto().to_pickle();
      if (auto r = s.set_meta("account", pickle.view()); !r) return std::unexpected(EngineError(r.error()));
    }
    if (!sender_user.empty())
      if (auto r = senders_.save(s, sender_user); !r) return std::unexpected(r.error());
    if (auto r = dispatch(s, env, ctx); !r) return r;
    auto ask = [&](std::int64_t memo_key) -> std::expected<void, EngineError> {
      if (profile_requested_.contains({sender_user, memo_key})) return {};
      auto row = s.contact_row(sender_user);
      if (!row) return std::unexpected(EngineError(row.error()));
      v1::Content c;
      c.set_version(1);
      c.mutable_profile_request()->set_have_updated_at_ms(row->profile_at);
      if (auto r = neighbours_.queue_content(s, sender_user, c); !r)
        return std::unexpected(EngineError(r.error()));
      requested.emplace_back(sender_user, memo_key);
      ctx.out.outbox_due = true;
      return {};
    };
    if (ctx.out.profile_request)
      if (auto r = ask(*ctx.out.profile_request); !r) return r;
    if (ctx.out.second_profile_request)
      if (auto r = ask(-2); !r) return r;
    // Members of a group this device knows by id only, asked once per run.
    for (const auto& member : ctx.out.group_profile_requests) {
      if (profile_requested_.contains({member, -3})) continue;
      v1::Content c;
      c.set_version(1);
      c.mutable_profile_request()->set_have_updated_at_ms(0);
      if (auto r = neighbours_.queue_content(s, member, c); !r)
        return std::unexpected(EngineError(r.error()));
      requested.emplace_back(member, -3);
      ctx.out.outbox_due = true;
    }
    if (ctx.out.own_profile) {
      auto mine = s.meta("my_profile");
      if (!mine) return std::unexpected(EngineError(mine.error()));
      v1::ProfileUpdate p;
      bool answer = false;
      if (*mine) {
        answer = p.ParseFromArray((*mine)->data(), static_cast<int>((*mine)->size())) &&
                 *ctx.out.own_profile < p.updated_at_ms();
      } else if (*ctx.out.own_profile == 0) {
        // A peer that holds nothing of this account still learns its name and number.
        auto stub = sender_stub(s, shared);
        if (!stub) return std::unexpected(EngineError(stub.error()));
        if (*stub) {
          p = std::move(**stub);
          answer = true;
        }
      }
      if (answer && !profile_sent_.contains({sender_user, p.updated_at_ms()})) {
        v1::Content c;
        c.set_version(1);
        *c.mutable_profile_update() = p;
        if (auto r = neighbours_.queue_content(s, sender_user, c); !r)
          return std::unexpected(EngineError(r.error()));
        sent.emplace_back(sender_user, p.updated_at_ms());
        ctx.out.outbox_due = true;
      }
    }
    if (!ctx.out.deferred_group.empty())
      if (auto r = neighbours_.defer_group_bodies(s, sender_user, sender_device,
                                                  ctx.out.deferred_group);
          !r)
        return std::unexpected(EngineError(r.error()));
    if (seq_new) {
      const auto value = u64_meta(seq);
      if (auto r = s.set_meta("last_seq", value); !r) return std::unexpected(EngineError(r.error()));
    }
    return {};
  };
  std::expected<void, EngineError> done;
  {
    auto db = shared.db();
    done = db->atomically(tx);
  }
  if (!done) {
    shared.diag().write(util::LogArea::store, util::LogLevel::error,
                        "envelope " + std::to_string(seq) + " from " + sender_user + "/" +
                            std::to_string(sender_device) + " not stored: " + done.error().text());
    // The rolled-back transaction took the sessions, the account and the records with it:
    // memory goes back to what the store holds before anything else is handled.
    senders_.clear();
    if (auto r = host.reload(); !r) return std::unexpected(r.error());
    return std::unexpected(done.error());
  }

  for (auto& r : requested) profile_requested_.insert(std::move(r));
  for (auto& s : sent) profile_sent_.insert(std::move(s));
  if (ctx.out.restore_due) host.mark_restore_due();
  for (const auto& e : events)
    if (std::holds_alternative<events::GroupChanged>(e)) host.mark_stash_replay_due();
  if (ctx.out.own_list_resign) {
    // The merged list is signed as this device and sent to the account's other devices.
    // It is stored unsigned already: when this fails the own-device upkeep signs it later,
    // since the event that brought it is not delivered again.
    if (auto r = own_devices::resign_merged(shared, host.crypto()); !r) {
      host.mark_own_resign_due();
      return std::unexpected(r.error());
    }
    host.mark_outbox_due();
    host.mark_stash_replay_due();
    host.mark_own_hold_due();
  } else if (ctx.out.own_devices_touched) {
    host.mark_stash_replay_due();
    host.mark_own_hold_due();
    shared.emit(events::OwnDevicesChanged{});
  }
  std::optional<std::filesystem::path> media_root;
  if (!ctx.out.folders_to_delete.empty()) media_root = shared.db()->media_root();
  for (const auto& name : ctx.out.folders_to_delete) {
    if (!media_root) break;
    remove_message_folder(*media_root, name);  // a leftover folder is swept later
  }
  // Media the policy fetches on its own; a failure here leaves the message to a manual
  // download and loses nothing of the envelope.
  for (const auto& id : ctx.out.auto_download) (void)media::auto_download(shared, id, false);
  for (const auto& id : ctx.out.upgrade_download) (void)media::auto_download(shared, id, true);
  if (ctx.out.expiry_wake) shared.expiry().notify();
  // Invite cards follow the committed group state; the requests run off this thread.
  for (auto& chat : ctx.out.invite_refreshes) groups::refresh_invite_later(shared, std::move(chat));
  for (auto& id : ctx.out.invite_deletes) groups::delete_invite_later(shared, std::move(id));
  if (ctx.out.call_window) host.open_call_window();
  if (ctx.out.outbox_due) host.mark_outbox_due();
  if (ctx.out.bot_check) (void)bots::refresh_bots_soon(shared);
  return events;
}

std::expected<void, store::StoreError> Intake::sweep_unsupported(Shared& shared) {
  const std::string own = shared.config().user_id;
  auto db = shared.db();
  return db->atomically([&](store::Store& st) -> std::expected<void, store::StoreError> {
    if (auto r = st.drop_orphan_unsupported(); !r) return r;
    auto ids = st.unsupported_ids();
    if (!ids) return std::unexpected(ids.error());
    for (const auto& id : *ids) {
      auto m = st.message(id);
      if (!m) return std::unexpected(m.error());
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
          if (auto r = st.rewrite_message(fresh); !r) return r;
          handled = true;
        }
      }
      if (!handled) continue;
      if (auto r = st.clear_unsupported(id); !r) return r;
    }
    return {};
  });
}

}  // namespace orlind::messenger::inbound
