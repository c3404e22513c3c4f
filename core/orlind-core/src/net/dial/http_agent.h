#pragma once
// An HTTP/1.1 client whose connections are made by the dialling layer: its
// resolution, its pins and its TLS check. With paths given, the address, port,
// TLS flag and server name come from the path, not from the request's host.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "net/dial/chosen.h"
#include "net/dial_error.h"
#include "net/http_parser.h"
#include "net/path_spec.h"

namespace orlind::net {
class DialState;
}

namespace orlind::net::dial {

struct HttpConfig {
  std::chrono::milliseconds connect_timeout{15000};
  // Per request, from its start to the end of its body.
  std::chrono::milliseconds overall_timeout{30000};
  // When false, a status of 400 or more is returned as an error.
  bool error_statuses_are_answers = true;
  // The paths a messenger's adoption pinned; an agent without paths of its
  // own goes the pinned way for a host and port. None when null.
  std::shared_ptr<const ChosenPaths> chosen;
  // The dialling state whose pins and TLS client context the connections use;
  // it must outlive the agent. None: no pins, a new TLS context per connection.
  DialState* state = nullptr;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // Set when the body or URL holds a token; an "Authorization" header counts
  // without it. Such a request goes only over TLS or to a loopback host.
  bool carries_secret = false;
};

enum class HttpErrorKind {
  bad_url,       // the request URL does not parse
  insecure,      // a token would travel in clear to a host that is not loopback
  connect,       // no path could be dialled
  timeout,       // the overall time ran out
  closed,        // the server closed before the answer was complete
  bad_response,  // not an HTTP response
  status,        // an error status, when those are not answers
  too_large,     // the body is longer than the caller takes
  io,            // another read or write failure
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::io;
  std::string message;
  std::optional<DialError> dial;
  unsigned status = 0;
};

class HttpResponse {
 public:
  struct State;
  explicit HttpResponse(std::unique_ptr<State> state);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  unsigned status() const;
  const HttpHeaders& headers() const;
  std::optional<std::string> header(std::string_view name) const;

  // The next bytes of the body; 0 at its end.
  std::expected<std::size_t, HttpError> read(std::span<std::uint8_t> into);
  // The rest of the body; more than `max` bytes is `too_large`.
  std::expected<std::string, HttpError> read_all(std::size_t max);

 private:
  std::unique_ptr<State> state_;
};

class HttpAgent {
 public:
  HttpAgent(HttpConfig config, std::vector<PathSpec> paths);

  // Sends the request and reads the answer's header; the body is read from
  // the response. A request with a token goes only over TLS or to a
  // loopback host. A failure is logged with its text and the server's host
  // and port (never the rest of the URL, which may carry a token).
  std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

  const HttpConfig& config() const { return config_; }

 private:
  std::expected<HttpResponse, HttpError> send_unlogged(const HttpRequest& request) const;
  HttpConfig config_;
  std::vector<PathSpec> paths_;
};

// Building the agent does not fail.
HttpAgent http_agent(HttpConfig config, std::vector<PathSpec> paths);

}  // namespace orlind::net::dial
