#pragma once
// Settings of one test service instance. The defaults keep tests fast.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.h"

namespace orlind::testsvc {

struct IceServerSetting {
  std::vector<std::string> urls;
  std::string username;
  std::string credential;
};

struct Options {
  // Leading zero bits asked of a proof of work; low so a registration costs
  // a few hundred hashes.
  std::uint32_t pow_difficulty_bits = 8;
  // How long an issued challenge may be answered.
  std::chrono::milliseconds challenge_ttl{10 * 60 * 1000};
  // How long a sent verification code stays valid, and the resend wait.
  std::chrono::milliseconds code_ttl{10 * 60 * 1000};
  // A second code for the same number before the resend wait has passed is
  // refused as rate limited.
  std::int32_t code_resend_after_s = 60;
  // PIN attempts before the lock, and the lock's length.
  std::uint32_t pin_attempts = 5;
  std::chrono::milliseconds pin_lock{60 * 60 * 1000};
  // Waiting time of a recovery, reported with registration-lock refusals; a
  // started recovery is done once it has passed.
  std::uint32_t recovery_wait_s = 7 * 24 * 3600;
  // How long a login approval (a PIN-locked number registered with a
  // forgotten PIN) waits for a signed-in device.
  std::chrono::milliseconds approval_ttl{24 * 60 * 60 * 1000};
  // Heartbeat interval handed out in HelloOk; 0 leaves the client's own.
  std::uint32_t ping_interval_s = 15;
  // One-time key stock below which the device gets a KeysLow event.
  std::uint32_t keys_low_threshold = 10;
  // Answers every keys query with BadRequest, as a service without keys queries does;
  // clients then learn device lists by claims.
  bool refuse_keys_queries = false;
  // Most envelopes one Send may carry; more is refused as TooLarge.
  int max_envelopes_per_send = 1000;
  // Relay servers handed out for TurnRequest, and their lifetime.
  std::vector<IceServerSetting> ice_servers;
  std::uint32_t turn_ttl_s = 600;
  // Time source of the service; the system clock when null. Must outlive the
  // service. The clock hook shifts on top of it.
  const util::Clock* clock = nullptr;
  // The local mode for people: the plain port to listen on (0: an ephemeral one), and the
  // file that keeps the state across restarts (memory only when empty). With a state file
  // the signed server list names the plain address, since a person's client does not
  // trust the test CA.
  std::uint16_t plain_port = 0;
  std::string state_file;
  // The service's own log, for a person running it locally: verification
  // codes are written here so they can be typed in. Nothing is written when
  // empty; tests read codes through the verification-code hook instead.
  std::function<void(std::string_view line)> log;
};

}  // namespace orlind::testsvc
