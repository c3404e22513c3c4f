/*
 * Writes package downloads to the connection as raw bytes, which lets the announced length and the
 * bytes sent disagree. The whole answer is worked out first, from the request, the stored file and
 * the next fault of that path. A small object then owns the stream, writes those bytes and either
 * closes or holds the connection silent; it keeps no reference to the hub. is_package_target must
 * have accepted the target before, since a path without a file throws.
 */
#include "release_files.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <chrono>

namespace orlind::testsvc {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using namespace std::chrono_literals;

// How long a stalled answer stays silent before the service gives up on it.
constexpr auto kStallLimit = 120s;

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find('?'));
}

// The first byte of "bytes=N-", or nothing for no or another form of range.
std::optional<std::uint64_t> range_start(std::string_view range) {
  constexpr std::string_view prefix = "bytes=";
  // "bytes=400-" gives 400, while "bytes=0-99", "bytes=-5" and "bytes=-" give nothing, and the
  // file is then sent whole.
  if (!range.starts_with(prefix) || !range.ends_with('-')) return std::nullopt;
  const std::string_view digits = range.substr(prefix.size(), range.size() - prefix.size() - 1);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops at the first character that is no digit, so the check of `end` is what
  // refuses "bytes=12,20-"; a number beyond 64 bits fails through `ec`.
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return n;
}

// `extra` is empty or whole header lines, each with its own line end, because the blank line that
// closes the head follows it directly.
std::string head(unsigned status, std::uint64_t length, std::string_view extra = {}) {
  std::string reason = status == 200 ? "OK" : status == 206 ? "Partial Content" : "Error";
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
         "\r\nConnection: close\r\n" + std::string(extra) + "\r\n";
}

struct Plan {
  std::string bytes;  // head and the body that is sent
  bool stall = false;
};

Plan plan(const Request& request, Hub& hub) {
  ReleasePackages& packages = hub.release_packages();
  const std::string_view target(request.target().data(), request.target().size());
  const std::string path(path_of(target));
  const auto r = request.find(http::field::range);
  const std::string range = r == request.end() ? std::string() : std::string(r->value());
  packages.ranges[path].push_back(range);
  const std::string& file = packages.files.at(path);
  std::optional<PackageFault> fault;
  if (auto f = packages.faults.find(path); f != packages.faults.end() && !f->second.empty()) {
    // Used up by this request even when the range turns out to be refused with 416.
    fault = f->second.front();
    f->second.pop_front();
  }
  using Kind = PackageFault::Kind;
  if (fault && fault->kind == Kind::status) return {head(fault->status, 0), false};
  std::uint64_t from = 0;
  if (auto start = range_start(range); start && !(fault && fault->kind == Kind::whole)) {
    // A start equal to the size is already too far: in a file of 1000 bytes 999 gives one byte and
    // 1000 gives 416. An empty file refuses even "bytes=0-".
    if (*start >= file.size()) {
      return {head(416, 0, "Content-Range: bytes */" + std::to_string(file.size()) + "\r\n"), false};
    }
    from = *start;
  }
  std::string body = file.substr(from);
  if (fault && fault->kind == Kind::extra) body += std::string(fault->at, 'x');
  const std::string extra = from > 0 ? "Content-Range: bytes " + std::to_string(from) + "-" +
                                           std::to_string(file.size() - 1) + "/" +
                                           std::to_string(file.size()) + "\r\n"
                                     : std::string();
  // Built before the body is shortened, so it announces the full length: with 1000 bytes,
  // "bytes=400-" and a cut at 100, it says Content-Length 600 and Content-Range 400-999/1000, and
  // 100 bytes follow. "bytes=0-" gets a plain 200.
  Plan p{head(from > 0 ? 206 : 200, body.size(), extra), false};
  if (fault && (fault->kind == Kind::cut || fault->kind == Kind::stall)) {
    body.resize(std::min<std::uint64_t>(fault->at, body.size()));
    p.stall = fault->kind == Kind::stall;
  }
  p.bytes += body;
  return p;
}

template <class Stream>
class PackageAnswer final : public std::enable_shared_from_this<PackageAnswer<Stream>> {
 public:
  PackageAnswer(Stream stream, Plan plan)
      : stream_(std::move(stream)), timer_(stream_.get_executor()), plan_(std::move(plan)) {}

  void run() {
    // A stream timeout would end the deliberate silence early; kStallLimit bounds it instead.
    beast::get_lowest_layer(stream_).expires_never();
    boost::asio::async_write(stream_, boost::asio::buffer(plan_.bytes),
                             [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                               if (ec || !self->plan_.stall) {
                                 self->stop();
                                 return;
                               }
                               self->hold();
                             });
  }

 private:
  void hold() {
    // Silent until the client gives up and closes, or the limit passes.
    stream_.async_read_some(boost::asio::buffer(scratch_),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) self->stop();
                              else self->hold();
                            });
    // Setting the expiry cancels the wait before it, whose handler sees an error and does nothing,
    // so the limit runs from the last bytes the client sent.
    timer_.expires_after(kStallLimit);
    timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->stop();
    });
  }

  void stop() {
    // The pending read and the timer can both lead here, as ending one wakes the other; only the
    // first call closes the stream.
    if (stopped_) return;
    stopped_ = true;
    timer_.cancel();
    close_now(stream_);
  }

  Stream stream_;
  boost::asio::steady_timer timer_;
  Plan plan_;
  std::array<char, 512> scratch_{};
  bool stopped_ = false;
};

template <class Stream>
void start(Stream stream, Request request, Hub& hub) {
  std::make_shared<PackageAnswer<Stream>>(std::move(stream), plan(request, hub))->run();
}

}  // namespace

bool is_package_target(const Hub& hub, std::string_view target) {
  return hub.release_packages().files.contains(path_of(target));
}

void start_package_answer(PlainStream stream, Request request, Hub& hub) {
  start(std::move(stream), std::move(request), hub);
}

void start_package_answer(TlsStream stream, Request request, Hub& hub) {
  start(std::move(stream), std::move(request), hub);
}

}  // namespace orlind::testsvc
