// The synchronous functions of an open messenger: flags and texts read from its
// shared state without waiting for the engine, and the park switch, which only
// queues a command. They run on the app's interface thread and stay short.

#include <string>

#include "api/bodies.h"
#include "api/messenger_handle.h"
#include "messenger/folders.h"
#include "messenger/messenger.h"
#include "messenger/shared.h"
#include "net/routes/registry.h"
#include "util/utf8.h"

namespace orlind::ffi {

objects::Messenger::Messenger(std::shared_ptr<messenger::Shared> s,
                              std::unique_ptr<messenger::Messenger> c)
    : shared(std::move(s)), core(std::move(c)) {}

// Dropping the last reference closes the messenger (its destructor stops the
// engine and joins the workers).
objects::Messenger::~Messenger() = default;

namespace fn {

std::expected<bool, NoError> body(Messenger_group_v2_enabled&) {
  return true;
}

std::expected<bool, NoError> body(Messenger_groups_v2_available& call) {
  return call.self->shared->groups_v2_available.load();
}

std::expected<bool, NoError> body(Messenger_is_connected& call) {
  return call.self->shared->connected.load();
}

std::expected<bool, NoError> body(Messenger_is_logged_out& call) {
  return call.self->shared->logged_out.load();
}

std::expected<std::string, NoError> body(Messenger_media_path& call) {
  return util::to_valid_utf8(messenger::media_path(call.self->shared->config()).string());
}

// A pushed route is named by its id, never by its address.
std::expected<std::string, NoError> body(Messenger_server_url& call) {
  auto url = call.self->shared->server_url();
  if (auto id = call.self->shared->dial_state().registry().pushed_id(url)) return *id;
  return url;
}

// The messenger's own clock, which its engine and its stored times share.
std::expected<std::int64_t, NoError> body(Messenger_server_now_ms& call) {
  return call.self->shared->now_ms();
}

std::expected<Unit, NoError> body(Messenger_set_parked& call) {
  if (call.self->core) call.self->core->post(messenger::commands::SetParked{.parked = call.parked});
  return Unit{};
}

// The class of the upload rate the transfer workers measured: 0 (nothing measured) to 4,
// the same order as `LinkSpeed`.
std::expected<LinkSpeed, NoError> body(Messenger_upload_speed& call) {
  return static_cast<LinkSpeed>(call.self->shared->media().upload_class());
}

}  // namespace fn
}  // namespace orlind::ffi
