// The account service over HTTP: challenges, verification codes and
// registration, with protobuf bodies; plus the signed documents.
#include <algorithm>
#include <cctype>

#include "crypto/random.h"
#include "errors.pb.h"
#include "hub.h"
#include "net/close_forms.h"
#include "proto/proof_of_work.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

constexpr std::size_t kChallengeBytes = 32;
constexpr std::size_t kPinKeyBytes = 32;
constexpr std::size_t kMaxDeviceNameBytes = 64;

HttpAnswer error_answer(unsigned status, v1::Error::Code code, std::string message,
                        const v1::RegistrationLockInfo* lock = nullptr) {
  v1::Error e;
  e.set_code(code);
  e.set_message(std::move(message));
  if (lock != nullptr) *e.mutable_registration_lock() = *lock;
  return HttpAnswer{status, "application/x-protobuf", e.SerializeAsString()};
}

HttpAnswer ok_answer(const google::protobuf::MessageLite& m) {
  return HttpAnswer{200, "application/x-protobuf", m.SerializeAsString()};
}

HttpAnswer malformed() {
  return error_answer(400, v1::Error::BadRequest, "malformed request body");
}

std::string_view trim(std::string_view s) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// E.164: a "+" and 8 to 15 digits.
bool phone_ok(std::string_view phone) {
  if (phone.size() < 9 || phone.size() > 16 || phone[0] != '+') return false;
  return std::all_of(phone.begin() + 1, phone.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

HttpAnswer Hub::http(bool post, std::string_view target, std::string_view body) {
  touch();
  if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
  if (target == "/v1/accounts/challenge" || target == "/v1/accounts/code" ||
      target == "/v1/accounts/register") {
    if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
    if (target == "/v1/accounts/challenge") return on_challenge();
    if (target == "/v1/accounts/code") return on_code(body);
    return on_register(body);
  }
  std::string payload;
  if (auto doc = documents_.find(target); doc != documents_.end()) {
    payload = doc->second;
  } else if (target == "/v1/servers") {
    payload = "{\"version\":1,\"issued_at\":" + std::to_string(now_ms() / 1000) +
              ",\"endpoints\":[{\"url\":\"" + base_url_ + "\"}]}";
  } else if (target == "/download/latest.json") {
    payload = "{\"kind\":\"orlind-android-apk\",\"version\":\"0.2.40\",\"build\":80,\"url\":\"" +
              base_url_ + "/download/orlind.apk\",\"sha256\":\"" + std::string(64, '0') +
              "\",\"size\":1}";
  } else {
    return error_answer(404, v1::Error::NotFound, "no such call");
  }
  if (post) return error_answer(405, v1::Error::BadRequest, "use GET");
  return HttpAnswer{200, "application/json", sign_document(payload)};
}

HttpAnswer Hub::on_challenge() {
  const std::int64_t now = now_ms();
  std::erase_if(challenges_, [now](const auto& c) { return c.second.expires_at_ms <= now; });
  const crypto::Bytes bytes = crypto::random_bytes(kChallengeBytes);
  std::string challenge(bytes.begin(), bytes.end());
  v1::PowChallenge out;
  out.set_challenge(challenge);
  out.set_difficulty_bits(options_.pow_difficulty_bits);
  out.set_expires_at_ms(now + options_.challenge_ttl.count());
  challenges_[challenge] = Challenge{out.difficulty_bits(), out.expires_at_ms()};
  return ok_answer(out);
}

std::optional<HttpAnswer> Hub::check_pow(const v1::PowSolution& pow) {
  auto it = challenges_.find(pow.challenge());
  if (it == challenges_.end())
    return error_answer(400, v1::Error::BadRequest, "unknown challenge");
  const Challenge challenge = it->second;
  challenges_.erase(it);  // one answer per challenge, right or wrong
  if (challenge.expires_at_ms <= now_ms())
    return error_answer(400, v1::Error::BadRequest, "challenge expired");
  if (pow.counter().size() != 8)
    return error_answer(400, v1::Error::BadRequest, "proof of work rejected");
  std::uint64_t counter = 0;
  for (char c : pow.counter()) counter = (counter << 8) | static_cast<std::uint8_t>(c);
  if (!proto::pow_solution_valid(pow.challenge(), counter, challenge.difficulty_bits))
    return error_answer(400, v1::Error::BadRequest, "proof of work rejected");
  return std::nullopt;
}

HttpAnswer Hub::on_code(std::string_view body) {
  v1::CodeRequest req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  if (!req.has_pow()) return error_answer(400, v1::Error::BadRequest, "proof of work missing");
  if (auto refused = check_pow(req.pow())) return *refused;
  if (!phone_ok(req.phone())) return error_answer(400, v1::Error::BadRequest, "bad phone number");
  std::string code = std::to_string(100000 + crypto::random_below(900000));
  v1::CodeRequested out;
  out.set_expires_at_ms(now_ms() + options_.code_ttl.count());
  out.set_resend_after_s(options_.code_resend_after_s);
  codes_[req.phone()] = Code{std::move(code), out.expires_at_ms()};
  return ok_answer(out);
}

HttpAnswer Hub::on_register(std::string_view body) {
  v1::Register req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  if (!phone_ok(req.phone())) return error_answer(400, v1::Error::BadRequest, "bad phone number");
  const std::int64_t now = now_ms();

  const std::string_view code = trim(req.code());
  if (code.empty()) {
    if (!req.has_pow()) return error_answer(400, v1::Error::BadRequest, "proof of work missing");
    if (auto refused = check_pow(req.pow())) return *refused;
  } else {
    auto sent = codes_.find(req.phone());
    if (sent == codes_.end() || sent->second.expires_at_ms <= now || sent->second.code != code)
      return error_answer(401, v1::Error::Unauthorized, "wrong code");
    codes_.erase(sent);
  }

  const bool known = phones_.contains(req.phone());
  if (known) {
    Account& a = accounts_.at(phones_.find(req.phone())->second);
    if (!a.pin_key.empty()) {
      v1::RegistrationLockInfo lock;
      lock.set_pin_set(true);
      lock.set_recovery_wait_s(options_.recovery_wait_s);
      if (a.pin_locked_until_ms > now) {
        lock.set_locked_until_ms(a.pin_locked_until_ms);
        return error_answer(429, v1::Error::RateLimited, "pin locked", &lock);
      }
      const bool given = !req.registration_lock().empty() || !req.legacy_registration_lock().empty();
      if (!given) {
        lock.set_attempts_left(a.pin_attempts_left);
        return error_answer(409, v1::Error::Unspecified, "registration lock", &lock);
      }
      // Either derivation may be the one the account's PIN was set with.
      const bool match = (req.registration_lock().size() == kPinKeyBytes &&
                          req.registration_lock() == a.pin_key) ||
                         (req.legacy_registration_lock().size() == kPinKeyBytes &&
                          req.legacy_registration_lock() == a.pin_key);
      if (!match) {
        if (a.pin_attempts_left > 0) --a.pin_attempts_left;
        if (a.pin_attempts_left == 0) {
          a.pin_locked_until_ms = now + options_.pin_lock.count();
          a.pin_attempts_left = options_.pin_attempts;
          lock.set_locked_until_ms(a.pin_locked_until_ms);
          return error_answer(429, v1::Error::RateLimited, "pin locked", &lock);
        }
        lock.set_attempts_left(a.pin_attempts_left);
        return error_answer(401, v1::Error::Unauthorized, "wrong pin", &lock);
      }
      a.pin_attempts_left = options_.pin_attempts;
    }
  }

  bool existing = false;
  Account& account = account_for_phone(req.phone(), existing);
  std::string name = req.device_name().substr(0, kMaxDeviceNameBytes);
  DeviceState* device = nullptr;
  bool same_device = false;
  if (req.previous_device_id() != 0 && !req.previous_device_token().empty()) {
    auto prev = account.devices.find(req.previous_device_id());
    if (prev != account.devices.end() && !prev->second.revoked &&
        prev->second.token == req.previous_device_token()) {
      // The same device again: it keeps its number, everything else starts anew.
      DeviceState& d = prev->second;
      const Address address{account.user_id, d.id};
      if (Link* link = live_link(address)) close_link(*link, net::close_forms::kRevoked, "device revoked");
      tokens_.erase(d.token);
      const bool listed = d.keys.has_value();
      DeviceState fresh;
      fresh.id = d.id;
      fresh.token = util::to_base64url(crypto::random_bytes(32));
      fresh.name = name;
      fresh.last_seq = d.last_seq;
      fresh.acked_seq = d.last_seq;
      d = std::move(fresh);
      tokens_[d.token] = address;
      device = &d;
      same_device = true;
      if (listed) device_list_changed(account.user_id);
    }
  }
  if (device == nullptr) device = &new_device(account, name);
  v1::Registered out;
  out.mutable_credentials()->set_user_id(account.user_id);
  out.mutable_credentials()->set_device_id(device->id);
  out.mutable_credentials()->set_device_token(device->token);
  out.set_existing_account(existing);
  out.set_same_device(same_device);
  return ok_answer(out);
}

std::string Hub::sign_document(std::string_view payload) const {
  const auto bytes = util::as_bytes(payload);
  const crypto::Ed25519Signature sig = signer_->sign(bytes);
  return "{\"payload\":\"" + util::to_base64(bytes) + "\",\"signature\":\"" + util::to_base64(sig) +
         "\"}";
}

std::string Hub::signing_key_base64() const { return util::to_base64(signer_->public_key()); }

}  // namespace orlind::testsvc
