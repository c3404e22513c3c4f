#pragma once
// The network detection: how the local network treats the way to our own
// server (name resolution, TCP, TLS by server name, downloads, UDP and, when
// asked, the control hosts), as verdicts and block labels. The labels are
// compared by other parts of the system, so their texts are fixed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "net/detect/detect_config.h"
#include "net/dial_error.h"
#include "net/doh/doh_resolve.h"
#include "net/netcheck/probe.h"
#include "net/path_spec.h"

namespace orlind::net {
class DialState;
}

namespace orlind::net::detect {

struct Detect {
  std::vector<std::string> blocks;
  std::optional<std::string> dns;
  std::optional<std::string> tcp;
  std::optional<std::string> tls_own;
  std::optional<std::string> tls_neutral;
  std::optional<std::string> blob;
  std::optional<std::uint64_t> blob_kbps;
  std::optional<std::string> home;
  std::optional<std::string> foreign;
  std::optional<std::string> stun;

  static constexpr auto json_fields() {
    using json::field;
    return json::fields(field("blocks", &Detect::blocks).defaulted(), field("dns", &Detect::dns),
                        field("tcp", &Detect::tcp), field("tls_own", &Detect::tls_own),
                        field("tls_neutral", &Detect::tls_neutral), field("blob", &Detect::blob),
                        field("blob_kbps", &Detect::blob_kbps), field("home", &Detect::home),
                        field("foreign", &Detect::foreign), field("stun", &Detect::stun));
  }
  // Compact JSON, keys in field order; empty when writing fails.
  std::string to_json() const;
};

// The built-in settings: the configured control hosts, the first foreign one
// as the neutral name, no STUN servers.
DetectConfig fallback_config();

// The settings text of a probe list: an object or a positional array; empty,
// malformed or mistyped text gives the built-in settings. Control hosts that
// are not plain names are dropped, lists are cut to three entries, and an
// empty list or a bad neutral name takes the built-in one.
DetectConfig config_from_json(std::string_view text);

// True for 1 to 100 characters of ASCII letters, digits, "-" and ".".
bool valid_host_name(std::string_view name);

struct BlobVerdict {
  std::string blob;  // "ok", "freeze", "stall", "failed"
  std::uint64_t kbps = 0;
};
// The download test's verdict from the probe's steps and byte count; nothing
// when no download step was recorded.
std::optional<BlobVerdict> evaluate_blob(const std::vector<netcheck::StepResult>& steps,
                                         std::uint64_t bytes);

// Verdict words of a failed connection or handshake.
std::string tcp_word(const DialError& e);
std::string tls_own_word(const DialError& e);
std::string tls_neutral_word(const DialError& e);

struct DetectLimits {
  std::chrono::milliseconds step{5000};  // each resolution, connection, handshake
  std::chrono::milliseconds stun{3000};
  netcheck::ProbeTimeouts probe{};
  std::uint16_t stun_port = 3478;
  std::string blob_path = "/v1/netcheck/blob?size=262144";
};

// What the detection reaches the world through; every member has the real
// default, and tests replace the ones they cannot run here.
struct DetectEnv {
  std::function<std::expected<std::vector<TcpEndpoint>, DialError>(const PathSpec&,
                                                                   std::chrono::milliseconds)>
      system_resolve;
  std::function<strategy::Resolved(std::string_view host)> doh_resolve;
  // The control-host check: a TLS handshake with "https://" + name.
  std::function<bool(std::string_view host, std::chrono::milliseconds limit)> control_ok;
  // A STUN entry ("host:port") to one address, or nothing.
  std::function<std::optional<UdpEndpoint>(std::string_view entry)> stun_resolve;
  DetectLimits limits;

  // The DNS-over-HTTPS answers are kept in `state`, which must outlive the
  // environment.
  static DetectEnv real(DialState& state);
};

Detect detect(std::string_view target_url, const DetectConfig& config, bool suspect,
              const DetectEnv& env);

// The call as the interface makes it: settings text, JSON answer; the
// caller's dialling state keeps the DNS-over-HTTPS answers.
std::string detect_json(std::string_view target_url, std::string_view settings, bool suspect,
                        DialState& state);

}  // namespace orlind::net::detect
