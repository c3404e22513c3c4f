#pragma once
// Inside of the connection: the WebSocket session over one kind of stream.
// Each stream kind is instantiated in its own source file, which keeps the
// heavy template code of Beast out of one long compile.
#include <atomic>
#include <boost/asio/post.hpp>
#include <deque>
#include <mutex>

#include "net/asio_bridge.h"
#include "net/beast.h"
#include "net/close_forms.h"
#include "net/config.h"
#include "net/connection.h"
#include "net/dial/stream_impl.h"
#include "orlind_version.h"

namespace orlind::net {

// A wake-up for the thread that drives the session: a flag the next wait
// reads, and a no-op handler that ends a wait in progress. The context is
// forgotten before it goes, so a late wake-up does nothing.
struct WakeState {
  std::mutex mutex;
  boost::asio::io_context* ioc = nullptr;
  std::atomic<bool> woken{false};

  void wake() {
    std::lock_guard lock(mutex);
    if (!ioc) return;
    woken.store(true);
    boost::asio::post(*ioc, [] {});
  }
  void forget() {
    std::lock_guard lock(mutex);
    ioc = nullptr;
  }
};

struct Connection::Impl {
  virtual ~Impl() = default;
  std::shared_ptr<WakeState> wake = std::make_shared<WakeState>();
  virtual std::expected<void, TransportError> send(std::span<const std::uint8_t> message) = 0;
  virtual std::expected<std::optional<std::vector<std::uint8_t>>, TransportError> recv() = 0;
  // A message that has arrived whole already; nothing, without waiting, otherwise.
  virtual std::expected<std::optional<std::vector<std::uint8_t>>, TransportError> recv_ready() = 0;
  virtual bool stalled(std::chrono::milliseconds d) const = 0;
  virtual std::size_t pending_bytes() const = 0;
  virtual bool token_safe() const = 0;
  virtual void close() = 0;
  std::chrono::milliseconds poll{200};
  std::optional<TransportError> error;
  std::optional<IpAddress> peer_seen_as;
};

namespace ws_session {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;


inline TransportError read_error(const error_code& ec, const websocket::close_reason& reason) {
  if (ec == websocket::error::closed) {
    if (auto e = close_forms::from_close_code(reason.code)) return *e;
    return TransportError::closed();
  }
  if (ec == asio::error::eof || ec == asio::error::connection_reset ||
      ec == asio::error::connection_aborted || ec == asio::error::broken_pipe ||
      ec == asio::ssl::error::stream_truncated) {
    return TransportError::closed();
  }
  return TransportError::websocket(ec.message());
}

template <class Next>
class WsImpl final : public Connection::Impl {
 public:
  template <class Arg>
  WsImpl(std::unique_ptr<dial::Stream::Impl> base, Arg&& next, const util::Clock& clock)
      : base_(std::move(base)), ws_(std::forward<Arg>(next)), clock_(clock) {
    wake->ioc = &base_->ioc;
    ws_.binary(true);
    ws_.read_message_max(config::kMaxServerMessageBytes);
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
      req.set(beast::http::field::user_agent, "orlind/" ORLIND_VERSION);
    }));
  }

  ~WsImpl() override {
    wake->forget();
    error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
  }

  // The upgrade, classified so that a refusal by status can be told apart.
  std::expected<void, TransportError> handshake(const PathSpec& path_spec,
                                                dial::Deadline deadline) {
    websocket::response_type res;
    bool done = false;
    error_code result;
    ws_.async_handshake(res, path_spec.authority(), path_spec.ws_path, [&](const error_code& ec) {
      result = ec;
      done = true;
    });
    if (!dial::run_until(base_->ioc, done, deadline)) {
      error_code ignored;
      beast::get_lowest_layer(ws_).close(ignored);
      dial::run_to_completion(base_->ioc, done);
      return std::unexpected(TransportError::connect_failed(
          DialError{DialCategory::stall, "no answer to the websocket upgrade"}));
    }
    if (result == websocket::error::upgrade_declined) {
      const unsigned status = res.result_int();
      if (status == close_forms::kUpgradeUpdateRequired) {
        return std::unexpected(TransportError::update_required());
      }
      return std::unexpected(TransportError::connect_failed(
          DialError{DialCategory::http, "HTTP " + std::to_string(status)}));
    }
    if (result) {
      DialError e = dial_error_from(result, false);
      if (e.category == DialCategory::other) {
        return std::unexpected(TransportError::connect_failed("websocket upgrade: " + result.message()));
      }
      return std::unexpected(TransportError::connect_failed(std::move(e)));
    }
    return {};
  }

  std::expected<void, TransportError> send(std::span<const std::uint8_t> message) override {
    if (error) return std::unexpected(*error);
    if (queue_.empty()) last_progress_ = clock_.monotonic();
    queue_.emplace_back(message.begin(), message.end());
    pending_ += message.size();
    if (!writing_) start_write();
    if (base_->ioc.stopped()) base_->ioc.restart();
    base_->ioc.poll();
    if (error) return std::unexpected(*error);
    return {};
  }

  std::expected<std::optional<std::vector<std::uint8_t>>, TransportError> recv() override {
    if (error) return std::unexpected(*error);
    if (!reading_) start_read();
    const auto deadline = Clock::now() + poll;
    while (!read_done_ && !wake->woken.exchange(false)) {
      if (base_->ioc.stopped()) base_->ioc.restart();
      if (Clock::now() >= deadline) break;
      base_->ioc.run_one_until(deadline);
    }
    return take_read();
  }

  std::expected<std::optional<std::vector<std::uint8_t>>, TransportError> recv_ready() override {
    if (error) return std::unexpected(*error);
    if (!reading_) start_read();
    if (base_->ioc.stopped()) base_->ioc.restart();
    // Runs only what is ready: bytes already in the socket's buffer advance the read.
    base_->ioc.poll();
    return take_read();
  }

  bool stalled(std::chrono::milliseconds d) const override {
    return !queue_.empty() && clock_.monotonic() - last_progress_ > d;
  }

  std::size_t pending_bytes() const override { return pending_; }

  bool token_safe() const override {
    if (base_->tls_context) return true;
    if (peer_seen_as) return peer_seen_as->is_loopback();
    error_code ec;
    auto ep = beast::get_lowest_layer(ws_).remote_endpoint(ec);
    return !ec && ep.address().is_loopback();
  }

  void close() override {
    if (!error && ws_.is_open()) {
      bool done = false;
      ws_.async_close(websocket::close_code::normal, [&](const error_code&) { done = true; });
      if (!dial::run_until(base_->ioc, done, Clock::now() + config::kCloseWait)) {
        error_code ignored;
        beast::get_lowest_layer(ws_).close(ignored);
        dial::run_to_completion(base_->ioc, done);
      }
    }
    error_code ignored;
    beast::get_lowest_layer(ws_).close(ignored);
    if (!error) error = TransportError::closed();
  }

 private:
  // The message the read in progress completed, or nothing while it goes on.
  std::expected<std::optional<std::vector<std::uint8_t>>, TransportError> take_read() {
    if (!read_done_) {
      if (error) return std::unexpected(*error);
      return std::optional<std::vector<std::uint8_t>>{};
    }
    reading_ = false;
    read_done_ = false;
    if (read_ec_) {
      error = read_error(read_ec_, ws_.reason());
      return std::unexpected(*error);
    }
    if (!ws_.got_binary()) {
      error = TransportError::malformed_frame("text message");
      return std::unexpected(*error);
    }
    const auto data = buffer_.cdata();
    const auto* p = static_cast<const std::uint8_t*>(data.data());
    std::vector<std::uint8_t> out(p, p + data.size());
    buffer_.consume(buffer_.size());
    return std::optional<std::vector<std::uint8_t>>(std::move(out));
  }

  void start_read() {
    reading_ = true;
    read_done_ = false;
    ws_.async_read(buffer_, [this](const error_code& ec, std::size_t) {
      read_ec_ = ec;
      read_done_ = true;
    });
  }

  void start_write() {
    writing_ = true;
    const auto& msg = queue_.front();
    const std::size_t chunk = std::min(config::kWriteChunkBytes, msg.size() - offset_);
    const bool fin = offset_ + chunk == msg.size();
    ws_.async_write_some(fin, asio::buffer(msg.data() + offset_, chunk),
                         [this, fin](const error_code& ec, std::size_t n) {
                           if (ec) {
                             writing_ = false;
                             if (!error) error = read_error(ec, ws_.reason());
                             return;
                           }
                           last_progress_ = clock_.monotonic();
                           offset_ += n;
                           pending_ -= n;
                           if (fin) {
                             queue_.pop_front();
                             offset_ = 0;
                           }
                           if (queue_.empty()) {
                             writing_ = false;
                           } else {
                             start_write();
                           }
                         });
  }

  std::unique_ptr<dial::Stream::Impl> base_;  // holds the I/O context: first in, last out
  websocket::stream<Next> ws_;
  const util::Clock& clock_;
  beast::flat_buffer buffer_;
  bool reading_ = false;
  bool read_done_ = false;
  error_code read_ec_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::size_t offset_ = 0;
  std::size_t pending_ = 0;
  bool writing_ = false;
  util::MonoTime last_progress_{};
};

// Upgrades the stream held by `base` (TLS or plain) on the path's path.
std::expected<std::unique_ptr<Connection::Impl>, TransportError> upgrade_tls(
    std::unique_ptr<dial::Stream::Impl> base, const PathSpec& path_spec, const util::Clock& clock,
    dial::Deadline deadline);
std::expected<std::unique_ptr<Connection::Impl>, TransportError> upgrade_plain(
    std::unique_ptr<dial::Stream::Impl> base, const PathSpec& path_spec, const util::Clock& clock,
    dial::Deadline deadline);

}  // namespace ws_session
}  // namespace orlind::net
