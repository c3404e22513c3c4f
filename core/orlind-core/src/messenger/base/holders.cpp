#include "messenger/base/holders.h"

#include "util/utf8.h"

namespace orlind::messenger {

namespace {

std::optional<std::string> text_meta(store::Store& store, std::string_view key) {
  auto value = store.meta(key);
  if (!value || !*value) return std::nullopt;
  return util::to_valid_utf8(
      std::string_view(reinterpret_cast<const char*>((*value)->data()), (*value)->size()));
}

}  // namespace

std::optional<std::string> NetworkIdentity::id() {
  std::lock_guard lock(id_mutex_);
  return id_;
}
void NetworkIdentity::set_id(std::optional<std::string> id) {
  std::lock_guard lock(id_mutex_);
  id_ = std::move(id);
}
std::optional<std::string> NetworkIdentity::exchange_id(std::optional<std::string> id) {
  std::lock_guard lock(id_mutex_);
  return std::exchange(id_, std::move(id));
}
std::optional<std::uint8_t> NetworkIdentity::exchange_type(std::uint8_t type) {
  std::lock_guard lock(type_mutex_);
  return std::exchange(type_, type);
}
std::optional<std::uint8_t> NetworkIdentity::type() {
  std::lock_guard lock(type_mutex_);
  return type_;
}

void PushTokens::load(store::Store& store) {
  auto push = text_meta(store, "push_token");
  auto voip = text_meta(store, "voip_token");
  std::lock_guard lock(mutex_);
  push_ = std::move(push);
  voip_ = std::move(voip);
}

std::optional<std::string> PushTokens::push() {
  std::lock_guard lock(mutex_);
  return push_;
}
std::optional<std::string> PushTokens::voip() {
  std::lock_guard lock(mutex_);
  return voip_;
}
void PushTokens::set_push(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  push_ = std::move(token);
}
void PushTokens::set_voip(std::optional<std::string> token) {
  std::lock_guard lock(mutex_);
  voip_ = std::move(token);
}

std::optional<TurnCredentials> TurnCache::get() {
  std::lock_guard lock(mutex_);
  return turn_;
}
void TurnCache::set(TurnCredentials credentials) {
  std::lock_guard lock(mutex_);
  turn_ = std::move(credentials);
}

bool ServerProbe::connected(util::MonoTime now, std::int64_t wall_ms) {
  std::lock_guard lock(mutex_);
  ++state_.connections;
  state_.last_pong_at.reset();
  if (!state_.outstanding_since) return false;
  state_.ping_sent_ms = wall_ms;
  state_.outstanding_since = now;
  return true;
}

}  // namespace orlind::messenger
