// The WebSocket session over TLS and plain TCP against servers of the test.
#include "net/connection.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "net/fixtures.h"
#include "frames.pb.h"
#include "net/close_forms.h"
#include "test_support/bytes.h"
#include "util/clock.h"
#include "util/expected.h"

namespace orlind::net {
namespace {
using namespace testing;
using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view s) { return test_support::bytes_of(s); }

// The poll interval bounds one wait in recv_message, and the connect timeout bounds open(). The
// clock is held by pointer, so a test that passes one declares it before the connection.
ConnectOptions options(std::chrono::milliseconds poll = 2000ms, const util::Clock* clock = nullptr) {
  ConnectOptions o;
  o.connect_timeout = 5s;
  o.poll = poll;
  o.clock = clock;
  return o;
}

// Receives until a message comes; the bound is the count of polls.
std::expected<Bytes, TransportError> recv_one(Connection& c, int polls = 5) {
  // A poll that ends without a message is a success with an empty optional, so the loop goes on;
  // an error ends it at once. With the defaults, 5 polls of 2000 ms give a wait of about 10 s at
  // most.
  for (int i = 0; i < polls; ++i) {
    auto r = c.recv_message();
    ORLIND_TRY(r);
    if (*r) return std::move(**r);
  }
  return std::unexpected(TransportError::websocket("no message"));
}

// The loop ends when the client is gone or a write fails. Returning from a script ends the TCP
// connection, so a script that has to keep the client connected must block in a read or in
// wait_release.
void echo(WsPeer& p, TestServer&) {
  while (auto m = p.read()) {
    if (!p.write(*m)) return;
  }
}

TEST(Connection, FramesBothWaysOverTls) {
  trusted_ca();
  auto server = start_ws_server(good_identity(), echo);
  auto c = Connection::open(*PathSpec::from_url(loopback_url("wss", server->port(), "/v1/ws")), options());
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_TRUE(c->token_safe());

  // The empty message matters: it has to arrive as a message of zero bytes, distinct from the
  // empty optional of a poll that timed out. Otherwise recv_one would poll on and end with "no
  // message".
  for (std::string_view m : {"one", "", "three"}) {
    ASSERT_TRUE(c->send_message(bytes(m)));
    auto back = recv_one(*c);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, bytes(m));
  }
  // A large message goes out in pieces and comes back whole.
  Bytes big(1 << 20);
  // The pattern makes lost or misplaced pieces visible in the comparison; big[37], for example, is
  // 259 cut to a byte, which is 3.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(c->send_message(big));
  auto back = recv_one(*c);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, big);
  // The server can echo the message only after reading it whole, so by now nothing may be left
  // waiting to be sent.
  EXPECT_EQ(c->pending_bytes(), 0u);
  c->close();
  EXPECT_EQ(c->recv_message().error().text(), "connection closed");
}

TEST(Connection, PlainLoopbackUsesTheHttpBasePath) {
  std::string target;
  auto server = start_raw_server(std::nullopt, [&](RawPeer& p, TestServer&) {
    target = p.read_head();
    p.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  });
  auto c = Connection::open(*PathSpec::from_url(loopback_url("http", server->port(), "/base/")), options());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text(), "connection failed: HTTP 404");
  EXPECT_EQ(c.error().failure_kind(), FailureKind::http);
  // The handler writes target while open() runs on this thread, so the server is taken down before
  // the string is read.
  server.reset();
  EXPECT_TRUE(target.starts_with("GET /base/v1/ws HTTP/1.1\r\n")) << target;
  EXPECT_NE(target.find("Upgrade: websocket"), std::string::npos);
}

