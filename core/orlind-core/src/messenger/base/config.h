#pragma once
// What one account profile is opened with: its data folder, the service, the device's
// credentials and the store's key.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/secret_bytes.h"

namespace orlind::messenger {

struct MessengerConfig {
  std::filesystem::path data_dir;
  std::string server_url;
  std::vector<std::string> fallback_urls;
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string device_token;
  crypto::SecretBytes store_key;
  std::string phone;
  std::string server_list_key;
  std::string app_version;
};

}  // namespace orlind::messenger
