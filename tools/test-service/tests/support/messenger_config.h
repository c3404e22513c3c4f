#pragma once
// The settings of a real messenger for a device of the test service, keeping its profile
// in `dir`.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "crypto/secret_bytes.h"
#include "messenger/shared.h"
#include "service.h"

namespace orlind::testsvc::testing {

inline messenger::MessengerConfig config_for(const TestService& svc,
                                             const v1::DeviceCredentials& c,
                                             const std::filesystem::path& dir) {
  messenger::MessengerConfig config;
  config.data_dir = dir;
  config.server_url = svc.ws_url();
  config.user_id = c.user_id();
  config.device_id = c.device_id();
  config.device_token = c.device_token();
  config.store_key = crypto::SecretBytes(std::vector<std::uint8_t>(32, 9));
  return config;
}

}  // namespace orlind::testsvc::testing
