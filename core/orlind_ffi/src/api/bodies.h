#pragma once

// The bodies that exist, one overload `body(fn::X&)` per built function, found
// by the function table next to the function's struct. A function without one
// answers "not available yet: <name>" until its body is added here.

#include <cstdint>
#include <expected>
#include <string>

#include "api/messenger_handle.h"
#ifndef ORLIND_FFI_PROBE
#include "api/voice_recorder.h"
#endif
#include "orlind_ffi_gen/functions.h"

namespace orlind::ffi::fn {

// core information
std::expected<std::string, NoError> body(core_core_version& call);
std::expected<Unit, NoError> body(core_init_app& call);
std::expected<bool, NoError> body(core_is_group_chat& call);
std::expected<std::string, PlainError> body(core_crypto_self_test& call);

// an open messenger's flags, texts and park switch
std::expected<bool, NoError> body(Messenger_group_v2_enabled& call);
std::expected<bool, NoError> body(Messenger_groups_v2_available& call);
std::expected<bool, NoError> body(Messenger_is_connected& call);
std::expected<bool, NoError> body(Messenger_is_logged_out& call);
std::expected<std::string, NoError> body(Messenger_media_path& call);
std::expected<std::string, NoError> body(Messenger_server_url& call);
std::expected<std::int64_t, NoError> body(Messenger_server_now_ms& call);
std::expected<std::int64_t, NoError> body(Messenger_machine_clock_off_ms& call);
std::expected<Unit, NoError> body(Messenger_set_parked& call);
std::expected<std::string, NoError> body(Messenger_take_link_stats_json& call);
std::expected<LinkSpeed, NoError> body(Messenger_upload_speed& call);

// chat list, message pages and search; read marks, typing and receipts; chat settings
// and deletion
std::expected<std::vector<ChatSummary>, MessengerError> body(Messenger_list_chats& call);
std::expected<std::optional<ChatSummary>, MessengerError> body(Messenger_listed_chat& call);
std::expected<ChatListStart, MessengerError> body(Messenger_first_chats& call);
std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_list_messages& call);
std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_conference_cards& call);
std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_search_messages& call);
std::expected<Unit, MessengerError> body(Messenger_mark_read& call);
std::expected<Unit, MessengerError> body(Messenger_set_typing& call);
std::expected<bool, MessengerError> body(Messenger_read_receipts& call);
std::expected<Unit, MessengerError> body(Messenger_set_read_receipts& call);
std::expected<Unit, MessengerError> body(Messenger_set_chat_flags& call);
std::expected<Unit, MessengerError> body(Messenger_set_chat_block_screenshots& call);
std::expected<Unit, MessengerError> body(Messenger_set_chat_timer& call);
std::expected<Unit, MessengerError> body(Messenger_delete_chat& call);

// sending messages and changing sent ones (send.cpp, change.cpp)
std::expected<ChatMessage, MessengerError> body(Messenger_send_text& call);
std::expected<ChatMessage, MessengerError> body(Messenger_send_text_ex& call);
std::expected<ChatMessage, MessengerError> body(Messenger_send_media& call);
std::expected<ChatMessage, MessengerError> body(Messenger_send_media_ex& call);
std::expected<ChatMessage, MessengerError> body(Messenger_send_poll& call);
std::expected<ChatMessage, MessengerError> body(Messenger_send_checklist& call);
std::expected<ChatMessage, MessengerError> body(Messenger_send_location& call);
std::expected<Unit, MessengerError> body(Messenger_update_location& call);
std::expected<ChatMessage, MessengerError> body(Messenger_send_meeting& call);
std::expected<Unit, MessengerError> body(Messenger_edit_meeting& call);
std::expected<Unit, MessengerError> body(Messenger_edit_message& call);
std::expected<Unit, MessengerError> body(Messenger_delete_message& call);
std::expected<Unit, MessengerError> body(Messenger_react& call);
std::expected<Unit, MessengerError> body(Messenger_vote& call);
std::expected<Unit, MessengerError> body(Messenger_close_poll& call);
std::expected<Unit, MessengerError> body(Messenger_set_checklist_done& call);
std::expected<Unit, MessengerError> body(Messenger_pin_message& call);
std::expected<Unit, MessengerError> body(Messenger_retry& call);

