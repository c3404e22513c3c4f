// The STUN Binding check against a small responder of the test.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#include "net/detect/stun.h"

namespace orlind::net::detect {
namespace {
using namespace std::chrono_literals;
using Datagram = std::vector<std::uint8_t>;

// Answers each request with the datagrams `answer` makes from it.
class Responder {
 public:
  explicit Responder(std::function<std::vector<Datagram>(const Datagram&)> answer)
      : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Responder() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  boost::asio::ip::udp::endpoint endpoint() const {
    return {boost::asio::ip::make_address("127.0.0.1"), port_};
  }
  int requests() const { return requests_; }

 private:
  void run() {
    std::uint8_t buf[1500];
    while (!stop_) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n <= 0) {
        if (stop_) return;
        continue;
      }
      ++requests_;
      for (const auto& d : answer_(Datagram(buf, buf + n))) {
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }
  std::function<std::vector<Datagram>(const Datagram&)> answer_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

Datagram success_for(const Datagram& req) {
  Datagram d(req.begin(), req.begin() + 20);
  d[0] = 0x01;
  d[1] = 0x01;
  d.insert(d.end(), {0x00, 0x20, 0x00, 0x08, 0x00, 0x01, 0x12, 0x34, 0x5e, 0x12, 0xa4, 0x43});
  d[3] = 12;
  return d;
}

TEST(Stun, RequestLayout) {
  StunTransactionId id;
  for (int i = 0; i < 12; ++i) id[i] = static_cast<std::uint8_t>(i + 1);
  auto m = stun_binding_request(id);
  const std::uint8_t want[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1, 2,
                                 3,    4,    5,    6,    7,    8,    9,    10,   11, 12};
  EXPECT_EQ(std::memcmp(m.data(), want, 20), 0);
}

TEST(Stun, AnswerCheckRefusesLookAlikes) {
  StunTransactionId id{};
  id.fill(7);
  auto req = stun_binding_request(id);
  Datagram ok = success_for(Datagram(req.begin(), req.end()));
  EXPECT_TRUE(is_stun_answer(ok, id));
  EXPECT_TRUE(is_stun_answer(Datagram(ok.begin(), ok.begin() + 20), id));
  EXPECT_FALSE(is_stun_answer(Datagram(ok.begin(), ok.begin() + 19), id));
  EXPECT_FALSE(is_stun_answer({}, id));
  for (std::size_t at : {0, 1, 4, 7, 8, 19}) {
    Datagram d = ok;
    d[at] ^= 0x10;
    EXPECT_FALSE(is_stun_answer(d, id)) << at;
  }
  Datagram error_response = ok;
  error_response[1] = 0x11;  // Binding Error Response
  EXPECT_FALSE(is_stun_answer(error_response, id));
}

TEST(Stun, AnsweredAfterJunkAndWrongTransactions) {
  Responder r([](const Datagram& req) {
    Datagram wrong = success_for(req);
    wrong[10] ^= 1;
    return std::vector<Datagram>{{1, 2, 3}, wrong, success_for(req)};
  });
  auto out = stun_ok(r.endpoint(), 5s);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, StunResult::answered);
}

TEST(Stun, SilentTargetIsNotAnsweredWithinTheLimit) {
  Responder r([](const Datagram&) { return std::vector<Datagram>{}; });
  auto out = stun_ok(r.endpoint(), 60ms);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, StunResult::not_answered);
  EXPECT_GE(r.requests(), 1);
}

TEST(Stun, RequestsAreRepeatedUntilAnswered) {
  std::atomic<int> seen{0};
  Responder r([&](const Datagram& req) {
    // Only the third request gets an answer; before that only junk comes back.
    if (++seen < 3) return std::vector<Datagram>{{0xff}};
    return std::vector<Datagram>{success_for(req)};
  });
  auto out = stun_ok(r.endpoint(), 5s);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, StunResult::answered);
  EXPECT_GE(r.requests(), 3);
}

}  // namespace
}  // namespace orlind::net::detect
