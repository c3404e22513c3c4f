/*
 * Turns a group plaintext into a Megolm ciphertext with a session kept in the group store between
 * calls. encrypt_v2 restores and tests the stored record, then goes on with that session or has
 * new_session build one and uploads its sealed announcement. It stamps the session id, pads,
 * encrypts, and writes the advanced session back before it returns the ciphertext. That stored
 * record is what one call hands to the next, so a call that fails before the write leaves the old
 * one in place.
 */
#include "messenger/pipelines/group_engine/encryption.h"

#include <algorithm>
#include <array>
#include <set>

#include "crypto/ed25519.h"
#include "crypto/megolm/sender_session.h"
#include "crypto/secret_bytes.h"
#include "frames.pb.h"
#include "json/reader.h"
#include "json/writer.h"
#include "messenger/engine/engine.h"
#include "messenger/pipelines/groups/sender_sessions.h"
#include "store/tables.h"
#include "util/expected.h"

namespace orlind::messenger::group_engine {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string text_of(const std::vector<std::uint8_t>& b) {
  return {b.begin(), b.end()};
}
std::vector<std::uint8_t> vec_of(std::string_view s) {
  return {s.begin(), s.end()};
}

EngineError store_error(store::StoreError e) {
  return EngineError(std::move(e));
}

// The record as stored, beside the session opened from it. Encrypting advances only the session,
// so record.pickle is stale, or empty for a new session, until encrypt_v2 pickles again.
struct Restored {
  OutRec record;
  crypto::megolm::OutboundSenderSession session;
};

// The stored session when it opens under the store key; anything unreadable is no session.
std::optional<Restored> restore(const std::optional<store::Bytes>& value,
                                crypto::ByteView store_key) {
  if (!value) return std::nullopt;
  auto record = OutRec::from_json(
      std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
  if (!record) return std::nullopt;
  auto session = crypto::megolm::unpickle_outbound(record->pickle, store_key);
  if (!session) return std::nullopt;
  return Restored{std::move(*record), std::move(*session)};
}

// Decides whether the stored session may take one more message. At index 999 it still may, which
// makes 1,000 messages in all; at index 1,000 a new session is made.
bool reusable(const Restored& r, const EncryptInput& in, std::int64_t now) {
  if (r.session.epoch != in.state.state.epoch()) return false;
  if (r.session.session.message_index() >= kMaxSessionMessages) return false;
  // A creation time ahead of the clock counts as age 0, so a clock set back does not retire the
  // session.
  const std::int64_t age = now > r.session.created_ms ? now - r.session.created_ms : 0;
  if (age >= kMaxSessionAgeMs) return false;
  if (!in.channel && text_of(r.record.cert) != in.record.cert) return false;
  return true;
}

std::optional<v1::GroupCert> signed_cert(const std::string& bytes) {
  v1::GroupCert cert;
  if (bytes.empty() || !cert.ParseFromString(bytes) || cert.signature().empty())
    return std::nullopt;
  return cert;
}

// A new session with its announcement sealed under the epoch key; the upload is the
// caller's.
std::expected<Restored, EngineError> new_session(Engine& engine, const EncryptInput& in,
                                                 std::int64_t now) {
  crypto::megolm::OutboundSenderSession s{
      crypto::megolm::OutboundGroupSession::create(), {}, in.state.state.epoch(), now};
  const std::string& gid = in.state.state.group_id();
  if (gid.size() == s.group_id.size()) std::copy(gid.begin(), gid.end(), s.group_id.begin());
  const auto& ed = engine.crypto().ed25519_key().bytes;
  group_keys::DeviceAnnouncer device{engine.shared().config().user_id,
                                     engine.shared().config().device_id,
                                     std::string(ed.begin(), ed.end()), engine.sign_fn()};
  v1::GroupSenderKey announcement;
  if (in.channel) {
    auto epoch = in.keys.epochs.find(in.state.state.epoch());
    // Posting in the channel's name needs both the admin key and this epoch's csk_seed, 32 bytes
    // each. The check comes before encrypt_v2 uploads or stores anything, so a failure here leaves
    // the stored session as it was.
    if (in.keys.admin_key.size() != 32 || epoch == in.keys.epochs.end() ||
        epoch->second.csk_seed.size() != 32)
      return std::unexpected(EngineError::protocol_error("no epoch key"));
    auto csk = crypto::Ed25519KeyPair::from_seed(epoch->second.csk_seed.view());
    if (!csk) return std::unexpected(EngineError::protocol_error("no epoch key"));
    auto pair = std::make_shared<crypto::Ed25519KeyPair>(std::move(*csk));
    group_keys::ChannelAnnouncer channel{[pair](crypto::ByteView m) { return pair->sign(m); },
                                         device, std::string(in.keys.admin_key.as_text())};
    announcement = group_keys::announce(s, channel, nullptr, in.state.state.version());
  } else {
    const auto cert = signed_cert(in.record.cert);
    announcement =
        group_keys::announce(s, device, cert ? &*cert : nullptr, in.state.state.version());
  }
  std::string encoded = announcement.SerializeAsString();
  Restored out{{}, std::move(s)};
  out.record.announcement_hash = vec_of(group_keys::announcement_hash(announcement));
  out.record.sealed_announcement = vec_of(in.epoch_key.seal(encoded));
  crypto::wipe(encoded);
  // The raw bytes are kept even when signed_cert gave nothing for them, so the session stays
  // reusable while the record's certificate is unchanged and is replaced once different bytes
  // arrive.
  out.record.cert = in.channel ? std::vector<std::uint8_t>{} : vec_of(in.record.cert);
  out.record.sent = false;
  return out;
}

}  // namespace

std::string OutRec::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("pickle");
  w.byte_array(pickle);
  w.key("sealed_announcement");
  w.byte_array(sealed_announcement);
  w.key("announcement_hash");
  w.byte_array(announcement_hash);
  w.key("sent");
  w.boolean(sent);
  w.key("cert");
  w.byte_array(cert);
  w.end_object();
  return std::move(w).finish().value_or(std::string{});
}

