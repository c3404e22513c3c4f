// Key publication, push tokens, relay credentials and the signing callback.
#include <algorithm>

#include "errors.pb.h"
#include "frames.pb.h"
#include "keys.pb.h"
#include "messenger/engine/engine.h"
#include "messenger/engine/meta_values.h"
#include "proto/debug_text.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

constexpr std::uint32_t kUploadCount = 50;
constexpr std::uint32_t kLowMark = 10;

std::string kind_of(const v1::ServerFrame& frame) { return proto::variant_name(frame, "body"); }

std::expected<void, EngineError> store_pickle(store::Store& db, const account::DeviceCrypto& c) {
  auto pickle = c.to_pickle();
  ORLIND_TRY_MAP(EngineError, db.set_meta("account", std::span<const std::uint8_t>(pickle.data(),
                                                                                   pickle.size())));
  return {};
}

const std::uint8_t kOne[] = {'1'};

}  // namespace

std::expected<void, EngineError> Engine::publish_keys() {
  v1::ClientFrame upload;
  auto* keys = upload.mutable_keys_upload();
  *keys->mutable_device_keys() = crypto_->device_keys();
  std::vector<v1::OneTimeKey> one_time;
  bool new_fallback = false;

  bool full = !keys_published;
  if (!full) {
    auto db = shared_->db();
    auto legacy = db->meta("keys_legacy_label");
    ORLIND_TRY_MAP(EngineError, legacy);
    full = !legacy->has_value();
  }
  if (full) {
    one_time = crypto_->one_time_keys_for_upload(kUploadCount);
    *keys->mutable_fallback_key() = crypto_->fallback_key_for_upload();
    new_fallback = true;
  } else {
    v1::ClientFrame count;
    count.mutable_keys_count_query();
    auto answer = request_inner(std::move(count));
    ORLIND_TRY(answer);
    if (answer->has_error()) return std::unexpected(refusal_of(answer->error()));
    if (!answer->has_keys_count())
      return std::unexpected(
          EngineError::protocol_error("unexpected keys count reply " + kind_of(*answer)));
    const auto& counted = answer->keys_count();
    if (counted.one_time_keys() < kLowMark)
      one_time = crypto_->one_time_keys_for_upload(kUploadCount - counted.one_time_keys());
    if (!counted.has_fallback_key() || fallback_due()) {
      *keys->mutable_fallback_key() = crypto_->fallback_key_for_upload();
      new_fallback = true;
    }
    if (one_time.empty() && !new_fallback) return {};
  }
  for (auto& k : one_time) *keys->add_one_time_keys() = std::move(k);

  // The account is stored before any key leaves the device, so keys the
  // service may hold are never lost by a crash.
  {
    auto db = shared_->db();
    if (auto r = store_pickle(*db, *crypto_); !r) return r;
  }
  if (parts_.fault_point) parts_.fault_point("keys_stored");
  auto answer = request_inner(std::move(upload));
  ORLIND_TRY(answer);
  if (answer->has_error()) return std::unexpected(refusal_of(answer->error()));
  if (!answer->has_keys_count())
    return std::unexpected(
        EngineError::protocol_error("unexpected keys upload reply " + kind_of(*answer)));

  crypto_->mark_keys_as_published();
  keys_published = true;
  const std::int64_t now = shared_->now_ms();
  {
    auto db = shared_->db();
    auto stored = db->atomically([&](store::Store& s) -> std::expected<void, EngineError> {
      if (auto r = store_pickle(s, *crypto_); !r) return r;
      if (new_fallback) {
        auto at = u64_meta(static_cast<std::uint64_t>(now));
        ORLIND_TRY_MAP(EngineError, s.set_meta("fallback_rotated_at", at));
      }
      ORLIND_TRY_MAP(EngineError, s.set_meta("keys_legacy_label", kOne));
      ORLIND_TRY_MAP(EngineError, s.set_meta("keys_published", kOne));
      return {};
    });
    if (!stored) return stored;
  }
  if (new_fallback) fallback_rotated_at = now;
  return {};
}

std::expected<void, EngineError> Engine::send_push_token() {
  auto push = holders_->tokens.push();
  auto voip = holders_->tokens.voip();
  if (!push && !voip) return {};
  v1::ClientFrame frame;
  if (push) frame.mutable_push_token_upload()->set_push_token(*push);
  if (voip) frame.mutable_push_token_upload()->set_voip_token(*voip);
  frame.mutable_push_token_upload();
  auto answer = request_inner(std::move(frame));
  ORLIND_TRY(answer);
  if (answer->has_push_token_saved()) return {};
  if (answer->has_error()) {
    if (answer->error().code() == v1::Error::Unauthorized)
      return std::unexpected(EngineError::of(EngineErrorKind::token_rejected));
    return {};
  }
  return std::unexpected(
      EngineError::protocol_error("unexpected push token reply " + kind_of(*answer)));
}

std::expected<void, EngineError> Engine::fetch_turn() {
  v1::ClientFrame frame;
  frame.mutable_turn_request();
  auto answer = request_inner(std::move(frame));
  // Waiters queued during the wait are answered too.
  auto waiters = std::move(turn_waiters);
  turn_waiters.clear();
  auto answer_all = [&](const std::expected<TurnCredentials, MessengerError>& result) {
    for (auto& w : waiters) w.send(result);
  };
  if (!answer) {
    answer_all(std::unexpected(MessengerError::network("connection lost")));
    return std::unexpected(answer.error());
  }
  if (answer->has_turn_credentials()) {
    const auto& t = answer->turn_credentials();
    TurnCredentials credentials;
    for (const auto& s : t.ice_servers()) {
      if (s.urls().empty()) continue;
      credentials.ice_servers.push_back(
          IceServer{{s.urls().begin(), s.urls().end()}, s.username(), s.credential()});
    }
    const std::int64_t ttl_ms = t.ttl_s() == 0 ? 600000 : std::int64_t{t.ttl_s()} * 1000;
    credentials.expires_at_ms = shared_->now_ms() + ttl_ms;
    holders_->turn.set(credentials);
    answer_all(credentials);
    return {};
  }
  if (answer->has_error()) {
    const auto& e = answer->error();
    switch (e.code()) {
      case v1::Error::Unauthorized:
        answer_all(std::unexpected(MessengerError::network("not connected")));
        return std::unexpected(EngineError::of(EngineErrorKind::token_rejected));
      case v1::Error::RateLimited:
        answer_all(std::unexpected(
            MessengerError::status_error(429, e.code(), e.retry_after_s(), e.message())));
        return {};
      case v1::Error::BadRequest:
        answer_all(TurnCredentials{{}, shared_->now_ms()});
        return {};
      case v1::Error::Blocked:
        answer_all(std::unexpected(MessengerError::invalid("bots cannot make calls")));
        return {};
      default: {
        const std::int32_t code = e.code() >= 11 ? 0 : e.code();
        answer_all(std::unexpected(
            MessengerError::status_error(500, code, e.retry_after_s(), e.message())));
        return {};
      }
    }
  }
  answer_all(std::unexpected(MessengerError::network("unexpected TURN reply")));
  return std::unexpected(EngineError::protocol_error("unexpected turn reply " + kind_of(*answer)));
}

std::function<crypto::Ed25519Signature(crypto::ByteView)> Engine::sign_fn() const {
  const account::DeviceCrypto* c = crypto_.get();
  return [c](crypto::ByteView bytes) { return c->sign(bytes); };
}

}  // namespace orlind::messenger
