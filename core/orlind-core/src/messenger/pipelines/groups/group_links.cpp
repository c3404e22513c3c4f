/*
 * Derives what an invite link needs from its link secret through one HKDF step with a fixed salt;
 * only the info string varies, which keeps the join token, the proof key and the slot keys apart.
 * Sealing and opening a slot both take their key from link_slot_key, so a slot opens only with the
 * same secret, group id and epoch. Between the two, the slot travels as an encoded protobuf
 * message inside the group seal.
 */
#include "messenger/pipelines/groups/group_links.h"

#include <sodium.h>

#include "crypto/hash.h"
#include "group_keys.pb.h"
#include "labels/labels.h"
#include "messenger/pipelines/groups/group_keys.h"
#include "messenger/pipelines/groups/group_seal.h"
#include "proto/codec.h"

namespace orlind::messenger::group_log {

namespace gk = group_keys;

crypto::Key32 hkdf_invite(std::string_view link_secret, std::string_view info) {
  return gk::hkdf32(labels::group_link_salt, link_secret, info);
}

// Returns the SHA-256 of the derived token as 32 raw bytes, not hex; the token itself stays
// inside.
std::string join_token_hash(std::string_view link_secret) {
  const auto token = hkdf_invite(link_secret, labels::group_link_join_info);
  const auto d = crypto::sha256(token.view());
  return {reinterpret_cast<const char*>(d.data()), d.size()};
}

std::string join_proof(std::string_view link_secret, std::string_view user_id,
                       std::string_view agk_public) {
  const auto k = hkdf_invite(link_secret, labels::group_link_proof_info);
  std::string message;
  // The user id is framed because two variable parts follow each other: unframed, "ab" with "c"
  // and "a" with "bc" would both be authenticated as "abc".
  gk::put_framed(message, user_id);
  message.append(agk_public);
  return gk::hmac32(gk::text_of(k), {message});
}

std::string link_slot_info(std::string_view group_id, std::uint64_t epoch) {
  std::string info(labels::group_link_slot_info);
  info.append(group_id);
  // With the epoch in the info, each epoch has its own key: the key derived for epoch 4 does not
  // open the slot of epoch 5.
  gk::put_u64(info, epoch);
  return info;
}

crypto::Key32 link_slot_key(std::string_view link_secret, std::string_view group_id,
                            std::uint64_t epoch) {
  return hkdf_invite(link_secret, link_slot_info(group_id, epoch));
}

std::optional<OpenedLinkSlot> open_link_slot(std::string_view link_secret,
                                             std::string_view group_id, std::uint64_t epoch,
                                             std::string_view sealed) {
  const auto k = link_slot_key(link_secret, group_id, epoch);
  auto plain = open(gk::text_of(k), labels::seal_purpose_link_slot, group_id, sealed);
  if (!plain) return std::nullopt;
  auto slot = proto::decode<v1::GroupLinkSlot>(plain->as_text());
  if (!slot) return std::nullopt;
  std::optional<OpenedLinkSlot> out;
  // The epoch inside the slot must match the one asked for, and both sizes must be checked before
  // the dereferences below, since Key32::from returns an optional.
  if (slot->epoch() == epoch && slot->epoch_key().size() == 32 && slot->state_key().size() == 32) {
    out = OpenedLinkSlot{*crypto::Key32::from(crypto::bytes_of(slot->epoch_key())),
                         *crypto::Key32::from(crypto::bytes_of(slot->state_key())), epoch};
  }
  // The decoded message still holds plain copies of both keys. They are zeroed after `out` has
  // taken its own, and for a slot refused above as well.
  sodium_memzero(slot->mutable_epoch_key()->data(), slot->epoch_key().size());
  sodium_memzero(slot->mutable_state_key()->data(), slot->state_key().size());
  return out;
}

std::string seal_link_slot(std::string_view link_secret, std::string_view group_id,
                           std::uint64_t epoch, std::string_view epoch_key,
                           std::string_view state_key) {
  v1::GroupLinkSlot slot;
  slot.set_epoch(epoch);
  slot.set_epoch_key(std::string(epoch_key));
  slot.set_state_key(std::string(state_key));
  std::string plain = proto::encode(slot);
  const auto k = link_slot_key(link_secret, group_id, epoch);
  std::string out = seal(gk::text_of(k), labels::seal_purpose_link_slot, group_id, plain);
  // The encoded slot holds both keys in the clear, so it is zeroed, but only after seal has read
  // it.
  sodium_memzero(plain.data(), plain.size());
  return out;
}

}  // namespace orlind::messenger::group_log
