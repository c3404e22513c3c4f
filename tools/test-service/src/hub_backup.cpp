// The backup service under "/v1/backup": the generation list ("/info"), the escrowed key
// ("/key", GET and DELETE), the reset of an account's backup (DELETE on the path itself) under
// a device token, and the hand-off relay ("/handoff/start" under a device token; "put",
// "wait" and "cancel" authorised by the secrets the relay gave out). A relay wait answers at
// once: the data when it is there, 204 when not. Tests queue answers given instead of the
// next calls (after their token checked out) to see how the client takes hostile ones.
#include <algorithm>

#include "crypto/random.h"
#include "hub.h"
#include "hub_answers.h"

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

HttpAnswer no_content() { return HttpAnswer{204, "application/x-protobuf", {}}; }

}  // namespace

std::optional<HttpAnswer> Hub::http_backup(const BlobRequest& req) {
  std::string_view target = req.target;
  if (!target.starts_with(kBackup)) return std::nullopt;
  std::string_view suffix = target.substr(kBackup.size());
  if (!suffix.empty() && suffix.front() != '/') return std::nullopt;
  touch();
  ++backup_calls_[std::string(req.method) + " " + std::string(suffix)];
  last_backup_authorization_ = req.authorization;

  const bool relay = suffix.starts_with("/handoff/") && suffix != "/handoff/start";
  std::string user;
  if (!relay) {
    constexpr std::string_view kBearer = "Bearer ";
    const auto rejected = error_answer(401, v1::Error::Unauthorized, "device token rejected");
    if (!req.authorization.starts_with(kBearer)) return rejected;
    auto token = tokens_.find(req.authorization.substr(kBearer.size()));
    if (token == tokens_.end()) return rejected;
    const DeviceState* device = find_device(token->second);
    user = token->second.user_id;
    if (device == nullptr || device->revoked) return rejected;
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
    if (get) return held ? ok_answer(*it->second.key) : error_answer(404, v1::Error::NotFound, "no key");
    if (!del) return error_answer(405, v1::Error::BadRequest, "use GET or DELETE");
    if (!held) return error_answer(404, v1::Error::NotFound, "no key");
    it->second.key.reset();
    return no_content();
  }
  if (!suffix.starts_with("/handoff/")) return error_answer(404, v1::Error::NotFound, "no such path");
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

}  // namespace orlind::testsvc
