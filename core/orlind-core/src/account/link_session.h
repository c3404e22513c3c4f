// The new device's side of linking: asking the service for a link ticket, showing its QR
// text, and waiting until the approving device has left a sealed provision, which is then
// opened and checked. A session is shared by reference; `cancel` may come from any thread
// while `wait` runs and is seen within about 100 ms.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/linking.h"
#include "crypto/secret_bytes.h"
#include "crypto/x25519.h"
#include "linking.pb.h"
#include "util/thread.h"

namespace orlind::net {
class DialState;
}

namespace orlind::account::linking {

struct WaitTimings {
  // Pause after a failure to reach the service; the third in a row ends the wait.
  std::chrono::milliseconds retry_pause{2000};
  // How often the waiting caller looks at the cancel flag.
  std::chrono::milliseconds slice{100};
};

// What a successful wait answers: the new device's credentials and the checked provision.
struct Linked {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string device_token;
  v1::LinkProvision provision;
};

class LinkSession {
 public:
  // Asks the first base URL that answers (starting at the one that last answered for
  // `server_url`) for a link ticket and makes the new device's account and link key. The
  // requests go over `state`, and a successful wait leaves the account in `linked`; both
  // must outlive the session.
  static std::expected<std::shared_ptr<LinkSession>, LinkError> start(
      std::string_view server_url, const std::vector<std::string>& fallbacks, net::DialState& state,
      LinkedAccounts& linked);

  const std::string& qr_text() const { return qr_; }
  std::int64_t expires_at_ms() const { return expires_at_ms_; }
  const std::string& base_url() const { return base_url_; }
  void cancel() { cancelled_->store(true); }

  // Blocks until the link is approved, expires or is cancelled. On success the new device's
  // account and the provision's own-device list and backup key wait in `linked` for the
  // first opening of the messenger under the new token.
  std::expected<Linked, LinkError> wait(WaitTimings timings = {});

  LinkSession(std::string base_url, std::array<std::uint8_t, 16> link_id,
              crypto::SecretBytes link_secret, std::int64_t expires_at_ms, net::DialState& state,
              LinkedAccounts& linked);

 private:
  net::DialState* state_;
  LinkedAccounts* linked_;
  std::string base_url_;
  std::array<std::uint8_t, 16> link_id_;
  crypto::SecretBytes link_secret_;
  std::int64_t expires_at_ms_ = 0;
  crypto::X25519KeyPair ephemeral_;
  crypto::SecretBytes pickle_;
  std::string qr_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  // The polling threads of waits that ended early; joined when the session goes.
  std::mutex threads_mutex_;
  std::vector<util::Thread> threads_;
};

}  // namespace orlind::account::linking
