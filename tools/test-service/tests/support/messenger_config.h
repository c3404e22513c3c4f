#pragma once
// The settings of a real messenger for a device of the test service, keeping its profile
// in `dir`; the quick timings it runs with against the loopback service; the wait for a
// device's keys before a peer claims them.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "crypto/secret_bytes.h"
#include "messenger/base/shared.h"
#include "messenger/facade/messenger.h"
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

// Polls every `poll`, retries a lost connection within half a second, and leaves the media
// folder alone at open.
inline messenger::OpenOptions quick_options(
    std::chrono::milliseconds poll = std::chrono::milliseconds(200)) {
  messenger::OpenOptions options;
  options.timings.poll = poll;
  options.timings.backoff_first = std::chrono::milliseconds(100);
  options.timings.backoff_max = std::chrono::milliseconds(400);
  options.sweep_media = false;
  return options;
}

// Whether the device of `c` published its device keys and one-time keys within `limit`.
inline bool keys_published(TestService& svc, const v1::DeviceCredentials& c,
                           std::chrono::milliseconds limit) {
  const Address self{c.user_id(), c.device_id()};
  return svc.wait_until(
      [&](const Hub& hub) {
        const DeviceState* d = hub.device(self);
        return d != nullptr && d->keys.has_value() && !d->one_time_keys.empty();
      },
      limit);
}

}  // namespace orlind::testsvc::testing
