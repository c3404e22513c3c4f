#pragma once
// Bare clients for the service's own tests, on Beast: a WebSocket client that
// sends ClientFrames and reads ServerFrames, and a one-shot HTTPS POST/GET.
// Every wait has a bound; a read that runs out of time stays outstanding and
// is finished by the next call, so no frame is lost to a time-out.
// The Beast streams live in raw_client.cpp, built once for every test program.
#include <boost/beast/http/verb.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames.pb.h"
#include "service.h"

namespace orlind::testsvc::testing {

inline constexpr std::chrono::seconds kWait{10};

class RawClient {
 public:
  // Opens a session on the TLS port (checked against the test CA) or the plain one.
  RawClient(TestService& svc, bool tls);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  void send(const v1::ClientFrame& frame) { send_bytes(frame.SerializeAsString(), true); }
  void send_bytes(const std::string& bytes, bool binary);

  // The next server frame, or nothing when none came within the bound or the
  // session ended (then `closed()` tells why).
  std::optional<v1::ServerFrame> recv(std::chrono::milliseconds limit = kWait);

  // The next frame that answers `request_id`; pushed frames met on the way are kept.
  std::optional<v1::ServerFrame> answer_to(std::uint64_t request_id);

  // Sends the request and waits for its answer.
  std::optional<v1::ServerFrame> call(v1::ClientFrame frame);

  // Inbox events that arrived until the answer to a ping: everything the
  // service pushed before it read the ping.
  std::vector<v1::InboxEvent> events_until_pong();

  // Waits for the session to end; the close code, or nothing.
  std::optional<std::uint16_t> wait_closed();

  bool ended() const { return ended_; }
  void close();

 private:
  struct Streams;
  std::unique_ptr<Streams> streams_;
  bool pending_ = false;
  bool done_ = false;
  bool ended_ = false;
  std::optional<std::uint16_t> close_code_;
  std::uint64_t next_id_ = 1;
  std::vector<v1::InboxEvent> events_;
};

struct HttpResult {
  unsigned status = 0;
  std::string body;
};

// One request over TLS, checked against the test CA, or over plain HTTP.
HttpResult http_call(TestService& svc, bool tls, boost::beast::http::verb verb,
                     const std::string& target, const std::string& body = {});

// Writes `request` as it stands to the plain port and reads one response; for
// requests no well-behaved client would send.
HttpResult raw_http(TestService& svc, const std::string& request);

}  // namespace orlind::testsvc::testing
