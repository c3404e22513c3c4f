#pragma once

// The bodies that exist, one overload `body(fn::X&)` per built function, found
// by the function table next to the function's struct. A function without one
// answers "not available yet: <name>" until its body is added here.

#include <cstdint>
#include <expected>
#include <string>

#include "api/messenger_handle.h"
#include "orlind_ffi_gen/functions.h"

namespace orlind::ffi::fn {

// core information
std::expected<std::string, NoError> body(core_core_version& call);
std::expected<Unit, NoError> body(core_init_app& call);
std::expected<bool, NoError> body(core_is_group_chat& call);

// an open messenger's flags, texts and park switch
std::expected<bool, NoError> body(Messenger_group_v2_enabled& call);
std::expected<bool, NoError> body(Messenger_groups_v2_available& call);
std::expected<bool, NoError> body(Messenger_is_connected& call);
std::expected<bool, NoError> body(Messenger_is_logged_out& call);
std::expected<std::string, NoError> body(Messenger_media_path& call);
std::expected<std::string, NoError> body(Messenger_server_url& call);
std::expected<std::int64_t, NoError> body(Messenger_server_now_ms& call);
std::expected<Unit, NoError> body(Messenger_set_parked& call);
std::expected<std::string, NoError> body(Messenger_take_link_stats_json& call);
std::expected<LinkSpeed, NoError> body(Messenger_upload_speed& call);

// opening and closing a messenger, its event stream
std::expected<NewHandle<objects::Messenger>, MessengerError> body(Messenger_open& call);
std::expected<Unit, NoError> body(Messenger_close& call);
std::expected<Unit, NoError> body(Messenger_events& call);

// small pure helpers of other areas
std::expected<bool, NoError> body(accounts_is_valid_pin& call);
std::expected<wire::Bytes, NoError> body(backup_e2e_backup_passkey_prf_input& call);
std::expected<bool, NoError> body(servers_set_server_hints& call);
std::expected<std::string, NoError> body(audio_audio_version& call);
std::expected<std::uint32_t, NoError> body(audio_voice_note_bitrate& call);

}  // namespace orlind::ffi::fn

#ifdef ORLIND_FFI_PROBE
// Test-only bodies of the probe library (tests/abi); never in the product.
#include "probe_bodies.h"
#endif
