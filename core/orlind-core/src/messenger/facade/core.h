// What the call interface asks of the core before any messenger is open: the encryption
// self-test, the routing of the protobuf library's log, and constants the app needs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace orlind::messenger::facade {

// The text sealed by one throwaway device for another and opened again: the text that came
// out, or why it did not.
std::expected<std::string, std::string> crypto_self_test(const std::string& text);

// The protobuf library's warnings go to the open accounts' diagnostic logs.
void route_library_log();

// The passkey PRF input of the end-to-end backup: the passkey wrap's salt, so both stay one
// constant.
std::vector<std::uint8_t> backup_passkey_prf_input();

}  // namespace orlind::messenger::facade
