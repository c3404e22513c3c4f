#pragma once
// The client of the service's attachment storage under "/v1/attachments": resumable uploads
// (create, offset check, chunks at an offset, finalize), ranged downloads by blob id and
// download token, and deletion. Every answer other than the expected ones becomes a
// `TransferError` by one classification.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "crypto/bytes.h"
#include "errors.pb.h"
#include "net/dial/http_agent.h"
#include "uploads.pb.h"

namespace orlind::account::attachments {

inline constexpr std::size_t kMaxErrorBodyBytes = 65536;
inline constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;
// The largest blob (100 MiB) and a little more, for a server that ignores "Range".
inline constexpr std::size_t kMaxWholeBlobBytes = 104858624;
inline constexpr std::size_t kRangeSlackBytes = 1024;
inline constexpr std::chrono::seconds kRequestTimeout{30};
inline constexpr std::chrono::seconds kMaxChunkTimeout{120};

struct TransferError {
  enum class Kind { Network, Retry, NotFound, Unauthorized, Rejected };
  Kind kind = Kind::Network;
  std::string text;                 // Network: what failed
  std::uint32_t retry_after_s = 0;  // Retry: at least 1
  v1::Error record;                 // Rejected: the service's error record

  static TransferError of(Kind kind) {
    TransferError e;
    e.kind = kind;
    return e;
  }
  static TransferError network(std::string text) {
    TransferError e;
    e.text = std::move(text);
    return e;
  }
  static TransferError retry(std::uint32_t s) {
    TransferError e = of(Kind::Retry);
    e.retry_after_s = s < 1 ? 1 : s;
    return e;
  }
  // A text for diagnostics; never carries a token.
  std::string describe() const;
};

// The options of one chunk request: its time limit (at most 120 seconds) and whether the
// server should close the connection afterwards.
struct ChunkOptions {
  std::chrono::milliseconds timeout{kRequestTimeout};
  bool close_connection = false;
};

// The answer to a chunk: the service's offset, or the upload is gone (404).
struct PatchResult {
  bool gone = false;
  std::uint64_t offset = 0;
};

// Why a deletion failed: an answer of another status, or no answer at all.
struct DeleteError {
  enum class Kind { Status, Transport };
  Kind kind = Kind::Transport;
  unsigned status = 0;
  std::string text;
};

class AttachmentsClient {
 public:
  // `base_url` is the server's base address; trailing "/" removed. `config` is the HTTP
  // set-up (paths a messenger pinned); its overall time-out is replaced per request.
  explicit AttachmentsClient(std::string_view base_url, net::dial::HttpConfig config = {});
  // The same with connections made by a dialling state (its pins and TLS context), which
  // must outlive the client.
  AttachmentsClient(std::string_view base_url, net::DialState& state);

  const std::string& base_url() const { return base_; }

  std::expected<v1::UploadCreated, TransferError> create(std::string_view token,
                                                         std::uint64_t encrypted_size) const;
  // The offset the service holds for an upload ("HEAD"); NotFound when it forgot it.
  std::expected<std::uint64_t, TransferError> offset_of(std::string_view token,
                                                        std::string_view upload_id) const;
  std::expected<PatchResult, TransferError> patch_with(std::string_view token,
                                                       std::string_view upload_id,
                                                       std::uint64_t offset, crypto::ByteView bytes,
                                                       const ChunkOptions& options) const;
  std::expected<v1::AttachmentReady, TransferError> finalize(std::string_view token,
                                                             std::string_view upload_id,
                                                             crypto::ByteView digest) const;
  // Bytes `offset` to `offset + length - 1` of a blob; empty when the range lies past its end
  // (416). Never more bytes than asked, also from a server that ignores "Range". `token` is
  // the blob's download token, so a 401 is a refusal (Rejected), never Unauthorized.
  std::expected<crypto::Bytes, TransferError> download_with(std::string_view token,
                                                            std::string_view blob_id,
                                                            std::uint64_t offset,
                                                            std::uint64_t length,
                                                            const ChunkOptions& options) const;
  // 200, 204 and 404 are success: a blob that is gone needs no deletion.
  std::expected<void, DeleteError> delete_blob(std::string_view token,
                                               std::string_view blob_id) const;

  // The classification of an error answer; Unauthorized only for 401 with the code
  // `Unauthorized` (the device token was refused).
  static TransferError error(unsigned status, std::string_view body);
  // The "Upload-Offset" header as a number; none when absent or not a plain decimal number.
  static std::optional<std::uint64_t> header_u64(const net::dial::HttpResponse& answer);

 private:
  std::expected<net::dial::HttpResponse, TransferError> send(
      net::dial::HttpRequest request, std::chrono::milliseconds timeout) const;
  std::string upload_url(std::string_view upload_id) const;

  std::string base_;
  net::dial::HttpConfig config_;
};

// Whether an id may be put into a request path: 1-64 ASCII letters and digits.
bool plain_id(std::string_view id);

// Whether a finalize answer confirms the blob: the service's own digest, equal to `digest`.
// An answer that names no digest confirms nothing.
bool confirms(const v1::AttachmentReady& ready, crypto::ByteView digest);

// How many chunk answers one upload of `size` bytes may take: twice its chunks at the
// `smallest` length it sends, and a few more. The service names the offset to go on from;
// one that keeps naming an offset short of the end would otherwise have the same bytes sent
// for ever.
std::uint64_t max_chunk_answers(std::uint64_t size, std::uint64_t smallest);

}  // namespace orlind::account::attachments
