/*
 * Seals a packed archive into one in-memory container and sends it to the backup service, and
 * fetches such a container back. The upload creates its session before sealing, because the
 * generation number in the service's answer goes into the header and the associated data. It then
 * patches chunks from wherever the service puts the offset and finalises with the container's
 * digest. The download collects ranges into a buffer that never exceeds the announced size and
 * compares the digest where the generation has one. Both calls block their thread until they end.
 */
#include "messenger/features/backup/transfer.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <thread>

#include "account/attachments.h"
#include "crypto/hash.h"
#include "messenger/base/shared.h"
#include "messenger/features/backup/client.h"
#include "messenger/records/backup/root_key.h"
#include "proto/codec.h"
#include "util/expected.h"

namespace orlind::messenger::backup {
namespace {

namespace bc = backup_client;
using bc::Failure;

constexpr std::string_view kProtobuf = "application/x-protobuf";
constexpr std::string_view kChunkType = "application/offset+octet-stream";
constexpr std::string_view kDecodeFailed = "failed to decode Protobuf message: ";

void put_be64(crypto::Bytes& out, std::uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::string text_of(crypto::ByteView b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Growing to the full capacity first does not reallocate, so the wipe also covers bytes past the
// current size that a longer value left in the same buffer.
void wipe_all(std::string& s) {
  s.resize(s.capacity());
  crypto::wipe(s);
  s.clear();
}

template <class M>
std::expected<M, MessengerError> decoded_body(net::dial::HttpResponse& answer) {
  auto body = bc::Client::body(answer, kAnswerLimit);
  ORLIND_TRY_MAP(bc::api, body);
  auto m = proto::decode<M>(*body, proto::DecodeLimits{.max_bytes = kAnswerLimit});
  if (!m)
    return std::unexpected(bc::api(Failure::net(std::string(kDecodeFailed) + m.error().message)));
  return std::move(*m);
}

// The upload id names a path segment of the next requests: anything that could step out of
// it (a slash, a dot segment, a query) is refused rather than sent.
bool path_safe(std::string_view id) {
  // Dots are allowed inside an id, so the two dot segments have to be refused by name: a.b passes,
  // .. and a/b do not.
  if (id.empty() || id.size() > 256 || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ||
           c == '~';
  });
}

// Header and sealed segments of the packed file, or none when it cannot be read or sealed.
std::optional<crypto::Bytes> seal(const RootKey& key, std::string_view user_id,
                                  std::uint64_t generation, std::uint64_t created_ms,
                                  const std::filesystem::path& packed) {
  // The header is 4 magic bytes, 1 version byte, 8 of key id, 8 of generation and 8 of creation
  // time: the 29 of kHeaderSize. The size estimate and the offset 13 below depend on this layout.
  crypto::Bytes out(kMagic.begin(), kMagic.end());
  out.push_back(kSealedVersion);
  out.insert(out.end(), key.id.begin(), key.id.end());
  put_be64(out, generation);
  put_be64(out, created_ms);
  // Bytes 13 to 28 are the generation and creation time just written, so a reader can derive the
  // same file key from the root key and the header.
  const crypto::SecretBytes file_key =
      key.archive_key(kSealedVersion, crypto::ByteView(out).subspan(13, 16));
  std::error_code ec;
  const std::uintmax_t plain = std::filesystem::file_size(packed, ec);
  if (ec) return std::nullopt;
  auto sealer = account::attachments::Sealer::open(packed, file_key.view(), plain,
                                                   aad(user_id, key.id, generation));
  if (!sealer) return std::nullopt;
  auto body = sealer->range(0, sealer->sealed_size());
  if (!body || body->size() != sealer->sealed_size()) return std::nullopt;
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

}  // namespace

// An empty archive still counts one segment: 0 + 29 + 16 = 45 bytes. A full segment of 65,536
// gives 65,581, and one byte more starts a second tag and gives 65,598. The upload announces this
// number and later holds the real sealed size to it.
std::uint64_t sealed_estimate(std::uint64_t packed) {
  const std::uint64_t segments = std::max<std::uint64_t>(1, (packed + kSegment - 1) / kSegment);
  return packed + kHeaderSize + 16 * segments;
}

// The signed comparison catches a negative wish before the cast would turn it into a huge number:
// -1 gives 65,536, and 5,000,000 gives 1,048,576.
std::uint64_t chunk_size(std::int64_t wish) {
  if (wish < static_cast<std::int64_t>(kMinChunk)) return kMinChunk;
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(wish), kMaxChunk);
}

// A container of 65,581 bytes counts as two smallest chunks, so 2 * 2 + 3 + 1 = 8 requests.
std::uint64_t max_chunk_requests(std::uint64_t sealed) {
  return 2 * ((sealed + kMinChunk - 1) / kMinChunk) + kMaxStalls + 1;
}

std::optional<std::uint64_t> upload_offset(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. After 1844674407370955161 a final 5 still fits (it
    // makes UINT64_MAX), while a 6 is refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::expected<v1::BackupGeneration, MessengerError> upload(
    Shared& shared, const RootKey& key, const std::filesystem::path& packed,
    std::uint64_t packed_size, const std::vector<crypto::SecretBytes>& proofs,
    const std::function<void()>& sealed_now) {
  const bc::Client client(shared.server_url(), &shared.dial_state());
  const std::string& token = shared.config().device_token;
  const std::string& user_id = shared.config().user_id;
  const std::uint64_t sealed_size = sealed_estimate(packed_size);

  // Creation: the key's delete proof goes last, its hash is stored with the generation.
  v1::BackupUploadCreated created;
  {
    const crypto::SecretBytes proof = key.delete_proof();
    const auto hash = crypto::sha256(proof.view());
    v1::BackupUploadStart start;
    start.set_size(static_cast<std::int64_t>(sealed_size));
    start.set_key_id(text_of(key.id));
    start.set_delete_hash(text_of(hash));
    for (const auto& p : proofs) start.add_proofs(text_of(p.view()));
    start.add_proofs(text_of(proof.view()));
    std::string body = start.SerializeAsString();
    // Serialising copied the proofs, so the message's own copies are cleared here; the request
    // body still holds them and is marked secret for the client.
    for (auto& p : *start.mutable_proofs()) wipe_all(p);
    auto answer = client.send({.method = "POST",
                               .suffix = "/upload",
                               .token = token,
                               .body = std::move(body),
                               .content_type = std::string(kProtobuf),
                               .secret_body = true});
    ORLIND_TRY_MAP(bc::api, answer);
    const auto status = static_cast<std::uint16_t>(answer->status());
    if (status != 200 && status != 201)
      return std::unexpected(bc::api(bc::Client::fail(status, *answer)));
    auto m = decoded_body<v1::BackupUploadCreated>(*answer);
    ORLIND_TRY(m);
    created = std::move(*m);
  }
  if (!path_safe(created.upload_id())) {
    return std::unexpected(
        bc::api(Failure::net(std::string(kDecodeFailed) + "upload id is not a plain name")));
  }

  const std::uint64_t generation = static_cast<std::uint64_t>(created.generation());
  const std::uint64_t created_ms =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, shared.clock().wall_ms()));
  auto sealed = seal(key, user_id, generation, created_ms, packed);
  if (sealed_now) sealed_now();
  // The session was created for sealed_size bytes. A packed file whose length is not packed_size
  // gives another total, and the run stops here before any chunk is sent.
  if (!sealed || sealed->size() != sealed_size) {
    return std::unexpected(
        MessengerError::invalid(InvalidReason::backup_cannot_write, kCannotWriteArchive));
  }

