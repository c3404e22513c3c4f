// The backup service under "/v1/backup": the generation list ("/info"), the escrowed key
// ("/key", GET and DELETE), the reset of an account's backup (DELETE on the path itself) under
// a device token, and the hand-off relay ("/handoff/start" under a device token; "put",
// "wait" and "cancel" authorised by the secrets the relay gave out). A relay wait answers at
// once: the data when it is there, 204 when not. Tests queue answers given instead of the
// next calls (after their token checked out) to see how the client takes hostile ones.
#include <algorithm>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "hub.h"
#include "hub_answers.h"
#include "hub_ranges.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

constexpr std::string_view kBackup = "/v1/backup";

std::string random_text(std::size_t n) {
  const crypto::Bytes b = crypto::random_bytes(n);
  return std::string(b.begin(), b.end());
}

std::string hex_id() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : crypto::random_bytes(16)) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace

const std::string* Hub::bearer_user(std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  if (!authorization.starts_with(kBearer)) return nullptr;
  auto token = tokens_.find(authorization.substr(kBearer.size()));
  if (token == tokens_.end()) return nullptr;
  const DeviceState* device = find_device(token->second);
  return device == nullptr || device->revoked ? nullptr : &token->second.user_id;
}

std::optional<HttpAnswer> Hub::http_backup(const BlobRequest& req) {
  std::string_view target = req.target;
  if (!target.starts_with(kBackup)) return std::nullopt;
  std::string_view suffix = target.substr(kBackup.size());
  if (!suffix.empty() && suffix.front() != '/') return std::nullopt;
  touch();
  // Sessions left unfinished past their time are gone for every request.
  std::erase_if(backup_uploads_, [&](const auto& u) { return u.second.expires_at_ms <= now_ms(); });
  ++backup_calls_[std::string(req.method) + " " + std::string(suffix)];
  last_backup_authorization_ = req.authorization;

  const bool relay = suffix.starts_with("/handoff/") && suffix != "/handoff/start";
  std::string user;
  if (!relay) {
    const std::string* who = bearer_user(req.authorization);
    if (who == nullptr) return error_answer(401, v1::Error::Unauthorized, "device token rejected");
    user = *who;
  }
  if (!backup_answers_.empty()) {
    HttpAnswer answer = std::move(backup_answers_.front());
    backup_answers_.pop_front();
    return answer;
  }
  const bool get = req.method == "GET";
  const bool post = req.method == "POST";
  const bool del = req.method == "DELETE";

  if (suffix.empty()) {
    if (!del) return error_answer(405, v1::Error::BadRequest, "use DELETE");
    backups_.erase(user);
    // A session opened before the reset would bring a generation back into the emptied
    // account, under a number the account hands out again.
    std::erase_if(backup_uploads_, [&](const auto& u) { return u.second.owner == user; });
    return no_content();
  }
  if (suffix == "/info") {
    if (!get) return error_answer(405, v1::Error::BadRequest, "use GET");
    v1::BackupInfo info;
    if (auto it = backups_.find(user); it != backups_.end()) {
      for (const auto& g : it->second.generations) *info.add_generations() = g;
      info.set_next_upload_at_ms(it->second.next_upload_at_ms);
    }
    return ok_answer(info);
  }
  if (suffix == "/key") {
    auto it = backups_.find(user);
    const bool held = it != backups_.end() && it->second.key.has_value();
    if (get)
      return held ? ok_answer(*it->second.key) : error_answer(404, v1::Error::NotFound, "no key");
    if (!del) return error_answer(405, v1::Error::BadRequest, "use GET or DELETE");
    if (!held) return error_answer(404, v1::Error::NotFound, "no key");
    it->second.key.reset();
    return no_content();
  }
  if (suffix == "/upload" || suffix.starts_with("/upload/"))
    return backup_upload(req, user, suffix);
  if (suffix.starts_with("/blob")) return backup_blob(req, user, suffix);
  if (suffix == "/wrap") return backup_wraps(req, user);
  if (!suffix.starts_with("/handoff/"))
    return error_answer(404, v1::Error::NotFound, "no such path");
  if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
  const std::string_view step = suffix.substr(std::string_view("/handoff/").size());
  if (step == "start") {
    std::erase_if(handoffs_, [&](const auto& h) { return h.second.expires_at_ms <= now_ms(); });
    const std::string id = hex_id();
    BackupHandoff& h = handoffs_[id];
    h.owner = user;
    h.giver_secret = random_text(32);
    h.expires_at_ms = now_ms() + kHandoffLifetimeMs;
    v1::BackupHandoffStarted started;
    started.set_id(id);
    started.set_secret(h.giver_secret);
    started.set_expires_at_ms(h.expires_at_ms);
    return ok_answer(started);
  }
  if (step != "put" && step != "wait" && step != "cancel")
    return error_answer(404, v1::Error::NotFound, "no such relay step");

  // put carries (id, secret, data); wait and cancel (id, secret, wait time).
  std::string id, secret, data;
  if (step == "put") {
    v1::BackupHandoffPut m;
    if (!m.ParseFromArray(req.body.data(), static_cast<int>(req.body.size()))) return malformed();
    id = m.handoff_id();
    secret = m.secret();
    data = m.data();
  } else {
    v1::BackupHandoffWait m;
    if (!m.ParseFromArray(req.body.data(), static_cast<int>(req.body.size()))) return malformed();
    id = m.handoff_id();
    secret = m.secret();
  }
  auto found = handoffs_.find(id);
  if (found == handoffs_.end() || found->second.expires_at_ms <= now_ms()) {
    if (found != handoffs_.end()) handoffs_.erase(found);
    return error_answer(404, v1::Error::NotFound, "no such hand-off");
  }
  BackupHandoff& h = found->second;
  const bool giver = !secret.empty() && secret == h.giver_secret;
  const bool taker = !secret.empty() && !h.taker_secret.empty() && secret == h.taker_secret;
  const auto forbidden = error_answer(403, v1::Error::Unauthorized, "wrong hand-off secret");

  if (step == "put") {
    if (data.empty() || data.size() > kMaxHandoffData)
      return error_answer(400, v1::Error::BadRequest, "hand-off data size");
    if (secret.empty()) {
      if (h.offer) return error_answer(409, v1::Error::BadRequest, "offer already made");
      h.offer = data;
      h.taker_secret = random_text(32);
      v1::BackupHandoffPutDone done;
      done.set_secret(h.taker_secret);
      return ok_answer(done);
    }
    if (!giver) return forbidden;
    if (!h.offer) return error_answer(409, v1::Error::BadRequest, "no offer yet");
    h.key = data;
    return no_content();
  }
  if (step == "wait") {
    if (!giver && !taker) return forbidden;
    const std::optional<std::string>& other = giver ? h.offer : h.key;
    if (!other) return no_content();
    v1::BackupHandoffData answer;
    answer.set_data(*other);
    return ok_answer(answer);
  }
  if (!giver) return forbidden;  // cancel
  handoffs_.erase(found);
  return no_content();
}

