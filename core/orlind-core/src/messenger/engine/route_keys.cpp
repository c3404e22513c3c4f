// The device's route key with the service: registration after each adopted connection,
// rotation at 90 days, and blobs that arrive in the greeting answer and in pongs.
#include "errors.pb.h"
#include "frames.pb.h"
#include "messenger/engine/engine.h"
#include "net/routes/route_blob.h"
#include "util/expected.h"

namespace orlind::messenger {

namespace {

constexpr std::int64_t kUnsupportedBackoffMs = 86'400'000;

}  // namespace

std::expected<void, EngineError> Engine::register_route_key() {
  std::array<std::uint8_t, 32> public_key{};
  {
    auto rt = holders_->routes.runtime();
    auto db = shared_->db();
    const std::int64_t now_ms = std::max<std::int64_t>(shared_->clock().wall_ms(), 0);
    if (!rt->has_value() || !(*rt)->trust_key() || now_ms < (*rt)->unsupported_until()) return {};
    ORLIND_TRY_MAP(EngineError, (*rt)->rotate_if_old(*db, now_ms));
    const auto& pub = (*rt)->current_key().pair.public_key();
    std::copy(pub.begin(), pub.end(), public_key.begin());
    if ((*rt)->registered() == routes::key_id(public_key)) return {};
  }
  const auto text =
      net::routes::route_key_signing_text(crypto_->user_id(), crypto_->device_id(), public_key);
  const auto signature = crypto_->sign(text);
  v1::ClientFrame frame;
  auto* upload = frame.mutable_route_key_upload();
  upload->set_route_key(std::string(public_key.begin(), public_key.end()));
  upload->set_signature(std::string(signature.begin(), signature.end()));
  auto answer = request_inner(std::move(frame));
  ORLIND_TRY(answer);
  if (answer->has_route_key_saved()) {
    auto rt = holders_->routes.runtime();
    auto db = shared_->db();
    if (!rt->has_value()) return {};
    ORLIND_TRY_MAP(EngineError, (*rt)->note_registered(*db, public_key));
    return {};
  }
  if (answer->has_error()) {
    const auto code = answer->error().code();
    if (code == v1::Error::Unauthorized)
      return std::unexpected(EngineError::of(EngineErrorKind::token_rejected));
    if (code == v1::Error::BadRequest) {
      const std::int64_t until = shared_->clock().wall_ms() + kUnsupportedBackoffMs;
      auto rt = holders_->routes.runtime();
      auto db = shared_->db();
      if (!rt->has_value()) return {};
      ORLIND_TRY_MAP(EngineError, (*rt)->set_unsupported_until(*db, until));
    }
    return {};
  }
  return std::unexpected(EngineError::protocol_error("unexpected route key reply"));
}

void Engine::on_route_blob(std::span<const std::uint8_t> blob) {
  const std::uint8_t r = holders_->routes.receive(*shared_, blob);
  if (r == 2) return;
  // The next keep-alive ping carries the new sequence number: make it due now.
  const auto now = boot();
  last_heartbeat_at = now.time_since_epoch() < heartbeat_interval ? now : now - heartbeat_interval;
  if (r == 0) plan_route_switch();
}

}  // namespace orlind::messenger
