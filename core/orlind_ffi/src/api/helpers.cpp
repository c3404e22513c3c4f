// Small synchronous helpers of the account, backup, server and audio areas that
// need no open messenger.

#include <opus.h>

#include <algorithm>
#include <array>
#include <string>

#include "api/bodies.h"
#include "messenger/facade/core.h"
#include "messenger/facade/service_checks.h"
#include "util/utf8.h"

namespace orlind::ffi::fn {

// 4 to 12 bytes, every one an ASCII digit (other scripts' digits are not).
std::expected<bool, NoError> body(accounts_is_valid_pin& call) {
  const auto& pin = call.pin;
  return pin.size() >= 4 && pin.size() <= 12 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The passkey PRF input is the passkey wrap's salt, so both stay one constant.
std::expected<wire::Bytes, NoError> body(backup_e2e_backup_passkey_prf_input&) {
  return messenger::facade::backup_passkey_prf_input();
}

// Blank text clears the dialling hints; a JSON array of server entries
// replaces them; anything else answers false and changes nothing.
std::expected<bool, NoError> body(servers_set_server_hints& call) {
  return messenger::facade::set_server_hints(call.hints_json);
}

std::expected<std::string, NoError> body(audio_audio_version&) {
  return "orlind-audio 0.1.0 (" + util::to_valid_utf8(::opus_get_version_string()) + ")";
}

std::expected<std::uint32_t, NoError> body(audio_voice_note_bitrate& call) {
  static constexpr std::array<std::uint32_t, 4> rates{6000, 10000, 16000, 24000};
  return rates[static_cast<std::size_t>(call.quality)];
}

}  // namespace orlind::ffi::fn