// Status 426 is a demand to update and carries no failure kind, while another refusing status is
// an http failure. A 101 with a wrong accept value and an answer that is not HTTP both count as
// ws. An empty answer means that the server hung up after the request, which counts as tcp_reset.
// Where the text is null, the detail after the prefix is left open.
TEST(Connection, UpgradeRefusalsAreClassified) {
  struct Case {
    const char* answer;
    const char* text;
    std::optional<FailureKind> kind;
  } cases[] = {
      {"HTTP/1.1 426 Upgrade Required\r\nContent-Length: 0\r\n\r\n", "this version must be updated",
       std::nullopt},
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 5\r\n\r\nnope!", "connection failed: HTTP 403",
       FailureKind::http},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
       "Sec-WebSocket-Accept: wrong\r\n\r\n",
       nullptr, FailureKind::ws},
      {"garbage\r\n\r\n", nullptr, FailureKind::ws},
      {"", nullptr, FailureKind::tcp_reset},
  };
  for (const auto& c : cases) {
    auto server = start_raw_server(std::nullopt, [&](RawPeer& p, TestServer&) {
      p.read_head();
      p.write(c.answer);
      // In the row with the empty answer, this end of the connection is what the client gets in
      // place of a response.
      p.end();
    });
    auto r = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port(), "/v1/ws")), options());
    ASSERT_FALSE(r) << c.answer;
    if (c.text) {
      EXPECT_EQ(r.error().text(), c.text);
    } else {
      EXPECT_TRUE(r.error().text().starts_with("connection failed: ")) << r.error().text();
    }
    EXPECT_EQ(r.error().failure_kind(), c.kind) << r.error().text();
  }
}

// TCP connects and the request is read, but no answer follows, so the connect timeout must cover
// the upgrade as well as the dial. The kind is stall and not tcp_timeout, because the server was
// reached.
TEST(Connection, SilentUpgradeIsAStallWithinTheConnectTimeout) {
  auto server = start_raw_server(std::nullopt, [](RawPeer& p, TestServer& s) {
    p.read_head();
    s.wait_release();
  });
  ConnectOptions o = options();
  o.connect_timeout = 100ms;
  auto r = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())), o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().failure_kind(), FailureKind::stall);
}

TEST(Connection, DialFailuresKeepTheirKinds) {
  trusted_ca();
  // The certificate comes from the trusted authority but names other.test, while the URL says
  // 127.0.0.1. The name check alone is therefore what fails.
  auto bad_name = start_ws_server(identity(trusted_ca(), {{"other.test"}, {}}), echo);
  auto r = Connection::open(*PathSpec::from_url(loopback_url("wss", bad_name->port())), options());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "connection failed: certificate does not fit the server name 127.0.0.1");
  EXPECT_EQ(r.error().failure_kind(), FailureKind::tls);

  // The refusal comes from TCP, before any TLS is spoken, so the kind is refused even for a wss
  // URL.
  auto refused = Connection::open(*PathSpec::from_url(loopback_url("wss", closed_port())), options());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().failure_kind(), FailureKind::refused);
}

// Silence is not an error: a poll that runs out returns success with an empty optional, and the
// connection can be polled again. The server's read keeps its side open meanwhile.
TEST(Connection, SilentServerGivesNothingAtThePollTimeout) {
  auto server = start_ws_server(std::nullopt, [](WsPeer& p, TestServer&) { p.read(); });
  auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())), options(20ms));
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_TRUE(c->token_safe());  // a loopback peer
  for (int i = 0; i < 3; ++i) {
    auto r = c->recv_message();
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_FALSE(*r);
  }
  // The poll interval can be changed on an open connection, and poll() reports the new value.
  ASSERT_TRUE(c->set_poll(30ms));
  EXPECT_EQ(c->poll(), 30ms);
}

TEST(Connection, WakerEndsAWaitOfAnHourFromAnotherThreadAndOutlivesTheConnection) {
  auto server = start_ws_server(std::nullopt, echo);
  // With a poll of an hour, a lost wake-up would hang the test, so its end proves that the waker
  // worked.
  auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())),
                            options(std::chrono::hours(1)));
  ASSERT_TRUE(c) << c.error().text();
  // The waker is a separate callable that is copied into the other thread, so that thread does not
  // touch the connection itself.
  auto wake = c->waker();
  // Whether the wake-up comes before the wait or during it, the wait ends.
  std::thread other([wake] { wake(); });
  auto r = c->recv_message();
  other.join();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(*r);
  // A wake-up loses nothing: the frame that comes is the next one received.
  ASSERT_TRUE(c->send_message(bytes("after the wake")));
  wake();
  auto first = c->recv_message();
  ASSERT_TRUE(first);
  // The pending wake-up may end this receive before the echo arrives. In that case first holds an
  // empty optional and one more poll fetches the frame. A failure there becomes an empty byte
  // vector, which the comparison below reports.
  auto got = *first ? std::move(**first) : recv_one(*c, 1).value_or(Bytes{});
  EXPECT_EQ(got, bytes("after the wake"));
  // The connection is closed, moved out and destroyed while the waker is still held. The call
  // after that checks that the waker does not depend on the connection being alive.
  c->close();
  { Connection gone = std::move(*c); }
  wake();  // nothing left to wake: does nothing
}

