#include "net/http_parser.h"

#include <limits>

#include "net/beast.h"
#include "net/text.h"

namespace orlind::net {
namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

struct ResponseReader::Parser final : http::basic_parser<false> {
  unsigned status = 0;
  HttpHeaders headers;
  std::string body;
  bool header_seen = false;

  void on_request_impl(http::verb, string_view, string_view, int, error_code&) override {}
  void on_response_impl(int code, string_view, int, error_code&) override {
    status = static_cast<unsigned>(code);
  }
  void on_field_impl(http::field, string_view name, string_view value, error_code&) override {
    headers.emplace_back(std::string(name), std::string(value));
  }
  void on_header_impl(error_code&) override { header_seen = true; }
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view data, error_code&) override {
    body.append(data.data(), data.size());
    return data.size();
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, string_view data, error_code&) override {
    body.append(data.data(), data.size());
    return data.size();
  }
  void on_finish_impl(error_code&) override {}
};

ResponseReader::ResponseReader(std::size_t header_limit, bool head_request)
    : p_(std::make_unique<Parser>()) {
  p_->header_limit(static_cast<std::uint32_t>(header_limit));
  // No limit here: callers bound what they take. (Boost 1.74 mishandles "none"
  // against a Content-Length, so the largest value stands for it.)
  p_->body_limit(std::numeric_limits<std::uint64_t>::max());
  p_->eager(true);
  if (head_request) p_->skip(true);
}
ResponseReader::~ResponseReader() = default;
ResponseReader::ResponseReader(ResponseReader&&) noexcept = default;
ResponseReader& ResponseReader::operator=(ResponseReader&&) noexcept = default;

std::expected<void, std::string> ResponseReader::feed(std::string_view data) {
  pending_.append(data);
  while (!pending_.empty() && !p_->is_done()) {
    error_code ec;
    const std::size_t n = p_->put(boost::asio::buffer(pending_.data(), pending_.size()), ec);
    pending_.erase(0, n);
    if (ec == http::error::need_more) break;
    if (ec) return std::unexpected("bad response: " + ec.message());
    if (n == 0) break;
  }
  return {};
}

std::expected<void, std::string> ResponseReader::feed_eof() {
  if (p_->is_done()) return {};
  error_code ec;
  p_->put_eof(ec);
  if (ec) return std::unexpected("bad response: " + ec.message());
  return {};
}

bool ResponseReader::header_done() const { return p_->header_seen; }
bool ResponseReader::done() const { return p_->is_done(); }
unsigned ResponseReader::status() const { return p_->status; }
const HttpHeaders& ResponseReader::headers() const { return p_->headers; }
std::string ResponseReader::take_body() { return std::exchange(p_->body, {}); }
bool ResponseReader::has_body() const { return !p_->body.empty(); }

bool request_text_ok(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7f) return false;
  }
  return !text.empty();
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (text::ascii_iequals(k, name)) return v;
  }
  return std::nullopt;
}

}  // namespace orlind::net