// the backup: status and runs, restore and its progress, reset, the escrowed key, the root
// key's checks (backup.cpp)
std::expected<BackupStatus, MessengerError> body(backup_backup_status& call);
std::expected<BackupStatus, MessengerError> body(backup_backup_upload& call);
std::expected<BackupRestoreOutcome, MessengerError> body(backup_backup_restore& call);
std::expected<BackupRestoreOutcome, MessengerError> body(backup_e2e_backup_late_restore& call);
std::expected<double, NoError> body(backup_backup_restore_progress& call);
std::expected<Unit, MessengerError> body(backup_backup_reset& call);
std::expected<bool, MessengerError> body(backup_backup_escrow_key& call);
std::expected<std::optional<wire::Bytes>, MessengerError> body(backup_backup_escrowed_key& call);
std::expected<bool, NoError> body(backup_backup_key_matches& call);
std::expected<wire::Bytes, NoError> body(backup_backup_new_key& call);

// opening and closing a messenger, its event stream
std::expected<NewHandle<objects::Messenger>, MessengerError> body(Messenger_open& call);
std::expected<Unit, NoError> body(Messenger_close& call);
std::expected<Unit, NoError> body(Messenger_events& call);

// push tokens and wake-ups; network state, server probe and release manifest; call signals
// and relay credentials; restore start and acceptance of changed keys (push.cpp,
// network.cpp, calls.cpp, restore.cpp)
std::expected<Unit, MessengerError> body(Messenger_set_push_token& call);
std::expected<Unit, MessengerError> body(Messenger_set_voip_push_token& call);
std::expected<Unit, NoError> body(Messenger_push_wake& call);
std::expected<Unit, NoError> body(Messenger_set_network_id& call);
std::expected<Unit, MessengerError> body(Messenger_set_network_type& call);
std::expected<std::vector<std::string>, MessengerError> body(Messenger_note_detect& call);
std::expected<ServerProbe, NoError> body(Messenger_probe_server& call);
std::expected<std::optional<std::string>, NoError> body(Messenger_fetch_release_manifest& call);
std::expected<Unit, MessengerError> body(Messenger_send_call_signal& call);
std::expected<TurnCredentials, MessengerError> body(Messenger_turn_credentials& call);
std::expected<bool, MessengerError> body(Messenger_start_restore& call);
std::expected<Unit, MessengerError> body(Messenger_accept_broken& call);

// call lines (call_lines.cpp)
std::expected<ChatMessage, MessengerError> body(Messenger_record_call& call);

// group calls: the announcement in the group chat and the call's signals (group_calls.cpp)
std::expected<Unit, MessengerError> body(Messenger_announce_group_call& call);
std::expected<Unit, MessengerError> body(Messenger_send_group_call_signal& call);

// small pure helpers of other areas
std::expected<bool, NoError> body(accounts_is_valid_pin& call);
std::expected<wire::Bytes, NoError> body(backup_e2e_backup_passkey_prf_input& call);
std::expected<bool, NoError> body(servers_set_server_hints& call);
std::expected<std::string, NoError> body(audio_audio_version& call);
std::expected<std::uint32_t, NoError> body(audio_voice_note_bitrate& call);

// backup key custody, wraps and the hand-off (backup_keys.cpp)
std::expected<BackupKeyState, MessengerError> body(backup_e2e_backup_key_state& call);
std::expected<BackupKeyState, MessengerError> body(backup_e2e_backup_remote_state& call);
std::expected<std::vector<wire::Bytes>, MessengerError> body(backup_e2e_backup_held_keys& call);
std::expected<Unit, MessengerError> body(backup_e2e_backup_set_vault_flags& call);
std::expected<Unit, MessengerError> body(backup_e2e_backup_share_key& call);
std::expected<wire::Bytes, MessengerError> body(backup_e2e_backup_rotate& call);
std::expected<std::optional<wire::Bytes>, MessengerError> body(
    backup_e2e_backup_escrow_key_id& call);
std::expected<Unit, MessengerError> body(backup_e2e_backup_escrow_delete& call);
std::expected<Unit, MessengerError> body(backup_e2e_backup_wrap_passkey& call);
std::expected<std::optional<wire::Bytes>, MessengerError> body(
    backup_e2e_backup_unwrap_passkey& call);
std::expected<wire::Bytes, MessengerError> body(backup_e2e_backup_recovery_key_create& call);
std::expected<std::optional<wire::Bytes>, MessengerError> body(
    backup_e2e_backup_unwrap_recovery& call);
std::expected<Unit, MessengerError> body(backup_e2e_backup_wrap_delete& call);
std::expected<NewHandle<objects::BackupHandoff>, MessengerError> body(
    backup_e2e_backup_handoff_give& call);