TEST(Connection, HalfReadFrameIsFinishedByTheNextRecv) {
  auto server = start_ws_server(std::nullopt, [](WsPeer& p, TestServer& s) {
    // The flag false leaves the message unfinished. The wait that follows keeps the second half
    // back until the client has timed out on the first, so the order does not depend on timing.
    p.write_part("first half, ", false);
    s.wait_release();
    p.write_part("second half", true);
    p.read();
  });
  auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())), options(20ms));
  ASSERT_TRUE(c) << c.error().text();
  // The poll runs out in the middle of a message. That must look like an ordinary empty poll, and
  // the bytes already read must be kept for the next call.
  auto nothing = c->recv_message();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  server->release();
  // 200 polls of 20 ms allow about 4 s for the rest to arrive.
  auto whole = recv_one(*c, 200);
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_EQ(*whole, bytes("first half, second half"));
}

// Codes in the close_forms table give their own error; others, such as 1000 and 4999, fall back to
// "connection closed".
TEST(Connection, CloseCodesOfTheTable) {
  struct Case {
    std::uint16_t code;
    const char* text;
  } cases[] = {
      {close_forms::kReplaced, "replaced by a newer connection of this device"},
      {close_forms::kRevoked, "device revoked"},
      {close_forms::kUpdateRequired, "this version must be updated"},
      {1000, "connection closed"},
      {4999, "connection closed"},
  };
  for (const auto& k : cases) {
    auto server = start_ws_server(std::nullopt, [&](WsPeer& p, TestServer&) { p.close(k.code); });
    auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())), options());
    ASSERT_TRUE(c) << c.error().text();
    auto r = recv_one(*c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), k.text) << k.code;
    // The connection stays failed.
    EXPECT_EQ(c->send_message(bytes("x")).error().text(), k.text);
    // The first failure is kept and handed out by later calls, even by a setter that sends
    // nothing.
    EXPECT_EQ(c->set_poll(1ms).error().text(), k.text);
  }
}

TEST(Connection, TextMessageIsMalformed) {
  auto server = start_ws_server(std::nullopt, [](WsPeer& p, TestServer&) {
    // The flag false sends a text message. The protocol carries binary messages, so the client
    // treats this as a malformed frame, although it is valid WebSocket. The read afterwards keeps
    // TCP open, so that the end of the connection cannot be the reported error.
    p.write("hello", false);
    p.read();
  });
  auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())), options());
  ASSERT_TRUE(c);
  auto r = recv_one(*c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "malformed server frame: text message");
}

TEST(Connection, ServerEndingTheTcpConnectionIsClosed) {
  // The server's handler returns right after the upgrade, which ends the TCP connection.
  auto ws = start_ws_server(std::nullopt, [](WsPeer&, TestServer&) {});
  // The upgrade is complete before the handler runs, so open() succeeds and the loss shows up in
  // the first receive.
  auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", ws->port())), options());
  ASSERT_TRUE(c);
  auto r = recv_one(*c);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "connection closed");
}

// Stall detection reads the manual clock, so the test moves time by hand instead of waiting 10 s.
// A stall needs both unsent bytes and time without progress; the checks below take these one after
// the other.
TEST(Connection, ServerThatStopsReadingMakesTheConnectionStalled) {
  util::ManualClock clock;
  auto server = start_ws_server(
      std::nullopt, [](WsPeer&, TestServer& s) { s.wait_release(); }, 4096);
  auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())),
                            options(5ms, &clock));
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_FALSE(c->stalled(10s));

  // Far more than the socket buffers hold.
  Bytes chunk(256 * 1024, 0x5a);
  // This queues 32 times 256 KiB, which is 8 MiB. send_message succeeds although the peer reads
  // nothing: what the socket does not take stays in pending_bytes().
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(c->send_message(chunk));
  // Poll until the socket takes no more: the pending count stays put.
  std::size_t last = 0;
  // recv_message also moves the outgoing bytes along, so polling drains the queue until the socket
  // is full. Three equal counts in a row are taken as the end of progress; 400 polls of 5 ms cap
  // the loop at about 2 s.
  for (int same = 0, i = 0; same < 3 && i < 400; ++i) {
    ASSERT_TRUE(c->recv_message());
    same = c->pending_bytes() == last ? same + 1 : 0;
    last = c->pending_bytes();
  }
  // Without bytes left over, the checks below would prove nothing about a stall.
  ASSERT_GT(c->pending_bytes(), 0u);
  EXPECT_FALSE(c->stalled(10s));
  // 11 s lies between the two limits asked about below: beyond 10 s, but short of 20 s.
  clock.advance(11s);
  // A stall is not reported as an error by recv_message; the owner of the connection has to ask
  // stalled(). These polls also give the socket another chance to take bytes before the question
  // is put.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(c->recv_message());
  EXPECT_TRUE(c->stalled(10s));
  EXPECT_FALSE(c->stalled(20s));
  server.reset();
}

