#pragma once

// Every fixed text that keys, seals, signs or hashes something: HKDF salts and infos,
// associated data, signing labels, hash domain labels and the store's canaries. Each text is
// bytes on the wire or on disk: changing one breaks every stored value, peer or service that
// uses it. Texts are written without a terminator or length prefix unless the caller frames
// them. A text used in several places has one constant here.
//
// Texts marked "our choice" are left open by the protocol; they must stay the same on every
// device of this product from now on.

#include <array>
#include <string_view>

namespace orlind::labels {

// --- Encrypted local store --------------------------------------------------------------

// HKDF salts of the root key: the current one, and the legacy one tried only when the
// current keys do not open the canary.
inline constexpr std::string_view store_salt = "pelkor/vault/v7";
inline constexpr std::string_view store_legacy_salt = "quirt/cache/v4";
// Plaintexts of the canary row under each salt (15 and 14 ASCII bytes). Our choice.
inline constexpr std::string_view store_canary = "orlind store ok";
inline constexpr std::string_view store_legacy_canary = "vexon store ok";
// HKDF infos of the store's seal key and index key. "seal" also begins the seal info of a
// group epoch key.
inline constexpr std::string_view seal_info = "seal";
inline constexpr std::string_view store_index_info = "index";
// Prefixes of the keyed tags (HMAC under the index key). "gv2:" is also the associated-data
// prefix of the group store's sealed values.
inline constexpr std::string_view store_tag_prefix = "user:";
inline constexpr std::string_view store_sub_tag_prefix = "sub:";
inline constexpr std::string_view store_gv2_prefix = "gv2:";
inline constexpr std::string_view store_net_tag_prefix = "net:";
// Scopes of a sub-tag; "thread" is also the label of a group post's thread tag.
inline constexpr std::string_view thread_label = "thread";
inline constexpr std::string_view topic_label = "topic";
// Labels of the store's 16-byte keyed hash.
inline constexpr std::string_view keyed_hash_profile_photos = "profile-photos";
inline constexpr std::string_view keyed_hash_address_book = "ab";

// Associated data of sealed store values: the table and column, followed by the row's key
// where the text ends in ":".
inline constexpr std::string_view ad_meta = "meta:";
inline constexpr std::string_view ad_users = "users:";
inline constexpr std::string_view ad_trust = "trust:";
inline constexpr std::string_view ad_contacts_peer = "contacts:peer";
inline constexpr std::string_view ad_contacts_phone = "contacts:phone:";
inline constexpr std::string_view ad_contacts_name = "contacts:name:";
inline constexpr std::string_view ad_contacts_ab_name = "contacts:ab_name:";
inline constexpr std::string_view ad_contacts_profile_name = "contacts:profile_name:";
inline constexpr std::string_view ad_contacts_avatar = "contacts:avatar:";
inline constexpr std::string_view ad_contacts_my_avatar = "contacts:my_avatar:";
inline constexpr std::string_view ad_contacts_profile_extra = "contacts:profile_extra:";
inline constexpr std::string_view ad_chats_peer = "chats:peer";
inline constexpr std::string_view ad_chats_pin = "chats:pin";
inline constexpr std::string_view ad_messages = "messages:";
inline constexpr std::string_view ad_reactions = "reactions:";
inline constexpr std::string_view ad_outbox = "outbox:";
inline constexpr std::string_view ad_outbox_prepared = "outbox:prepared:";
// Keyed-hash label of the recipient, chat and kind a receipt row is filed under.
inline constexpr std::string_view receipt_row_label = "outbox:receipt-row";
inline constexpr std::string_view ad_transfers = "transfers:";
inline constexpr std::string_view ad_groups = "groups:";
inline constexpr std::string_view ad_held = "held:";
inline constexpr std::string_view ad_net_paths = "net_paths:";

// --- Envelopes, devices and accounts ----------------------------------------------------

// SHA-256 domain of a per-device envelope id.
inline constexpr std::string_view envelope_id_label = "orlind/envelope-id/v1";
// Signing labels of a device's keys and of its one-time keys.
inline constexpr std::string_view device_keys_label = "vexon/device-keys/v1";
inline constexpr std::string_view one_time_key_label = "vexon/one-time-key/v1";
// Signing label of the account's own-device list.
inline constexpr std::string_view own_devices_label = "orlind/own-devices/v1";
// HKDF salt of the link provision's cipher.
inline constexpr std::string_view link_provision_label = "orlind/link-provision/v1";
// The salt that older approving devices sealed the provision with; still opened.
inline constexpr std::string_view link_provision_label_old = "orlind/linkprovision/v1";
// Hash domains of the safety number and of the key-set digest.
inline constexpr std::string_view safety_number_label = "ORLIND-SAFETY-NUMBER";
inline constexpr std::string_view safety_set_label = "ORLIND-SAFETY-SET";
// Hash domain of the id of an "unknown device rejected" line.
inline constexpr std::string_view device_rejected_label = "device-rejected";
// Registration-lock labels, hashed with the phone number into the PIN key's Argon2id salt:
// the current one (28 ASCII bytes) and the earlier one (27). Our choice.
inline constexpr std::string_view registration_lock_label = "orlind/registration-lock/pin";
inline constexpr std::string_view registration_lock_earlier_label = "vexon/registration-lock/pin";

// --- Route records ----------------------------------------------------------------------

// Signing label of a route certificate (followed by one zero byte).
inline constexpr std::string_view route_cert_label = "orlind-route-cert-v1";
// Signing label of a device's route-key registration (followed by one zero byte).
inline constexpr std::string_view route_key_label = "orlind-route-key-v1";
// HKDF info of a route blob's cipher key and nonce.
inline constexpr std::string_view route_seal_info = "orlind-route-seal-v1";
// Associated data of a route blob.
inline constexpr std::string_view route_record_ad = "orlind-route-v1";
// Signing label of the records inside a route blob (followed by one zero byte).
inline constexpr std::string_view route_blob_label = "orlind-route-blob-v1";

// --- Message ids derived from content ---------------------------------------------------

inline constexpr std::string_view call_line_label = "orlind/call-line/v1";
inline constexpr std::string_view timer_notice_label = "orlind/timer-notice/v1";
inline constexpr std::string_view restore_line_label = "orlind/restore-line/v1";
inline constexpr std::string_view group_event_label = "orlind/group-event/v1";

// --- Legacy groups ----------------------------------------------------------------------

// Signing labels of a legacy group state: the older one is written, both are accepted,
// the older tried first.
inline constexpr std::string_view legacy_group_state_label = "vexon/group-state/v1";
inline constexpr std::string_view legacy_group_state_newer_label = "orlind/group-state/v1";

// --- Groups v2: state, roster, certificates ---------------------------------------------

inline constexpr std::string_view group_state_label = "orlind/group-state/v2";
inline constexpr std::string_view group_create_label = "orlind/group-create/v1";
inline constexpr std::string_view group_cert_label = "orlind/group-cert/v1";
inline constexpr std::string_view group_cert_hash_label = "orlind/group-cert-hash/v1";
inline constexpr std::string_view group_consent_label = "orlind/group-consent/v1";
inline constexpr std::string_view group_welcome_label = "orlind/group-welcome/v1";
inline constexpr std::string_view group_roster_label = "orlind/group-roster/v1";
inline constexpr std::string_view group_roster_merge_label = "orlind/group-roster-merge/v1";

// --- Groups v2: keys ----------------------------------------------------------------------

// Epoch keys: commitment MAC, seal-key salt, seal associated data, wrap salt and wrap info
// prefix, wrap associated data, member blind.
inline constexpr std::string_view gek_commit_label = "orlind/gek-commit/v1";
inline constexpr std::string_view gek_salt = "orlind/gek/v1";
inline constexpr std::string_view gek_seal_label = "orlind/gek-seal/v1";
inline constexpr std::string_view gek_wrap_label = "orlind/gek-wrap/v1";
inline constexpr std::string_view gek_membership_label = "orlind/gek-membership/v1";
inline constexpr std::string_view gek_blind_label = "orlind/gek-blind/v1";
// Purpose named in an epoch key's seal associated data.
inline constexpr std::string_view sender_key_purpose = "sender-key";
// History links between epochs: HKDF salt, info prefix and associated data.
inline constexpr std::string_view history_salt = "orlind/history/v1";
inline constexpr std::string_view history_link_info = "link";
inline constexpr std::string_view history_link_label = "orlind/history-link/v1";
// Account group keys, rotation requests and sender-key bindings.
inline constexpr std::string_view account_group_key_label = "orlind/account-group-key/v1";
inline constexpr std::string_view group_rotate_label = "orlind/group-rotate/v2";
inline constexpr std::string_view group_sender_key_label = "orlind/group-sender-key/v1";
inline constexpr std::string_view group_sender_key_hash_label = "orlind/group-sender-key-hash/v1";
// The admin-authored channel key: HKDF salt and info prefix.
inline constexpr std::string_view k_admin_salt = "orlind/k-admin/v1";
inline constexpr std::string_view csk_author_info = "csk-author";
// Sender-session pickles: HKDF salt; the info doubles as the associated data.
inline constexpr std::string_view group_pickle_salt = "orlind/group-keys/pickle/v1";
inline constexpr std::string_view outbound_pickle_info = "outbound";
inline constexpr std::string_view inbound_pickle_info = "inbound";
// Reaction tag label of a group post.
inline constexpr std::string_view reaction_tag_label = "react";

// --- Groups v2: log, seal and links -------------------------------------------------------

// The group seal: HKDF salt and associated-data prefix, and its purposes.
inline constexpr std::string_view gv2_seal_label = "orlind/gv2-seal/v1";
inline constexpr std::string_view seal_purpose_state = "state";
inline constexpr std::string_view seal_purpose_member_roster = "member-roster";
inline constexpr std::string_view seal_purpose_admin_roster = "admin-roster";
inline constexpr std::string_view seal_purpose_link_slot = "link-slot";
// SHA-256 domain of a group post's envelope id.
inline constexpr std::string_view gv2_envelope_label = "orlind/gv2-envelope/v1";
// Invite links: HKDF salt and the infos of the join token, the join proof and the link slot
// key prefix.
inline constexpr std::string_view group_link_salt = "orlind/group-link/v1";
inline constexpr std::string_view group_link_join_info = "join";
inline constexpr std::string_view group_link_proof_info = "proof";
inline constexpr std::string_view group_link_slot_info = "slot";
// Associated data of a sealed invite card.
inline constexpr std::string_view invite_card_ad = "orlind/invite/v1";

// --- Backup -------------------------------------------------------------------------------

// HKDF salt of `backup::derive` (16 ASCII bytes). Our choice.
inline constexpr std::string_view backup_salt = "orlind/backup/v1";
// `backup::derive` infos: key id, delete proof, archive keys of container versions 1 to 3.
inline constexpr std::string_view backup_key_id_info = "id";
inline constexpr std::string_view backup_delete_info = "delete";
inline constexpr std::string_view backup_archive_info_v1 = "enc";
inline constexpr std::string_view backup_archive_info_v2 = "enc2";
inline constexpr std::string_view backup_archive_info_v3 = "enc3";
// Key wraps: HKDF info, and the endings of the wrap associated data.
inline constexpr std::string_view backup_wrap_info = "wrap";
inline constexpr std::string_view backup_wrap_passkey = "passkey";
inline constexpr std::string_view backup_wrap_recovery = "rkey";
// Salt of passkey wraps, also the passkey PRF input and the start of every wrap's associated
// data (21 ASCII bytes). Our choice.
inline constexpr std::string_view backup_passkey_salt = "orlind/passkey-prf/v1";
// Salt of recovery-key wraps (21 ASCII bytes). Our choice.
inline constexpr std::string_view backup_recovery_salt = "orlind/backup-rkey/v1";
// Hand-off between devices: the offer MAC's domain (28 ASCII bytes) and the cipher's HKDF info
// prefix (24 ASCII bytes). Our choice.
inline constexpr std::string_view handoff_offer_label = "orlind/handoff-offer-auth/v1";
inline constexpr std::string_view handoff_cipher_label = "orlind/handoff-cipher/v1";

// Every label above, for the uniqueness check. Add new labels here too.
struct NamedLabel {
  std::string_view name;
  std::string_view text;
};

#define ORLIND_LABEL(name) NamedLabel{#name, name}
inline constexpr std::array all = {
    ORLIND_LABEL(store_salt),
    ORLIND_LABEL(store_legacy_salt),
    ORLIND_LABEL(store_canary),
    ORLIND_LABEL(store_legacy_canary),
    ORLIND_LABEL(seal_info),
    ORLIND_LABEL(store_index_info),
    ORLIND_LABEL(store_tag_prefix),
    ORLIND_LABEL(store_sub_tag_prefix),
    ORLIND_LABEL(store_gv2_prefix),
    ORLIND_LABEL(store_net_tag_prefix),
    ORLIND_LABEL(thread_label),
    ORLIND_LABEL(topic_label),
    ORLIND_LABEL(keyed_hash_profile_photos),
    ORLIND_LABEL(keyed_hash_address_book),
    ORLIND_LABEL(ad_meta),
    ORLIND_LABEL(ad_users),
    ORLIND_LABEL(ad_trust),
    ORLIND_LABEL(ad_contacts_peer),
    ORLIND_LABEL(ad_contacts_phone),
    ORLIND_LABEL(ad_contacts_name),
    ORLIND_LABEL(ad_contacts_ab_name),
    ORLIND_LABEL(ad_contacts_profile_name),
    ORLIND_LABEL(ad_contacts_avatar),
    ORLIND_LABEL(ad_contacts_my_avatar),
    ORLIND_LABEL(ad_contacts_profile_extra),
    ORLIND_LABEL(ad_chats_peer),
    ORLIND_LABEL(ad_chats_pin),
    ORLIND_LABEL(ad_messages),
    ORLIND_LABEL(ad_reactions),
    ORLIND_LABEL(ad_outbox),
    ORLIND_LABEL(ad_outbox_prepared),
    ORLIND_LABEL(receipt_row_label),
    ORLIND_LABEL(ad_transfers),
    ORLIND_LABEL(ad_groups),
    ORLIND_LABEL(ad_held),
    ORLIND_LABEL(ad_net_paths),
    ORLIND_LABEL(envelope_id_label),
    ORLIND_LABEL(device_keys_label),
    ORLIND_LABEL(one_time_key_label),
    ORLIND_LABEL(own_devices_label),
    ORLIND_LABEL(link_provision_label),
    ORLIND_LABEL(link_provision_label_old),
    ORLIND_LABEL(safety_number_label),
    ORLIND_LABEL(safety_set_label),
    ORLIND_LABEL(device_rejected_label),
    ORLIND_LABEL(registration_lock_label),
    ORLIND_LABEL(registration_lock_earlier_label),
    ORLIND_LABEL(route_cert_label),
    ORLIND_LABEL(route_key_label),
    ORLIND_LABEL(route_seal_info),
    ORLIND_LABEL(route_record_ad),
    ORLIND_LABEL(route_blob_label),
    ORLIND_LABEL(call_line_label),
    ORLIND_LABEL(timer_notice_label),
    ORLIND_LABEL(restore_line_label),
    ORLIND_LABEL(group_event_label),
    ORLIND_LABEL(legacy_group_state_label),
    ORLIND_LABEL(legacy_group_state_newer_label),
    ORLIND_LABEL(group_state_label),
    ORLIND_LABEL(group_create_label),
    ORLIND_LABEL(group_cert_label),
    ORLIND_LABEL(group_cert_hash_label),
    ORLIND_LABEL(group_consent_label),
    ORLIND_LABEL(group_welcome_label),
    ORLIND_LABEL(group_roster_label),
    ORLIND_LABEL(group_roster_merge_label),
    ORLIND_LABEL(gek_commit_label),
    ORLIND_LABEL(gek_salt),
    ORLIND_LABEL(gek_seal_label),
    ORLIND_LABEL(gek_wrap_label),
    ORLIND_LABEL(gek_membership_label),
    ORLIND_LABEL(gek_blind_label),
    ORLIND_LABEL(sender_key_purpose),
    ORLIND_LABEL(history_salt),
    ORLIND_LABEL(history_link_info),
    ORLIND_LABEL(history_link_label),
    ORLIND_LABEL(account_group_key_label),
    ORLIND_LABEL(group_rotate_label),
    ORLIND_LABEL(group_sender_key_label),
    ORLIND_LABEL(group_sender_key_hash_label),
    ORLIND_LABEL(k_admin_salt),
    ORLIND_LABEL(csk_author_info),
    ORLIND_LABEL(group_pickle_salt),
    ORLIND_LABEL(outbound_pickle_info),
    ORLIND_LABEL(inbound_pickle_info),
    ORLIND_LABEL(reaction_tag_label),
    ORLIND_LABEL(gv2_seal_label),
    ORLIND_LABEL(seal_purpose_state),
    ORLIND_LABEL(seal_purpose_member_roster),
    ORLIND_LABEL(seal_purpose_admin_roster),
    ORLIND_LABEL(seal_purpose_link_slot),
    ORLIND_LABEL(gv2_envelope_label),
    ORLIND_LABEL(group_link_salt),
    ORLIND_LABEL(group_link_join_info),
    ORLIND_LABEL(group_link_proof_info),
    ORLIND_LABEL(group_link_slot_info),
    ORLIND_LABEL(invite_card_ad),
    ORLIND_LABEL(backup_salt),
    ORLIND_LABEL(backup_key_id_info),
    ORLIND_LABEL(backup_delete_info),
    ORLIND_LABEL(backup_archive_info_v1),
    ORLIND_LABEL(backup_archive_info_v2),
    ORLIND_LABEL(backup_archive_info_v3),
    ORLIND_LABEL(backup_wrap_info),
    ORLIND_LABEL(backup_wrap_passkey),
    ORLIND_LABEL(backup_wrap_recovery),
    ORLIND_LABEL(backup_passkey_salt),
    ORLIND_LABEL(backup_recovery_salt),
    ORLIND_LABEL(handoff_offer_label),
    ORLIND_LABEL(handoff_cipher_label),
};
#undef ORLIND_LABEL

}  // namespace orlind::labels
