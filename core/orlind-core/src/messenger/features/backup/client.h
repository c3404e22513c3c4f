#pragma once
// The client of the service's backup endpoints under "/v1/backup": the list of stored
// generations, the escrowed key and the relay through which two devices of one account hand
// the root key over. Its request building, body reading and failure mapping are shared by
// every other backup request, so all of them judge answers alike. A client lives for one
// operation; every call blocks until its answer is read or its time-out ends, and none
// retries by itself.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "backup_service.pb.h"
#include "crypto/secret_bytes.h"
#include "messenger/base/messenger_error.h"
#include "net/dial/http_agent.h"

namespace orlind::net {
class DialState;
}

namespace orlind::messenger::backup_client {

inline constexpr std::string_view kPath = "/v1/backup";
inline constexpr std::chrono::milliseconds kConnectTimeout{15'000};
inline constexpr std::chrono::milliseconds kCallTimeout{120'000};
inline constexpr std::size_t kInfoLimit = 65'536;
inline constexpr std::size_t kErrorLimit = 65'536;
inline constexpr std::size_t kKeyLimit = 4'096;
inline constexpr std::size_t kRelayLimit = 8'192;
// The longest relay wait a caller asks for, well inside the call's time-out.
inline constexpr std::uint32_t kMaxRelayWaitMs = 25'000;
inline constexpr std::string_view kRefusedText = "the server refused the backup";
inline constexpr std::string_view kRateLimitedText = "backup rate limited";

// Overwrites the whole buffer, the capacity past its size included, before it is released.
void wipe_all(std::string& s);

struct Failure {
  enum class Kind {
    Net,           // transport, a body over its limit or unreadable, an answer that does not decode
    Later,         // rate limit or a temporary refusal: try again after `retry_after_s`
    NotFound,      // 404
    Unauthorized,  // 401
    Refused,       // any other refusal; `text` is the service's message
  };
  Kind kind = Kind::Net;
  std::string text;
  std::uint32_t retry_after_s = 0;

  static Failure net(std::string text) { return {Kind::Net, std::move(text), 0}; }
  static Failure later(std::uint32_t s) { return {Kind::Later, {}, s}; }
  static Failure not_found() { return {Kind::NotFound, {}, 0}; }
  static Failure unauthorized() { return {Kind::Unauthorized, {}, 0}; }
  static Failure refused(std::string message) { return {Kind::Refused, std::move(message), 0}; }
  bool operator==(const Failure&) const = default;
};

// One request under "/v1/backup". The body, the token and the extra header values are wiped
// once it has been sent.
struct Request {
  std::string method = "GET";
  std::string suffix{};  // after "/v1/backup"; empty for the path itself
  std::string token{};   // the device token; no "Authorization" header when empty
  std::string body{};
  std::string content_type{};  // left out when empty
  net::HttpHeaders headers{};  // any others ("Range", "Upload-Offset")
  bool secret_body = false;    // the body authorises the caller (relay secrets)
};

// A relay answer: 200 with its body, or 204 with none.
struct RelayAnswer {
  std::uint16_t status = 0;
  crypto::SecretBytes body;
};

class Client {
 public:
  // `server_url` with its trailing "/" removed is the base of every request. With a dialling
  // state (which must outlive the client) connections take its pins and TLS context.
  explicit Client(std::string_view server_url, net::DialState* dial_state = nullptr);

  const std::string& base() const { return base_; }

  // --- shared by every backup request ---
  // Sends the request; a transport failure is `Net`. Every status comes back as an answer.
  std::expected<net::dial::HttpResponse, Failure> send(Request request) const;
  // The whole body; `Net` when it cannot be read or is longer than `limit`.
  static std::expected<std::string, Failure> body(net::dial::HttpResponse& answer,
                                                  std::size_t limit);
  static Failure net(const net::dial::HttpError& error);
  // The failure of an answer its call does not accept; reads the service's error body.
  static Failure fail(std::uint16_t status, net::dial::HttpResponse& answer);

  // --- calls ---
  std::expected<v1::BackupInfo, Failure> info(std::string_view token) const;
  // None when the service holds no escrowed key (404 or 410).
  std::expected<std::optional<v1::BackupKey>, Failure> get_key(std::string_view token) const;
  // POST "/handoff/<step>"; "Authorization" only with a token that is not empty.
  std::expected<RelayAnswer, Failure> handoff_post(std::string_view step, std::string body,
                                                   std::optional<std::string_view> token) const;
  // Puts data on the relay; the secret the relay gives back (empty for an empty answer).
  std::expected<crypto::SecretBytes, Failure> handoff_put(std::string_view id,
                                                          crypto::ByteView secret,
                                                          crypto::ByteView data) const;
  // The other side's data, or none when the relay has nothing yet (204).
  std::expected<std::optional<crypto::SecretBytes>, Failure> handoff_wait(
      std::string_view id, crypto::ByteView secret, std::uint32_t wait_ms) const;
  // Ends the hand-off; one the relay no longer knows counts as ended.
  std::expected<void, Failure> handoff_cancel(std::string_view id, crypto::ByteView secret) const;

 private:
  std::string base_;
  net::dial::HttpAgent agent_;
};

// The messenger error a caller of the call interface is given for a failure.
MessengerError api(const Failure& failure);

}  // namespace orlind::messenger::backup_client