TEST(Connection, IdleConnectionIsNeverStalled) {
  util::ManualClock clock;
  auto server = start_ws_server(std::nullopt, echo);
  auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())),
                            options(2000ms, &clock));
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->send_message(bytes("ping")));
  // The echo shows that the ping has left, so nothing is waiting to be sent. A minute of silence
  // then must not count as a stall.
  ASSERT_TRUE(recv_one(*c));
  clock.advance(60s);
  EXPECT_FALSE(c->stalled(10s));
}

TEST(Connection, ClientFramesOutServerFramesIn) {
  auto server = start_ws_server(std::nullopt, [](WsPeer& p, TestServer&) {
    auto m = p.read();
    if (!m) return;
    v1::ClientFrame got;
    if (!got.ParseFromString(*m) || !got.has_ping()) return;
    v1::ServerFrame answer;
    answer.set_request_id(got.request_id());
    answer.mutable_pong()->set_client_time_ms(got.ping().client_time_ms());
    answer.mutable_pong()->set_server_time_ms(99);
    p.write(answer.SerializeAsString());
    // The last length byte announces 5 bytes but a single one follows, so parsing must fail. The
    // bytes still travel as an intact binary message: the fault lies in the protobuf layer and not
    // in the WebSocket one.
    p.write(std::string("\x08\x01\x5a\x05\x01", 5));  // body 11 cut short
    p.read();
  });
  auto c = Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())), options());
  ASSERT_TRUE(c) << c.error().text();
  v1::ClientFrame ping;
  ping.set_request_id(7);
  ping.mutable_ping()->set_client_time_ms(1234);
  ASSERT_TRUE(c->send(ping));
  std::optional<v1::ServerFrame> frame;
  // recv() has the same three outcomes as recv_message: a frame, an empty optional at the poll
  // timeout, or an error. The loop therefore repeats on an empty result.
  for (int i = 0; i < 5 && !frame; ++i) {
    auto r = c->recv();
    ASSERT_TRUE(r) << r.error().text();
    frame = std::move(*r);
  }
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->request_id(), 7u);
  ASSERT_TRUE(frame->has_pong());
  EXPECT_EQ(frame->pong().client_time_ms(), 1234);
  EXPECT_EQ(frame->pong().server_time_ms(), 99);

  std::optional<TransportError> bad;
  // An empty poll leaves bad unset and the loop goes on; the broken frame has to surface as an
  // error of recv().
  for (int i = 0; i < 5 && !bad; ++i) {
    auto r = c->recv();
    if (!r) bad = r.error();
  }
  ASSERT_TRUE(bad);
  EXPECT_TRUE(bad->text().starts_with("malformed server frame: ")) << bad->text();
  EXPECT_EQ(bad->failure_kind(), FailureKind::ws);
}

// The server records the kind of every client frame it reads.
struct FrameLog {
  // The mutex guards bodies, which the server's script fills while the test thread waits in
  // wait_for.
  std::mutex m;
  std::condition_variable cv;
  std::vector<v1::ClientFrame::BodyCase> bodies;
  // The returned script holds a pointer to this log, so the log must outlive the server. The test
  // declares the log first, which makes it the last of the two to be destroyed.
  WsScript script() {
    return [this](WsPeer& p, TestServer&) {
      while (auto msg = p.read()) {
        v1::ClientFrame f;
        f.ParseFromString(*msg);
        std::lock_guard lock(m);
        bodies.push_back(f.body_case());
        cv.notify_all();
      }
    };
  }
  // Returns a copy taken under the lock once n frames are logged or 5 s have passed. On a timeout
  // the list is shorter, and the caller's comparison fails instead of hanging.
  std::vector<v1::ClientFrame::BodyCase> wait_for(std::size_t n) {
    std::unique_lock lock(m);
    cv.wait_for(lock, 5s, [&] { return bodies.size() >= n; });
    return bodies;
  }
};