  const std::string session = "/upload/" + created.upload_id();
  const std::uint64_t chunk = chunk_size(created.max_chunk_bytes());
  std::uint64_t offset = 0;
  int stalls = 0;
  const std::uint64_t most = max_chunk_requests(sealed_size);
  for (std::uint64_t sent = 0; offset < sealed_size; ++sent) {
    // Counts requests, not bytes. The stall counter starts over at each forward move, so offsets
    // that alternate forward and back would never trip it; this cap ends such a run.
    if (sent == most) return std::unexpected(MessengerError::network(std::string(kNoProgress)));
    const std::uint64_t end = std::min(offset + chunk, sealed_size);
    auto answer =
        client.send({.method = "PATCH",
                     .suffix = session,
                     .token = token,
                     .body = std::string(sealed->begin() + static_cast<std::ptrdiff_t>(offset),
                                         sealed->begin() + static_cast<std::ptrdiff_t>(end)),
                     .content_type = std::string(kChunkType),
                     .headers = {{"Upload-Offset", std::to_string(offset)}}});
    ORLIND_TRY_MAP(bc::api, answer);
    const auto status = static_cast<std::uint16_t>(answer->status());
    if (status == 404) return std::unexpected(MessengerError::not_found());
    std::optional<std::uint64_t> named;
    if (auto h = answer->header("Upload-Offset")) named = upload_offset(*h);
    // The named offset matters as much as the status: a 409 that names one is a correction to
    // follow, while a 200 without a readable one is an error.
    if ((status != 200 && status != 204 && status != 409) || !named) {
      return std::unexpected(bc::api(bc::Client::fail(status, *answer)));
    }
    if (*named > offset) {
      offset = std::min(*named, sealed_size);
      stalls = 0;
    } else {
      // The same or an earlier offset: the next chunk starts again from there. Three such answers
      // in a row are tolerated, the fourth gives up.
      offset = *named;
      if (++stalls > kMaxStalls)
        return std::unexpected(MessengerError::network(std::string(kNoProgress)));
    }
  }