std::optional<OutRec> OutRec::from_json(std::string_view text) {
  json::Reader r(text);
  OutRec out;
  std::set<std::string> seen;
  if (!r.begin_object()) return std::nullopt;
  std::string key;
  while (true) {
    auto more = r.next_key(key);
    if (!more) return std::nullopt;
    if (!*more) break;
    if (!seen.insert(key).second) return std::nullopt;
    bool ok = true;
    if (key == "pickle") {
      ok = r.read_byte_array(out.pickle).has_value();
    } else if (key == "sealed_announcement") {
      ok = r.read_byte_array(out.sealed_announcement).has_value();
    } else if (key == "announcement_hash") {
      ok = r.read_byte_array(out.announcement_hash).has_value();
    } else if (key == "sent") {
      auto b = r.read_bool();
      ok = b.has_value();
      if (ok) out.sent = *b;
    } else if (key == "cert") {
      ok = r.read_byte_array(out.cert).has_value();
    } else {
      return std::nullopt;
    }
    if (!ok) return std::nullopt;
  }
  // Repeated and unknown names have already returned, so five names seen means that each of the
  // five members was read.
  if (!r.finish() || seen.size() != 5) return std::nullopt;
  return out;
}

void pad(v1::GroupPlaintext& plaintext) {
  plaintext.clear_padding();
  const std::size_t len = plaintext.ByteSizeLong();
  // A length whose padding would sit on a length-prefix boundary (127 against 128 bytes)
  // cannot fill its bucket exactly; the next bucket takes it.
  for (std::size_t bucket : {256u, 1024u, 4096u, 16384u, 61440u}) {
    if (len + 4 > bucket) continue;
    // The overhead is the field's tag plus its length prefix, found by trial because the prefix
    // grows with the padding. With a one-byte tag and a length of 100, overhead 2 gives 154 bytes
    // of padding and a total of 257, while overhead 3 gives 153 and exactly 256. A length of 126
    // gives 257, then 255, and goes on to the next bucket.
    for (std::size_t overhead : {2u, 3u, 4u, 5u}) {
      if (len + overhead > bucket) break;
      plaintext.set_padding(std::string(bucket - (len + overhead), '\0'));
      if (plaintext.ByteSizeLong() == bucket) return;
    }
  }
  // Removes the padding left by the last trial, so a plaintext that filled no bucket exactly goes
  // out without any.
  plaintext.clear_padding();
}