// A hello carries the device token, so send() checks the channel before letting it out. TLS is
// enough by itself, and so is a loopback peer; the plain connection to another host is the case
// that must refuse.
TEST(Connection, TokenGoesOnlyOverTlsOrToThisMachine) {
  trusted_ca();
  v1::ClientFrame hello;
  hello.mutable_hello()->set_device_token("tok-secret");
  v1::ClientFrame ping;
  ping.mutable_ping()->set_client_time_ms(1);
  const auto elsewhere = *orlind::net::IpAddress::parse("192.0.2.1");
  struct Case {
    const char* what;
    bool tls;
    std::optional<orlind::net::IpAddress> peer;
    bool hello_goes;
  } cases[] = {
      {"plain, another host", false, elsewhere, false},
      {"plain, loopback", false, std::nullopt, true},
      {"TLS, another host", true, elsewhere, true},
  };
  for (const auto& c : cases) {
    FrameLog log;
    auto server =
        start_ws_server(c.tls ? std::optional(good_identity()) : std::nullopt, log.script());
    ConnectOptions o = options();
    o.peer_seen_as = c.peer;
    auto conn = Connection::open(
        *PathSpec::from_url(loopback_url(c.tls ? "wss" : "ws", server->port(), "/v1/ws")), o);
    ASSERT_TRUE(conn) << c.what << ": " << conn.error().text();
    EXPECT_EQ(conn->token_safe(), c.hello_goes) << c.what;
    auto sent = conn->send(hello);
    EXPECT_EQ(sent.has_value(), c.hello_goes) << c.what;
    // The refusal is an error of this one call and leaves the connection usable, unlike a
    // transport failure, which later calls repeat.
    if (!sent) {
      EXPECT_EQ(sent.error().kind, TransportErrorKind::insecure) << c.what;
      EXPECT_EQ(sent.error().text(),
                "insecure: a token is sent only over TLS or to a loopback host");
    }
    // Frames without a token still go; the server saw the hello only when it was allowed.
    ASSERT_TRUE(conn->send(ping)) << c.what;
    // The ping goes after the hello on the same connection. If a refused hello had slipped out, it
    // would stand first in the log, so waiting for one frame is enough to notice it.
    const auto bodies = log.wait_for(c.hello_goes ? 2 : 1);
    using B = v1::ClientFrame::BodyCase;
    const std::vector<B> want =
        c.hello_goes ? std::vector<B>{B::kHello, B::kPing} : std::vector<B>{B::kPing};
    EXPECT_EQ(bodies, want) << c.what;
    conn->close();
  }
}

// A server frame header: FIN and `opcode`, then the payload length in its
// shortest form (or the 64-bit form when `long_form`).
std::string frame_head(std::uint8_t first, std::uint64_t length, bool long_form = false) {
  // A length of 200 gives the bytes 126, 0, 200 after the first one; 65536 no longer fits in 16
  // bits and gives 127 and eight bytes. The mask bit of the length byte stays clear, as it must in
  // frames from a server.
  std::string h(1, static_cast<char>(first));
  if (length < 126 && !long_form) {
    h.push_back(static_cast<char>(length));
  } else if (length <= 0xffff && !long_form) {
    h.push_back(126);
    h.push_back(static_cast<char>(length >> 8));
    h.push_back(static_cast<char>(length));
  } else {
    h.push_back(127);
    // The length goes out in network order, highest byte first, with shifts from 56 down to 0.
    for (int i = 7; i >= 0; --i) h.push_back(static_cast<char>(length >> (8 * i)));
  }
  return h;
}