std::expected<NewHandle<objects::BackupHandoff>, MessengerError> body(
    backup_e2e_backup_handoff_start& call);
std::expected<std::optional<wire::Bytes>, MessengerError> body(
    backup_e2e_backup_handoff_take& call);
std::expected<std::string, NoError> body(BackupHandoff_qr_text& call);
std::expected<bool, MessengerError> body(BackupHandoff_step& call);
std::expected<Unit, MessengerError> body(BackupHandoff_cancel& call);

// accounts: registration, sign-in, recovery polling and account security
std::expected<DeviceCredentials, AccountError> body(accounts_register_device& call);
std::expected<DeviceCredentials, AccountError> body(accounts_register_device_login& call);
std::expected<DeviceCredentials, AccountError> body(accounts_register_device_login_as& call);
std::expected<DeviceCredentials, AccountError> body(accounts_register_device_with_pin& call);
std::expected<DeviceCredentials, AccountError> body(accounts_register_device_with_src& call);
std::expected<CodeSent, AccountError> body(accounts_request_verification_code& call);
std::expected<RecoveryStatus, AccountError> body(accounts_check_account_recovery& call);
std::expected<RecoveryTicket, AccountError> body(accounts_start_account_recovery& call);
std::expected<AccountSecurityInfo, MessengerError> body(accounts_account_security& call);
std::expected<AccountSecurityInfo, MessengerError> body(accounts_account_security_report& call);
std::expected<AccountSecurityInfo, MessengerError> body(accounts_approve_account_login& call);
std::expected<AccountSecurityInfo, MessengerError> body(accounts_cancel_account_recovery& call);
std::expected<AccountSecurityInfo, MessengerError> body(accounts_remove_registration_pin& call);
std::expected<AccountSecurityInfo, MessengerError> body(accounts_set_registration_pin& call);


// network check, report upload, detection, signed server and probe lists
std::expected<std::vector<NetTargetResult>, NoError> body(netcheck_net_check& call);
std::expected<Unit, PlainError> body(netcheck_send_net_report& call);
std::expected<std::string, NoError> body(netcheck_net_detect& call);
std::expected<std::optional<ProbeList>, NoError> body(netcheck_fetch_probe_list& call);
std::expected<std::optional<ServerList>, NoError> body(servers_fetch_server_list& call);
std::expected<std::optional<std::string>, NoError> body(servers_fetch_release_manifest& call);

// voice notes: the streaming recorder and the file conversions (voice_notes.cpp); the
// probe library keeps its own stand-ins for a few of them
#ifndef ORLIND_FFI_PROBE
std::expected<Unit, NoError> body(VoiceNoteRecorder_cancel& call);
std::expected<std::int64_t, PlainError> body(VoiceNoteRecorder_duration_ms& call);
std::expected<EncodedVoiceNote, PlainError> body(VoiceNoteRecorder_finish& call);
std::expected<NewHandle<objects::VoiceNoteRecorder>, PlainError> body(VoiceNoteRecorder_new& call);
std::expected<std::int64_t, PlainError> body(VoiceNoteRecorder_packet_bytes& call);
std::expected<Unit, PlainError> body(VoiceNoteRecorder_push_pcm& call);
std::expected<Unit, PlainError> body(VoiceNoteRecorder_set_bitrate& call);
std::expected<std::int64_t, PlainError> body(audio_decode_voice_note_to_wav& call);
std::expected<EncodedVoiceNote, PlainError> body(audio_encode_wav_voice_note& call);
std::expected<bool, NoError> body(audio_is_opus_voice_note& call);
std::expected<VoiceNoteInfo, PlainError> body(audio_probe_voice_note& call);
std::expected<Unit, PlainError> body(audio_remux_voice_note& call);
#endif

// media: the media policy and downloads
std::expected<MediaPolicy, NoError> body(Messenger_media_policy& call);
std::expected<Unit, MessengerError> body(Messenger_set_media_policy& call);
std::expected<Unit, MessengerError> body(Messenger_download_attachment& call);
std::expected<ViewOnceOpened, MessengerError> body(Messenger_open_view_once& call);

// privacy: closing a view-once item and reporting a screen capture
std::expected<Unit, MessengerError> body(Messenger_close_view_once& call);
std::expected<Unit, MessengerError> body(Messenger_report_screen_capture& call);
std::expected<Unit, MessengerError> body(Messenger_set_voice_text& call);
std::expected<std::optional<VoiceText>, MessengerError> body(Messenger_voice_text& call);

