// Linking a new device from its side, before it has a messenger: the link session's QR text
// and expiry, its cancel, and the wait for the approving device's provision. A session is
// shared by reference; `cancel` may come from any thread while `wait` runs.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orlind::account::linking {
class LinkSession;  // account/link_session.h
struct LinkError;   // account/linking.h
}  // namespace orlind::account::linking

namespace orlind::messenger::facade {

struct LinkFailure {
  enum class Kind { expired, cancelled, bad_provision, network, rate_limited, server };
  Kind kind = Kind::server;
  std::uint32_t retry_after_s = 0;  // rate_limited only
  std::string message;
};

// The account linking's failure as the kinds above: an unreadable QR code counts as expired,
// and a retry time only comes with a rate limit.
LinkFailure link_failure(const account::linking::LinkError& error);

// A contact of the provision, as the approving device wrote it.
struct LinkedPeer {
  std::string user_id;
  std::string name;
  std::string phone;
};

struct LinkedDevice {
  std::string user_id;
  std::uint32_t device_id = 0;
  std::string device_token;
  std::string provision_user_id;
  std::string phone_number;
  std::vector<LinkedPeer> peers;
};

class LinkSession {
 public:
  // Asks the first base URL that answers for a link ticket and makes the new device's account
  // and link key.
  static std::expected<std::shared_ptr<LinkSession>, LinkFailure> start(
      std::string_view server_url, const std::vector<std::string>& fallbacks);
  explicit LinkSession(std::shared_ptr<account::linking::LinkSession> session);

  std::string qr_text() const;
  std::int64_t expires_at_ms() const;
  void cancel();
  // Blocks until the link is approved, expires or is cancelled. The backup key and the
  // own-device list of the provision stay in the core with the linked account.
  std::expected<LinkedDevice, LinkFailure> wait();

 private:
  std::shared_ptr<account::linking::LinkSession> session_;  // never null
};

}  // namespace orlind::messenger::facade