// Accepts the upgrade by hand, so that what follows can be any bytes at all.
bool accept_upgrade(RawPeer& p) {
  // The client checks the accept value, so it has to be computed properly: the key from the
  // request followed by the fixed GUID of the WebSocket standard, hashed with SHA-1 and encoded in
  // Base64. Without a key the function returns false and writes no answer.
  const std::string head = p.read_head();
  const std::string field = "Sec-WebSocket-Key: ";
  const auto at = head.find(field);
  if (at == std::string::npos) return false;
  const auto end = head.find("\r\n", at);
  const std::string key = head.substr(at + field.size(), end - at - field.size()) +
                          "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
  // The 20 bytes of a SHA-1 digest become 28 Base64 characters, and EVP_EncodeBlock adds a
  // terminating zero, which lets the buffer be read as a C string below.
  unsigned char accept[64] = {};
  EVP_EncodeBlock(accept, digest, SHA_DIGEST_LENGTH);
  return p.write(std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n") +
                 "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                 reinterpret_cast<const char*>(accept) + "\r\n\r\n");
}

// The handshake is correct in each row, so open() must succeed and the fault must come out of the
// receive. The last row is the counterpart: a large but allowed message has to get through, which
// shows that the limit does not cut in too early.
TEST(Connection, HostileServerFramesEndTheConnectionWithTheirReason) {
  constexpr std::size_t kLimit = config::kMaxServerMessageBytes;
  // The top bit is FIN, which marks a message complete in one frame; the low bits are the opcode,
  // 2 for binary and 9 for ping.
  constexpr std::uint8_t kBinary = 0x82, kPing = 0x89;
  struct Case {
    const char* what;
    std::function<void(RawPeer&)> send;
    std::string error;  // empty: one message of the given size comes through
    std::size_t size = 0;
  };
  // The first row announces 2^63-1 bytes and sends three, so the limit must act on the announced
  // length without waiting for the payload. The ping of 126 bytes is one byte over the 125 that
  // the standard allows for control frames. The masked frame breaks the rule that servers send
  // unmasked.
  const std::vector<Case> cases = {
      {"a length of 2^63-1",
       [](RawPeer& p) { p.write(frame_head(kBinary, 0x7fffffffffffffffULL) + "abc"); },
       "websocket: The WebSocket message exceeded the locally configured limit"},
      {"64 MB in fragments",
       [](RawPeer& p) {
         const std::string piece(1 << 20, 'x');
         // The first fragment names the binary opcode and the others are continuations, none with
         // FIN, so the message never completes. The limit has to act while it is still growing. A
         // failed write means that the client has given up.
         for (int i = 0; i < 64; ++i)
           if (!p.write(frame_head(i == 0 ? 0x02 : 0x00, piece.size()) + piece)) return;
       },
       "websocket: The WebSocket message exceeded the locally configured limit"},
      {"RSV1 set", [](RawPeer& p) { p.write(frame_head(0xc2, 1) + "a"); },
       "websocket: The WebSocket frame contained illegal reserved bits"},
      {"a masked server frame",
       [](RawPeer& p) { p.write(std::string("\x82\x81\x01\x02\x03\x04a", 7)); },
       "websocket: The WebSocket frame was masked"},
      {"a reserved opcode", [](RawPeer& p) { p.write(frame_head(0x83, 1) + "a"); },
       "websocket: The WebSocket frame contained an illegal opcode"},
      {"a 126-byte ping",
       [](RawPeer& p) { p.write(frame_head(kPing, 126) + std::string(126, 'p')); },
       "websocket: The WebSocket control frame size was invalid"},
      {"a message just under the limit",
       [](RawPeer& p) { p.write(frame_head(kBinary, kLimit - 1) + std::string(kLimit - 1, 'm')); },
       "", kLimit - 1},
  };
  for (const auto& c : cases) {
    auto server = start_raw_server(std::nullopt, [&](RawPeer& p, TestServer& s) {
      if (!accept_upgrade(p)) return;
      c.send(p);
      // In the row that succeeds, the handler keeps TCP open until the release at the end of the
      // loop, so the client can read the large message in peace.
      if (c.error.empty()) {
        s.wait_release();
      } else {
        // The client fails the connection with a close frame and waits for
        // the server to end TCP, as a server should.
        (void)p.read_some();
        p.end();
      }
    });
    auto conn =
        Connection::open(*PathSpec::from_url(loopback_url("ws", server->port())), options());
    ASSERT_TRUE(conn) << c.what << ": " << conn.error().text();
    // 20 polls instead of the usual 5 leave time for the large rows.
    auto r = recv_one(*conn, 20);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error().text();
      EXPECT_EQ(r->size(), c.size) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().text(), c.error) << c.what;
      EXPECT_EQ(r.error().failure_kind(), FailureKind::ws) << c.what;
      // The connection stays failed.
      auto again = conn->recv_message();
      ASSERT_FALSE(again) << c.what;
      EXPECT_EQ(again.error().text(), c.error) << c.what;
    }
    conn->close();
    // Lets the handler of the successful row return; the handlers of the other rows do not wait
    // for it.
    server->release();
  }
}

}  // namespace
}  // namespace orlind::net