// forward: an attachment into other chats without a new upload
std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_forward_attachment& call);

// transfers: stopping every transfer of a message
std::expected<Unit, MessengerError> body(Messenger_cancel_transfer& call);

// linking a new device: the link session (linking.cpp)
std::expected<NewHandle<objects::LinkSession>, LinkError> body(linking_link_start& call);
std::expected<Unit, NoError> body(LinkSession_cancel& call);
std::expected<std::int64_t, NoError> body(LinkSession_expires_at_ms& call);
std::expected<std::string, NoError> body(LinkSession_qr_text& call);
std::expected<LinkedDevice, LinkError> body(LinkSession_wait& call);
// the account's own devices: approving a new one, revoking one (linked_devices.cpp)
std::expected<std::uint32_t, MessengerError> body(Messenger_approve_link& call);
std::expected<std::vector<DeviceInfo>, MessengerError> body(Messenger_revoke_device& call);
std::expected<std::vector<OwnDeviceTrust>, MessengerError> body(Messenger_own_device_trust& call);
std::expected<bool, MessengerError> body(Messenger_confirm_own_device& call);
// the account's own devices as the service lists them (device_list.cpp)
std::expected<std::vector<DeviceInfo>, MessengerError> body(Messenger_list_devices& call);
// the history transfer: approving a new own device with or without the chat history, the
// transfer's status stream, its status now and its dismissal (link_history.cpp)
std::expected<std::uint32_t, MessengerError> body(history_approve_link_with_history& call);
std::expected<Unit, NoError> body(history_history_events& call);
std::expected<std::optional<HistoryTransferStatus>, MessengerError> body(
    history_history_transfer_status& call);
std::expected<Unit, MessengerError> body(history_dismiss_history_transfer& call);
// history from outside the profile: earlier registrations taken over, the service's held
// offer checked (earlier_history.cpp)
std::expected<std::vector<std::uint32_t>, MessengerError> body(
    Messenger_adopt_earlier_profiles& call);
std::expected<bool, MessengerError> body(history_history_import_check& call);
// contacts: finding accounts by phone number (contacts_lookup.cpp)
std::expected<std::vector<ContactMatch>, MessengerError> body(Messenger_lookup_contacts& call);
// contacts: address-book discovery under the daily quota; the contact list is defined there too
// (contact_sync.cpp)
std::expected<ContactSync, MessengerError> body(Messenger_sync_contacts& call);
std::expected<ContactSync, MessengerError> body(Messenger_resume_contact_sync& call);

// profiles, handles and trust: the own profile and the contact list (profiles.cpp), public
// handles (handles.cpp), a peer's trust and safety number (trust.cpp)
std::expected<std::optional<Profile>, MessengerError> body(Messenger_my_profile& call);
std::expected<Unit, MessengerError> body(Messenger_set_my_profile& call);
std::expected<Unit, MessengerError> body(Messenger_set_my_about& call);
std::expected<std::vector<Contact>, MessengerError> body(Messenger_list_contacts& call);
std::expected<std::string, MessengerError> body(Messenger_my_handle& call);
std::expected<HandleStatus, MessengerError> body(Messenger_set_handle& call);
std::expected<HandleStatus, MessengerError> body(Messenger_check_handle& call);
std::expected<std::optional<HandleMatch>, MessengerError> body(Messenger_lookup_handle& call);
std::expected<VerifiedState, MessengerError> body(Messenger_peer_trust& call);
std::expected<SafetyNumber, MessengerError> body(Messenger_safety_number& call);
std::expected<bool, MessengerError> body(Messenger_mark_peer_verified& call);
std::expected<Unit, MessengerError> body(Messenger_clear_peer_verified& call);
// what the person chooses for a contact, asking for a user's profile (peers.cpp)
std::expected<Unit, MessengerError> body(Messenger_set_peer_name& call);
std::expected<Unit, MessengerError> body(Messenger_set_peer_avatar& call);
std::expected<Unit, MessengerError> body(Messenger_refresh_profile& call);
std::expected<UserProfile, MessengerError> body(Messenger_user_profile& call);
// the own profile photos, a user's photo fetched (profile_photos.cpp)
std::expected<std::string, MessengerError> body(Messenger_fetch_profile_photo& call);
std::expected<UserProfile, MessengerError> body(Messenger_set_my_profile_photos& call);
// sending a contact card (contacts.cpp)
std::expected<ChatMessage, MessengerError> body(Messenger_send_contact& call);
// a linked device's provision, a restore's profile hint, the discovery setting (provision.cpp)
std::expected<Unit, MessengerError> body(Messenger_import_provision& call);
std::expected<std::optional<Profile>, MessengerError> body(Messenger_restore_profile_hint& call);
std::expected<bool, MessengerError> body(Messenger_phone_hidden& call);
std::expected<bool, MessengerError> body(Messenger_set_phone_hidden& call);

