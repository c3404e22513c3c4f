#include "net/dial/http_agent.h"

#include <algorithm>

#include "net/config.h"
#include "net/dial/chosen.h"
#include "net/dial/stream.h"
#include "net/dial_state.h"
#include "net/text.h"
#include "orlind_version.h"
#include "util/expected.h"
#include "util/log.h"

namespace orlind::net::dial {
using SteadyClock = std::chrono::steady_clock;

struct HttpResponse::State {
  Stream stream;
  ResponseReader reader;
  Deadline deadline;
  std::string body;  // decoded and not yet handed out
  bool eof = false;
};

HttpResponse::HttpResponse(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

unsigned HttpResponse::status() const { return state_->reader.status(); }
const HttpHeaders& HttpResponse::headers() const { return state_->reader.headers(); }
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  return find_header(state_->reader.headers(), name);
}

namespace {

HttpError io_error(const DialError& e) {
  if (e.category == DialCategory::timeout) {
    return HttpError{HttpErrorKind::timeout, "request timed out", e, 0};
  }
  if (e.category == DialCategory::reset) {
    return HttpError{HttpErrorKind::closed, "connection closed: " + e.message, e, 0};
  }
  return HttpError{HttpErrorKind::io, e.message, e, 0};
}

// Reads once from the stream into the reader.
std::expected<void, HttpError> pump(HttpResponse::State& s) {
  std::uint8_t buf[16384];
  auto n = s.stream.read_some(buf, s.deadline);
  ORLIND_TRY_MAP(io_error, n);
  if (*n == 0) {
    s.eof = true;
    if (!s.reader.header_done()) {
      return std::unexpected(HttpError{HttpErrorKind::closed, "closed before an answer", {}, 0});
    }
    if (auto ok = s.reader.feed_eof(); !ok) {
      return std::unexpected(HttpError{HttpErrorKind::closed, "closed before the end of the body", {}, 0});
    }
    return {};
  }
  if (auto ok = s.reader.feed({reinterpret_cast<const char*>(buf), *n}); !ok) {
    return std::unexpected(HttpError{HttpErrorKind::bad_response, ok.error(), {}, 0});
  }
  return {};
}

// Before dialling: TLS, or a path that leads to this machine.
bool token_allowed(const PathSpec& path) {
  if (path.tls) return true;
  return path.addr ? path.addr->is_loopback() : is_loopback_host(path.host);
}

bool has_token(const HttpHeaders& headers) {
  return find_header(headers, "authorization").has_value();
}

// Everything after the authority, without the fragment; "/" when empty.
std::string request_target(std::string_view url) {
  std::string_view s = url;
  s.remove_prefix(s.find("://") + 3);
  const auto at = s.find_first_of("/?#");
  std::string_view rest = at == std::string_view::npos ? std::string_view{} : s.substr(at);
  rest = rest.substr(0, rest.find('#'));
  std::string out(rest);
  if (out.empty() || out[0] == '?') out.insert(0, "/");
  return out;
}

bool header_text_ok(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

}  // namespace

std::expected<std::size_t, HttpError> HttpResponse::read(std::span<std::uint8_t> into) {
  State& s = *state_;
  while (s.body.empty()) {
    s.body = s.reader.take_body();
    if (!s.body.empty()) break;
    if (s.reader.done()) return 0;
    if (s.eof) return std::unexpected(HttpError{HttpErrorKind::closed, "closed before the end of the body", {}, 0});
    ORLIND_TRY(pump(s));
  }
  const std::size_t n = std::min(into.size(), s.body.size());
  std::copy_n(s.body.begin(), n, into.begin());
  s.body.erase(0, n);
  return n;
}

std::expected<std::string, HttpError> HttpResponse::read_all(std::size_t max) {
  std::string out;
  std::uint8_t buf[16384];
  while (true) {
    auto n = read(buf);
    ORLIND_TRY(n);
    if (*n == 0) return out;
    if (out.size() + *n > max) {
      return std::unexpected(HttpError{HttpErrorKind::too_large, "body too large", {}, status()});
    }
    out.append(reinterpret_cast<const char*>(buf), *n);
  }
}

HttpAgent::HttpAgent(HttpConfig config, std::vector<PathSpec> paths)
    : config_(config), paths_(std::move(paths)) {}

HttpAgent http_agent(HttpConfig config, std::vector<PathSpec> paths) {
  return HttpAgent(config, std::move(paths));
}

std::expected<HttpResponse, HttpError> HttpAgent::send(const HttpRequest& request) const {
  auto response = send_unlogged(request);
  if (!response) {
    auto target = PathSpec::from_url(request.url);
    const std::string where =
        target ? std::string(target->tls ? "https://" : "http://") + target->authority() : "a bad url";
    // An error status is an answer the caller may expect; the rest are failures.
    util::log(util::LogArea::net,
              response.error().kind == HttpErrorKind::status ? util::LogLevel::info
                                                             : util::LogLevel::warn,
              "request to " + where + " failed: " + response.error().message);
  }
  return response;
}

std::expected<HttpResponse, HttpError> HttpAgent::send_unlogged(const HttpRequest& request) const {
  const auto start = SteadyClock::now();
  const Deadline deadline = start + config_.overall_timeout;
  const Deadline connect_deadline = start + std::min(config_.connect_timeout, config_.overall_timeout);
  auto left = [](Deadline d) {
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(d - SteadyClock::now()),
                    std::chrono::milliseconds(0));
  };

