/*
 * Builds and checks the signed announcements that hand a Megolm session key to the members of a
 * group. The sending side fills a v1::GroupSenderKey from an outbound session and signs it as a
 * device or as the channel; the receiving side tests the same bindings and turns the message into
 * an inbound session, which then decrypts posts. Both sides must derive the same signed bytes, so
 * a change to the announcement's fields touches signing, hashing and checking together. No state
 * is kept here between calls: it all lives in the session objects passed in.
 */
#include "messenger/pipelines/groups/sender_sessions.h"

#include <sodium.h>

#include <algorithm>

#include "crypto/hash.h"
#include "group_keys.pb.h"
#include "labels/labels.h"
#include "proto/codec.h"

namespace orlind::messenger::group_keys {

namespace megolm = crypto::megolm;

namespace {

std::string text(crypto::ByteView b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

std::string sign(const DeviceSigner& signer, std::string_view bytes) {
  const auto sig = signer(crypto::bytes_of(bytes));
  return {reinterpret_cast<const char*>(sig.data()), sig.size()};
}

std::string sha256_text(std::string_view bytes) {
  const auto d = crypto::sha256(crypto::bytes_of(bytes));
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

// The group id and epoch go into the HKDF info, so one admin key gives a different seal key for
// each group and epoch. Whoever opens the seal must rebuild the info in this exact order.
crypto::Key32 admin_seal_key(std::string_view admin_key, std::string_view group_id,
                             std::uint64_t epoch) {
  std::string info(labels::csk_author_info);
  info.append(group_id);
  put_u64(info, epoch);
  return hkdf32(labels::k_admin_salt, admin_key, info);
}

GroupKeyError bad_announcement() {
  return key_error(GroupKeyError::Kind::AnnouncementBadSignature);
}

}  // namespace

// The fields have no tags, so a reader must take them back in this order: user id, device id,
// device key, signature.
std::string admin_author_record(const DeviceAnnouncer& admin, std::string_view signature) {
  std::string out;
  put_framed(out, admin.user_id);
  put_u32(out, admin.device_id);
  put_framed(out, admin.ed25519);
  put_framed(out, signature);
  return out;
}

// The fields common to both kinds of sender are set first, because the signed bytes are computed
// from the message itself. The certificate is used for a device sender alone; a channel
// announcement leaves it out.
v1::GroupSenderKey announce(const megolm::OutboundSenderSession& s, const AnnouncingSender& sender,
                            const v1::GroupCert* cert, std::uint64_t state_version) {
  v1::GroupSenderKey a;
  const std::string group_id = text(s.group_id);
  const std::string session_id = text(s.session.session_id());
  a.set_group_id(group_id);
  a.set_epoch(s.epoch);
  a.set_session_id(session_id);
  {
    // The block ends the life of the exported key object as soon as its text is copied into the
    // announcement.
    auto key = s.session.session_key();
    a.set_session_key(std::string(key.as_text()));
  }
  // The session id doubles as the Megolm signing key; a receiver refuses an announcement where the
  // two differ.
  a.set_megolm_signing_key(session_id);
  a.set_state_version(state_version);

  if (const auto* d = std::get_if<DeviceAnnouncer>(&sender)) {
    a.set_sender_user_id(d->user_id);
    a.set_sender_device_id(d->device_id);
    a.set_device_ed25519(d->ed25519);
    if (cert) *a.mutable_cert() = *cert;
    // Signing comes last in this branch, since device_binding reads the message as filled so far.
    a.set_device_signature(sign(d->sign, device_binding(a)));
    return a;
  }
  const auto& c = std::get<ChannelAnnouncer>(sender);
  // The admin's device signs a binding that names it. This signature travels only inside the
  // sealed record, so the announcement does not show who wrote the post.
  Binding admin_binding{1,          group_id,        s.epoch,           session_id,
                        session_id, c.admin.user_id, c.admin.device_id, c.admin.ed25519,
                        {},         state_version};
  const std::string admin_signature = sign(c.admin.sign, admin_binding.bytes());
  // The same binding with the author fields left empty. Its values all stand openly in the
  // announcement, so its hash can be recomputed before the author is known.
  Binding channel_binding{1,  group_id, s.epoch, session_id, session_id,
                          {}, 0,        {},      {},         state_version};
  const std::string h = sha256_text(channel_binding.bytes());
  std::string record = admin_author_record(c.admin, admin_signature);
  const auto key = admin_seal_key(c.admin_key, group_id, s.epoch);
  // The seal is stored before csk_signed_bytes(a) is taken below. Its nonce is random, so
  // announcing one session twice gives two different seals and also two different announcement
  // hashes.
  a.set_admin_seal(seal_with_nonce(text_of(key), h, record, random(kNonceSize)));
  sodium_memzero(record.data(), record.size());
  a.set_csk_signature(sign(c.csk_sign, csk_signed_bytes(a)));
  return a;
}

// Strings are framed so that bytes cannot move between neighbours: "ab" then "c" hashes
// differently from "a" then "bc". A missing certificate still takes its place as an empty string,
// and the order of fields is part of the result.
std::string announcement_hash(const v1::GroupSenderKey& a) {
  std::string in(labels::group_sender_key_hash_label);
  put_framed(in, a.group_id());
  put_u64(in, a.epoch());
  put_framed(in, a.session_id());
  put_framed(in, a.session_key());
  put_framed(in, a.megolm_signing_key());
  put_framed(in, a.sender_user_id());
  put_u32(in, a.sender_device_id());
  put_framed(in, a.device_ed25519());
  put_framed(in, a.has_cert() ? cert_hash(a.cert()) : std::string());
  put_u64(in, a.state_version());
  put_framed(in, a.device_signature());
  put_framed(in, a.csk_signature());
  put_framed(in, a.admin_seal());
  std::string out = sha256_text(in);
  sodium_memzero(in.data(), in.size());  // it holds the session key
  return out;
}

// Checks shape first, then the keys, then the signature, and builds the session's sender only from
// fields that passed. Wrong sizes and forbidden field combinations give a malformed error, while
// disagreeing keys or signatures give AnnouncementBadSignature.
Result<megolm::InboundSenderSession> inbound_from_announcement(
    const v1::GroupSenderKey& a, std::optional<std::string_view> channel_key) {
  if (a.group_id().size() != 16) return std::unexpected(malformed("group id"));
  if (a.session_id().size() != 32) return std::unexpected(malformed("session id"));
  if (a.megolm_signing_key().size() != 32 || !ct_eq(a.megolm_signing_key(), a.session_id()))
    return std::unexpected(bad_announcement());
  // The length is compared first, so reading byte 0 for the version never touches an empty string.
  if (a.session_key().size() != megolm::kSessionKeyLength ||
      static_cast<std::uint8_t>(a.session_key()[0]) != megolm::kSessionKeyVersion)
    return std::unexpected(bad_announcement());
  auto session = megolm::InboundGroupSession::from_session_key(crypto::bytes_of(a.session_key()));
  if (!session) return std::unexpected(bad_announcement());
  // The key carries its own session id. Without this comparison an announcement could name one
  // session and deliver the key of another.
  if (text(session->session_id()) != a.session_id()) return std::unexpected(bad_announcement());

  megolm::AnnouncedSender sender;
  // A non-empty channel signature selects the channel case, which cannot be checked without the
  // caller's channel key.
  if (!a.csk_signature().empty()) {
    if (!channel_key) return std::unexpected(bad_announcement());
    // A channel announcement may not carry any device field, so nothing can present a visible
    // author beside the channel.
    if (!a.sender_user_id().empty() || a.sender_device_id() != 0 || !a.device_ed25519().empty() ||
        !a.device_signature().empty() || a.has_cert())
      return std::unexpected(malformed("channel announcement names a sender"));
    if (a.admin_seal().empty())
      return std::unexpected(malformed("channel announcement without the admin seal"));
    if (!verify_sig(*channel_key, csk_signed_bytes(a), a.csk_signature()))
      return std::unexpected(bad_announcement());
    megolm::ChannelSender c;
    std::copy_n(channel_key->begin(), 32, c.csk.begin());
    sender = c;
  } else {
    if (a.sender_user_id().empty())
      return std::unexpected(malformed("announcement without a sender"));
    if (!a.admin_seal().empty())
      return std::unexpected(malformed("device announcement with an admin seal"));
    // The copy into the fixed 32-byte array below relies on this size.
    if (a.device_ed25519().size() != 32)
      return std::unexpected(malformed("announcement device key"));
    // A certificate is optional, but one that is present must be for this very group and user.
    if (a.has_cert() && (a.cert().group_id().size() != 16 || a.cert().group_id() != a.group_id() ||
                         a.cert().user_id() != a.sender_user_id()))
      return std::unexpected(bad_announcement());
    if (!verify_sig(a.device_ed25519(), device_binding(a), a.device_signature()))
      return std::unexpected(bad_announcement());
    megolm::DeviceSender d;
    d.user_id = a.sender_user_id();
    d.device_id = a.sender_device_id();
    std::copy_n(a.device_ed25519().begin(), 32, d.ed25519.begin());
    if (a.has_cert()) {
      const std::string cert = proto::encode(a.cert());
      d.cert = std::vector<std::uint8_t>(cert.begin(), cert.end());
    }
    sender = std::move(d);
  }
  // The initialisers are positional and follow the field order of InboundSenderSession. The group
  // id is copied in afterwards; its 16 bytes were checked at the top.
  megolm::InboundSenderSession out{
      std::vector<std::uint8_t>(a.session_id().begin(), a.session_id().end()),
      std::move(sender),
      std::move(*session),
      {},
      a.epoch(),
      {}};
  std::copy_n(a.group_id().begin(), 16, out.group_id.begin());
  return out;
}

// Replay keeps its own error kind, so a caller can tell a repeated post from a broken one. Kinds
// other than Malformed and Replay become Megolm and keep the library's message.
Result<megolm::SenderDecrypted> decrypt(megolm::InboundSenderSession& session,
                                        std::string_view message) {
  auto r = session.decrypt(crypto::bytes_of(message));
  if (r) return std::move(*r);
  using MK = megolm::MegolmError::Kind;
  switch (r.error().kind) {
    case MK::Malformed:
      return std::unexpected(malformed("megolm message"));
    case MK::Replay:
      return std::unexpected(key_error(GroupKeyError::Kind::Replay));
    default:
      return std::unexpected(key_error(GroupKeyError::Kind::Megolm, r.error().message));
  }
}

}  // namespace orlind::messenger::group_keys
