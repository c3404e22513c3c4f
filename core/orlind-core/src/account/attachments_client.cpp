/*
 * Each transfer method builds a request around a bearer token, passes it through one private send
 * step that sets the time limits, and judges the status of the answer before its body. Statuses a
 * method expects become values, and the others go through one classification that combines the
 * status with the service's error record; deletion reports through its own smaller error type. An
 * upload runs from create through chunks to finalize, with the offset check for resuming. The
 * client holds only the base address and the HTTP set-up, so the caller carries the upload id and
 * the current offset from call to call.
 */
#include "account/attachments_client.h"

#include <algorithm>
#include <charconv>

#include "crypto/compare.h"
#include "crypto/secret_bytes.h"
#include "proto/codec.h"
#include "util/expected.h"

namespace orlind::account::attachments {
namespace {

using net::dial::HttpRequest;
using net::dial::HttpResponse;

constexpr std::string_view kProtobuf = "application/x-protobuf";

// The request paths are appended with their own leading slash, so a base ending in "//" must lose
// both. A text of slashes alone becomes empty.
std::string without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

// Bearer texts and bodies are wiped once a request is done with them.
struct WipeRequest {
  // Held by reference, so what gets wiped is the request itself and not a copy; the guard must not
  // outlive it.
  HttpRequest& request;
  ~WipeRequest() {
    for (auto& [name, value] : request.headers) crypto::wipe(value);
    crypto::wipe(request.body);
  }
};

// The common start of the requests: content headers and the body are added by the method that
// needs them.
HttpRequest request_for(std::string method, std::string url, std::string_view token) {
  HttpRequest r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  r.carries_secret = true;
  return r;
}

// Made locally, before anything is sent, but shaped like the service's own BadRequest record, so a
// caller handles both refusals in the same way.
TransferError bad_id() {
  TransferError e = TransferError::of(TransferError::Kind::Rejected);
  e.record.set_code(v1::Error::BadRequest);
  e.record.set_message("not a usable attachment id");
  return e;
}

// The error answer of a response whose body has not been read yet.
TransferError error_of(HttpResponse& answer) {
  auto body = answer.read_all(kMaxErrorBodyBytes);
  // A body too long or cut off still has a status worth classifying.
  return AttachmentsClient::error(answer.status(), body ? std::string_view(*body) : "");
}

crypto::Bytes to_bytes(std::string_view s) {
  return crypto::Bytes(s.begin(), s.end());
}

}  // namespace

// The test for an empty digest is needed as well as the length test: an empty digest and an answer
// without one have equal lengths and would otherwise compare as a match.
bool confirms(const v1::AttachmentReady& ready, crypto::ByteView digest) {
  const std::string& sum = ready.sha256();
  return !digest.empty() && sum.size() == digest.size() &&
         crypto::constant_time_equal(crypto::bytes_of(sum), digest);
}

// The division rounds down, and the added one covers a partial last chunk. For 1000 bytes at a
// smallest chunk of 300 that is 3 + 1 = 4 chunks, doubled to 8, plus 8 spare, so 16 answers. A
// smallest length of 0 counts as 1, which avoids a division by zero.
std::uint64_t max_chunk_answers(std::uint64_t size, std::uint64_t smallest) {
  constexpr std::uint64_t kSpare = 8;
  const std::uint64_t step = std::max<std::uint64_t>(smallest, 1);
  return 2 * (size / step + 1) + kSpare;
}

std::string TransferError::describe() const {
  switch (kind) {
    case Kind::Network:
      return "network error: " + text;
    case Kind::Retry:
      return "retry in " + std::to_string(retry_after_s) + " s";
    case Kind::NotFound:
      return "not found";
    case Kind::Unauthorized:
      return "unauthorised";
    case Kind::Rejected:
      return "rejected: " + std::to_string(static_cast<int>(record.code())) + " " +
             record.message();
  }
  // The enumerators all return inside the switch; this serves a kind value outside them.
  return "transfer error";
}

// Slash, dot, percent sign and question mark fall outside the accepted ranges, so an id can add
// neither a path segment nor a query to a URL. Comparing ranges directly also keeps the result
// independent of the locale.
bool plain_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

AttachmentsClient::AttachmentsClient(std::string_view base_url, net::dial::HttpConfig config)
    : base_(without_trailing_slashes(base_url)), config_(std::move(config)) {
  // Overrides whatever the caller's set-up says: the methods below decide on statuses such as 404,
  // 409 and 416 themselves, so these have to arrive as answers and not as failures of the send.
  config_.error_statuses_are_answers = true;
}

// Only the address of the state goes into the stored set-up, and each send copies that set-up,
// pointer included.
AttachmentsClient::AttachmentsClient(std::string_view base_url, net::DialState& state)
    : AttachmentsClient(base_url, net::dial::HttpConfig{.state = &state}) {}

// Nothing is escaped here, so callers pass the id through plain_id first.
std::string AttachmentsClient::upload_url(std::string_view upload_id) const {
  return base_ + "/v1/attachments/" + std::string(upload_id);
}

// The order of the tests decides the kind. A body that is empty or does not decode leaves a blank
// record, and then the status alone counts.
TransferError AttachmentsClient::error(unsigned status, std::string_view body) {
  v1::Error record;
  if (!body.empty()) {
    if (auto decoded = proto::decode<v1::Error>(body)) record = std::move(*decoded);
  }
  // Codes this client does not know read as unspecified.
  if (static_cast<int>(record.code()) < 0 || static_cast<int>(record.code()) > 10) {
    record.set_code(v1::Error::Unspecified);
  }
  // Tested before any status, so a 503 whose record says RateLimited waits for the time in the
  // record and not the 5 seconds given below. A recorded wait of 0 is raised to 1.
  if (record.code() == v1::Error::RateLimited) return TransferError::retry(record.retry_after_s());
  // Only the service's code for a refused device token says the device is signed out; any
  // other 401 refuses this one request.
  if (status == 401 && record.code() == v1::Error::Unauthorized)
    return TransferError::of(TransferError::Kind::Unauthorized);
  // From here on the status picks the kind, and the record survives only in a Rejected error.
  if (status == 404) return TransferError::of(TransferError::Kind::NotFound);
  if (status == 423) return TransferError::retry(1);
  if (status >= 500) return TransferError::retry(5);
  TransferError e = TransferError::of(TransferError::Kind::Rejected);
  e.record = std::move(record);
  // Statuses below 400 land here when a method did not expect them, such as a 204 answer to
  // create. Their record usually says nothing, so the status itself becomes the message.
  if (status < 400 && e.record.message().empty()) {
    e.record.set_message("unexpected status " + std::to_string(status));
  }
  return e;
}

// The whole text must be a number once blanks are trimmed: " 512 " gives 512, while "12a" and "+5"
// give none.
std::optional<std::uint64_t> AttachmentsClient::header_u64(const HttpResponse& answer) {
  auto value = answer.header("Upload-Offset");
  if (!value) return std::nullopt;
  std::string_view text = *value;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // The largest 64-bit value has 20 digits. A 20-digit text above that value passes this test and
  // is caught by the range error of from_chars.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::expected<HttpResponse, TransferError> AttachmentsClient::send(
    HttpRequest request, std::chrono::milliseconds timeout) const {
  // Runs on every return path, after the agent has finished with the request and before the
  // parameter itself is destroyed.
  WipeRequest wipe{request};
  net::dial::HttpConfig config = config_;
  // These limits are set on a copy, so one request's time-out does not carry over to the next. A
  // limit of 300 s is cut to 120 s, and with an overall limit of 10 s a connect limit of 30 s
  // becomes 10 s as well.
  config.overall_timeout = std::min<std::chrono::milliseconds>(timeout, kMaxChunkTimeout);
  config.connect_timeout = std::min(config.connect_timeout, config.overall_timeout);
  const auto agent = net::dial::http_agent(std::move(config), {});
  auto answer = agent.send(request);
  // Network here means that no answer came at all; a status that reports an error is passed to the
  // caller as an answer.
  if (!answer) return std::unexpected(TransferError::network(std::move(answer.error().message)));
  return std::move(*answer);
}

std::expected<v1::UploadCreated, TransferError> AttachmentsClient::create(
    std::string_view token, std::uint64_t encrypted_size) const {
  v1::CreateUploadRequest body;
  body.set_size(static_cast<std::int64_t>(encrypted_size));
  HttpRequest r = request_for("POST", base_ + "/v1/attachments", token);
  r.headers.emplace_back("Content-Type", std::string(kProtobuf));
  r.body = proto::encode(body);
  auto answer = send(std::move(r), kRequestTimeout);
  ORLIND_TRY(answer);
  if (answer->status() != 200 && answer->status() != 201) return std::unexpected(error_of(*answer));
  // The service has accepted the request by now, so an answer that cannot be read or decoded
  // counts as Network and not as Rejected.
  auto text = answer->read_all(kMaxAnswerBytes);
  if (!text) return std::unexpected(TransferError::network(text.error().message));
  auto created = proto::decode<v1::UploadCreated>(*text);
  if (!created) return std::unexpected(TransferError::network(created.error().message));
  // The id goes into every later request path of this upload.
  if (!plain_id(created->attachment_id())) {
    return std::unexpected(TransferError::network("upload id is not usable"));
  }
  return std::move(*created);
}

std::expected<std::uint64_t, TransferError> AttachmentsClient::offset_of(
    std::string_view token, std::string_view upload_id) const {
  if (!plain_id(upload_id)) return std::unexpected(bad_id());
  auto answer = send(request_for("HEAD", upload_url(upload_id), token), kRequestTimeout);
  ORLIND_TRY(answer);
  if (answer->status() == 200 || answer->status() == 204) {
    if (auto o = header_u64(*answer)) return *o;
    // A success without a readable offset gives no place to resume from, so it is an error and is
    // not taken as offset 0.
    return std::unexpected(TransferError::network("no Upload-Offset"));
  }
  return std::unexpected(error_of(*answer));
}

std::expected<PatchResult, TransferError> AttachmentsClient::patch_with(
    std::string_view token, std::string_view upload_id, std::uint64_t offset,
    crypto::ByteView bytes, const ChunkOptions& options) const {
  if (!plain_id(upload_id)) return std::unexpected(bad_id());
  HttpRequest r = request_for("PATCH", upload_url(upload_id), token);
  r.headers.emplace_back("Content-Type", "application/offset+octet-stream");
  r.headers.emplace_back("Upload-Offset", std::to_string(offset));
  // The agent closes every connection after its answer, so "close_connection" is always met.
  r.body.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto answer = send(std::move(r), options.timeout);
  ORLIND_TRY(answer);
  const unsigned status = answer->status();
  // Read before the status is judged, because a refusal may name an offset just as a success does.
  const auto o = header_u64(*answer);
  if (status == 200 || status == 204) {
    // This is the offset the service reports, not `offset` plus the bytes sent, so a chunk taken
    // only in part shows up here.
    if (o) return PatchResult{false, *o};
    return std::unexpected(TransferError::network("no Upload-Offset"));
  }
  // A refusal that names an offset tells the caller where to go on: a chunk sent at 4096 and
  // answered by 409 with offset 2048 yields 2048. Without the header the same status is classified
  // as an error.
  if ((status == 400 || status == 409) && o) return PatchResult{false, *o};
  // A lost upload is a result here, whereas offset_of reports the same status as a NotFound error.
  if (status == 404) return PatchResult{true, 0};
  return std::unexpected(error_of(*answer));
}

std::expected<v1::AttachmentReady, TransferError> AttachmentsClient::finalize(
    std::string_view token, std::string_view upload_id, crypto::ByteView digest) const {
  if (!plain_id(upload_id)) return std::unexpected(bad_id());
  v1::FinalizeUploadRequest body;
  // The digest travels as raw bytes, not as hexadecimal text, and `confirms` compares the answer
  // in the same form.
  body.set_sha256(std::string(reinterpret_cast<const char*>(digest.data()), digest.size()));
  HttpRequest r = request_for("POST", upload_url(upload_id) + "/finalize", token);
  r.headers.emplace_back("Content-Type", std::string(kProtobuf));
  r.body = proto::encode(body);
  auto answer = send(std::move(r), kRequestTimeout);
  ORLIND_TRY(answer);
  if (answer->status() != 200) return std::unexpected(error_of(*answer));
  auto text = answer->read_all(kMaxAnswerBytes);
  if (!text) return std::unexpected(TransferError::network(text.error().message));
  auto ready = proto::decode<v1::AttachmentReady>(*text);
  if (!ready) return std::unexpected(TransferError::network(ready.error().message));
  // The digest in the answer is not compared here; that is left to the caller, through `confirms`.
  return std::move(*ready);
}

std::expected<crypto::Bytes, TransferError> AttachmentsClient::download_with(
    std::string_view token, std::string_view blob_id, std::uint64_t offset, std::uint64_t length,
    const ChunkOptions& options) const {
  if (!plain_id(blob_id)) return std::unexpected(bad_id());
  // An inclusive range cannot express zero bytes: at offset 0 its last position would wrap around
  // to the largest 64-bit value.
  if (length == 0) return crypto::Bytes{};
  // Bounding both values also keeps the sum in the range header from overflowing and the later
  // casts to size_t from losing bits.
  if (length > kMaxWholeBlobBytes || offset > kMaxWholeBlobBytes) {
    return std::unexpected(TransferError::network("range too large"));
  }
  HttpRequest r =
      request_for("GET", base_ + "/v1/attachments/" + std::string(blob_id) + "/content", token);
  // Both ends are inclusive, so offset 100 with length 50 asks for "bytes=100-149".
  r.headers.emplace_back(
      "Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
  auto answer = send(std::move(r), options.timeout);
  ORLIND_TRY(answer);
  const unsigned status = answer->status();
  if (status == 416) return crypto::Bytes{};
  if (status == 206) {
    // The read limit lies a little above the length, so a slightly longer body can be trimmed
    // below.
    auto body = answer->read_all(static_cast<std::size_t>(length) + kRangeSlackBytes);
    if (!body) return std::unexpected(TransferError::network(body.error().message));
    // More than asked would land past the range in the caller's file.
    if (body->size() > length) body->resize(static_cast<std::size_t>(length));
    return to_bytes(*body);
  }
  if (status == 200) {
    auto body = answer->read_all(kMaxWholeBlobBytes);
    if (!body) return std::unexpected(TransferError::network(body.error().message));
    // Gives the same empty result as a 416, and keeps the subtraction below from wrapping around.
    if (offset >= body->size()) return crypto::Bytes{};
    const std::size_t from = static_cast<std::size_t>(offset);
    // The body is the whole blob from its start, so the range is cut out here. With 1000 bytes,
    // offset 900 and length 300, only the last 100 are returned.
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(length), body->size() - from);
    return to_bytes(std::string_view(*body).substr(from, n));
  }
  // The request carried the sender's download token, not this device's: its refusal, of
  // whatever code, refuses the download and signs nobody out.
  TransferError refused = error_of(*answer);
  if (refused.kind == TransferError::Kind::Unauthorized)
    refused.kind = TransferError::Kind::Rejected;
  return std::unexpected(std::move(refused));
}

std::expected<void, DeleteError> AttachmentsClient::delete_blob(std::string_view token,
                                                                std::string_view blob_id) const {
  if (!plain_id(blob_id)) {
    // No request was made; the status 400 stands for the local refusal of the id.
    return std::unexpected(DeleteError{DeleteError::Kind::Status, 400, "not a usable blob id"});
  }
  auto answer =
      send(request_for("DELETE", base_ + "/v1/attachments/" + std::string(blob_id), token),
           kRequestTimeout);
  if (!answer) {
    return std::unexpected(DeleteError{DeleteError::Kind::Transport, 0, answer.error().text});
  }
  const unsigned status = answer->status();
  if (status == 200 || status == 204 || status == 404) return {};
  // The body of the answer is not read, so the status is all that a caller learns.
  return std::unexpected(
      DeleteError{DeleteError::Kind::Status, status, "status " + std::to_string(status)});
}

}  // namespace orlind::account::attachments
