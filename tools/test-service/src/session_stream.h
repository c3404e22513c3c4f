#pragma once
// The WebSocket session shared by both transports. Each transport's start_session
// lives in its own file: instantiating the stream templates is the costliest part
// of building the test service, and two files build side by side.
#include <deque>
#include <memory>

#include "session.h"

namespace orlind::testsvc::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

template <class Next>
class Session final : public Peer, public std::enable_shared_from_this<Session<Next>> {
 public:
  Session(Next next, Hub& hub) : ws_(std::move(next)), hub_(hub) {}

  void run(Request request) {
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.handshake_timeout = std::chrono::seconds(10);
    timeouts.idle_timeout = std::chrono::minutes(5);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxClientMessageBytes);
    ws_.binary(true);
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return;
      // The hub holds the session from here until it ends.
      self->link_ = self->hub_.attach(self);
      self->attached_ = true;
      self->read();
    });
  }

  void send(std::string message) override {
    if (closing_ || finished_) return;
    queue_.push_back(std::move(message));
    flush();
  }

  void close(std::uint16_t code, std::string reason) override {
    if (closing_ || finished_) return;
    closing_ = true;
    stalled_ = false;
    close_reason_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
    flush();
  }

  void set_stalled(bool stalled) override {
    if (closing_ || finished_) return;
    stalled_ = stalled;
    if (!stalled_) {
      read();
      flush();
    }
  }

 private:
  void read() {
    if (stalled_ || reading_ || finished_) return;
    reading_ = true;
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->reading_ = false;
      if (ec) {
        self->finish();
        return;
      }
      const std::string data = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (!self->closing_) self->hub_.on_message(self->link_, data, self->ws_.got_binary());
      self->read();
    });
  }

  void flush() {
    if (writing_ || finished_ || (stalled_ && !closing_)) return;
    if (queue_.empty()) {
      if (closing_ && !close_sent_) {
        close_sent_ = true;
        writing_ = true;
        ws_.async_close(close_reason_, [self = this->shared_from_this()](beast::error_code) {
          self->writing_ = false;
          self->finish();
        });
      }
      return;
    }
    writing_ = true;
    ws_.binary(true);
    ws_.async_write(boost::asio::buffer(queue_.front()),
                    [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                      self->writing_ = false;
                      if (ec || self->finished_) {
                        self->queue_.clear();
                        self->finish();
                        return;
                      }
                      self->queue_.pop_front();
                      self->flush();
                    });
  }

  void abort() override {
    if (finished_) return;
    finished_ = true;
    // A write in flight still reads the front message; its handler empties the queue.
    if (!writing_) queue_.clear();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  // The session is over: the hub forgets it; the last handler frees it.
  void finish() {
    if (finished_) return;
    abort();
    if (attached_) hub_.detach(link_);
  }

  websocket::stream<Next> ws_;
  Hub& hub_;
  std::uint64_t link_ = 0;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  websocket::close_reason close_reason_;
  bool attached_ = false;
  bool reading_ = false;
  bool writing_ = false;
  bool stalled_ = false;
  bool closing_ = false;
  bool close_sent_ = false;
  bool finished_ = false;
};

}  // namespace orlind::testsvc::detail