// groups: v2 groups (groups_v2.cpp) and the invite links of first-generation groups
// (groups_legacy.cpp)
std::expected<std::string, MessengerError> body(Messenger_create_group_v2& call);
std::expected<std::optional<GroupV2Info>, MessengerError> body(Messenger_group_v2_info& call);
std::expected<bool, MessengerError> body(Messenger_is_group_v2& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_rename& call);
std::expected<wire::Bytes, MessengerError> body(Messenger_group_v2_join& call);
std::expected<std::optional<std::string>, MessengerError> body(Messenger_group_v2_link& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_react& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_add_members& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_remove_members& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_set_admin& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_set_mode& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_set_switches& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_set_topics& call);
std::expected<Unit, MessengerError> body(Messenger_group_v2_consent& call);
std::expected<std::vector<GroupPostCounters>, MessengerError> body(
    Messenger_group_v2_counters& call);
std::expected<bool, MessengerError> body(Messenger_group_v2_mark_seen& call);
std::expected<std::vector<ChatMessage>, MessengerError> body(Messenger_group_v2_comments& call);
std::expected<std::vector<ChatMessage>, MessengerError> body(
    Messenger_group_v2_topic_messages& call);
std::expected<std::string, MessengerError> body(Messenger_upgrade_group_v2& call);
std::expected<ChatMessage, MessengerError> body(Messenger_send_group_v2& call);
std::expected<std::string, MessengerError> body(Messenger_create_group& call);
std::expected<Unit, MessengerError> body(Messenger_update_group& call);
std::expected<Unit, MessengerError> body(Messenger_set_group_admin& call);
std::expected<GroupInfo, MessengerError> body(Messenger_group_info& call);
std::expected<Unit, MessengerError> body(Messenger_add_group_members& call);
std::expected<Unit, MessengerError> body(Messenger_remove_group_member& call);
std::expected<Unit, MessengerError> body(Messenger_leave_group& call);
std::expected<std::string, MessengerError> body(Messenger_group_invite_link& call);
std::expected<GroupInvitePreview, MessengerError> body(Messenger_preview_invite& call);
std::expected<std::string, MessengerError> body(Messenger_join_by_invite& call);

// the block list, reports and the account's deletion (safety.cpp)
std::expected<std::vector<BlockedContact>, MessengerError> body(safety_blocked_contacts& call);
std::expected<std::vector<BlockedContact>, MessengerError> body(safety_refresh_blocked_contacts& call);
std::expected<std::vector<BlockedContact>, MessengerError> body(safety_set_blocked& call);
std::expected<bool, NoError> body(safety_is_blocked& call);
std::expected<std::vector<ReportPreviewItem>, MessengerError> body(safety_report_preview& call);
std::expected<std::string, MessengerError> body(safety_send_report& call);
std::expected<Unit, MessengerError> body(safety_delete_account& call);

// bots: the account's bots and provisioners, and pressing a bot message's button (bots.cpp)
std::expected<std::vector<BotInfo>, MessengerError> body(Messenger_list_bots& call);
std::expected<BotCredentials, MessengerError> body(Messenger_create_bot& call);
std::expected<std::vector<BotInfo>, MessengerError> body(Messenger_delete_bot& call);
std::expected<BotInfo, MessengerError> body(Messenger_rename_bot& call);
std::expected<Unit, MessengerError> body(Messenger_press_button& call);
std::expected<std::vector<BotProvisionerInfo>, MessengerError> body(
    Messenger_list_bot_provisioners& call);
std::expected<BotProvisionerCreated, MessengerError> body(Messenger_create_bot_provisioner& call);
std::expected<std::vector<BotProvisionerInfo>, MessengerError> body(
    Messenger_delete_bot_provisioner& call);

}  // namespace orlind::ffi::fn

#ifdef ORLIND_FFI_PROBE
// Test-only bodies of the probe library (tests/abi); never in the product.
#include "probe_bodies.h"
#endif
