#pragma once
// An HTTP/1.1 response read from bytes as they arrive (Beast's parser
// underneath), shared by the HTTP agent and the network check.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orlind::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class ResponseReader {
 public:
  // A header longer than `header_limit` bytes is a bad response. For the
  // answer to a HEAD request no body is expected.
  ResponseReader(std::size_t header_limit, bool head_request);
  ~ResponseReader();
  ResponseReader(ResponseReader&&) noexcept;
  ResponseReader& operator=(ResponseReader&&) noexcept;

  // Feeds received bytes; the error text says why the response is bad.
  std::expected<void, std::string> feed(std::string_view data);
  // Tells that the peer closed; a body that runs to the close ends here.
  std::expected<void, std::string> feed_eof();

  bool header_done() const;
  bool done() const;
  unsigned status() const;
  const HttpHeaders& headers() const;
  // Body bytes decoded so far and not yet taken.
  std::string take_body();
  bool has_body() const;

 private:
  struct Parser;
  std::unique_ptr<Parser> p_;
  std::string pending_;
};

// True when the text may stand in a request line: no space or control byte,
// so a path from outside cannot add lines to the request.
bool request_text_ok(std::string_view text);

// The value of a header, names compared without ASCII case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

}  // namespace orlind::net
