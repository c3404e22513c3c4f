// The account service over HTTP: challenges, verification codes and
// registration, with protobuf bodies; plus the signed documents.
#include <algorithm>
#include <cctype>

#include "crypto/random.h"
#include "errors.pb.h"
#include "hub.h"
#include "hub_answers.h"
#include "net/close_forms.h"
#include "proto/proof_of_work.h"
#include "util/encoding.h"

namespace orlind::testsvc {
namespace {

// The random bytes double as the key of challenges_, so this length also keeps two open challenges
// from colliding.
constexpr std::size_t kChallengeBytes = 32;

}  // namespace

// Routes are tried from top to bottom and the first match answers. Fixed paths check the method
// themselves; the http_ helpers return an empty optional for a call they leave alone, and the
// search goes on.
HttpAnswer Hub::http(bool post, std::string_view target, std::string_view body,
                     std::string_view authorization) {
  touch();
  // The query is cut off before any matching, because the routes compare whole strings:
  // "/v1/servers?x=1" is looked up as "/v1/servers".
  if (auto q = target.find('?'); q != std::string_view::npos) target = target.substr(0, q);
  if (target == "/v1/accounts/challenge" || target == "/v1/accounts/code" ||
      target == "/v1/accounts/register" || target == "/v1/accounts/recovery/start" ||
      target == "/v1/accounts/recovery/check") {
    if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
    if (target == "/v1/accounts/challenge") return on_challenge();
    if (target == "/v1/accounts/code") return on_code(body);
    if (target == "/v1/accounts/recovery/start") return on_recovery_start(body);
    if (target == "/v1/accounts/recovery/check") return on_recovery_check(body);
    return on_register(body);
  }
  if (target.starts_with("/v1/devices/")) {
    if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
    // With no answer from here the path falls through to the routes below and, if none takes it,
    // ends in the 404.
    if (auto answer = http_linking(target, body, authorization)) return std::move(*answer);
  }
  if (target == "/v1/accounts/security" || target == "/v1/accounts/pin/set" ||
      target == "/v1/accounts/pin/remove" || target == "/v1/accounts/recovery/cancel" ||
      target == "/v1/accounts/recovery/approve") {
    if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
    return on_security_call(target, body, authorization);
  }
  // These three receive the post flag as well, since the method check for their paths isn't made
  // here.
  if (auto answer = http_invites(post, target, body, authorization)) return std::move(*answer);
  if (auto answer = http_safety(post, target, body, authorization)) return std::move(*answer);
  if (auto answer = http_bots(post, target, body, authorization)) return std::move(*answer);
  if (target == "/v1/contacts/lookup") {
    if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
    return on_contacts_lookup(body, authorization);
  }
  if (target == "/v1/contacts/discovery") {
    if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
    return on_discovery(body, authorization);
  }
  if (target.starts_with("/v1/handles/")) {
    if (!post) return error_answer(405, v1::Error::BadRequest, "use POST");
    return on_handles(target, body, authorization);
  }
  // Raw documents go out as stored, without the signed envelope. A POST to such a path skips this
  // branch and gets its 405 or 404 further down.
  if (auto raw = raw_documents_.find(target); raw != raw_documents_.end() && !post)
    return HttpAnswer{200, "application/json", raw->second};
  std::string payload;
  // Stored documents are looked up before the built-in ones, so an entry under "/v1/servers"
  // replaces the generated list.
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
  // The method is checked only once the path is known to exist: a POST to an unknown path gets
  // 404, one to a document gets 405.
  if (post) return error_answer(405, v1::Error::BadRequest, "use GET");
  return HttpAnswer{200, "application/json", sign_document(payload)};
}

HttpAnswer Hub::on_challenge() {
  const std::int64_t now = now_ms();
  // Expired challenges are swept only when a new one is asked for, which keeps abandoned ones from
  // piling up. check_pow must therefore still test the expiry itself.
  std::erase_if(challenges_, [now](const auto& c) { return c.second.expires_at_ms <= now; });
  const crypto::Bytes bytes = crypto::random_bytes(kChallengeBytes);
  // Built from a range because the bytes may include zeros, which would cut a C string short.
  std::string challenge(bytes.begin(), bytes.end());
  v1::PowChallenge out;
  out.set_challenge(challenge);
  out.set_difficulty_bits(options_.pow_difficulty_bits);
  out.set_expires_at_ms(now + options_.challenge_ttl.count());
  // The difficulty is stored with the challenge, so the solution is judged by the value the client
  // was given.
  challenges_[challenge] = Challenge{out.difficulty_bits(), out.expires_at_ms()};
  return ok_answer(out);
}

// An empty result means the proof holds; otherwise the caller returns the answer as it is. Either
// way a challenge that was found is used up, so a client must fetch a new one for each try.
std::optional<HttpAnswer> Hub::check_pow(const v1::PowSolution& pow) {
  auto it = challenges_.find(pow.challenge());
  if (it == challenges_.end())
    return error_answer(400, v1::Error::BadRequest, "unknown challenge");
  // Copied out because the erase below invalidates the iterator.
  const Challenge challenge = it->second;
  challenges_.erase(it);  // one answer per challenge, right or wrong
  if (challenge.expires_at_ms <= now_ms())
    return error_answer(400, v1::Error::BadRequest, "challenge expired");
  // Exactly eight bytes fill the 64-bit counter; a longer input would shift its first bytes out
  // unnoticed.
  if (pow.counter().size() != 8)
    return error_answer(400, v1::Error::BadRequest, "proof of work rejected");
  std::uint64_t counter = 0;
  // The counter is read big-endian: bytes ending in 01 02 after six zeros give 258. The cast
  // matters where char is signed, since a byte such as 0xff would otherwise set all the higher
  // bits too.
  for (char c : pow.counter()) counter = (counter << 8) | static_cast<std::uint8_t>(c);
  if (!proto::pow_solution_valid(pow.challenge(), counter, challenge.difficulty_bits))
    return error_answer(400, v1::Error::BadRequest, "proof of work rejected");
  return std::nullopt;
}

HttpAnswer Hub::on_code(std::string_view body) {
  v1::CodeRequest req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  if (!req.has_pow()) return error_answer(400, v1::Error::BadRequest, "proof of work missing");
  // The proof is spent before the number and the resend wait are looked at, so a request refused
  // for either of those still costs a challenge.
  if (auto refused = check_pow(req.pow())) return *refused;
  if (!phone_ok(req.phone())) return error_answer(400, v1::Error::BadRequest, "bad phone number");
  const std::int64_t now = now_ms();
  // The wait hangs on the entry, not on its code, so it also holds after the code was used or has
  // expired.
  if (auto sent = codes_.find(req.phone()); sent != codes_.end() && sent->second.resend_at_ms > now) {
    v1::Error e;
    e.set_code(v1::Error::RateLimited);
    e.set_message("too many code requests");
    // Rounds up to whole seconds, so the client never comes back too early: 1500 ms left gives 2,
    // and 1 ms gives 1 rather than 0.
    e.set_retry_after_s(static_cast<std::uint32_t>((sent->second.resend_at_ms - now + 999) / 1000));
    return HttpAnswer{429, "application/x-protobuf", e.SerializeAsString()};
  }
  // The offset keeps the code at six digits with no leading zero, from 100000 to 999999.
  std::string code = std::to_string(100000 + crypto::random_below(900000));
  v1::CodeRequested out;
  out.set_expires_at_ms(now + options_.code_ttl.count());
  out.set_resend_after_s(options_.code_resend_after_s);
  log_line("verification code for " + req.phone() + (req.voice() ? " (voice)" : "") + ": " + code);
  // Replaces any earlier entry for the number, so only the newest code is accepted. The code is
  // moved here, after the log line has used it.
  codes_[req.phone()] =
      Code{std::move(code), out.expires_at_ms(), now + 1000LL * options_.code_resend_after_s};
  return ok_answer(out);
}

// Registration rests on either a code or, when the code is blank, a proof of work. A known number
// must then also pass check_pin before any account or device is touched.
HttpAnswer Hub::on_register(std::string_view body) {
  v1::Register req;
  if (!req.ParseFromArray(body.data(), static_cast<int>(body.size()))) return malformed();
  if (!phone_ok(req.phone())) return error_answer(400, v1::Error::BadRequest, "bad phone number");
  const std::int64_t now = now_ms();

  const std::string_view code = trim(req.code());
  // Points at the matched entry in codes_ so the code can be cleared later, once the outcome is
  // known. It stays null on the proof-of-work path.
  Code* used = nullptr;
  if (code.empty()) {
    if (!req.has_pow()) return error_answer(400, v1::Error::BadRequest, "proof of work missing");
    if (auto refused = check_pow(req.pow())) return *refused;
  } else {
    // A code serves once; its entry stays for the resend wait.
    auto sent = codes_.find(req.phone());
    // An empty stored code marks one already spent; the client sees the same answer for a missing,
    // spent or wrong code.
    if (sent == codes_.end() || sent->second.code.empty() || sent->second.code != code)
      return error_answer(401, v1::Error::Unauthorized, "wrong code");
    if (sent->second.expires_at_ms <= now) {
      sent->second.code.clear();
      return error_answer(401, v1::Error::Unauthorized, "code expired");
    }
    used = &sent->second;
  }

  if (auto it = phones_.find(req.phone()); it != phones_.end()) {
    Account& known = accounts_.at(it->second);
    // The code stays good while its PIN is asked for or retried (the lock-out bounds the
    // tries); a login handed over to an approval has spent it.
    if (auto refused = check_pin(known, req)) {
      if (used != nullptr && req.forgot_pin()) used->code.clear();
      return *refused;
    }
    // A proof of work only shows that the client spent time, not that it holds the number:
    // joining an existing account takes a code, its PIN, or the token of the device that
    // comes back.
    if (code.empty() && known.pin_key.empty() && !returning_device(known, req)) {
      v1::RegistrationLockInfo lock;
      lock.set_pin_set(false);
      return error_answer(409, v1::Error::Unspecified, "already registered", &lock);
    }
  }

  // Nothing below refuses the request, so this is where the code is spent.
  if (used != nullptr) used->code.clear();
  bool existing = false;
  // Finds or creates the account, and sets existing to tell which.
  Account& account = account_for_phone(req.phone(), existing);
  std::string name = clip_name(req.device_name());
  DeviceState* device = nullptr;
  bool same_device = false;
  if (returning_device(account, req)) {
    {
      // The same device again: it keeps its number, everything else starts anew.
      DeviceState& d = account.devices.find(req.previous_device_id())->second;
      // The address stays the same for the old and the new state, since the device keeps its
      // number.
      const Address address{account.user_id, d.id};
      if (Link* link = live_link(address)) close_link(*link, net::close_forms::kRevoked, "device revoked");
      // Must come before d is overwritten, as d.token is the key; afterwards the old token would
      // stay in tokens_ and still lead to this device.
      tokens_.erase(d.token);
      // Read now because the fresh state has no keys.
      const bool listed = d.keys.has_value();
      DeviceState fresh;
      fresh.id = d.id;
      fresh.token = util::to_base64url(crypto::random_bytes(32));
      fresh.name = name;
      fresh.last_seq = d.last_seq;
      // Numbering carries on where it stopped and everything before counts as acknowledged: with
      // last_seq at 41, both fields start at 41.
      fresh.acked_seq = d.last_seq;
      // Assigns into the map's own element, so d and the device pointer taken from it remain
      // valid. From here the token must be read from d, as fresh has been moved from.
      d = std::move(fresh);
      tokens_[d.token] = address;
      device = &d;
      same_device = true;
      // A device that had keys has just lost them, which changes the account's list; one without
      // keys leaves it as it was.
      if (listed) device_list_changed(account.user_id);
    }
  }
  if (device == nullptr) device = &new_device(account, name);
  // Sent for a returning device too, as existing depends only on the account.
  if (existing) notice(account, v1::AccountNotice::NewLogin, name);
  v1::Registered out;
  out.mutable_credentials()->set_user_id(account.user_id);
  out.mutable_credentials()->set_device_id(device->id);
  out.mutable_credentials()->set_device_token(device->token);
  out.set_existing_account(existing);
  out.set_same_device(same_device);
  return ok_answer(out);
}

bool Hub::returning_device(const Account& a, const v1::Register& req) {
  // Zero and the empty string mean that the client named no earlier device.
  if (req.previous_device_id() == 0 || req.previous_device_token().empty()) return false;
  auto prev = a.devices.find(req.previous_device_id());
  return prev != a.devices.end() && !prev->second.revoked &&
         prev->second.token == req.previous_device_token();
}

// A PIN-locked account lets a registration in only with the key of its PIN; a
// forgotten PIN turns the registration into a login approval instead.
std::optional<HttpAnswer> Hub::check_pin(Account& a, const v1::Register& req) {
  // An empty result lets the registration go on, which is also the outcome for an account without
  // a PIN.
  if (a.pin_key.empty()) return std::nullopt;
  const std::int64_t now = now_ms();
  v1::RegistrationLockInfo lock;
  lock.set_pin_set(true);
  lock.set_recovery_wait_s(options_.recovery_wait_s);
  // Tested first, so during a lock-out no try is counted and no approval is opened, even with the
  // right key.
  if (a.pin_locked_until_ms > now) {
    lock.set_locked_until_ms(a.pin_locked_until_ms);
    return error_answer(429, v1::Error::RateLimited, "pin locked", &lock);
  }
  if (req.forgot_pin()) {
    Recovery r;
    r.user_id = a.user_id;
    r.device_name = clip_name(req.device_name());
    r.approval = true;
    r.requested_at_ms = now;
    // Without an approval the login goes through by itself once the recovery wait is over,
    // as the waiting screen tells the person; it stays open for a while after that.
    r.ready_at_ms = now + 1000LL * options_.recovery_wait_s;
    // With a wait of 60 s and an approval time of 300000 ms, a request at 0 is ready at 60000 and
    // expires at 360000.
    r.expires_at_ms = r.ready_at_ms + options_.approval_ttl.count();
    const crypto::Bytes secret = crypto::random_bytes(32);
    r.secret.assign(secret.begin(), secret.end());
    // The answer takes its copies of the secret and times before r is moved into new_recovery
    // below.
    lock.set_approval_secret(r.secret);
    lock.set_approval_ready_at_ms(r.ready_at_ms);
    lock.set_approval_expires_at_ms(r.expires_at_ms);
    notice(a, v1::AccountNotice::LoginApproval, r.device_name);
    lock.set_approval_id(new_recovery(std::move(r)));
    return error_answer(409, v1::Error::Unspecified, "approval needed", &lock);
  }
  const bool given = !req.registration_lock().empty() || !req.legacy_registration_lock().empty();
  // Asking without a key costs no attempt; the client learns that a PIN is set and how many tries
  // remain.
  if (!given) {
    lock.set_attempts_left(a.pin_attempts_left);
    notice(a, v1::AccountNotice::RegistrationAttempt, req.device_name());
    return error_answer(409, v1::Error::Unspecified, "registration lock", &lock);
  }
  // Either derivation may be the one the account's PIN was set with.
  const bool match = (req.registration_lock().size() == kPinKeyBytes &&
                      req.registration_lock() == a.pin_key) ||
                     (req.legacy_registration_lock().size() == kPinKeyBytes &&
                      req.legacy_registration_lock() == a.pin_key);
  if (!match) {
    notice(a, v1::AccountNotice::PinWrong, req.device_name());
    if (a.pin_attempts_left > 0) --a.pin_attempts_left;
    // With three attempts, the first two wrong keys answer 401 with 2 and then 1 left; the third
    // starts the lock-out and refills the count for the time after it.
    if (a.pin_attempts_left == 0) {
      a.pin_locked_until_ms = now + options_.pin_lock.count();
      a.pin_attempts_left = options_.pin_attempts;
      lock.set_locked_until_ms(a.pin_locked_until_ms);
      return error_answer(429, v1::Error::RateLimited, "pin locked", &lock);
    }
    lock.set_attempts_left(a.pin_attempts_left);
    return error_answer(401, v1::Error::Unauthorized, "wrong pin", &lock);
  }
  // A right key wipes out earlier misses, so only wrong keys in a row lead to a lock-out.
  a.pin_attempts_left = options_.pin_attempts;
  return std::nullopt;
}

// The signature covers the payload bytes themselves, not their base64 text, so a client decodes
// first and then verifies. Base64 also spares any JSON escaping of the payload.
std::string Hub::sign_document(std::string_view payload) const {
  const auto bytes = util::as_bytes(payload);
  const crypto::Ed25519Signature sig = signer_->sign(bytes);
  return "{\"payload\":\"" + util::to_base64(bytes) + "\",\"signature\":\"" + util::to_base64(sig) +
         "\"}";
}

// The public half of the key sign_document uses, for clients that check the documents.
std::string Hub::signing_key_base64() const { return util::to_base64(signer_->public_key()); }

}  // namespace orlind::testsvc
