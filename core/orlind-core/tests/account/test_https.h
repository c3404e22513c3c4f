#pragma once
// A loopback HTTP(S) server for the account-client tests: Boost.Beast over a certificate of
// a CA made with OpenSSL when the test program starts, which the client trusts.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orlind::account::testing {

struct TestPki {
  std::string ca_pem;
  std::string cert_pem;  // for 127.0.0.1 and localhost
  std::string key_pem;
};

// Made once per program and set as the client's extra trust anchor.
const TestPki& trusted_pki();

struct SeenRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct Reply {
  unsigned status = 200;
  std::string body;
  bool reset = false;  // read the request, then reset the connection without answering
  std::vector<std::pair<std::string, std::string>> headers{};  // extra answer headers
};

class TestHttpServer {
 public:
  using Handler = std::function<Reply(const SeenRequest&)>;
  // `bind_address` is where it listens; TLS unless `plain`.
  explicit TestHttpServer(Handler handler, bool plain = false,
                          const std::string& bind_address = "127.0.0.1");
  ~TestHttpServer();

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (or http).
  std::string url() const;
  std::vector<SeenRequest> requests();
  int connections() const { return connections_.load(); }

 private:
  struct Impl;
  void serve();
  Handler handler_;
  bool plain_;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::thread thread_;
};

// A loopback port where nothing listens.
std::uint16_t refused_port();

}  // namespace orlind::account::testing