  v1::BackupUploadFinish finish;
  const auto digest = crypto::sha256(*sealed);
  finish.set_sha256(text_of(digest));
  auto answer = client.send({.method = "POST",
                             .suffix = session + "/finalize",
                             .token = token,
                             .body = finish.SerializeAsString(),
                             .content_type = std::string(kProtobuf)});
  ORLIND_TRY_MAP(bc::api, answer);
  const auto status = static_cast<std::uint16_t>(answer->status());
  if (status != 200) return std::unexpected(bc::api(bc::Client::fail(status, *answer)));
  return decoded_body<v1::BackupGeneration>(*answer);
}

std::expected<crypto::Bytes, MessengerError> download(
    Shared& shared, const v1::BackupGeneration& generation, std::chrono::milliseconds retry_delay,
    const std::function<void(std::uint64_t)>& progress) {
  // A negative size counts as 0 and asks for nothing; one over 8 MiB is refused before memory is
  // reserved or a request made.
  const std::uint64_t size =
      static_cast<std::uint64_t>(std::max<std::int64_t>(0, generation.size()));
  if (size > kMaxSealed)
    return std::unexpected(MessengerError::invalid(InvalidReason::backup_damaged, kDamaged));
  const bc::Client client(shared.server_url(), &shared.dial_state());
  const std::string suffix = "/blob?generation=" + std::to_string(generation.generation());
  crypto::Bytes out;
  out.reserve(static_cast<std::size_t>(size));
  int retries = 0;
  // Each pass asks for the range behind the bytes already held, so a short answer is no error: the
  // next request continues where it ended.
  while (out.size() < size) {
    const std::uint64_t at = out.size();
    std::expected<std::string, Failure> chunk = std::string();
    auto answer = client.send({.method = "GET",
                               .suffix = suffix,
                               .token = shared.config().device_token,
                               .headers = {{"Range", "bytes=" + std::to_string(at) + "-" +
                                                         std::to_string(at + kRange - 1)}}});
    if (!answer) {
      chunk = std::unexpected(answer.error());
    } else if (const auto status = static_cast<std::uint16_t>(answer->status()); status == 206) {
      chunk = bc::Client::body(*answer, kRangeLimit);
    } else if (status == 200) {
      // The whole container: take this range of it.
      chunk = bc::Client::body(*answer, kWholeLimit);
      if (chunk) {
        // The start is clamped because substr throws when it lies past the end; a body shorter
        // than the current position gives an empty piece, which ends the loop below.
        const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(at), chunk->size());
        *chunk = chunk->substr(from, static_cast<std::size_t>(kRange));
      }
    } else if (status == 416) {
      break;
    } else if (status == 404) {
      chunk = std::unexpected(Failure::not_found());
    } else {
      chunk = std::unexpected(bc::Client::fail(status, *answer));
    }
    if (!chunk) {
      const auto kind = chunk.error().kind;
      // Other kinds of failure end the download at once. The count is not reset by a good range,
      // so the whole container shares five retries and waits at most 1 + 2 + 3 + 4 + 5 = 15 times
      // retry_delay.
      if ((kind != Failure::Kind::Net && kind != Failure::Kind::Later) || retries == kMaxRetries) {
        return std::unexpected(bc::api(chunk.error()));
      }
      ++retries;
      std::this_thread::sleep_for(retry_delay * retries);
      continue;
    }
    // An empty piece does not move the position, so going on would repeat the same request without
    // end.
    if (chunk->empty()) break;
    // A range longer than asked, or past the announced size, is cut: the buffer never grows
    // beyond the generation's size.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>({chunk->size(), kRange, size - at}));
    out.insert(out.end(), chunk->begin(), chunk->begin() + static_cast<std::ptrdiff_t>(take));
    if (progress) progress(out.size());
  }
  // A 416 or an empty piece may have left the buffer shorter than announced; the digest, where the
  // generation carries one, is what shows it.
  if (!generation.sha256().empty()) {
    const auto digest = crypto::sha256(out);
    if (generation.sha256() != text_of(digest)) {
      return std::unexpected(MessengerError::invalid(InvalidReason::backup_damaged, kDamaged));
    }
  }
  return out;
}

}  // namespace orlind::messenger::backup
