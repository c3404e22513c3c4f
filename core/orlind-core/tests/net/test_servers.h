#pragma once
// Small servers on 127.0.0.1 that tests start: plain or TLS, answering with
// raw bytes (HTTP) or as WebSocket peers, each connection on its own thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orlind::net::testing {

struct TlsIdentity {
  std::string cert_pem;  // the leaf, then any intermediates
  std::string key_pem;
  // A server of old or weak settings: its highest protocol (e.g. TLS1_1_VERSION)
  // and OpenSSL security level (0 lets it serve weak keys and digests).
  int max_version = 0;
  int security_level = -1;
};

class TestServer {
 public:
  // `rcvbuf` > 0 makes accepted sockets take in little, for tests of stalls.
  using Accepted = std::function<void(int fd, TestServer&)>;
  explicit TestServer(Accepted on_accept, int rcvbuf = 0);
  ~TestServer();

  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_.load(); }

  // Handlers block here until the test releases them or the server stops.
  void wait_release();
  void release();
  bool stopping() const { return stopping_.load(); }

  // What request heads the handlers recorded.
  void record(std::string request);
  std::vector<std::string> requests();

 private:
  void accept_loop();
  Accepted on_accept_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  std::vector<std::string> requests_;
  std::thread acceptor_;
};

// A connected peer speaking raw bytes, after TLS when the server has it.
struct RawPeer {
  virtual ~RawPeer() = default;
  // The request head up to the empty line (recorded on the server), or empty.
  virtual std::string read_head() = 0;
  virtual bool write(std::string_view bytes) = 0;
  // What one read brings; empty when the client ended or the read failed.
  virtual std::string read_some() = 0;
  // Ends the connection at once (no TLS close).
  virtual void end() = 0;
};
using RawScript = std::function<void(RawPeer&, TestServer&)>;
std::unique_ptr<TestServer> start_raw_server(std::optional<TlsIdentity> tls, RawScript script);

// A WebSocket peer after the upgrade was accepted.
struct WsPeer {
  virtual ~WsPeer() = default;
  // One message; nothing when the client closed or the read failed.
  virtual std::optional<std::string> read() = 0;
  virtual bool write(std::string_view message, bool binary = true) = 0;
  // One piece of a message; `fin` ends the message.
  virtual bool write_part(std::string_view piece, bool fin) = 0;
  virtual void close(std::uint16_t code) = 0;
};
using WsScript = std::function<void(WsPeer&, TestServer&)>;
std::unique_ptr<TestServer> start_ws_server(std::optional<TlsIdentity> tls, WsScript script,
                                            int rcvbuf = 0);

// A port on 127.0.0.1 where nothing listens.
std::uint16_t closed_port();

}  // namespace orlind::net::testing