  const std::string_view url = request.url;
  if (!url.starts_with("http://") && !url.starts_with("https://")) {
    return std::unexpected(HttpError{HttpErrorKind::bad_url, "bad url: unsupported scheme", {}, 0});
  }
  auto server = PathSpec::from_url(url);
  if (!server) return std::unexpected(HttpError{HttpErrorKind::bad_url, "bad url: " + server.error(), {}, 0});
  if (!request_text_ok(request.method)) {
    return std::unexpected(HttpError{HttpErrorKind::bad_url, "bad method", {}, 0});
  }
  for (const auto& [k, v] : request.headers) {
    if (k.empty() || !header_text_ok(k) || !header_text_ok(v) || k.find(':') != std::string::npos) {
      return std::unexpected(HttpError{HttpErrorKind::bad_url, "bad header", {}, 0});
    }
  }

  const std::string target = request_target(url);
  if (!request_text_ok(target)) {
    return std::unexpected(HttpError{HttpErrorKind::bad_url, "bad url: bad path", {}, 0});
  }

  // Without paths of its own the agent goes the way a pinned path says for
  // this host and port, keeping the request's own path and name.
  std::vector<PathSpec> paths = paths_;
  if (paths.empty()) {
    if (auto pinned = config_.chosen ? config_.chosen->find(server->tls, server->host, server->port)
                                     : std::nullopt) {
      paths.push_back(std::move(*pinned));
    } else {
      paths.push_back(*server);
    }
  }
  const bool token = request.carries_secret || has_token(request.headers);
  std::optional<Stream> stream;
  std::optional<DialError> last;
  bool refused_token = false;
  for (const auto& path : paths) {
    if (token && !token_allowed(path)) {
      refused_token = true;
      continue;
    }
    auto addrs = path.resolve(left(connect_deadline), nullptr,
                              config_.state ? &config_.state->pins() : nullptr);
    if (!addrs) {
      last = addrs.error();
      continue;
    }
    auto s = connect_tcp(*addrs, left(connect_deadline));
    if (!s) {
      last = s.error();
      continue;
    }
    if (path.tls) {
      if (auto ok = tls_handshake(*s, path, left(connect_deadline),
                                  config_.state ? &config_.state->tls() : nullptr);
          !ok) {
        last = ok.error();
        continue;
      }
    } else if (token && !s->remote().address().is_loopback()) {
      // A name that looked local resolved elsewhere: the token stays here.
      refused_token = true;
      continue;
    }
    stream.emplace(std::move(*s));
    break;
  }
  if (!stream) {
    if (!last && refused_token) {
      return std::unexpected(HttpError{HttpErrorKind::insecure,
                                       "a token is sent only over https or to a loopback host", {}, 0});
    }
    DialError e = last.value_or(DialError{DialCategory::timeout, "no address"});
    return std::unexpected(HttpError{HttpErrorKind::connect, "connection failed: " + e.message, e, 0});
  }

  std::string head = request.method + " " + target + " HTTP/1.1\r\n";
  if (!find_header(request.headers, "host")) head += "Host: " + server->authority() + "\r\n";
  if (!find_header(request.headers, "user-agent")) head += "User-Agent: orlind/" ORLIND_VERSION "\r\n";
  for (const auto& [k, v] : request.headers) head += k + ": " + v + "\r\n";
  const bool body_method = request.method == "POST" || request.method == "PUT" || request.method == "PATCH";
  if (!find_header(request.headers, "content-length") && (body_method || !request.body.empty())) {
    head += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  auto as_bytes = [](std::string_view t) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
  };
  ORLIND_TRY_MAP(io_error, stream->write_all(as_bytes(head), deadline));
  if (!request.body.empty()) {
    ORLIND_TRY_MAP(io_error, stream->write_all(as_bytes(request.body), deadline));
  }

  auto state = std::make_unique<HttpResponse::State>(HttpResponse::State{
      std::move(*stream), ResponseReader(config::kMaxHttpHeaderBytes, request.method == "HEAD"),
      deadline, {}, false});
  while (!state->reader.header_done()) {
    ORLIND_TRY(pump(*state));
  }
  HttpResponse response(std::move(state));
  if (!config_.error_statuses_are_answers && response.status() >= 400) {
    return std::unexpected(HttpError{HttpErrorKind::status, "HTTP " + std::to_string(response.status()),
                                     {}, response.status()});
  }
  return response;
}

}  // namespace orlind::net::dial