std::expected<v1::GroupCiphertext, EngineError> encrypt_v2(Engine& engine, const EncryptInput& in,
                                                           v1::GroupPlaintext plaintext) {
  const crypto::SecretBytes& store_key = engine.shared().config().store_key;
  if (store_key.size() != 32)
    return std::unexpected(store_error(store::StoreError::corrupt("store key")));
  const std::string name = OutRec::name(in.chat_id, in.channel);
  std::optional<store::Bytes> value;
  {
    auto db = engine.shared().db();
    auto read = store::groups(*db).get(name);
    ORLIND_TRY_MAP(store_error, read);
    value = std::move(*read);
  }
  const std::int64_t now = engine.shared().now_ms();
  auto restored = restore(value, store_key.view());
  if (value) crypto::wipe(*value);
  bool carry = false;
  if (!restored || !reusable(*restored, in, now)) {
    auto made = new_session(engine, in, now);
    ORLIND_TRY(made);
    restored = std::move(*made);
    v1::ClientFrame f;
    auto* up = f.mutable_group_keys_upload();
    up->set_group_id(text_of(std::vector<std::uint8_t>(restored->session.group_id.begin(),
                                                       restored->session.group_id.end())));
    up->set_epoch(restored->session.epoch);
    auto* blob = up->add_sender_keys();
    const auto& sid = restored->session.session.session_id();
    blob->set_session_id(std::string(sid.begin(), sid.end()));
    blob->set_sealed(text_of(restored->record.sealed_announcement));
    // The upload runs before the new session is stored. If the request itself fails, the session
    // is dropped and the next post makes another; an answer that carries an error lets this post
    // go on with sent false.
    auto answer = engine.request_inner(std::move(f));
    ORLIND_TRY(answer);
    // Refused: members that miss this session's first post need a later one to carry it.
    restored->record.sent = !answer->has_error();
    carry = true;
  } else {
    carry = !restored->record.sent;
  }
  const auto& sid = restored->session.session.session_id();
  plaintext.set_session_id(std::string(sid.begin(), sid.end()));
  // The hash goes inside the encrypted plaintext while the sealed announcement travels beside the
  // ciphertext, so the post itself names the announcement it carries. It has to be set before
  // pad(), since a field added later would change the padded size.
  if (carry) plaintext.set_announcement_hash(text_of(restored->record.announcement_hash));
  pad(plaintext);
  std::string encoded = plaintext.SerializeAsString();
  plaintext.Clear();
  auto megolm = restored->session.session.encrypt(bytes_of(encoded));
  crypto::wipe(encoded);
  // Pickled after encrypt, so that the stored session is already past the message index just used.
  // When the write below fails, the ciphertext is not returned: the next call would restore the
  // old index and encrypt a second plaintext under the same message key.
  restored->record.pickle = crypto::megolm::pickle(restored->session, store_key.view());
  std::string json = restored->record.to_json();
  {
    auto db = engine.shared().db();
    auto written = store::groups(*db).put(name, bytes_of(json));
    crypto::wipe(json);
    ORLIND_TRY_MAP(store_error, written);
  }
  v1::GroupCiphertext out;
  out.set_session_id(std::string(sid.begin(), sid.end()));
  out.set_megolm(text_of(megolm));
  if (carry) out.set_sealed_announcement(text_of(restored->record.sealed_announcement));
  return out;
}

}  // namespace orlind::messenger::group_engine
