// The attachment storage: create an upload, ask its offset, send chunks at the offset the
// service holds, finalize against a digest, fetch byte ranges with the blob's token, delete.
#include <charconv>
#include <optional>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "hub.h"
#include "hub_answers.h"
#include "hub_ranges.h"
#include "proto/codec.h"
#include "uploads.pb.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

constexpr std::string_view kPrefix = "/v1/attachments";

}  // namespace

// The pointer leads into blobs_ itself, so it must not be kept past the erasing of that entry;
// http_blobs erases one on DELETE and on a digest mismatch.
const Blob* Hub::blob(std::string_view id) const {
  auto it = blobs_.find(id);
  return it == blobs_.end() ? nullptr : &it->second;
}

// Flips the lowest bit of one stored byte and leaves the length and the recorded sha256 as they
// were, so a finalized blob goes on reporting its old digest. A second call at the same place
// restores the byte. False for an unknown id, and for a place at or past the bytes received so
// far.
bool Hub::corrupt_blob(std::string_view id, std::uint64_t at) {
  auto it = blobs_.find(id);
  if (it == blobs_.end() || at >= it->second.data.size()) return false;
  it->second.data[static_cast<std::size_t>(at)] ^= 0x01;
  return true;
}

std::optional<HttpAnswer> Hub::http_blobs(const BlobRequest& req) {
  std::string_view target = req.target;
  if (!target.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = target.substr(kPrefix.size());
  // "/v1/attachmentsx" shares the prefix but is another path: nullopt hands it back to the caller
  // unanswered.
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  touch();

  // The first fault that matches decides; one still letting requests pass counts this one.
  bool drop_chunk = false;
  // An empty method matches every request, and a stall only applies to PATCH. With after at 2, two
  // matching requests pass and the third is hit. A fault still counting down ends the search too,
  // so those behind it in the list do not see the request.
  for (auto it = blob_faults_.begin(); it != blob_faults_.end(); ++it) {
    if (!it->method.empty() && it->method != req.method) continue;
    if (it->stall && req.method != "PATCH") continue;
    if (it->after > 0) {
      --it->after;
      break;
    }
    std::optional<HttpAnswer> refusal;
    if (it->stall) {
      // A stalled chunk is not refused here: it goes through the token, owner, offset and size
      // checks like any other, and only the append at the end is left out. The client gets a
      // success whose offset has not moved.
      drop_chunk = true;
    } else {
      v1::Error e;
      e.set_code(static_cast<v1::Error::Code>(it->code));
      e.set_message("busy, retry later");
      e.set_retry_after_s(it->retry_after_s);
      refusal = HttpAnswer{it->status, "application/x-protobuf", e.SerializeAsString()};
    }
    // The refusal is built before this, since erasing destroys the fault it is read from. The
    // iterator is dead after the erase, which is why both ways on leave the loop.
    if (--it->times == 0) blob_faults_.erase(it);
    if (refusal) return refusal;
    break;
  }

  constexpr std::string_view bearer = "Bearer ";
  // Without the "Bearer " prefix the token is empty, and an empty token is turned down by
  // device_user and by the download alike.
  const std::string_view token = req.authorization.starts_with(bearer)
                                     ? req.authorization.substr(bearer.size())
                                     : std::string_view();
  // The signed-in device behind a device token, for every call but the download.
  auto device_user = [&]() -> const std::string* {
    auto who = tokens_.find(token);
    if (token.empty() || who == tokens_.end()) return nullptr;
    const DeviceState* dev = find_device(who->second);
    return dev == nullptr || dev->revoked ? nullptr : &who->second.user_id;
  };
  auto unauthorised = [] { return error_answer(401, v1::Error::Unauthorized, "unknown token"); };

  if (rest.empty() || rest == "/") {
    if (req.method != "POST") return error_answer(405, v1::Error::BadRequest, "use POST");
    const std::string* user = device_user();
    if (user == nullptr) return unauthorised();
    auto create = proto::decode<v1::CreateUploadRequest>(req.body);
    if (!create) return malformed();
    // The sign is tested before the cast below: -1 would become 2^64-1 there and be answered as
    // too large instead of as a bad request.
    if (create->size() < 0) return error_answer(400, v1::Error::BadRequest, "negative size");
    if (static_cast<std::uint64_t>(create->size()) > kMaxBlobSize) {
      return error_answer(413, v1::Error::TooLarge, "attachment too large");
    }
    // 16 bytes give 32 hex digits, so the id never holds a '/' and the split of the path further
    // down stays unambiguous.
    const std::string id = util::to_hex(crypto::random_bytes(16));
    Blob& b = blobs_[id];
    b.owner = *user;
    b.download_token = util::to_base64url(crypto::random_bytes(24));
    b.size = static_cast<std::uint64_t>(create->size());
    // This is the deadline of the upload; finalize replaces it with the lifetime of the finished
    // blob.
    b.expires_at_ms = now_ms() + kUploadWindowMs;
    v1::UploadCreated created;
    created.set_attachment_id(id);
    created.set_download_token(b.download_token);
    created.set_max_chunk_bytes(blob_max_chunk_);
    created.set_upload_expires_at_ms(b.expires_at_ms);
    HttpAnswer a = ok_answer(created);
    a.status = 201;
    return a;
  }

  // rest starts with '/' and has more after it, by the checks above. "/ab12/finalize" gives the id
  // "ab12" and the action "/finalize"; "/ab12" has no second slash, so the id is all of it and the
  // action is empty.
  rest.remove_prefix(1);
  const auto slash = rest.find('/');
  const std::string_view id = rest.substr(0, slash);
  const std::string_view action = slash == std::string_view::npos ? "" : rest.substr(slash);
  auto it = blobs_.find(id);

  // This comes before the device check because a download is granted by the blob's own token,
  // whoever the caller is.
  if (action == "/content") {
    if (req.method != "GET") return error_answer(405, v1::Error::BadRequest, "use GET");
    // A wrong token reads as a missing blob, so tokens cannot be probed for ids; or, as
    // a service may answer it, as a refused token (with the code a refused device token has).
    if (it == blobs_.end() || !it->second.finalized || token.empty() ||
        token != it->second.download_token) {
      if (refuse_bad_download_tokens_)
        return error_answer(401, v1::Error::Unauthorized, "download token rejected");
      return error_answer(404, v1::Error::NotFound, "no such attachment");
    }
    const std::string& data = it->second.data;
    return ranged_answer(data, req.range);
  }

  const std::string* user = device_user();
  if (user == nullptr) return unauthorised();
  if (it == blobs_.end()) return error_answer(404, v1::Error::NotFound, "no such upload");
  Blob& b = it->second;
  if (b.owner != *user) return error_answer(403, v1::Error::BadRequest, "not your upload");

  if (action.empty() && req.method == "DELETE") {
    // b refers into the erased entry, so nothing may read it after this.
    blobs_.erase(it);
    return no_content();
  }
  if (action.empty() && req.method == "HEAD") {
    if (b.finalized) return error_answer(404, v1::Error::NotFound, "upload finished");
    // The offset is the count of bytes held, which is where the next chunk has to start.
    return with_offset(no_content(), b.data.size());
  }
  if (action.empty() && req.method == "PATCH") {
    // Counts what was sent and not what was kept: chunks refused below and stalled ones are
    // included.
    patched_bytes_ += req.body.size();
    if (b.finalized) return error_answer(404, v1::Error::NotFound, "upload finished");
    auto offset = decimal(req.upload_offset);
    if (!offset) {
      return with_offset(error_answer(400, v1::Error::BadRequest, "bad Upload-Offset"),
                         b.data.size());
    }
    // Chunks only go at the end. If 100 bytes are held and a chunk is resent at 0, the answer is
    // 409 with offset 100, from which the client can go on.
    if (*offset != b.data.size()) {
      return with_offset(error_answer(409, v1::Error::BadRequest, "offset mismatch"),
                         b.data.size());
    }
    // The second test holds the upload to the size given at creation: with size 10 and 8 bytes
    // held, a chunk of 2 fits and one of 3 is refused.
    if (req.body.size() > static_cast<std::size_t>(blob_max_chunk_) ||
        b.data.size() + req.body.size() > b.size) {
      return with_offset(error_answer(413, v1::Error::TooLarge, "chunk too large"), b.data.size());
    }
    if (!drop_chunk) b.data.append(req.body);
    return with_offset(no_content(), b.data.size());
  }
  if (action == "/finalize" && req.method == "POST") {
    auto fin = proto::decode<v1::FinalizeUploadRequest>(req.body);
    if (!fin) return malformed();
    // A repeated finalize skips the checks and answers from what is stored, with the same expiry
    // as before; the digest it names is not compared again.
    if (!b.finalized) {
      if (b.data.size() != b.size) {
        return with_offset(error_answer(409, v1::Error::BadRequest, "upload incomplete"),
                           b.data.size());
      }
      const auto digest = crypto::sha256(crypto::bytes_of(b.data));
      const std::string have(digest.begin(), digest.end());
      // The digest is compared as raw bytes, not hex. A request that names none skips the
      // comparison and is given the computed one.
      if (!fin->sha256().empty() && fin->sha256() != have) {
        // The upload is dropped: a client starts again with a new one.
        blobs_.erase(it);
        return error_answer(400, v1::Error::BadRequest, "digest mismatch");
      }
      b.finalized = true;
      b.sha256 = have;
      b.expires_at_ms = now_ms() + kBlobLifetimeMs;
    }
    v1::AttachmentReady ready;
    ready.set_attachment_id(std::string(id));
    ready.set_size(static_cast<std::int64_t>(b.size));
    // While the counter lasts, the answer leaves the digest out; the one stored in the blob is
    // untouched, so a later finalize can still return it.
    if (blank_finalize_digests_ > 0) {
      --blank_finalize_digests_;
    } else {
      ready.set_sha256(b.sha256);
    }
    ready.set_expires_at_ms(b.expires_at_ms);
    return ok_answer(ready);
  }
  return error_answer(405, v1::Error::BadRequest, "unsupported attachment call");
}

}  // namespace orlind::testsvc