// POST "/upload" opens a session for the next generation; PATCH "/upload/<id>" appends a chunk
// at the offset the service holds (409 with that offset otherwise, so the client sends again
// from there); POST "/upload/<id>/finalize" checks the length and the digest and stores the
// generation. Only the account's own sessions are found, and one not finished within its
// window is dropped; until a session is finalised nothing of it is listed or served. The
// account's older generation under the same key is replaced; those under other keys are kept
// as orphans.
HttpAnswer Hub::backup_upload(const BlobRequest& req, const std::string& user,
                              std::string_view suffix) {
  if (suffix == "/upload") {
    if (req.method != "POST") return error_answer(405, v1::Error::BadRequest, "use POST");
    v1::BackupUploadStart start;
    if (!start.ParseFromArray(req.body.data(), static_cast<int>(req.body.size())))
      return malformed();
    last_backup_start_ = start;
    backup_chunk_offsets_.clear();
    if (start.key_id().size() != 8) return error_answer(400, v1::Error::BadRequest, "key id");
    if (start.size() <= 0) return error_answer(400, v1::Error::BadRequest, "size");
    if (static_cast<std::uint64_t>(start.size()) > kMaxBackupBytes)
      return error_answer(413, v1::Error::TooLarge, "backup too large");
    BackupAccount& account = backups_[user];
    const std::string id = hex_id();
    BackupUpload& u = backup_uploads_[id];
    u.owner = user;
    u.generation = ++account.last_generation;
    u.size = static_cast<std::uint64_t>(start.size());
    u.key_id = start.key_id();
    u.expires_at_ms = now_ms() + kBackupUploadWindowMs;
    v1::BackupUploadCreated created;
    created.set_upload_id(id);
    created.set_generation(u.generation);
    created.set_max_chunk_bytes(backup_max_chunk_);
    created.set_upload_expires_at_ms(u.expires_at_ms);
    return ok_answer(created);
  }
  std::string_view rest = suffix.substr(std::string_view("/upload/").size());
  const bool finalize = rest.ends_with("/finalize");
  if (finalize) rest.remove_suffix(std::string_view("/finalize").size());
  auto found = backup_uploads_.find(rest);
  if (found == backup_uploads_.end() || found->second.owner != user)
    return error_answer(404, v1::Error::NotFound, "no such upload");
  BackupUpload& u = found->second;
  if (!finalize) {
    if (req.method != "PATCH") return error_answer(405, v1::Error::BadRequest, "use PATCH");
    auto offset = decimal(trim(req.upload_offset));
    if (!offset) return error_answer(400, v1::Error::BadRequest, "no Upload-Offset");
    backup_chunk_offsets_.push_back(*offset);
    if (*offset != u.data.size())
      return with_offset(error_answer(409, v1::Error::BadRequest, "offset"), u.data.size());
    if (req.body.size() > u.size - u.data.size())
      return error_answer(400, v1::Error::BadRequest, "past the announced size");
    if (backup_lost_chunk_) {
      if (*backup_lost_chunk_ == 0) {
        backup_lost_chunk_.reset();
        return with_offset(no_content(), u.data.size() + req.body.size());
      }
      --*backup_lost_chunk_;
    }
    std::string_view chunk = req.body;
    if (!backup_cuts_.empty()) {
      chunk = chunk.substr(0, std::min<std::uint64_t>(backup_cuts_.front(), chunk.size()));
      backup_cuts_.pop_front();
    }
    u.data.append(chunk);
    return with_offset(no_content(), u.data.size());
  }
  if (req.method != "POST") return error_answer(405, v1::Error::BadRequest, "use POST");
  v1::BackupUploadFinish finish;
  if (!finish.ParseFromArray(req.body.data(), static_cast<int>(req.body.size())))
    return malformed();
  if (u.data.size() != u.size) return error_answer(409, v1::Error::BadRequest, "upload incomplete");
  const auto digest = crypto::sha256(crypto::bytes_of(u.data));
  const std::string have(digest.begin(), digest.end());
  if (finish.sha256() != have) return error_answer(400, v1::Error::BadRequest, "digest mismatch");

  BackupAccount& account = backups_[user];
  const std::int64_t now = now_ms();
  std::erase_if(account.generations, [&](const v1::BackupGeneration& g) {
    const bool drop =
        g.key_id() == u.key_id || (g.kind() == kOrphanGeneration && g.orphan_until_ms() <= now);
    if (drop) account.archives.erase(g.generation());
    return drop;
  });
  for (auto& g : account.generations) {
    if (g.kind() == kOrphanGeneration) continue;
    g.set_kind(kOrphanGeneration);
    g.set_orphan_until_ms(now + kOrphanKeepMs);
  }
  v1::BackupGeneration g;
  g.set_generation(u.generation);
  g.set_kind(kCurrentGeneration);
  g.set_size(static_cast<std::int64_t>(u.size));
  g.set_key_id(u.key_id);
  g.set_sha256(have);
  g.set_created_at_ms(now);
  account.archives[u.generation] = std::move(u.data);
  account.generations.push_back(g);
  backup_uploads_.erase(found);
  return ok_answer(g);
}

// GET "/blob?generation=<n>": the sealed archive of one of the account's generations, the
// asked byte range (206), 416 past its end, the whole archive without a range.
HttpAnswer Hub::backup_blob(const BlobRequest& req, const std::string& user,
                            std::string_view suffix) {
  if (req.method != "GET") return error_answer(405, v1::Error::BadRequest, "use GET");
  constexpr std::string_view kQuery = "/blob?generation=";
  if (!suffix.starts_with(kQuery)) return error_answer(400, v1::Error::BadRequest, "generation");
  auto number = decimal(suffix.substr(kQuery.size()));
  if (!number) return error_answer(400, v1::Error::BadRequest, "generation");
  auto account = backups_.find(user);
  const std::string* data = nullptr;
  if (account != backups_.end()) {
    auto it = account->second.archives.find(static_cast<std::int64_t>(*number));
    if (it != account->second.archives.end()) data = &it->second;
  }
  if (data == nullptr) return error_answer(404, v1::Error::NotFound, "no such generation");
  return ranged_answer(*data, req.range);
}

}  // namespace orlind::testsvc
