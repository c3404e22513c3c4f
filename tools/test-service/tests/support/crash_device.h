#pragma once
// A device's messenger handed to a crash child through its environment: the parent names
// the device's profile folder, the service and the device's credentials (and the point to
// end at, where a test has several) in variables under one prefix, and the child opens its
// messenger with the settings they name.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/secret_bytes.h"
#include "messenger/base/shared.h"
#include "service.h"

namespace orlind::testsvc::testing {

// "<prefix>_DIR=<dir>" and the others, for TestChild::start.
inline std::vector<std::string> crash_vars(const std::string& prefix, const TestService& svc,
                                           const v1::DeviceCredentials& c,
                                           const std::filesystem::path& dir,
                                           const std::string& point = {}) {
  std::vector<std::string> vars{prefix + "_DIR=" + dir.string(),
                                prefix + "_URL=" + svc.ws_url(),
                                prefix + "_USER=" + c.user_id(),
                                prefix + "_DEVICE=" + std::to_string(c.device_id()),
                                prefix + "_TOKEN=" + c.device_token()};
  if (!point.empty()) vars.push_back(prefix + "_POINT=" + point);
  return vars;
}

// The child's messenger settings; nothing when no parent set the variables (the program
// runs the test as itself).
inline std::optional<messenger::MessengerConfig> crash_config(const std::string& prefix) {
  const auto var = [&](const char* name) {
    const char* v = std::getenv((prefix + name).c_str());
    return std::string(v ? v : "");
  };
  if (std::getenv((prefix + "_DIR").c_str()) == nullptr) return std::nullopt;
  messenger::MessengerConfig config;
  config.data_dir = var("_DIR");
  config.server_url = var("_URL");
  config.user_id = var("_USER");
  config.device_id = static_cast<std::uint32_t>(std::stoul(var("_DEVICE")));
  config.device_token = var("_TOKEN");
  config.store_key = crypto::SecretBytes(std::vector<std::uint8_t>(32, 9));
  return config;
}

// The point the child ends at; empty when none was named.
inline std::string crash_point(const std::string& prefix) {
  const char* v = std::getenv((prefix + "_POINT").c_str());
  return v ? v : "";
}

}  // namespace orlind::testsvc::testing
