// The history offer the service holds for an account at "/v1/backup/import": read with GET
// (404 when none is held), removed with DELETE (404 when none was held), both under a device
// token of the account. Tests put offers there and queue refusals of the next calls.
#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/segments.h"
#include "hub.h"
#include "hub_answers.h"
#include "util/encoding.h"

namespace orlind::testsvc {

// Serves and removes the offers in held_imports_, at most one for each account, which forge_import
// puts there. Token and method are checked before the call is counted, and a queued refusal is
// given before the offer is looked up, so a refused DELETE leaves the offer in place. GET can be
// repeated; DELETE drops the offer but not the blob it names.
std::optional<HttpAnswer> Hub::http_backup_import(const BlobRequest& req) {
  if (req.target != "/v1/backup/import") return std::nullopt;
  touch();
  const std::string* who = bearer_user(req.authorization);
  if (who == nullptr) return error_answer(401, v1::Error::Unauthorized, "device token rejected");
  const std::string user = *who;
  const bool get = req.method == "GET";
  const bool del = req.method == "DELETE";
  if (!get && !del) return error_answer(405, v1::Error::BadRequest, "use GET or DELETE");
  ++import_calls_[std::string(req.method)];
  if (!import_refusals_.empty()) {
    HttpAnswer answer = std::move(import_refusals_.front());
    import_refusals_.pop_front();
    return answer;
  }
  auto held = held_imports_.find(user);
  if (held == held_imports_.end())
    return error_answer(404, v1::Error::NotFound, "no history offer held");
  if (get) return ok_answer(held->second);
  held_imports_.erase(held);
  return HttpAnswer{204, "application/x-protobuf", {}};
}

// Seals the archive under a fresh random key, stores it as a finished blob of the account and
// holds an offer with what is needed to fetch and open it. A second call for the same account
// replaces the offer, while the earlier blob stays in blobs_.
v1::HistoryOffer Hub::forge_import(const std::string& user_id, std::string_view archive) {
  namespace seg = crypto::segments;
  const crypto::Bytes key = crypto::random_bytes(seg::kKeyBytes);
  const std::uint64_t count = seg::count_for_plain(archive.size());
  std::string sealed(seg::sealed_size(archive.size()), '\0');
  for (std::uint64_t i = 0; i < count; ++i) {
    // The start is held to the archive's end because substr throws beyond it; the last piece may
    // be shorter than kPlainBytes.
    const std::string_view plain = archive.substr(
        std::min<std::size_t>(i * seg::kPlainBytes, archive.size()), seg::kPlainBytes);
    // Segment i starts at i * kSealedBytes, and its index and whether it is last go into the
    // sealing.
    auto* out = reinterpret_cast<std::uint8_t*>(sealed.data()) + i * seg::kSealedBytes;
    (void)seg::seal(key, i, i + 1 == count, crypto::bytes_of(plain), {},
                    std::span<std::uint8_t>(out, plain.size() + seg::kTagBytes));
  }
  const std::string blob_id = util::to_hex(crypto::random_bytes(16));
  Blob& b = blobs_[blob_id];
  b.owner = user_id;
  b.download_token = util::to_base64url(crypto::random_bytes(24));
  b.size = sealed.size();
  b.data = std::move(sealed);
  b.finalized = true;
  // The digest covers the sealed bytes, read from b.data because sealed has been moved from.
  const auto digest = crypto::sha256(crypto::bytes_of(b.data));
  b.sha256 = std::string(digest.begin(), digest.end());
  b.expires_at_ms = now_ms() + kBlobLifetimeMs;

  v1::HistoryOffer offer;
  auto& a = *offer.mutable_archive();
  a.set_blob_id(blob_id);
  a.set_download_token(b.download_token);
  a.set_key(std::string(key.begin(), key.end()));
  a.set_digest(b.sha256);
  // This is the length before sealing; the encrypted size also counts the tags.
  a.set_size(archive.size());
  a.set_encrypted_size(b.size);
  offer.set_format(1);
  held_imports_[user_id] = offer;
  return offer;
}

}  // namespace orlind::testsvc
